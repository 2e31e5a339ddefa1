/*
 * Passes samples between two neighbours so that they can be changed in the buffer they arrived in.
 * While connecting, each pin answers type questions by asking the filter on the far side, and
 * CompleteConnect reconnects a side that was agreed earlier. NotifyAllocator settles whether both
 * pins use one allocator or the output has its own, and records the result in the pins'
 * m_pAllocator. Receive compares those two pointers for each sample and copies only when they
 * differ.
 */
#include "dshow/transinplace.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "dshow/allocator.h"

CTransInPlaceInputPin::CTransInPlaceInputPin(const char* objectName, CTransInPlaceFilter* filter, HRESULT* result,
                                             LPCWSTR name)
    : CTransformInputPin(objectName, filter, result, name), m_pTIPFilter(filter) {}

// The types offered upstream are those of the pin downstream, as the filter cannot convert;
// without that connection there is nothing to list.
HRESULT CTransInPlaceInputPin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (!types) return E_POINTER;
  *types = nullptr;
  CTransInPlaceOutputPin* output = m_pTIPFilter->OutputPin();
  if (!output || !output->IsConnected()) return VFW_E_NOT_CONNECTED;
  return output->GetConnected()->EnumMediaTypes(types);
}

HRESULT CTransInPlaceInputPin::CheckMediaType(const CMediaType* mt) {
  HRESULT hr = m_pTIPFilter->CheckInputType(mt);
  if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  CTransInPlaceOutputPin* output = m_pTIPFilter->OutputPin();
  // QueryAccept answers a refusal with S_FALSE, so the result is compared with S_OK and not tested
  // with SUCCEEDED.
  if (output && output->IsConnected()) return output->GetConnected()->QueryAccept(mt) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CTransInPlaceInputPin::GetAllocator(IMemAllocator** allocator) {
  if (!allocator) return E_POINTER;
  CTransInPlaceOutputPin* output = m_pTIPFilter->OutputPin();
  if (output && output->IsConnected() && output->ConnectedIMemInputPin()) {
    // Samples then travel the whole chain in downstream's buffers.
    return output->ConnectedIMemInputPin()->GetAllocator(allocator);
  }
  return CTransformInputPin::GetAllocator(allocator);
}

// Upstream announces its allocator here. Unless the samples are read-only and the filter modifies
// them, the same allocator is passed on downstream. This pin records its choice only after
// downstream has agreed, so a failure leaves its own allocator and read-only flag as they were.
HRESULT CTransInPlaceInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
  if (!allocator) return E_POINTER;
  // Called while the graph connects; the filter's lock is not held across the downstream calls.
  CTransInPlaceOutputPin* output = m_pTIPFilter->OutputPin();
  if (!output || !output->IsConnected()) return CTransformInputPin::NotifyAllocator(allocator, readOnly);

  HRESULT hr = S_OK;
  IMemInputPin* downstream = output->ConnectedIMemInputPin();
  if (readOnly && m_pTIPFilter->m_bModifiesData) {
    // Upstream keeps its data: the output needs buffers of its own, as large as upstream's.
    IMemAllocator* own = output->PeekAllocator();
    // PeekAllocator adds no reference while GetAllocator and CreateMemoryAllocator do. Adding one
    // here lets the single Release at the end fit all three sources.
    if (own) own->AddRef();
    if (!own && FAILED(downstream->GetAllocator(&own))) hr = CreateMemoryAllocator(&own);
    // Upstream's own allocator cannot serve as the separate one: the copy would land in the
    // read-only buffers it is meant to spare.
    if (SUCCEEDED(hr) && own == allocator) hr = E_FAIL;
    ALLOCATOR_PROPERTIES props{}, actual{};
    if (SUCCEEDED(hr)) hr = allocator->GetProperties(&props);
    if (SUCCEEDED(hr)) hr = own->SetProperties(&props, &actual);
    // SetProperties may succeed yet grant less than asked. If upstream has 4 buffers of 65536
    // bytes and only 3 are granted, the connection fails here, not later in Copy.
    if (SUCCEEDED(hr) && (props.cBuffers > actual.cBuffers || props.cbBuffer > actual.cbBuffer || props.cbAlign > actual.cbAlign))
      hr = E_FAIL;
    // FALSE because these buffers are filled by this filter, so downstream may write to them.
    if (SUCCEEDED(hr)) hr = downstream->NotifyAllocator(own, FALSE);
    if (SUCCEEDED(hr)) output->SetAllocator(own);
    if (own) own->Release();
  } else {
    hr = downstream->NotifyAllocator(allocator, readOnly);
    // Both pins now hold the same pointer, which makes UsingDifferentAllocators false and saves
    // the copy.
    if (SUCCEEDED(hr)) output->SetAllocator(allocator);
  }
  if (FAILED(hr)) return hr;
  m_bReadOnly = readOnly;
  // The new reference is taken before the old one is dropped, so being notified of the same
  // allocator twice cannot free it.
  allocator->AddRef();
  if (m_pAllocator) m_pAllocator->Release();
  m_pAllocator = allocator;
  return S_OK;
}

