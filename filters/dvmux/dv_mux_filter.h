// DvMuxFilter: a sink with an audio and a video input that writes DV video and PCM audio into one
// AVI file, named through IFileSinkFilter; its worker writes the file.
#pragma once

#include <memory>

#include "dshow/base_filter.h"
#include "dshow/base_pin.h"
#include "filters/dvmux/dv_mux_interface.h"
#include "filters/dvmux/dv_mux_worker.h"
#include "filters/media_common/owner_input_pin.h"
#include "filters/media_common/seeking_pass_through.h"

// The pins name the filter as their owner before it is defined.
class DvMuxFilter;

// Takes PCM, float or extensible audio and fills the worker's audio queue. Its methods reach the
// worker through the owning filter, so they need a filter whose construction succeeded.
class DvMuxAudioInputPin : public OwnerInputPin<DvMuxFilter> {
 public:
  DvMuxAudioInputPin(DvMuxFilter* owner, HRESULT* result) : OwnerInputPin(u"Audio Input", owner, result) {}
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;
  HRESULT Active() override;
};

// Takes DV subtypes with a VIDEOINFOHEADER and a positive frame time, and fills the worker's video
// queue.
class DvMuxVideoInputPin : public OwnerInputPin<DvMuxFilter> {
 public:
  DvMuxVideoInputPin(DvMuxFilter* owner, HRESULT* result) : OwnerInputPin(u"Video Input", owner, result) {}
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;
  HRESULT Active() override;
};

class DvMuxFilter final : public CBaseFilter, public IFileSinkFilter, public IDvMuxOptions {
 public:
  // In bytes of UTF-8, terminator included.
  static constexpr size_t kMaxPath = 260;

  DvMuxFilter(IUnknown* outer, HRESULT* result);
  ~DvMuxFilter() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;
  STDMETHODIMP Stop() override;

  STDMETHODIMP SetFileName(LPCWSTR name, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP GetCurFile(LPWSTR* name, AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP SetOpenDml(BOOL on) override;

  // The worker holds this lock while it writes a chunk; whoever waits for the worker must not own
  // it.
  CCritSec* FilterLock() { return &lock_; }
  // Dereferences without a check, so it must not be used after the constructor reported
  // E_OUTOFMEMORY.
  DvMuxWorker& Worker() { return *worker_; }
  DvMuxAudioInputPin& AudioPin() { return audioPin_; }
  DvMuxVideoInputPin& VideoPin() { return videoPin_; }
  IBaseFilter* Self() { return this; }

 private:
  // Declared before the pins and the worker, so it outlives them.
  CCritSec lock_;
  DvMuxAudioInputPin audioPin_;
  DvMuxVideoInputPin videoPin_;
  // Declared after the pins, so it is destroyed before them: the thread reads their connection and
  // media types.
  std::unique_ptr<DvMuxWorker> worker_;
  SeekingPassThrough seeking_;
};
