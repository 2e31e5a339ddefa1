/*
 * Pins negotiate a connection, agree on how sample memory is shared, and then pass samples
 * downstream. Connect runs on one pin and settles a media type through AgreeMediaType,
 * TryMediaTypes and AttemptConnection, which calls the peer's ReceiveConnection; the virtual hooks
 * CheckConnect, CheckMediaType, SetMediaType, CompleteConnect and BreakConnect let derived pins
 * take part. An output pin picks the allocator in CompleteConnect and tells the input pin, so both
 * hold a reference to the same one. Active must commit that allocator before buffers are
 * requested, and Inactive decommits it. The input pin screens each sample in Receive against its
 * connection, flush, stop and error state.
 */
#include "dshow/base_pin.h"

#include <cstring>
#include <new>

#include "com/task_memory.h"
#include "dshow/allocator.h"
#include "dshow/enumerators.h"

HRESULT AMGetWideString(LPCWSTR text, LPWSTR* copy) {
  if (!text || !copy) return E_POINTER;
  // The terminator is counted in: a two-character name needs (2 + 1) * 2 = 6 bytes. The caller
  // frees the copy with CoTaskMemFree.
  const size_t bytes = (std::char_traits<WCHAR>::length(text) + 1) * sizeof(WCHAR);
  *copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*copy) return E_OUTOFMEMORY;
  std::memcpy(*copy, text, bytes);
  return S_OK;
}

// The filter and the lock are borrowed without a reference, so both must outlive the pin. A null
// argument is reported only through `result`, which is left untouched on success, so the caller
// has to initialise it to S_OK.
CBasePin::CBasePin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR name,
                   PIN_DIRECTION dir)
    : CUnknown(objectName, nullptr), m_pName(name ? name : u""), m_dir(dir), m_pLock(lock), m_pFilter(filter) {
  if ((!filter || !lock) && result) *result = E_POINTER;
}

CBasePin::~CBasePin() {
  if (m_Connected) m_Connected->Release();
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(riid, object);
}

ULONG CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }
ULONG CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

HRESULT CBasePin::Connect(IPin* receiver, const AM_MEDIA_TYPE* mt) {
  if (!receiver) return E_POINTER;
  {
    // Not held while the peer is called: the graph serialises connections, and holding both
    // pins' locks in either order could deadlock.
    CAutoLock lock(m_pLock);
    if (m_Connected) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
  }
  // With no type passed in, `wanted` stays as constructed, and AgreeMediaType then goes through
  // the types both pins offer without filtering them.
  CMediaType wanted;
  if (mt) {
    const HRESULT hr = wanted.Set(*mt);
    if (FAILED(hr)) return hr;
  }
  return AgreeMediaType(receiver, &wanted);
}

// A complete type is tried once, with no fallback to other types. A missing or partial one starts
// up to two passes, one over each pin's list, and the first candidate that connects ends the
// search.
HRESULT CBasePin::AgreeMediaType(IPin* receiver, const CMediaType* mt) {
  if (mt->IsValid() && !mt->IsPartiallySpecified()) return AttemptConnection(receiver, mt);
  HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
  for (int pass = 0; pass < 2; ++pass) {
    // The receiver's types come first unless this pin prefers its own.
    const bool mine = (pass == 0) == static_cast<bool>(m_bTryMyTypesFirst);
    IEnumMediaTypes* types = nullptr;
    const HRESULT enumResult = mine ? EnumMediaTypes(&types) : receiver->EnumMediaTypes(&types);
    // A pin that cannot list its types does not end the search, since the other pin's list may
    // still hold a match.
    if (FAILED(enumResult) || !types) continue;
    const HRESULT hr = TryMediaTypes(receiver, mt, types);
    types->Release();
    if (SUCCEEDED(hr)) return S_OK;
    // An informative error from one pass survives a plain "no acceptable types" from the other; if
    // both passes give such an error, the later one is returned.
    if (hr != VFW_E_NO_ACCEPTABLE_TYPES) last = hr;
  }
  return last;
}

