// CWaveOutRenderer: plays a multitrack song through WaveOut. One track player per track reads
// ahead; the worker mixes the players into a float buffer, converts it with the master volume to
// the device format and keeps a ring of device buffers queued, refilling each as the device hands
// it back. It keeps the levels of what it wrote for the meters.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/wave_out.h"
#include "com/com_ptr.h"
#include "common/wave/wave_format.h"
#include "engine/core/track_interfaces.h"
#include "engine/devices/device_worker.h"
#include "engine/devices/output_level_history.h"
#include "engine/devices/track_player_list.h"
#include "engine/mixing/output_writer.h"

inline constexpr WORD CmdOpenOutput = 10001;
inline constexpr WORD CmdCloseOutput = 10002;

// Device error codes of the wave devices.
HRESULT WaveOutResultCode(MMRESULT error);
// Bits of one sample's container (3-byte samples give 24): what the level history reads.
LONG ContainerBits(const WaveFormat& format);

class CWaveOutRenderer final : public CDeviceWorker, public CTimerResolution, public ISoundRenderer {
 public:
  CWaveOutRenderer();
  ~CWaveOutRenderer() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP SetMultiTrack(IUnknown* song) override;
  STDMETHODIMP Open() override;
  STDMETHODIMP Close() override;
  STDMETHODIMP Run() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP_(LONG) GetState() override { return state_; }
  STDMETHODIMP_(uint64_t) GetPosition() override;
  STDMETHODIMP GetPeakLevels(LONG* levels) override;
  STDMETHODIMP GetCounters(LONG*, LONG*) override { return S_OK; }
  STDMETHODIMP ReadAhead() override;
  STDMETHODIMP Flush() override;
  STDMETHODIMP FillAhead() override;
  STDMETHODIMP_(LONG) AllHaveRoom() override;
  STDMETHODIMP_(LONG) AllDrained() override;
  STDMETHODIMP_(LONG) AllReachedEnd() override;
  STDMETHODIMP SetPlayRange(const int64_t* start, const int64_t* end) override;

  STDMETHODIMP_(LONG) HandleCommand(WORD code, LONG value, LONG extra) override;

  // For tests.
  const WaveFormat& DeviceFormat() const { return deviceFormat_; }
  const WaveFormat& OutputFormat() const { return outputFormat_; }
  LONG BufferCount() const { return bufferCount_; }
  LONG BufferLength() const { return bufferLength_; }

 private:
  struct WaveOutBuffer {
    WAVEHDR header{};
    std::vector<BYTE> samples;
    bool endOfData = false;
    // Set by the device's callback: the header's own flags are the device thread's to write.
    std::atomic<bool> free{true};
  };

  static void CALLBACK WaveOutCallback(HANDLE device, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR);
  LONG OpenOutput();
  LONG CloseOutput();
  LONG Refill();
  // 1 when the players have not delivered a whole buffer yet.
  LONG FillBuffer(WaveOutBuffer& buffer);
  LONG DoRun();
  LONG DoPause();
  LONG DoStop();

  std::vector<float> mix_;
  OutputLevelHistory history_;
  std::mutex historyLock_;
  HWAVEOUT device_ = nullptr;
  std::vector<std::unique_ptr<WaveOutBuffer>> buffers_;
  WaveFormat outputFormat_;
  WaveFormat deviceFormat_;
  LONG bufferCount_ = 5;
  LONG bufferLength_ = 200;
  UINT deviceId_ = WAVE_MAPPER;
  uint64_t lastBufferFrames_ = 0;
  std::recursive_mutex bufferLock_;
  std::mutex positionLock_;
  std::atomic<LONG> streaming_{0};
  std::atomic<LONG> state_{0};
  vs::com::ComPtr<IMultiTrack> song_;
  vs::com::ComPtr<IOutputWriter> writer_;
  TrackPlayerList players_;
};
