/*
 * Carries samples and control calls from an input pin to an output pin through the filter that
 * owns both. The pins decide little themselves: they pass connection, type and streaming calls to
 * the filter and combine its answer with their base class's. A sample enters by the input pin's
 * Receive, is given an output buffer bearing its times and flags, is transformed and goes
 * downstream. m_csFilter guards state changes and flushes, m_csReceive the sample path; where both
 * are held, m_csFilter is taken first. The pins exist once GetPin has run.
 */
#include "dshow/transform.h"

#include <new>

#include "com/com_ptr.h"

CTransformInputPin::CTransformInputPin(const char* objectName, CTransformFilter* filter, HRESULT* result, LPCWSTR name)
    : CBaseInputPin(objectName, filter, &filter->m_csFilter, result, name), m_pTransformFilter(filter) {}

// The filter's hook can veto the peer before the base class looks at it; the other connect calls
// of both pins keep this order.
HRESULT CTransformInputPin::CheckConnect(IPin* pin) {
  const HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CheckConnect(pin);
}

HRESULT CTransformInputPin::BreakConnect() {
  m_pTransformFilter->BreakConnect(PINDIR_INPUT);
  return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* receiver) {
  const HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, receiver);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CompleteConnect(receiver);
}

// S_FALSE from the filter becomes E_FAIL, since a caller testing with SUCCEEDED would otherwise
// take a refusal for consent. With the output connected, the new input type must also be
// transformable to the type already agreed there.
HRESULT CTransformInputPin::CheckMediaType(const CMediaType* mt) {
  HRESULT hr = m_pTransformFilter->CheckInputType(mt);
  if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  CTransformOutputPin* output = m_pTransformFilter->m_pOutput;
  if (output && output->IsConnected()) return m_pTransformFilter->CheckTransform(mt, &output->CurrentMediaType());
  return S_OK;
}

// The pin stores the type first, so the filter's hook already finds it in CurrentMediaType.
HRESULT CTransformInputPin::SetMediaType(const CMediaType* mt) {
  const HRESULT hr = CBaseInputPin::SetMediaType(mt);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->SetMediaType(PINDIR_INPUT, mt);
}

// m_csReceive is held through transform and delivery, which keeps samples in sequence and lets
// Stop wait for the one in progress. The base call comes first because InitializeOutputSample
// reads the pin's SampleProps, not the sample, for times and flags. Any result but S_OK, S_FALSE
// included, goes back upstream with nothing transformed.
HRESULT CTransformInputPin::Receive(IMediaSample* sample) {
  CAutoLock lock(&m_pTransformFilter->m_csReceive);
  const HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  return m_pTransformFilter->Receive(sample);
}

// Taking m_csReceive makes the end of the stream wait until the sample before it has been
// delivered.
HRESULT CTransformInputPin::EndOfStream() {
  CAutoLock lock(&m_pTransformFilter->m_csReceive);
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return m_pTransformFilter->EndOfStream();
}

// Takes m_csFilter and not m_csReceive: a Receive blocked downstream holds the latter, and this
// flush is what should free it. The pin itself begins flushing before downstream is told.
HRESULT CTransformInputPin::BeginFlush() {
  CAutoLock lock(&m_pTransformFilter->m_csFilter);
  if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
  const HRESULT hr = CBaseInputPin::BeginFlush();
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->BeginFlush();
}

// The reverse order of BeginFlush: downstream leaves its flush first, so that it is ready again
// before this pin accepts new samples.
HRESULT CTransformInputPin::EndFlush() {
  CAutoLock lock(&m_pTransformFilter->m_csFilter);
  if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
  const HRESULT hr = m_pTransformFilter->EndFlush();
  if (FAILED(hr)) return hr;
  return CBaseInputPin::EndFlush();
}

HRESULT CTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CBasePin::NewSegment(start, stop, rate);
  return m_pTransformFilter->NewSegment(start, stop, rate);
}

CTransformOutputPin::CTransformOutputPin(const char* objectName, CTransformFilter* filter, HRESULT* result, LPCWSTR name)
    : CBaseOutputPin(objectName, filter, &filter->m_csFilter, result, name), m_pTransformFilter(filter) {}

CTransformOutputPin::~CTransformOutputPin() {
  // The helper was built with the pin's owner as its outer object, so a plain Release would count
  // against that owner. The pin's own reference is dropped through the non-delegating call.
  if (m_pPosition) m_pPosition->NonDelegatingRelease();
}

HRESULT CTransformOutputPin::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition) {
    if (!object) return E_POINTER;
    // Made on the first request for either interface and then kept, so later queries reach the
    // same object.
    if (!m_pPosition) {
      HRESULT hr = S_OK;
      m_pPosition = new (std::nothrow) CPosPassThru("transform position", GetOwner(), &hr,
                                                    static_cast<IPin*>(m_pTransformFilter->m_pInput));
      if (!m_pPosition) return E_OUTOFMEMORY;
      m_pPosition->NonDelegatingAddRef();
      // A failed construction leaves m_pPosition null, and the next query tries again.
      if (FAILED(hr)) {
        m_pPosition->NonDelegatingRelease();
        m_pPosition = nullptr;
        return hr;
      }
    }
    return m_pPosition->NonDelegatingQueryInterface(riid, object);
  }
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, object);
}