// Walks the enumerator one type at a time. A failed candidate does not stop the loop, so a later
// type can still connect, and the error remembered from earlier ones is returned only if none
// does.
HRESULT CBasePin::TryMediaTypes(IPin* receiver, const CMediaType* partial, IEnumMediaTypes* types) {
  HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
  for (;;) {
    AM_MEDIA_TYPE* offered = nullptr;
    ULONG fetched = 0;
    if (types->Next(1, &offered, &fetched) != S_OK || fetched != 1) break;
    CMediaType candidate;
    const HRESULT copied = candidate.Set(*offered);
    // The enumerator hands over ownership of the offered type, so it is freed as soon as it is
    // copied, before any of the exits below.
    DeleteMediaType(offered);
    if (FAILED(copied)) return copied;
    if (partial->IsValid() && !candidate.MatchesPartial(partial)) continue;
    const HRESULT hr = AttemptConnection(receiver, &candidate);
    if (SUCCEEDED(hr)) return S_OK;
    // A refusal other than the type's is worth reporting over "no acceptable types".
    if (hr != VFW_E_TYPE_NOT_ACCEPTED && hr != VFW_E_NO_ACCEPTABLE_TYPES && hr != E_FAIL) result = hr;
  }
  return result;
}

// Each failure path ends in BreakConnect, because CheckConnect may already have taken resources,
// such as the output pin's transport interface. Without that, the next candidate tried by
// TryMediaTypes would overwrite the pointer and leak its reference.
HRESULT CBasePin::AttemptConnection(IPin* receiver, const CMediaType* mt) {
  HRESULT hr = CheckConnect(receiver);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  // Only S_OK accepts the type: an S_FALSE from a derived pin is a refusal even though it is a
  // success code.
  if (CheckMediaType(mt) != S_OK) {
    BreakConnect();
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  hr = SetMediaType(mt);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  // The peer is stored before it is called, so a receiver that asks this pin about its connection
  // during ReceiveConnection already finds it connected.
  m_Connected = receiver;
  m_Connected->AddRef();
  hr = receiver->ReceiveConnection(this, mt);
  if (SUCCEEDED(hr)) {
    hr = CompleteConnect(receiver);
    if (SUCCEEDED(hr)) return S_OK;
    // The receiver has already recorded the connection by now, so it must be told to drop its side
    // when this pin cannot complete its own.
    receiver->Disconnect();
  }
  m_Connected->Release();
  m_Connected = nullptr;
  BreakConnect();
  return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
}

// The receiving half of AttemptConnection, run on the peer. It makes its own checks, since a type
// that suits the connecting pin may not suit this one, and any failure code it returns makes the
// connector undo its side.
HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
  if (!connector || !mt) return E_POINTER;
  {
    CAutoLock lock(m_pLock);
    if (m_Connected) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
  }
  HRESULT hr = CheckConnect(connector);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  CMediaType type;
  hr = type.Set(*mt);
  if (FAILED(hr)) return hr;
  if (CheckMediaType(&type) != S_OK) {
    BreakConnect();
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // The peer is recorded before SetMediaType and CompleteConnect, so overrides of those hooks can
  // already use m_Connected. The failure branch below takes it back.
  m_Connected = connector;
  m_Connected->AddRef();
  hr = SetMediaType(&type);
  if (SUCCEEDED(hr)) hr = CompleteConnect(connector);
  if (FAILED(hr)) {
    m_Connected->Release();
    m_Connected = nullptr;
    BreakConnect();
    return hr;
  }
  return S_OK;
}

HRESULT CBasePin::Disconnect() {
  CAutoLock lock(m_pLock);
  if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
  return DisconnectInternal();
}

// Drops this side only; the peer keeps its reference until its own Disconnect is called.
// Disconnect arrives here with the lock already held, so the lock has to be re-entrant. A pin that
// is not connected answers S_FALSE.
HRESULT CBasePin::DisconnectInternal() {
  CAutoLock lock(m_pLock);
  if (!m_Connected) return S_FALSE;
  // BreakConnect goes first and may refuse, for example when an allocator fails to decommit. The
  // pin then stays connected.
  const HRESULT hr = BreakConnect();
  if (FAILED(hr)) return hr;
  m_Connected->Release();
  m_Connected = nullptr;
  return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  CAutoLock lock(m_pLock);
  *pin = m_Connected;
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  m_Connected->AddRef();
  return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (!m_Connected) {
    // Clearing the structure means a caller that frees it regardless of the result finds no stale
    // pointers in it.
    std::memset(mt, 0, sizeof *mt);
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(mt, &m_mt);
}

// The filter pointer is returned with a reference that the caller must release.
HRESULT CBasePin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = m_pFilter;
  m_pFilter->AddRef();
  // One place is kept for the terminator, so a name of exactly MAX_PIN_NAME characters loses its
  // last one.
  const size_t n = m_pName.size() < MAX_PIN_NAME - 1 ? m_pName.size() : MAX_PIN_NAME - 1;
  m_pName.copy(info->achName, n);
  info->achName[n] = 0;
  info->dir = m_dir;
  return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* direction) {
  if (!direction) return E_POINTER;
  *direction = m_dir;
  return S_OK;
}

HRESULT CBasePin::QueryId(LPWSTR* id) { return AMGetWideString(m_pName.c_str(), id); }

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  CMediaType type;
  if (FAILED(type.Set(*mt))) return E_OUTOFMEMORY;
  const HRESULT hr = CheckMediaType(&type);
  // Any answer but S_OK, errors included, is reported as S_FALSE, a plain "not accepted".
  return hr == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (!types) return E_POINTER;
  *types = new (std::nothrow) CEnumMediaTypes(this, 0);
  return *types ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }
