// CAsioRenderStream: plays a multitrack song through the loaded ASIO driver. It has no thread of its
// own: the driver layer calls FillOutput in every buffer switch, on the driver's thread, and the
// stream mixes one buffer of its track players there. The playback controller's thread keeps the
// players' pipes filled; a switch that finds a pipe short plays silence and counts an underrun
// instead of waiting for it.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "com/com_ptr.h"
#include "common/wave/wave_format.h"
#include "engine/core/track_interfaces.h"
#include "engine/devices/asio_interfaces.h"
#include "engine/devices/device_event.h"
#include "engine/mixing/output_writer.h"

class CAsioRenderStream final : public CDeviceEvent,
                                public ISoundRenderer,
                                public IAsioRenderStream,
                                public IAsioRenderCallback {
 public:
  CAsioRenderStream();
  ~CAsioRenderStream() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP SetMultiTrack(IUnknown* song) override;
  STDMETHODIMP Open() override;
  STDMETHODIMP Close() override;
  STDMETHODIMP Run() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP_(LONG) GetState() override;
  STDMETHODIMP_(uint64_t) GetPosition() override;
  STDMETHODIMP GetPeakLevels(LONG* levels) override;
  STDMETHODIMP GetCounters(LONG* first, LONG* second) override;
  STDMETHODIMP ReadAhead() override;
  STDMETHODIMP Flush() override;
  STDMETHODIMP FillAhead() override;
  STDMETHODIMP_(LONG) AllHaveRoom() override;
  STDMETHODIMP_(LONG) AllDrained() override;
  STDMETHODIMP_(LONG) AllReachedEnd() override;
  STDMETHODIMP SetPlayRange(const int64_t* start, const int64_t* end) override;

  STDMETHODIMP FillOutput(void* const* buffers, LONG sampleType) override;
  STDMETHODIMP Notify(LONG code) override;

  // Mixes one buffer of the players into `destination` (planar floats); `produced` gets the bytes
  // of the device side.
  HRESULT Mix(float* destination, DWORD* produced);

  // Buffer switches that played silence because a player's pipe was short.
  LONG Underruns() const { return underruns_.load(std::memory_order_relaxed); }
  const WaveFormat& DeviceFormat() const { return deviceFormat_; }
  const WaveFormat& StreamFormat() const { return streamFormat_; }

 private:
  HRESULT CloseStream();
  template <typename Each>
  LONG ForPlayers(LONG none, Each each);
  bool PlayersReady(DWORD frames);

  WaveFormat streamFormat_;
  WaveFormat deviceFormat_;
  LONG prebufferLength_;
  std::vector<float> output_;
  int64_t outputBytes_ = 0;
  WORD outputBlockAlign_ = 0;
  std::atomic<LONG> peaks_[6] = {};
  std::atomic<LONG> endCountdown_{0};
  std::atomic<int64_t> position_{0};
  std::atomic<LONG> stopped_{1};
  std::atomic<LONG> paused_{0};
  std::atomic<LONG> endFired_{0};
  std::atomic<LONG> underruns_{0};
  std::vector<float> packet_;
  std::mutex playerLock_;
  std::mutex closeLock_;
  bool attached_ = false;
  vs::com::ComPtr<IMultiTrack> song_;
  vs::com::ComPtr<IOutputWriter> writer_;
  std::vector<vs::com::ComPtr<ITrackIo>> players_;
};

// The playback controller's factory; null when the object cannot be had.
CAsioRenderStream* NewAsioRenderStream();