HRESULT CTransformOutputPin::CheckConnect(IPin* pin) {
  // The output's types follow from the input's.
  if (!m_pTransformFilter->m_pInput->IsConnected()) return E_UNEXPECTED;
  const HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pin);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CTransformOutputPin::BreakConnect() {
  m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
  return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* receiver) {
  const HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, receiver);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CompleteConnect(receiver);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  return m_pTransformFilter->DecideBufferSize(allocator, request);
}

// Needs the input's type to check against, hence the refusal while the input is unconnected.
HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* mt) {
  if (!m_pTransformFilter->m_pInput->IsConnected()) return E_INVALIDARG;
  return m_pTransformFilter->CheckTransform(&m_pTransformFilter->m_pInput->CurrentMediaType(), mt);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* mt) {
  const HRESULT hr = CBaseOutputPin::SetMediaType(mt);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, mt);
}

HRESULT CTransformOutputPin::GetMediaType(int position, CMediaType* mt) {
  if (!m_pTransformFilter->m_pInput->IsConnected()) return E_UNEXPECTED;
  return m_pTransformFilter->GetMediaType(position, mt);
}

// The base class receives the address of m_csFilter before that member is constructed, so it may
// keep the pointer but must not lock it during construction.
CTransformFilter::CTransformFilter(const char* name, IUnknown* outer, REFCLSID clsid)
    : CBaseFilter(name, outer, &m_csFilter, clsid) {}

// The filter owns the pins outright and deletes them whatever their reference counts; both are
// null if GetPin never ran.
CTransformFilter::~CTransformFilter() {
  delete m_pInput;
  delete m_pOutput;
}

// m_pInput stands for the pair: both pins exist or neither does. Other methods rely on this when
// they test m_pInput and then use m_pOutput unchecked.
CBasePin* CTransformFilter::GetPin(int n) {
  if (!m_pInput) {
    HRESULT hr = S_OK;
    m_pInput = new (std::nothrow) CTransformInputPin("transform input pin", this, &hr, u"XForm In");
    if (!m_pInput) return nullptr;
    m_pOutput = new (std::nothrow) CTransformOutputPin("transform output pin", this, &hr, u"XForm Out");
    if (!m_pOutput) {
      // Dropping the input too keeps the pair whole, and the next call starts afresh.
      delete m_pInput;
      m_pInput = nullptr;
      return nullptr;
    }
  }
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  return nullptr;
}

HRESULT CTransformFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (!id || !pin) return E_POINTER;
  const std::u16string_view name(id);
  // The pins answer to "In" and "Out" as well as to their own names.
  if (name == u"In") *pin = GetPin(0);
  else if (name == u"Out") *pin = GetPin(1);
  else return CBaseFilter::FindPin(id, pin);
  // Null here means that GetPin could not create the pins. On success the caller owns the
  // reference added below.
  if (!*pin) return VFW_E_NOT_FOUND;
  (*pin)->AddRef();
  return S_OK;
}

HRESULT CTransformFilter::Stop() {
  CAutoLock lock(&m_csFilter);
  if (m_State == State_Stopped) return S_OK;
  // Without both connections Pause never called StartStreaming, so there is no streaming to stop
  // and only the state changes.
  if (!m_pInput || !m_pInput->IsConnected() || !m_pOutput->IsConnected()) {
    m_State = State_Stopped;
    m_bEOSDelivered = FALSE;
    return S_OK;
  }
  // The input first, so that no sample comes in; then wait for the one in progress.
  m_pInput->Inactive();
  // Waits while m_csFilter is held. Code that runs under m_csReceive, such as Transform, must
  // therefore not ask for m_csFilter, or the two threads would block each other.
  CAutoLock receiveLock(&m_csReceive);
  m_pOutput->Inactive();
  const HRESULT hr = StopStreaming();
  if (SUCCEEDED(hr)) {
    m_State = State_Stopped;
    m_bEOSDelivered = FALSE;
  }
  return hr;
}

// Has four cases: paused already, no input, no output, and fully connected. Only the last starts
// streaming and goes on to the base class.
HRESULT CTransformFilter::Pause() {
  CAutoLock lock(&m_csFilter);
  HRESULT hr = S_OK;
  if (m_State == State_Paused) {
  } else if (!m_pInput || !m_pInput->IsConnected()) {
    // Nothing will come: downstream hears the end at once.
    if (m_pOutput && m_pOutput->IsConnected() && !m_bEOSDelivered) {
      // m_bEOSDelivered keeps a repeated Pause from sending a second end of stream; Stop clears it
      // for the next start.
      m_pOutput->DeliverEndOfStream();
      m_bEOSDelivered = TRUE;
    }
    m_State = State_Paused;
  } else if (!m_pOutput->IsConnected()) {
    m_State = State_Paused;
  } else {
    // Only the step from stopped starts streaming; going from running to paused leaves it on.
    // StartStreaming precedes the base Pause, which activates the pins, so the filter is ready
    // before samples can arrive.
    if (m_State == State_Stopped) {
      CAutoLock receiveLock(&m_csReceive);
      hr = StartStreaming();
    }
    if (SUCCEEDED(hr)) hr = CBaseFilter::Pause();
  }
  m_bSampleSkipped = FALSE;
  m_bQualityChanged = FALSE;
  return hr;
}