HRESULT CBasePin::EndOfStream() { return S_OK; }

HRESULT CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  m_tStart = start;
  m_tStop = stop;
  m_dRate = rate;
  return S_OK;
}

HRESULT CBasePin::GetMediaType(int, CMediaType*) { return E_UNEXPECTED; }

HRESULT CBasePin::SetMediaType(const CMediaType* mt) { return m_mt.Set(*mt); }

// A connection needs one input and one output: an output pin offered another output pin returns
// VFW_E_INVALID_DIRECTION.
HRESULT CBasePin::CheckConnect(IPin* pin) {
  PIN_DIRECTION other;
  const HRESULT hr = pin->QueryDirection(&other);
  if (FAILED(hr)) return hr;
  return other == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

// The default hooks succeed without doing anything, so a derived pin overrides only the steps
// where it has something to acquire or give back.
HRESULT CBasePin::BreakConnect() { return S_OK; }
HRESULT CBasePin::CompleteConnect(IPin*) { return S_OK; }
HRESULT CBasePin::Active() { return S_OK; }
HRESULT CBasePin::Inactive() { return S_OK; }
HRESULT CBasePin::Run(REFERENCE_TIME) { return S_OK; }

CBaseOutputPin::CBaseOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR name)
    : CBasePin(objectName, filter, lock, result, name, PINDIR_OUTPUT) {}

HRESULT CBaseOutputPin::CheckConnect(IPin* pin) {
  HRESULT hr = CBasePin::CheckConnect(pin);
  if (FAILED(hr)) return hr;
  // The reference gained here is kept in m_pInputPin for the whole connection and released by
  // BreakConnect. A peer without IMemInputPin cannot take samples, hence VFW_E_NO_TRANSPORT.
  hr = pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
  return FAILED(hr) ? VFW_E_NO_TRANSPORT : S_OK;
}

