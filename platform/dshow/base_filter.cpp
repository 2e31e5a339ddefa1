/*
 * Moves a filter through its stopped, paused and running states by passing each change to its
 * connected pins, and keeps the clock, start time, name and graph link the filter works with. The
 * pins come from the derived class through GetPinCount and GetPin. State changes and graph
 * membership are serialised by the lock shared with the pins, while event reporting and stream
 * time read their fields without it. Run stores the start time that StreamTime later subtracts,
 * and JoinFilterGraph finds the sink that NotifyEvent sends to.
 */
#include "dshow/base_filter.h"

#include <new>

#include "dshow/base_pin.h"
#include "dshow/enumerators.h"

CBaseFilter::CBaseFilter(const char* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid)
    : CUnknown(name, outer), m_clsid(clsid), m_pLock(lock) {}

// Writes `result` only when the lock is null, so the caller must set it to a success code
// beforehand.
CBaseFilter::CBaseFilter(const char* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid, HRESULT* result)
    : CBaseFilter(name, outer, lock, clsid) {
  if (!lock && result) *result = E_POINTER;
}

CBaseFilter::~CBaseFilter() {
  // Balances the reference taken in SetSyncSource; the graph and sink pointers hold none to give
  // back.
  if (m_pClock) m_pClock->Release();
}

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (riid == IID_IBaseFilter) return GetInterface(static_cast<IBaseFilter*>(this), object);
  if (riid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), object);
  if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), object);
  if (riid == IID_IAMovieSetup) return GetInterface(static_cast<IAMovieSetup*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(riid, object);
}

HRESULT CBaseFilter::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = m_clsid;
  return S_OK;
}

HRESULT CBaseFilter::Stop() {
  CAutoLock lock(m_pLock);
  HRESULT result = S_OK;
  if (m_State != State_Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        const HRESULT hr = pin->Inactive();
        // Remembers the first failure but goes on, so that one failing pin does not keep the
        // others active; the state becomes Stopped either way.
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
      }
    }
  }
  m_State = State_Stopped;
  return result;
}

HRESULT CBaseFilter::Pause() {
  CAutoLock lock(m_pLock);
  if (m_State == State_Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        const HRESULT hr = pin->Active();
        // Returns before the state changes: a pin that fails to activate leaves the filter
        // Stopped.
        if (FAILED(hr)) return hr;
      }
    }
  }
  m_State = State_Paused;
  return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME start) {
  CAutoLock lock(m_pLock);
  m_tStart = start;
  if (m_State == State_Stopped) {
    // Virtual, so a derived class's Pause runs here; it takes the same lock again on this thread,
    // which the lock must allow.
    const HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  if (m_State != State_Running) {
    for (int i = 0; i < GetPinCount(); ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        const HRESULT hr = pin->Run(start);
        if (FAILED(hr)) return hr;
      }
    }
  }
  m_State = State_Running;
  return S_OK;
}

HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = m_State;
  return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* clock) {
  CAutoLock lock(m_pLock);
  // The new clock is referenced before the old one is released, so setting the same clock again
  // cannot destroy it in between.
  if (clock) clock->AddRef();
  if (m_pClock) m_pClock->Release();
  m_pClock = clock;
  return S_OK;
}

HRESULT CBaseFilter::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  CAutoLock lock(m_pLock);
  *clock = m_pClock;
  if (m_pClock) m_pClock->AddRef();
  return S_OK;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** pins) {
  if (!pins) return E_POINTER;
  *pins = new (std::nothrow) CEnumPins(this, 0);
  return *pins ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBaseFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (!id || !pin) return E_POINTER;
  *pin = nullptr;
  CAutoLock lock(m_pLock);
  for (int i = 0; i < GetPinCount(); ++i) {
    CBasePin* candidate = GetPin(i);
    if (candidate && std::u16string_view(candidate->Name()) == std::u16string_view(id)) {
      *pin = candidate;
      // The caller owns this reference, since GetPin hands out none.
      candidate->AddRef();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  // Leaves room for the terminator: with a MAX_FILTER_NAME of 128, a 200-character name is cut to
  // 127 and the zero goes at index 127.
  const size_t n = m_pName.size() < MAX_FILTER_NAME - 1 ? m_pName.size() : MAX_FILTER_NAME - 1;
  m_pName.copy(info->achName, n);
  info->achName[n] = 0;
  info->pGraph = m_pGraph;
  // The caller must release the graph pointer it receives.
  if (m_pGraph) m_pGraph->AddRef();
  return S_OK;
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  CAutoLock lock(m_pLock);
  m_pGraph = graph;
  // Cleared first, so that after leaving a graph NotifyEvent finds no sink.
  m_pSink = nullptr;
  if (graph) {
    // Kept without a reference, as the graph pointer is: the graph outlives its membership.
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&m_pSink)))) m_pSink->Release();
    m_pName = name ? name : u"";
  } else {
    m_pName.clear();
  }
  return S_OK;
}

HRESULT CBaseFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }
HRESULT CBaseFilter::Register() { return S_FALSE; }
HRESULT CBaseFilter::Unregister() { return S_FALSE; }

HRESULT CBaseFilter::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
  IMediaEventSink* sink = m_pSink;
  if (!sink) return E_NOTIMPL;
  if (code == EC_COMPLETE && param2 == 0) param2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
  return sink->Notify(code, param1, param2);
}

HRESULT CBaseFilter::StreamTime(REFERENCE_TIME& time) {
  if (!m_pClock) return VFW_E_NO_CLOCK;
  const HRESULT hr = m_pClock->GetTime(&time);
  if (FAILED(hr)) return hr;
  // In units of 100 ns: a clock at 5,000,000 with a start of 3,000,000 gives 2,000,000, or 0.2 s.
  // The result is negative while the start still lies ahead.
  time -= m_tStart;
  return S_OK;
}