// Not pure, because in-place filters implement the one-argument Transform instead and never reach
// this one.
HRESULT CTransformFilter::Transform(IMediaSample*, IMediaSample*) { return E_UNEXPECTED; }

HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* sample, IMediaSample** out) {
  *out = nullptr;
  const AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
  // After a drop, the allocator is told as well as the receiver.
  const DWORD flags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
  IMediaSample* output = nullptr;
  // A time is passed only if its flag says it is valid; tStart and tStop mean nothing otherwise.
  HRESULT hr = m_pOutput->GetDeliveryBuffer(&output, (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) ? const_cast<REFERENCE_TIME*>(&props->tStart) : nullptr,
                                            (props->dwSampleFlags & AM_SAMPLE_STOPVALID) ? const_cast<REFERENCE_TIME*>(&props->tStop) : nullptr,
                                            flags);
  if (FAILED(hr)) return hr;
  // Local copies, since SetTime takes pointers to non-const values. A sample with a start but no
  // stop yields SetTime(&start, nullptr).
  REFERENCE_TIME start = props->tStart, stop = props->tStop;
  if (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) {
    output->SetTime(&start, (props->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &stop : nullptr);
  } else {
    output->SetTime(nullptr, nullptr);
  }
  output->SetSyncPoint((props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) ? TRUE : FALSE);
  // A skipped sample before this one breaks the stream for the receiver.
  output->SetDiscontinuity((props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) || m_bSampleSkipped ? TRUE : FALSE);
  output->SetPreroll((props->dwSampleFlags & AM_SAMPLE_PREROLL) ? TRUE : FALSE);
  // Cleared only once an output sample carries the mark. If GetDeliveryBuffer failed above, the
  // flag survives for the next sample.
  m_bSampleSkipped = FALSE;
  LONGLONG mediaStart = 0, mediaEnd = 0;
  if (SUCCEEDED(sample->GetMediaTime(&mediaStart, &mediaEnd))) output->SetMediaTime(&mediaStart, &mediaEnd);
  *out = output;
  return S_OK;
}

// Example: Transform returns S_FALSE for sample 5, so nothing is delivered, m_bSampleSkipped is
// set and upstream gets S_OK. Sample 6 then goes out with a discontinuity and clears the flag;
// sample 7 is ordinary again.
HRESULT CTransformFilter::Receive(IMediaSample* sample) {
  IMediaSample* output = nullptr;
  HRESULT hr = InitializeOutputSample(sample, &output);
  if (FAILED(hr)) return hr;
  hr = Transform(sample, output);
  if (hr == S_OK) {
    hr = m_pOutput->Deliver(output);
  } else if (hr == S_FALSE) {
    // Dropped on purpose: the next sample says so with a discontinuity.
    m_bSampleSkipped = TRUE;
    // S_FALSE must not reach upstream, where it would mean that no more samples are wanted.
    hr = S_OK;
  }
  // Gives up this method's reference on all paths, delivered or not; a receiver that keeps the
  // sample holds its own.
  output->Release();
  return hr;
}

HRESULT CTransformFilter::EndOfStream() {
  if (!m_pOutput) return S_OK;
  return m_pOutput->DeliverEndOfStream();
}

HRESULT CTransformFilter::BeginFlush() { return m_pOutput ? m_pOutput->DeliverBeginFlush() : S_OK; }
HRESULT CTransformFilter::EndFlush() { return m_pOutput ? m_pOutput->DeliverEndFlush() : S_OK; }

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  if (!m_pOutput || !m_pOutput->IsConnected()) return S_OK;
  return m_pOutput->DeliverNewSegment(start, stop, rate);
}

// Accepts either end of a connection. The graph's Reconnect wants the output pin first, so the
// direction decides which of pin and peer goes where. The direct-connect flag keeps the graph from
// putting other filters in between.
HRESULT CTransformFilter::ReconnectPin(IPin* pin, const AM_MEDIA_TYPE* mt) {
  if (!pin) return E_POINTER;
  if (!m_pGraph) return VFW_E_NOT_IN_GRAPH;
  vs::com::ComPtr<IGraphConfig> config;
  if (FAILED(m_pGraph->QueryInterface(IID_IGraphConfig, config.ReleaseAndGetVoidAddressOf()))) return E_NOINTERFACE;
  vs::com::ComPtr<IPin> peer;
  if (FAILED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf()))) return VFW_E_NOT_CONNECTED;
  PIN_DIRECTION dir;
  pin->QueryDirection(&dir);
  IPin* output = dir == PINDIR_OUTPUT ? pin : peer.Get();
  IPin* input = dir == PINDIR_OUTPUT ? peer.Get() : pin;
  return config->Reconnect(output, input, mt, nullptr, nullptr, AM_GRAPH_CONFIG_RECONNECT_DIRECTCONNECT);
}
