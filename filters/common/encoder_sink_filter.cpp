/*
 * Carries the COM and state handling that encoding sink filters share, while the derived class
 * supplies the pin, its own interfaces and the encoder. Pausing from the stopped state opens the
 * encoder, running releases a completion that was held back, and stopping discards it. State
 * changes and access to the file name are serialized by filterLock_.
 */
#include "filters/common/encoder_sink_filter.h"

#include "filters/common/property_pages.h"

EncoderSinkFilter::EncoderSinkFilter(IUnknown* outer, HRESULT* result, const EncoderSinkIdentity& identity)
    : CBaseFilter(identity.name, outer, &filterLock_, identity.clsid), CPersistStream(outer, result),
      identity_(identity) {}

STDMETHODIMP EncoderSinkFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), object);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
  if (riid == IID_IPersistStream) return GetInterface(static_cast<IPersistStream*>(this), object);
  const HRESULT own = QueryEncoderInterface(riid, object);
  // Only E_NOINTERFACE lets the search go on; other answers of the derived class, failures
  // included, are final.
  if (own != E_NOINTERFACE) return own;
  if (riid == IID_IMediaPosition || riid == IID_IMediaSeeking) {
    return position_.Query(filterLock_, identity_.positionName, GetOwner(), InputPin(), riid, object);
  }
  return CBaseFilter::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP EncoderSinkFilter::Pause() {
  CAutoLock lock(&filterLock_);
  // Pausing a running filter must not open the encoder again. If opening fails, the base class
  // isn't paused and the filter stays stopped.
  if (m_State == State_Stopped) {
    const HRESULT opened = OpenEncoder();
    if (FAILED(opened)) return opened;
  }
  return CBaseFilter::Pause();
}

void EncoderSinkFilter::Complete(HRESULT result) { completion_.Complete(*this, m_State == State_Running, result); }

STDMETHODIMP EncoderSinkFilter::Run(REFERENCE_TIME start) {
  CAutoLock lock(&filterLock_);
  const HRESULT hr = CBaseFilter::Run(start);
  if (FAILED(hr)) return hr;
  // Comes after the base class has entered the running state, so a stream that ended while paused
  // is reported only now.
  completion_.AtRun(*this);
  return hr;
}

STDMETHODIMP EncoderSinkFilter::Stop() {
  CAutoLock lock(&filterLock_);
  // Without this, a completion held from the stopped stream would be delivered at the next Run.
  completion_.Clear();
  return CBaseFilter::Stop();
}

STDMETHODIMP EncoderSinkFilter::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = identity_.persistClass;
  return S_OK;
}

STDMETHODIMP EncoderSinkFilter::SetFileName(LPCWSTR name, const AM_MEDIA_TYPE*) {
  std::string path;
  // The name is checked before the lock is taken, and a refused one leaves the previous name in
  // place.
  const HRESULT taken = TakeSinkName(name, identity_.nameBytes, &path);
  if (FAILED(taken)) return taken;
  CAutoLock lock(&filterLock_);
  fileName_ = path;
  return S_OK;
}

STDMETHODIMP EncoderSinkFilter::GetCurFile(LPWSTR* name, AM_MEDIA_TYPE* mt) {
  CAutoLock lock(&filterLock_);
  return GiveSinkName(fileName_, name, mt, identity_.noName);
}

STDMETHODIMP EncoderSinkFilter::GetPages(CAUUID* pages) { return OnePropertyPage(pages, identity_.page); }
