/*
 * Runs a DMO inside a DirectShow transform filter. Init creates the DMO aggregated on the filter
 * and has to succeed before types can be agreed or data can flow; until then those methods return
 * VFW_E_WRONG_STATE. Type negotiation and buffer sizing go to the DMO's stream 0. While streaming,
 * Receive wraps an input sample as a media buffer and feeds it in, then DeliverOutput draws
 * results into downstream samples until the DMO has no more. EndOfStream and BeginFlush take
 * m_csReceive before they touch the DMO, the one to draw out its remainder, the other to discard
 * it.
 */
#include "dshow/dmo_wrapper.h"

#include <algorithm>
#include <new>

#include "com/activation.h"
#include "com/ref_count.h"

namespace vs::dshow {
namespace {

// A sample seen as a DMO buffer; it keeps the sample while the DMO holds the buffer.
class SampleBuffer final : public vs::com::SimpleObject<IMediaBuffer> {
 public:
  explicit SampleBuffer(IMediaSample* sample) : sample_(sample) { sample_->AddRef(); }
  ~SampleBuffer() override { sample_->Release(); }

  // The length lands on the sample itself, which is how DeliverOutput learns how much the DMO
  // wrote.
  STDMETHODIMP SetLength(DWORD length) override { return sample_->SetActualDataLength(static_cast<LONG>(length)); }
  STDMETHODIMP GetMaxLength(DWORD* maxLength) override {
    if (!maxLength) return E_POINTER;
    *maxLength = static_cast<DWORD>(sample_->GetSize());
    return S_OK;
  }
  STDMETHODIMP GetBufferAndLength(BYTE** buffer, DWORD* length) override {
    if (!buffer && !length) return E_POINTER;
    if (buffer && FAILED(sample_->GetPointer(buffer))) return E_FAIL;
    if (length) *length = static_cast<DWORD>(sample_->GetActualDataLength());
    return S_OK;
  }

 private:
  bool Answers(REFIID riid) const override { return riid == IID_IMediaBuffer; }
  IMediaSample* sample_;
};

}  // namespace

DmoWrapperFilter::DmoWrapperFilter(IUnknown* outer) : CTransformFilter("DMO wrapper filter", outer, CLSID_DMOWrapperFilter) {}

// Only the inner unknown is released: m_object carries no counted reference, since Init gave that
// one back.
DmoWrapperFilter::~DmoWrapperFilter() {
  if (m_inner) m_inner->Release();
}

CUnknown* DmoWrapperFilter::CreateInstance(IUnknown* outer, HRESULT*) { return new (std::nothrow) DmoWrapperFilter(outer); }

HRESULT DmoWrapperFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (riid == IID_IDMOWrapperFilter) return GetInterface(static_cast<IDMOWrapperFilter*>(this), object);
  const HRESULT hr = CTransformFilter::NonDelegatingQueryInterface(riid, object);
  // IUnknown must not come from the DMO, or the filter would have two COM identities.
  if (hr != E_NOINTERFACE || !m_inner || riid == IID_IUnknown) return hr;
  // The DMO's own interfaces are the filter's.
  return m_inner->QueryInterface(riid, object);
}

HRESULT DmoWrapperFilter::Init(REFCLSID dmo, REFCLSID) {
  CAutoLock lock(&m_csFilter);
  if (m_inner) return VFW_E_WRONG_STATE;
  IUnknown* inner = nullptr;
  HRESULT hr = CoCreateInstance(dmo, GetOwner(), CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&inner));
  if (FAILED(hr)) return hr;
  IMediaObject* object = nullptr;
  hr = inner->QueryInterface(IID_IMediaObject, reinterpret_cast<void**>(&object));
  if (FAILED(hr)) {
    inner->Release();
    return hr;
  }
  // The reference the aggregated query took is the filter's own: give it back.
  GetOwner()->Release();
  DWORD inputs = 0, outputs = 0;
  hr = object->GetStreamCount(&inputs, &outputs);
  if (SUCCEEDED(hr) && (inputs != 1 || outputs != 1)) hr = E_NOTIMPL;  // effects have one of each
  if (FAILED(hr)) {
    // Takes back the reference given up above, because releasing `object` drops one from the
    // owner; without it the filter's count would end one too low.
    GetOwner()->AddRef();
    object->Release();
    inner->Release();
    return hr;
  }
  // Stored only after the checks pass, so a failed Init leaves the filter without a DMO and can be
  // repeated.
  m_inner = inner;
  m_object = object;
  m_dmo = dmo;
  return S_OK;
}

