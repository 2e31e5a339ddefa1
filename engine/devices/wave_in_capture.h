// CWaveInCapture: records from WaveIn into one track of a song. It chooses the target track, keeps
// a ring of device buffers queued, measures the peaks of every returned buffer (also while only
// monitoring) and, while recording, hands the captured bytes to a track recorder that stores them
// in the take's data and peak files. A recording limit ends the take; a start offset drops the
// first milliseconds of an overdub.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/wave_in.h"
#include "com/com_ptr.h"
#include "common/wave/wave_format.h"
#include "engine/core/track_interfaces.h"
#include "engine/devices/device_worker.h"

inline constexpr WORD CmdOpenInput = 10003;
inline constexpr WORD CmdCloseInput = 10004;

HRESULT WaveInResultCode(MMRESULT error);

class CWaveInCapture final : public CDeviceWorker,
                             public CTimerResolution,
                             public ISoundCapture,
                             public ISoundCtrlWindow {
 public:
  CWaveInCapture();
  ~CWaveInCapture() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP SetMultiTrack(IUnknown* song) override;
  STDMETHODIMP Open() override { return SendCommand(CmdOpenInput, 0, 0); }
  STDMETHODIMP Close() override;
  STDMETHODIMP Run() override { return SendCommand(CmdRun, 0, 0); }
  STDMETHODIMP Pause() override { return SendCommand(CmdPause, 0, 0); }
  STDMETHODIMP Stop() override;
  STDMETHODIMP SetMode(LONG mode) override {
    mode_ = mode;
    return S_OK;
  }
  STDMETHODIMP_(LONG) GetState() override { return state_; }
  STDMETHODIMP_(uint64_t) GetRecordedFrames() override;
  STDMETHODIMP GetRecordInfo(LONG) override { return E_FAIL; }
  STDMETHODIMP GetLevels(LONG* left, LONG* right) override;
  STDMETHODIMP GetRecordedSize(uint64_t* size) override;
  STDMETHODIMP FlushRecorders() override;
  STDMETHODIMP_(LONG) AllRecordersIdle() override;

  STDMETHODIMP GetRecordedStreams(IEnumStreamInstance** out) override;

  STDMETHODIMP_(LONG) HandleCommand(WORD code, LONG value, LONG extra) override;

  // Opens and begins recording at once.
  HRESULT OpenAndRecord();
  DWORD GetStartTime() const { return startTime_; }
  // For tests.
  ITrack* TargetTrack() const { return target_.Get(); }
  const WaveFormat& DeviceFormat() const { return deviceFormat_; }

 private:
  struct WaveInBuffer {
    WAVEHDR header{};
    std::vector<BYTE> samples;
  };

  static void CALLBACK WaveInCallback(HANDLE device, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR);
  LONG OpenInput();
  LONG CloseInput();
  LONG Collect();
  LONG DoRun();
  LONG DoPause();
  LONG DoStop();
  void MeasurePeaks(const BYTE* data, DWORD bytes);
  std::vector<vs::com::ComPtr<ITrackIo>> Recorders();

  std::atomic<uint64_t> recordedBytes_{0};
  LONG nextBuffer_ = 0;
  std::atomic<LONG> queued_{0};
  std::vector<std::unique_ptr<WaveInBuffer>> buffers_;
  WaveFormat sourceFormat_;
  WaveFormat deviceFormat_;
  LONG bufferCount_ = 20;
  LONG bufferLength_ = 100;
  int64_t startOffset_ = 0;  // bytes still to drop
  UINT deviceId_ = WAVE_MAPPER;
  std::atomic<LONG> state_{0};
  std::mutex recorderLock_;
  std::recursive_mutex deviceLock_;
  HWAVEIN device_ = nullptr;
  std::atomic<LONG> peakLeft_{0};
  std::atomic<LONG> peakRight_{0};
  DWORD startTime_ = 0;
  int64_t limit_ = 0;  // bytes; 0 for none
  LONG mode_ = 2;
  vs::com::ComPtr<IMultiTrack> song_;
  vs::com::ComPtr<ITrack> target_;
  std::vector<vs::com::ComPtr<ITrackIo>> recorders_;
};
