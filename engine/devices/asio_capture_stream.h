// CAsioCaptureStream: records the armed tracks of a song from the loaded ASIO driver. The driver
// layer hands it every input channel's half in each buffer switch (TakeInput) and then EndBuffer,
// which gives each track recorder its channels from the planar capture buffer. The recording
// controller's thread moves the recorders' pipes to disk; a switch that finds a pipe full drops
// that block, counts an overrun and reports it, instead of waiting.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "com/com_ptr.h"
#include "common/wave/wave_format.h"
#include "engine/core/track_interfaces.h"
#include "engine/devices/asio_interfaces.h"
#include "engine/devices/device_event.h"
#include "engine/devices/device_worker.h"
#include "engine/devices/track_io.h"

// Fired (once per run of dropped blocks) when a recorder's pipe had no room for a block.
inline constexpr LONG kNotifyCaptureOverrun = 0x03EA00CC;
// The device has no inputs, or a track's inputs lie beyond them.
inline constexpr HRESULT kAsioInputsMissing = static_cast<HRESULT>(0x83E8080Eu);

class CAsioCaptureStream final : public CDeviceEvent,
                                 public CTimerResolution,
                                 public ISoundCapture,
                                 public IAsioCaptureStream,
                                 public IAsioCaptureCallback,
                                 public ISoundCtrlWindow {
 public:
  CAsioCaptureStream();
  ~CAsioCaptureStream() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP SetMultiTrack(IUnknown* song) override;
  STDMETHODIMP Open() override;
  STDMETHODIMP Close() override;
  STDMETHODIMP Run() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP SetMode(LONG mode) override;
  STDMETHODIMP_(LONG) GetState() override;
  STDMETHODIMP_(uint64_t) GetRecordedFrames() override { return static_cast<uint64_t>(recorded_.load()); }
  STDMETHODIMP GetRecordInfo(LONG) override { return E_FAIL; }
  STDMETHODIMP GetLevels(LONG*, LONG*) override { return E_FAIL; }
  STDMETHODIMP GetRecordedSize(uint64_t* size) override;
  STDMETHODIMP FlushRecorders() override;
  STDMETHODIMP_(LONG) AllRecordersIdle() override;

  STDMETHODIMP GetRecordedStreams(IEnumStreamInstance** out) override;

  STDMETHODIMP EndBuffer() override;
  STDMETHODIMP TakeInput(LONG input, const void* buffer, LONG sampleType) override;
  STDMETHODIMP Notify(LONG code) override;

  HRESULT SetFormat(const WaveFormat& format);
  HRESULT GetFormat(void* destination, LONG length) const;
  DWORD GetStartTime() const { return startTime_; }

  // Blocks dropped because a recorder's pipe was full.
  LONG Overruns() const { return overruns_.load(std::memory_order_relaxed); }

 private:
  HRESULT CloseStream();
  // A recorder fed from the planar buffer: channels first .. first + count - 1, stored in the
  // song's sample form.
  struct PlanarRecorder {
    vs::com::ComPtr<CTrackRecorder> recorder;
    vs::com::ComPtr<ITrack> track;
    LONG first = 0;
    LONG channels = 0;
    std::vector<BYTE> block;
  };

  LONG FramesToTake();
  void FireEndOnce();

  WaveFormat captureFormat_;
  std::vector<vs::com::ComPtr<ITrack>> tracksToRecord_;
  std::mutex trackLock_;
  std::mutex bufferLock_;
  LONG prebufferLength_;
  std::vector<float> captureBuffer_;
  LONG inputs_ = 0;
  LONG bufferFrames_ = 0;
  WORD songBits_ = 16;
  std::atomic<LONG> recording_{0};
  std::atomic<LONG> paused_{0};
  std::atomic<LONG> endFired_{0};
  int64_t skip_ = 0;
  DWORD startTime_ = 0;
  int64_t limit_ = 0;
  std::atomic<int64_t> recorded_{0};
  LONG mode_ = 2;
  std::atomic<LONG> overruns_{0};
  bool overrunReported_ = false;
  bool attached_ = false;
  vs::com::ComPtr<IMultiTrack> song_;
  std::vector<PlanarRecorder> recorders_;
};

// The recording controller's factory; null when the object cannot be had.
CAsioCaptureStream* NewAsioCaptureStream();