HRESULT DmoWrapperFilter::CheckInputType(const CMediaType* mt) {
  if (!m_object) return VFW_E_WRONG_STATE;
  // Test-only leaves the DMO's current type alone. Anything but S_OK counts as a refusal, S_FALSE
  // included, which SUCCEEDED would let through.
  return m_object->SetInputType(0, mt, DMO_SET_TYPEF_TEST_ONLY) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// The input type is ignored: the DMO judges the output against the input type SetMediaType has
// already given it.
HRESULT DmoWrapperFilter::CheckTransform(const CMediaType*, const CMediaType* out) {
  if (!m_object) return VFW_E_WRONG_STATE;
  return m_object->SetOutputType(0, out, DMO_SET_TYPEF_TEST_ONLY) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT DmoWrapperFilter::GetMediaType(int position, CMediaType* mt) {
  if (!m_object) return VFW_E_WRONG_STATE;
  if (position < 0) return E_INVALIDARG;
  AM_MEDIA_TYPE offered{};
  const HRESULT hr = m_object->GetOutputType(0, static_cast<DWORD>(position), &offered);
  if (hr == DMO_E_NO_MORE_ITEMS) return VFW_S_NO_MORE_ITEMS;
  if (FAILED(hr)) return hr;
  // Frees the old format before it is overwritten; `offered` is freed after the copy, since its
  // format is this method's to release.
  FreeMediaType(*mt);
  const HRESULT copied = CopyMediaType(mt, &offered);
  FreeMediaType(offered);
  return copied;
}

HRESULT DmoWrapperFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) {
  if (!m_object) return VFW_E_WRONG_STATE;
  return direction == PINDIR_INPUT ? m_object->SetInputType(0, mt, 0) : m_object->SetOutputType(0, mt, 0);
}

HRESULT DmoWrapperFilter::BreakConnect(PIN_DIRECTION direction) {
  if (!m_object) return S_OK;
  if (direction == PINDIR_INPUT) {
    m_object->SetInputType(0, nullptr, DMO_SET_TYPEF_CLEAR);
  } else {
    m_object->SetOutputType(0, nullptr, DMO_SET_TYPEF_CLEAR);
  }
  return S_OK;
}

HRESULT DmoWrapperFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!m_object) return VFW_E_WRONG_STATE;
  DWORD size = 0, alignment = 1;
  HRESULT hr = m_object->GetOutputSizeInfo(0, &size, &alignment);
  if (FAILED(hr)) return hr;
  // An output sample holds at least what one input sample may give.
  LONG wanted = static_cast<LONG>(size);
  if (IMemAllocator* in = m_pInput->PeekAllocator()) {
    ALLOCATOR_PROPERTIES props{};
    if (SUCCEEDED(in->GetProperties(&props))) wanted = std::max(wanted, props.cbBuffer);
  }
  request->cBuffers = std::max<LONG>(request->cBuffers, 2);
  // If the DMO asks for 4096 bytes and the input allocator uses 8192, the request becomes at least
  // 8192. The inner 1 keeps the size above zero when neither gives a figure.
  request->cbBuffer = std::max<LONG>(request->cbBuffer, std::max<LONG>(wanted, 1));
  request->cbAlign = std::max<LONG>(1, static_cast<LONG>(alignment));
  ALLOCATOR_PROPERTIES actual{};
  hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT DmoWrapperFilter::StartStreaming() { return m_object ? m_object->AllocateStreamingResources() : VFW_E_WRONG_STATE; }

HRESULT DmoWrapperFilter::StopStreaming() {
  if (!m_object) return S_OK;
  m_object->Flush();
  return m_object->FreeStreamingResources();
}

