// The base renderer: one input pin "In"; samples are rendered on the delivering thread, when their
// time comes on the graph's clock or at once without one. Paused, it holds the first sample (the
// pause completes with it) until it runs, stops or flushes. The end of the stream while running
// reports EC_COMPLETE.
#pragma once

#include <condition_variable>
#include <mutex>

#include "dshow/base_pin.h"
#include "dshow/seeking.h"

class CBaseRenderer;

class VS_PLATFORM_API CRendererInputPin : public CBaseInputPin {
 public:
  CRendererInputPin(CBaseRenderer* renderer, HRESULT* result, LPCWSTR name);

  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT CompleteConnect(IPin* receiver) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;
  HRESULT Inactive() override;

 private:
  CBaseRenderer* m_pRenderer;
};

class VS_PLATFORM_API CBaseRenderer : public CBaseFilter {
 public:
  CBaseRenderer(REFCLSID clsid, const char* name, IUnknown* outer, HRESULT* result);
  ~CBaseRenderer() override;

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;
  // VFW_S_STATE_INTERMEDIATE while paused without a sample or the end of the stream.
  STDMETHODIMP GetState(DWORD timeoutMs, FILTER_STATE* state) override;
  STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;

  // What a renderer implements.
  virtual HRESULT CheckMediaType(const CMediaType* mt) = 0;
  virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
  virtual HRESULT SetMediaType(const CMediaType*) { return S_OK; }
  virtual HRESULT CompleteConnect(IPin*) { return S_OK; }
  virtual HRESULT BreakConnect() { return S_OK; }
  virtual HRESULT OnStartStreaming() { return S_OK; }
  virtual HRESULT OnStopStreaming() { return S_OK; }
  // The sample that completes a pause; rendered later when the filter runs.
  virtual void OnReceiveFirstSample(IMediaSample*) {}
  virtual void OnRenderStart(IMediaSample*) {}
  virtual void OnRenderEnd(IMediaSample*) {}
  // S_OK renders now; S_FALSE waits until the sample's time on the clock.
  virtual HRESULT ShouldDrawSampleNow(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* end);

  // From the pin, on the delivering thread.
  virtual HRESULT Receive(IMediaSample* sample);
  virtual HRESULT EndOfStream();
  virtual HRESULT BeginFlush();
  virtual HRESULT EndFlush();
  // EC_COMPLETE once, when the stream has ended and the filter runs.
  void SendEndOfStream();
  BOOL IsEndOfStream() const { return m_bEOS; }
  // The object answering IMediaSeeking and IMediaPosition, made on first use.
  virtual HRESULT GetMediaPositionInterface(REFIID riid, void** object);

 protected:
  friend class CRendererInputPin;
  CCritSec m_InterfaceLock;
  CCritSec m_RendererLock;
  CRendererInputPin* m_pInputPin = nullptr;
  // Made on the caller's thread when first asked for, read on the delivering thread: published
  // whole, once.
  std::atomic<CRendererPosPassThru*> m_pPosition{nullptr};
  std::atomic<BOOL> m_bEOS{FALSE};
  BOOL m_bEOSDelivered = FALSE;
  BOOL m_bStreaming = FALSE;

 private:
  // Waits while paused with a sample; false when stopped or flushed since `generation`.
  bool WaitForRun(std::unique_lock<std::mutex>& guard, LONG generation);
  // Waits for the sample's time on the clock; false when interrupted.
  bool WaitForTime(REFERENCE_TIME start);

  std::mutex m_flowLock;
  std::condition_variable m_flowChanged;
  FILTER_STATE m_flowState = State_Stopped;
  bool m_haveSample = false;  // the pause is complete
  bool m_flushing = false;
  LONG m_flowGeneration = 0;  // moves on every stop and flush, so that waiters give up
  CAMEvent m_abortEvent{TRUE};
};