// The parameter goes unused because CheckConnect has already stored the peer's IMemInputPin.
HRESULT CBaseOutputPin::CompleteConnect(IPin*) {
  // An allocator handed over while connecting (an in-place chain's) is decided again.
  if (m_pAllocator) {
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  return DecideAllocator(m_pInputPin, &m_pAllocator);
}

// The allocator is decommitted before its reference is dropped. If that fails, both pointers stay
// in place, so a later call can try again; the null checks also make repeated calls harmless.
HRESULT CBaseOutputPin::BreakConnect() {
  if (m_pAllocator) {
    const HRESULT hr = m_pAllocator->Decommit();
    if (FAILED(hr)) return hr;
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  if (m_pInputPin) {
    m_pInputPin->Release();
    m_pInputPin = nullptr;
  }
  return S_OK;
}

// Tries the input pin's allocator first and one from InitAllocator second. Each must pass
// DecideBufferSize and then be accepted by NotifyAllocator. On success the caller owns one
// reference; on failure the pointer is null and the last error is returned.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
  if (!pin || !allocator) return E_POINTER;
  *allocator = nullptr;
  ALLOCATOR_PROPERTIES props{};
  // The result is ignored on purpose: CBaseInputPin answers E_NOTIMPL, which leaves the properties
  // zero. The alignment is then raised from 0 to 1, meaning no constraint.
  pin->GetAllocatorRequirements(&props);
  if (props.cbAlign == 0) props.cbAlign = 1;

  HRESULT hr = pin->GetAllocator(allocator);
  if (SUCCEEDED(hr)) {
    hr = DecideBufferSize(*allocator, &props);
    if (SUCCEEDED(hr)) hr = pin->NotifyAllocator(*allocator, FALSE);
    if (SUCCEEDED(hr)) return S_OK;
  }
  // The rejected allocator is released before InitAllocator writes to the same pointer, or its
  // reference would be lost.
  if (*allocator) {
    (*allocator)->Release();
    *allocator = nullptr;
  }
  hr = InitAllocator(allocator);
  if (SUCCEEDED(hr)) {
    hr = DecideBufferSize(*allocator, &props);
    if (SUCCEEDED(hr)) hr = pin->NotifyAllocator(*allocator, FALSE);
    if (SUCCEEDED(hr)) return S_OK;
  }
  if (*allocator) {
    (*allocator)->Release();
    *allocator = nullptr;
  }
  return hr;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** allocator) { return CreateMemoryAllocator(allocator); }

// An unconnected pin has no allocator and returns VFW_E_NO_ALLOCATOR, so the caller must be ready
// for that code from pins that are not in use.
HRESULT CBaseOutputPin::Active() {
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
  m_bRunTimeError = FALSE;
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Decommit();
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) {
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->GetBuffer(sample, start, end, flags);
}

// Samples travel through the peer's IMemInputPin, while end of stream, flushes and new segments go
// through its IPin, m_Connected.
HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
  if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
  return m_pInputPin->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->NewSegment(start, stop, rate);
}

HRESULT CBaseOutputPin::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (riid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), object);
  return CBasePin::NonDelegatingQueryInterface(riid, object);
}

HRESULT CBaseOutputPin::Notify(IBaseFilter* sender, Quality quality) {
  return m_pQSink ? m_pQSink->Notify(sender, quality) : E_FAIL;
}

// No reference is taken, so the caller has to set a null sink before the current one goes away.
HRESULT CBaseOutputPin::SetSink(IQualityControl* sink) {
  m_pQSink = sink;
  return S_OK;
}

CBaseInputPin::CBaseInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR name)
    : CBasePin(objectName, filter, lock, result, name, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() {
  if (m_pAllocator) m_pAllocator->Release();
}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), object);
  return CBasePin::NonDelegatingQueryInterface(riid, object);
}

// The allocator is created on first request and kept, so later calls return the same one. The pin
// holds one reference and the caller receives another.
HRESULT CBaseInputPin::GetAllocator(IMemAllocator** allocator) {
  if (!allocator) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (!m_pAllocator) {
    const HRESULT hr = CreateMemoryAllocator(&m_pAllocator);
    if (FAILED(hr)) return hr;
  }
  *allocator = m_pAllocator;
  m_pAllocator->AddRef();
  return S_OK;
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
  if (!allocator) return E_POINTER;
  CAutoLock lock(m_pLock);
  // Taking the new reference before releasing the old one matters when both are the same
  // allocator, as happens when the output pin settles on the one GetAllocator returned.
  allocator->AddRef();
  if (m_pAllocator) m_pAllocator->Release();
  m_pAllocator = allocator;
  m_bReadOnly = readOnly;
  return S_OK;
}