HRESULT CTransInPlaceInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) {
  if (!props) return E_POINTER;
  CTransInPlaceOutputPin* output = m_pTIPFilter->OutputPin();
  if (output && output->IsConnected() && output->ConnectedIMemInputPin())
    return output->ConnectedIMemInputPin()->GetAllocatorRequirements(props);
  return E_NOTIMPL;
}

CTransInPlaceOutputPin::CTransInPlaceOutputPin(const char* objectName, CTransInPlaceFilter* filter, HRESULT* result,
                                               LPCWSTR name)
    : CTransformOutputPin(objectName, filter, result, name), m_pTIPFilter(filter) {}

HRESULT CTransInPlaceOutputPin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (!types) return E_POINTER;
  *types = nullptr;
  CTransInPlaceInputPin* input = m_pTIPFilter->InputPin();
  if (!input || !input->IsConnected()) return VFW_E_NOT_CONNECTED;
  return input->GetConnected()->EnumMediaTypes(types);
}

// Mirrors the input pin's check, asking the filter upstream.
HRESULT CTransInPlaceOutputPin::CheckMediaType(const CMediaType* mt) {
  HRESULT hr = m_pTIPFilter->CheckInputType(mt);
  if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  CTransInPlaceInputPin* input = m_pTIPFilter->InputPin();
  if (input && input->IsConnected()) return input->GetConnected()->QueryAccept(mt) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

// Null clears the allocator. Adding before releasing keeps the object alive when the same one is
// set again.
void CTransInPlaceOutputPin::SetAllocator(IMemAllocator* allocator) {
  if (allocator) allocator->AddRef();
  if (m_pAllocator) m_pAllocator->Release();
  m_pAllocator = allocator;
}

CTransInPlaceFilter::CTransInPlaceFilter(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT*, bool modifiesData)
    : CTransformFilter(name, outer, clsid), m_bModifiesData(modifiesData) {}

// Replaces the base version so that the pins have the in-place types; the static casts in InputPin
// and OutputPin depend on it.
CBasePin* CTransInPlaceFilter::GetPin(int n) {
  if (!m_pInput) {
    HRESULT hr = S_OK;
    m_pInput = new (std::nothrow) CTransInPlaceInputPin("in-place input pin", this, &hr, u"Input");
    if (!m_pInput) return nullptr;
    m_pOutput = new (std::nothrow) CTransInPlaceOutputPin("in-place output pin", this, &hr, u"Output");
    if (!m_pOutput) {
      delete m_pInput;
      m_pInput = nullptr;
      return nullptr;
    }
  }
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  return nullptr;
}

HRESULT CTransInPlaceFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  ALLOCATOR_PROPERTIES upstream{};
  if (m_pInput->IsConnected() && InputPin()->PeekAllocator()) {
    const HRESULT hr = InputPin()->PeekAllocator()->GetProperties(&upstream);
    if (FAILED(hr)) return hr;
  } else {
    // No allocator to follow yet: one buffer of one byte, alignment 1 and no prefix, the least
    // that the maxima below can start from.
    upstream = {1, 1, 1, 0};
  }
  // Works on a copy, leaving the caller's request unchanged, and takes the larger value field by
  // field. A request for 2 buffers of 0 bytes against 4 of 65536 upstream asks for 4 of 65536.
  // Alignment is at least 1 even if both sides say 0.
  ALLOCATOR_PROPERTIES wanted = *request;
  wanted.cBuffers = std::max(wanted.cBuffers, upstream.cBuffers);
  wanted.cbBuffer = std::max(wanted.cbBuffer, upstream.cbBuffer);
  wanted.cbAlign = std::max<LONG>({wanted.cbAlign, upstream.cbAlign, 1});
  wanted.cbPrefix = std::max(wanted.cbPrefix, upstream.cbPrefix);
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(&wanted, &actual);
  // Another filter has the allocator committed already: what it has must do.
  if (hr == VFW_E_ALREADY_COMMITTED) return allocator->GetProperties(&actual);
  return hr;
}