HRESULT DmoWrapperFilter::DeliverOutput() {
  for (;;) {
    IMediaSample* out = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    // A reused sample may carry an old length; zero lets the check below tell whether the DMO
    // wrote anything.
    out->SetActualDataLength(0);
    auto* buffer = new (std::nothrow) SampleBuffer(out);
    if (!buffer) {
      out->Release();
      return E_OUTOFMEMORY;
    }
    DMO_OUTPUT_DATA_BUFFER data{buffer, 0, 0, 0};
    DWORD status = 0;
    hr = m_object->ProcessOutput(0, 1, &data, &status);
    buffer->Release();
    if (FAILED(hr)) {
      out->Release();
      return hr;
    }
    if (hr == S_OK && out->GetActualDataLength() > 0) {
      if (data.dwStatus & DMO_OUTPUT_DATA_BUFFERF_TIME) {
        REFERENCE_TIME start = data.rtTimestamp;
        // A timestamp of 1000 with a length of 500 gives 1000 to 1500; without a length only the
        // start is set.
        REFERENCE_TIME end = start + ((data.dwStatus & DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH) ? data.rtTimelength : 0);
        out->SetTime(&start, (data.dwStatus & DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH) ? &end : nullptr);
      } else {
        out->SetTime(nullptr, nullptr);
      }
      out->SetSyncPoint((data.dwStatus & DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT) != 0);
      if (m_bSampleSkipped) {
        out->SetDiscontinuity(TRUE);
        m_bSampleSkipped = FALSE;
      }
      hr = m_pOutput->Deliver(out);
    }
    out->Release();
    if (FAILED(hr)) return hr;
    // S_FALSE: nothing more; INCOMPLETE: another buffer is wanted.
    if (hr != S_OK || !(data.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE)) return S_OK;
  }
}

HRESULT DmoWrapperFilter::Receive(IMediaSample* sample) {
  if (!m_object) return VFW_E_WRONG_STATE;
  DWORD flags = sample->IsSyncPoint() == S_OK ? DMO_INPUT_DATA_BUFFERF_SYNCPOINT : 0;
  REFERENCE_TIME start = 0, end = 0;
  const HRESULT timed = sample->GetTime(&start, &end);
  // GetTime can succeed with a start but no stop time. The time flag then goes alone, and only
  // S_OK vouches for the length passed below.
  if (SUCCEEDED(timed)) flags |= DMO_INPUT_DATA_BUFFERF_TIME;
  if (timed == S_OK) flags |= DMO_INPUT_DATA_BUFFERF_TIMELENGTH;
  if (sample->IsDiscontinuity() == S_OK) m_object->Discontinuity(0);
  auto* buffer = new (std::nothrow) SampleBuffer(sample);
  if (!buffer) return E_OUTOFMEMORY;
  HRESULT hr = m_object->ProcessInput(0, buffer, flags, start, end - start);
  buffer->Release();
  if (hr == DMO_E_NOTACCEPTING) {
    // It still holds output: collect that and offer the buffer again.
    hr = DeliverOutput();
    if (FAILED(hr)) return hr;
    buffer = new (std::nothrow) SampleBuffer(sample);
    if (!buffer) return E_OUTOFMEMORY;
    hr = m_object->ProcessInput(0, buffer, flags, start, end - start);
    buffer->Release();
  }
  if (FAILED(hr)) return hr;
  // S_FALSE means no output is ready, so no delivery buffer is fetched.
  return hr == S_FALSE ? S_OK : DeliverOutput();
}

// The remainder has to go downstream before the base class passes on the end of stream, after
// which no more data may follow.
HRESULT DmoWrapperFilter::EndOfStream() {
  if (m_object && m_pOutput && m_pOutput->IsConnected()) {
    CAutoLock lock(&m_csReceive);
    // What the DMO keeps back (a tail, a look-ahead) comes out after a discontinuity.
    if (SUCCEEDED(m_object->Discontinuity(0))) DeliverOutput();
  }
  return CTransformFilter::EndOfStream();
}

HRESULT DmoWrapperFilter::BeginFlush() {
  // The base class goes first so the flush reaches downstream and can free a streaming thread
  // blocked there; taking m_csReceive before that could wait on it forever.
  const HRESULT hr = CTransformFilter::BeginFlush();
  if (m_object) {
    CAutoLock lock(&m_csReceive);
    m_object->Flush();
  }
  return hr;
}

}  // namespace vs::dshow
