/*
 * Renders samples on the thread that delivers them, blocking it inside Receive until the filter
 * runs and the sample's time comes. The input pin forwards stream calls to the filter; Stop,
 * Pause, Run and BeginFlush change the flow state under m_flowLock, then wake the blocked thread
 * through m_flowChanged and, for interruptions, m_abortEvent. Receive holds m_RendererLock
 * throughout, so whatever interrupts it must signal without that lock. m_flowGeneration tells a
 * waiter that a stop or flush happened even if the state has since changed again.
 */
#include "dshow/renderer.h"

#include <chrono>

#include "kernel/waits.h"

CRendererInputPin::CRendererInputPin(CBaseRenderer* renderer, HRESULT* result, LPCWSTR name)
    : CBaseInputPin("renderer input pin", renderer, &renderer->m_InterfaceLock, result, name), m_pRenderer(renderer) {}

HRESULT CRendererInputPin::Receive(IMediaSample* sample) {
  const HRESULT hr = CBaseInputPin::Receive(sample);
  // S_FALSE from the base class also ends here, not only failures: the sample is not rendered.
  if (hr != S_OK) return hr;
  return m_pRenderer->Receive(sample);
}

HRESULT CRendererInputPin::EndOfStream() {
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return m_pRenderer->EndOfStream();
}

HRESULT CRendererInputPin::BeginFlush() {
  CBaseInputPin::BeginFlush();
  return m_pRenderer->BeginFlush();
}

HRESULT CRendererInputPin::EndFlush() {
  m_pRenderer->EndFlush();
  return CBaseInputPin::EndFlush();
}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* mt) { return m_pRenderer->CheckMediaType(mt); }

HRESULT CRendererInputPin::SetMediaType(const CMediaType* mt) {
  const HRESULT hr = CBaseInputPin::SetMediaType(mt);
  if (FAILED(hr)) return hr;
  return m_pRenderer->SetMediaType(mt);
}

HRESULT CRendererInputPin::CompleteConnect(IPin* receiver) {
  const HRESULT hr = CBaseInputPin::CompleteConnect(receiver);
  if (FAILED(hr)) return hr;
  return m_pRenderer->CompleteConnect(receiver);
}

// Undoes CompleteConnect in reverse: the renderer lets go first, and if it refuses, the base pin
// is left untouched.
HRESULT CRendererInputPin::BreakConnect() {
  const HRESULT hr = m_pRenderer->BreakConnect();
  if (FAILED(hr)) return hr;
  return CBaseInputPin::BreakConnect();
}

HRESULT CRendererInputPin::Active() { return m_pRenderer->OnStartStreaming(); }

HRESULT CRendererInputPin::Inactive() {
  m_pRenderer->OnStopStreaming();
  return CBaseInputPin::Inactive();
}

CBaseRenderer::CBaseRenderer(REFCLSID clsid, const char* name, IUnknown* outer, HRESULT* result)
    : CBaseFilter(name, outer, &m_InterfaceLock, clsid, result) {
  m_pInputPin = new (std::nothrow) CRendererInputPin(this, result, u"In");
  if (!m_pInputPin && result) *result = E_OUTOFMEMORY;
}

CBaseRenderer::~CBaseRenderer() {
  delete m_pInputPin;
  if (CRendererPosPassThru* position = m_pPosition.load()) position->NonDelegatingRelease();
}

// The pin takes the interface lock from the filter, which it cannot name at construction.
CBasePin* CBaseRenderer::GetPin(int n) { return n == 0 ? m_pInputPin : nullptr; }

HRESULT CBaseRenderer::FindPin(LPCWSTR id, IPin** pin) {
  if (!id || !pin) return E_POINTER;
  if (m_pInputPin && std::u16string_view(id) == u"In") {
    *pin = m_pInputPin;
    m_pInputPin->AddRef();
    return S_OK;
  }
  *pin = nullptr;
  return VFW_E_NOT_FOUND;
}

HRESULT CBaseRenderer::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition) return GetMediaPositionInterface(riid, object);
  return CBaseFilter::NonDelegatingQueryInterface(riid, object);
}