HRESULT CTransInPlaceFilter::CompleteConnect(PIN_DIRECTION dir, IPin*) {
  if (!m_pGraph) return VFW_E_NOT_IN_GRAPH;
  if (dir == PINDIR_OUTPUT) {
    // Upstream must now get downstream's allocator and agree with downstream's type.
    if (m_pInput->IsConnected()) return ReconnectPin(m_pInput, &m_pOutput->CurrentMediaType());
    return S_OK;
  }
  // Comparing the types ends the exchange: once the input has been reconnected with the output's
  // type the two are equal, and no further reconnect is requested.
  if (m_pOutput->IsConnected() && m_pInput->CurrentMediaType() != m_pOutput->CurrentMediaType())
    return ReconnectPin(m_pOutput, &m_pInput->CurrentMediaType());
  return S_OK;
}

bool CTransInPlaceFilter::UsingDifferentAllocators() const {
  return InputPin()->PeekAllocator() != OutputPin()->PeekAllocator();
}

// The caller owns the returned sample. Times and flags come from InitializeOutputSample; the data,
// its length and any type change are added here.
IMediaSample* CTransInPlaceFilter::Copy(IMediaSample* source) {
  IMediaSample* dest = nullptr;
  if (FAILED(InitializeOutputSample(source, &dest))) return nullptr;
  BYTE* from = nullptr;
  BYTE* to = nullptr;
  source->GetPointer(&from);
  dest->GetPointer(&to);
  const LONG length = source->GetActualDataLength();
  // Data longer than the output buffer is refused, not cut short; Receive then returns
  // E_UNEXPECTED.
  if (length > dest->GetSize()) {
    dest->Release();
    return nullptr;
  }
  std::memcpy(to, from, static_cast<size_t>(length));
  dest->SetActualDataLength(length);
  AM_MEDIA_TYPE* type = nullptr;
  // S_OK means that the sample carries a type change, which the copy must announce too. The
  // returned type belongs to this method and is freed after use.
  if (source->GetMediaType(&type) == S_OK) {
    dest->SetMediaType(type);
    DeleteMediaType(type);
  }
  return dest;
}

HRESULT CTransInPlaceFilter::Receive(IMediaSample* sample) {
  const bool copy = UsingDifferentAllocators();
  if (copy) {
    // From here on `sample` is the copy, so upstream's buffer is left untouched.
    sample = Copy(sample);
    if (!sample) return E_UNEXPECTED;
  }
  HRESULT hr = Transform(sample);
  if (hr == S_OK) {
    hr = m_pOutput->Deliver(sample);
  } else if (hr == S_FALSE) {
    m_bSampleSkipped = TRUE;
    hr = S_OK;
  }
  // Only the copy is this method's to release; the sample passed in still belongs to the caller.
  if (copy) sample->Release();
  return hr;
}