HRESULT CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

HRESULT CBaseInputPin::BreakConnect() {
  if (m_pAllocator) {
    const HRESULT hr = m_pAllocator->Decommit();
    if (FAILED(hr)) return hr;
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
  m_bRunTimeError = FALSE;
  m_bFlushing = FALSE;
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Decommit();
}

// The order decides which reason wins: a pin that is both flushing and stopped answers S_FALSE,
// not VFW_E_WRONG_STATE.
HRESULT CBaseInputPin::CheckStreaming() {
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  if (m_bFlushing) return S_FALSE;
  if (IsStopped()) return VFW_E_WRONG_STATE;
  if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

HRESULT CBaseInputPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  HRESULT hr = CheckStreaming();
  // S_FALSE during a flush is passed back too, so callers must compare with S_OK rather than use
  // SUCCEEDED.
  if (hr != S_OK) return hr;
  // Samples of other allocators may lack the second interface: fill what the first one gives.
  IMediaSample2* sample2 = nullptr;
  if (SUCCEEDED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2)))) {
    hr = sample2->GetProperties(sizeof m_SampleProps, reinterpret_cast<BYTE*>(&m_SampleProps));
    sample2->Release();
    if (FAILED(hr)) return hr;
  } else {
    m_SampleProps = {};
    m_SampleProps.cbData = sizeof m_SampleProps;
    m_SampleProps.lActual = sample->GetActualDataLength();
    if (sample->IsSyncPoint() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
    if (sample->IsDiscontinuity() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
    hr = sample->GetTime(&m_SampleProps.tStart, &m_SampleProps.tStop);
    // GetTime can succeed with a start time alone, using a success code other than S_OK. Then only
    // TIMEVALID is set, and STOPVALID is left out.
    if (SUCCEEDED(hr)) m_SampleProps.dwSampleFlags |= AM_SAMPLE_TIMEVALID | (hr == S_OK ? AM_SAMPLE_STOPVALID : 0);
    AM_MEDIA_TYPE* type = nullptr;
    if (sample->GetMediaType(&type) == S_OK) {
      m_SampleProps.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
      // Only the changed type is looked at below, and only while this call lasts.
      CMediaType changed(*type);
      DeleteMediaType(type);
      if (CheckMediaType(&changed) != S_OK) goto rejected;
    }
    return S_OK;
  }
  if (m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) {
    CMediaType changed(*m_SampleProps.pMediaType);
    if (CheckMediaType(&changed) != S_OK) goto rejected;
  }
  return S_OK;

rejected:
  // A type the pin cannot take ends the stream with an error the application sees.
  m_bRunTimeError = TRUE;
  // The error flag is already set here, so later samples get VFW_E_RUNTIME_ERROR until EndFlush or
  // Inactive clears it.
  EndOfStream();
  m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
  return VFW_E_INVALIDMEDIATYPE;
}

// Stops at the first sample that is not taken. With three samples and S_FALSE for the second,
// `processed` is 1 and S_FALSE is returned.
HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
  if (!samples || !processed) return E_POINTER;
  *processed = 0;
  HRESULT hr = S_OK;
  while (*processed < count) {
    hr = Receive(samples[*processed]);
    if (hr != S_OK) break;
    ++*processed;
  }
  return hr;
}

// S_OK tells the upstream pin that Receive may block; a derived pin that never blocks overrides
// this with S_FALSE.
HRESULT CBaseInputPin::ReceiveCanBlock() { return S_OK; }

HRESULT CBaseInputPin::BeginFlush() {
  CAutoLock lock(m_pLock);
  m_bFlushing = TRUE;
  return S_OK;
}

// Also clears the run-time error, so a stream that failed on a bad type can deliver again after a
// flush.
HRESULT CBaseInputPin::EndFlush() {
  CAutoLock lock(m_pLock);
  m_bFlushing = FALSE;
  m_bRunTimeError = FALSE;
  return S_OK;
}