// The interface lock keeps two first callers from each making an object. The filter holds one
// reference of its own, given back in the destructor; the pointer is stored only after
// construction succeeded, so the delivering thread never sees a half-made object.
HRESULT CBaseRenderer::GetMediaPositionInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  CAutoLock lock(&m_InterfaceLock);
  CRendererPosPassThru* position = m_pPosition.load();
  if (!position) {
    HRESULT hr = S_OK;
    position = new (std::nothrow) CRendererPosPassThru("renderer position", GetOwner(), &hr, m_pInputPin);
    if (!position) return E_OUTOFMEMORY;
    position->NonDelegatingAddRef();
    if (FAILED(hr)) {
      position->NonDelegatingRelease();
      return hr;
    }
    m_pPosition.store(position);
  }
  return position->NonDelegatingQueryInterface(riid, object);
}

HRESULT CBaseRenderer::Stop() {
  {
    std::lock_guard guard(m_flowLock);
    m_flowState = State_Stopped;
    m_haveSample = false;
    m_bEOS = FALSE;
    m_bEOSDelivered = FALSE;
    // A waiter that took generation 4 finds 5 and gives up, even if Run has set State_Running
    // again before it wakes.
    ++m_flowGeneration;
    m_abortEvent.Set();
  }
  m_flowChanged.notify_all();
  // The delivering thread has left Receive or will find the pin stopped: take the interface lock.
  CAutoLock lock(&m_InterfaceLock);
  const HRESULT hr = CBaseFilter::Stop();
  if (CRendererPosPassThru* position = m_pPosition.load()) position->ResetMediaTime();
  return hr;
}

HRESULT CBaseRenderer::Pause() {
  CAutoLock lock(&m_InterfaceLock);
  // Read before the base class changes m_State. A pause out of running keeps the end-of-stream
  // flags, so an ended stream is neither forgotten nor reported twice.
  const bool fromStopped = m_State == State_Stopped;
  const HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr)) return hr;
  {
    std::lock_guard guard(m_flowLock);
    if (fromStopped) {
      m_haveSample = false;
      m_bEOS = FALSE;
      m_bEOSDelivered = FALSE;
    }
    m_flowState = State_Paused;
    m_abortEvent.Set();  // a sample waiting for its time waits for the run instead
  }
  m_flowChanged.notify_all();
  return S_OK;
}

HRESULT CBaseRenderer::Run(REFERENCE_TIME start) {
  CAutoLock lock(&m_InterfaceLock);
  // The base class takes the start time first, because WaitForTime measures from m_tStart as soon
  // as the delivering thread wakes.
  const HRESULT hr = CBaseFilter::Run(start);
  if (FAILED(hr)) return hr;
  {
    std::lock_guard guard(m_flowLock);
    m_flowState = State_Running;
    m_abortEvent.Reset();
  }
  m_flowChanged.notify_all();
  // The stream may have ended while paused; EndOfStream then left the report to this call.
  if (m_bEOS) SendEndOfStream();
  return S_OK;
}

HRESULT CBaseRenderer::GetState(DWORD timeoutMs, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  std::unique_lock guard(m_flowLock);
  *state = m_State;
  // Without a connection no sample can come, so a pause counts as complete at once.
  if (m_State != State_Paused || !m_pInputPin->IsConnected()) return S_OK;
  auto ready = [this] { return m_haveSample || m_bEOS || m_flowState != State_Paused; };
  if (timeoutMs == INFINITE) {
    m_flowChanged.wait(guard, ready);
  } else if (!m_flowChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready)) {
    return VFW_S_STATE_INTERMEDIATE;
  }
  return S_OK;
}

bool CBaseRenderer::WaitForRun(std::unique_lock<std::mutex>& guard, LONG generation) {
  m_flowChanged.wait(guard, [&] { return m_flowState == State_Running || m_flowGeneration != generation; });
  return m_flowGeneration == generation;
}

// Asks the clock to signal `due` at m_tStart + start: with a start of 5,000,000 (in 100 ns units)
// that is half a second into the run. If both events are set, the lower index wins and the sample
// is rendered. Without a clock, or when the clock refuses the request, it is rendered at once.
bool CBaseRenderer::WaitForTime(REFERENCE_TIME start) {
  IReferenceClock* clock = m_pClock;
  if (!clock) return true;
  CAMEvent due;
  DWORD_PTR cookie = 0;
  if (FAILED(clock->AdviseTime(m_tStart, start, due, &cookie))) return true;
  HANDLE handles[2] = {due, m_abortEvent};
  const DWORD which = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
  clock->Unadvise(cookie);
  return which == WAIT_OBJECT_0;
}

HRESULT CBaseRenderer::ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) {
  return m_pClock ? S_FALSE : S_OK;
}

HRESULT CBaseRenderer::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  // Keeps EndOfStream and EndFlush out until this sample is finished with.
  CAutoLock renderLock(&m_RendererLock);
  for (;;) {
    {
      std::unique_lock guard(m_flowLock);
      if (m_flowState == State_Stopped) return VFW_E_WRONG_STATE;
      if (m_flushing) return S_FALSE;
      // Taken before the lock is let go below, so that a stop or flush meanwhile is seen.
      const LONG generation = m_flowGeneration;
      if (m_bEOS) return VFW_E_SAMPLE_REJECTED_EOS;
      if (m_flowState == State_Paused) {
        const bool first = !m_haveSample;
        if (first) {
          m_haveSample = true;
          // The flow lock is not recursive, so the hook runs without it; an override may then call
          // methods that take it, such as GetState.
          guard.unlock();
          OnReceiveFirstSample(sample);
          m_flowChanged.notify_all();
          guard.lock();
        }
        if (!WaitForRun(guard, generation)) return S_OK;  // stopped or flushed: the sample is dropped
      }
    }
    REFERENCE_TIME start = 0, end = 0;
    const bool timed = SUCCEEDED(sample->GetTime(&start, &end));
    if (timed && ShouldDrawSampleNow(sample, &start, &end) == S_FALSE && !WaitForTime(start)) {
      // Interrupted by a pause (wait for the run, then for the time again), a stop or a flush.
      std::lock_guard guard(m_flowLock);
      if (m_flowState != State_Paused || m_flushing) return S_OK;
      continue;
    }
    break;
  }
  if (CRendererPosPassThru* position = m_pPosition.load()) {
    // Sample times count from the segment's start; the position is in the stream's own terms.
    REFERENCE_TIME start = 0, end = 0;
    if (SUCCEEDED(sample->GetTime(&start, &end))) {
      const REFERENCE_TIME segment = m_pInputPin->CurrentStartTime();
      // With a segment start of 10,000,000, a sample from 5,000,000 to 5,400,000 is registered as
      // 15,000,000 to 15,400,000.
      position->RegisterMediaTime(segment + start, segment + end);
    }
  }
  OnRenderStart(sample);
  const HRESULT hr = DoRenderSample(sample);
  OnRenderEnd(sample);
  return hr;
}

HRESULT CBaseRenderer::EndOfStream() {
  CAutoLock renderLock(&m_RendererLock);
  {
    std::lock_guard guard(m_flowLock);
    if (m_flowState == State_Stopped) return S_OK;
    m_bEOS = TRUE;
  }
  m_flowChanged.notify_all();
  if (CRendererPosPassThru* position = m_pPosition.load()) position->EOS();
  // Run may start between the two locks, and then both threads call SendEndOfStream;
  // m_bEOSDelivered lets one through.
  std::unique_lock guard(m_flowLock);
  if (m_flowState == State_Running) {
    guard.unlock();
    SendEndOfStream();
  }
  return S_OK;
}

void CBaseRenderer::SendEndOfStream() {
  {
    std::lock_guard guard(m_flowLock);
    if (!m_bEOS || m_bEOSDelivered) return;
    m_bEOSDelivered = TRUE;
  }
  // Sent with the flow lock released, so that a handler calling GetState or Stop does not block on
  // it.
  NotifyEvent(EC_COMPLETE, S_OK, 0);
}

// Must not take m_RendererLock: Receive holds it while waiting, and this call is what ends that
// wait.
HRESULT CBaseRenderer::BeginFlush() {
  {
    std::lock_guard guard(m_flowLock);
    m_flushing = true;
    ++m_flowGeneration;
    m_abortEvent.Set();
  }
  m_flowChanged.notify_all();
  return S_OK;
}

HRESULT CBaseRenderer::EndFlush() {
  // Waits for an interrupted Receive to leave before samples are accepted again.
  CAutoLock renderLock(&m_RendererLock);
  {
    std::lock_guard guard(m_flowLock);
    m_flushing = false;
    m_bEOS = FALSE;
    m_bEOSDelivered = FALSE;
    // Paused, the renderer needs a new sample to be ready again.
    if (m_flowState == State_Paused) m_haveSample = false;
    // While paused the event stays set; Run resets it.
    if (m_flowState == State_Running) m_abortEvent.Reset();
  }
  if (CRendererPosPassThru* position = m_pPosition.load()) position->ResetMediaTime();
  return S_OK;
}
