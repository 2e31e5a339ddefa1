// A filter library that registers: three decoders of the test subtype (normal, unlikely and
// do-not-use merit) and an unpacker into it through their setup data, and a DMO of the audio
// effect category.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "dshow/dll_entry.h"
#include "com/guid.h"
#include "com/task_memory.h"
#include "dshow/dmo.h"
#include "dshow/tests/registered_ids.h"
#include "dshow/tests/test_filters.h"
#include "kernel/registry.h"
#include "dshow/transform.h"

namespace {

using namespace vs::dshow::testing;
using vs::com::GuidToString;

// The subtype is a parameter because the decoders, the unpacker and the DMO each ask for a
// different one. A null type gives false, so callers need no check of their own.
bool IsPcm16(const AM_MEDIA_TYPE* mt, const GUID& subtype) {
  if (!mt || mt->majortype != MEDIATYPE_Audio || mt->subtype != subtype) return false;
  // The shortest block allowed is WAVEFORMATEX without its trailing cbSize, 18 - 2 = 16 bytes.
  // wBitsPerSample occupies bytes 14 and 15, so the read below stays inside even that block.
  if (mt->formattype != FORMAT_WaveFormatEx || mt->cbFormat < sizeof(WAVEFORMATEX) - sizeof(WORD) || !mt->pbFormat) {
    return false;
  }
  return reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat)->wBitsPerSample == 16;
}

// Passes 16-bit samples of one subtype on under another: the test subtype as PCM, or the twice
// packed one as the test subtype.
class TestDecoder final : public CTransformFilter {
 public:
  TestDecoder(IUnknown* outer, REFCLSID clsid, const GUID& from, const GUID& to)
      : CTransformFilter("test decoder", outer, clsid), from_(from), to_(to) {}

  HRESULT CheckInputType(const CMediaType* mt) override {
    return IsPcm16(mt, from_) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Transform copies bytes unchanged, so the output must describe exactly the input's format: only
  // the subtype may differ. Lengths are compared first, which keeps memcmp within both blocks.
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
    return IsPcm16(out, to_) && out->cbFormat == in->cbFormat &&
                   std::memcmp(out->pbFormat, in->pbFormat, in->cbFormat) == 0
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // One type is offered, at position 0: the input's current type under the subtype to_. It
  // therefore depends on the input having its type already, and passes CheckTransform because the
  // format block is the input's own.
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    const HRESULT hr = CopyMediaType(mt, &m_pInput->CurrentMediaType());
    mt->SetSubtype(&to_);
    return hr;
  }
  // Asks for at least two buffers, each no smaller than the input's, so that a full input sample
  // fits in one output sample. With 8192 upstream the size becomes 8192; with no allocator there,
  // in.cbBuffer stays 0 and the floor of 4096 applies.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    ALLOCATOR_PROPERTIES in{};
    if (IMemAllocator* a = m_pInput->PeekAllocator()) a->GetProperties(&in);
    request->cBuffers = std::max<LONG>(request->cBuffers, 2);
    request->cbBuffer = std::max<LONG>(request->cbBuffer, std::max<LONG>(in.cbBuffer, 4096));
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(request, &actual);
  }
  // The number of bytes copied is the smaller of the input's data and the output's capacity. That
  // count is then set on the output, since the sample's length is otherwise unrelated to what was
  // written.
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    in->GetPointer(&src);
    out->GetPointer(&dst);
    const LONG bytes = std::min(in->GetActualDataLength(), out->GetSize());
    std::memcpy(dst, src, bytes);
    return out->SetActualDataLength(bytes);
  }

 private:
  const GUID from_;
  const GUID to_;
};

// A factory entry holds a plain function pointer with no room for arguments, so the class id and
// both subtypes are fixed at compile time, one instantiation per entry. The defaults give a
// decoder from the test subtype to PCM; the unpacker names both. Running out of memory yields
// null, not an exception.
template <const CLSID* Clsid, const GUID* From = &MEDIASUBTYPE_TestPacked, const GUID* To = &MEDIASUBTYPE_PCM>
CUnknown* CreateDecoder(IUnknown* outer, HRESULT*) {
  return new (std::nothrow) TestDecoder(outer, *Clsid, *From, *To);
}

// A second of known PCM from any file of the test type.
class TestFileSource final : public PcmSource, public IFileSourceFilter {
 public:
  explicit TestFileSource(HRESULT* hr) : PcmSource(hr) {}
  static CUnknown* Create(IUnknown*, HRESULT* hr) { return new (std::nothrow) TestFileSource(hr); }

  // Both bases bring in their own IUnknown methods; this gives the class one set that forwards to
  // its owner.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    // The cast selects the IFileSourceFilter base, whose method table the caller will use.
    // Everything else is left to PcmSource.
    if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), object);
    return PcmSource::NonDelegatingQueryInterface(riid, object);
  }
  // The file is never opened: the name alone decides. Any name containing "missing" fails as a
  // file not found and leaves the earlier name in place, which lets a test exercise the failure
  // without touching the disk.
  STDMETHODIMP Load(LPCWSTR file, const AM_MEDIA_TYPE*) override {
    if (!file) return E_POINTER;
    if (std::u16string(file).find(u"missing") != std::u16string::npos) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    file_ = file;
    return S_OK;
  }
  // The caller receives its own copy and frees it with CoTaskMemFree. Before a successful Load the
  // copy is an empty string.
  STDMETHODIMP GetCurFile(LPWSTR* file, AM_MEDIA_TYPE* mt) override {
    if (!file) return E_POINTER;
    // The added one is for the terminator: a name of 3 characters takes (3 + 1) * 2 = 8 bytes.
    const size_t bytes = (file_.size() + 1) * sizeof(WCHAR);
    *file = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*file) return E_OUTOFMEMORY;
    std::memcpy(*file, file_.c_str(), bytes);
    // A zeroed type has no format block, so the caller can free it like any other.
    if (mt) std::memset(mt, 0, sizeof *mt);
    return S_OK;
  }

 private:
  std::u16string file_;
};

// Halves 16-bit PCM, one buffer at a time.
class TestGainDmo final : public CUnknown, public IMediaObject, public ITestDmoInfo {
 public:
  explicit TestGainDmo(IUnknown* outer) : CUnknown("test gain DMO", outer) {}
  // A buffer taken by ProcessInput but not drained still holds a reference here. The two types
  // start zeroed, so freeing them is valid even if they were never set.
  ~TestGainDmo() override {
    if (pending_) pending_->Release();
    FreeMediaType(input_);
    FreeMediaType(output_);
  }
  static CUnknown* Create(IUnknown* outer, HRESULT*) { return new (std::nothrow) TestGainDmo(outer); }

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IMediaObject) return GetInterface(static_cast<IMediaObject*>(this), object);
    if (riid == IID_ITestDmoInfo) return GetInterface(static_cast<ITestDmoInfo*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
  }

  // The total covers the object's whole life; Flush does not reset it.
  STDMETHODIMP_(LONG) ProcessedBytes() override { return processed_; }

  STDMETHODIMP GetStreamCount(DWORD* inputs, DWORD* outputs) override {
    if (!inputs || !outputs) return E_POINTER;
    *inputs = *outputs = 1;
    return S_OK;
  }
  STDMETHODIMP GetInputStreamInfo(DWORD stream, DWORD* flags) override { return Info(stream, flags); }
  STDMETHODIMP GetOutputStreamInfo(DWORD stream, DWORD* flags) override { return Info(stream, flags); }
  // The input lists no preferred types: a caller has to propose one, and SetInputType decides.
  STDMETHODIMP GetInputType(DWORD stream, DWORD, DMO_MEDIA_TYPE*) override {
    return stream ? DMO_E_INVALIDSTREAMINDEX : DMO_E_NO_MORE_ITEMS;
  }
  // The output is the input's type, once that is set.
  STDMETHODIMP GetOutputType(DWORD stream, DWORD index, DMO_MEDIA_TYPE* mt) override {
    if (stream) return DMO_E_INVALIDSTREAMINDEX;
    if (index > 0) return DMO_E_NO_MORE_ITEMS;
    if (!haveInput_) return DMO_E_TYPE_NOT_SET;
    // A null mt only asks whether the index exists, so it succeeds without copying.
    return mt ? MoCopyMediaType(mt, &input_) : S_OK;
  }
  STDMETHODIMP SetInputType(DWORD stream, const DMO_MEDIA_TYPE* mt, DWORD flags) override {
    return Set(stream, mt, flags, &input_, &haveInput_);
  }
  STDMETHODIMP SetOutputType(DWORD stream, const DMO_MEDIA_TYPE* mt, DWORD flags) override {
    // Once the input is set, the output must repeat its format block byte for byte, because
    // ProcessOutput changes sample values but not their layout. A null mt skips the comparison, as
    // a clearing call may pass one.
    if (mt && haveInput_ && (mt->cbFormat != input_.cbFormat || std::memcmp(mt->pbFormat, input_.pbFormat, mt->cbFormat))) {
      return DMO_E_TYPE_NOT_ACCEPTED;
    }
    return Set(stream, mt, flags, &output_, &haveOutput_);
  }
  STDMETHODIMP GetInputCurrentType(DWORD stream, DMO_MEDIA_TYPE* mt) override { return Current(stream, mt, input_, haveInput_); }
  STDMETHODIMP GetOutputCurrentType(DWORD stream, DMO_MEDIA_TYPE* mt) override {
    return Current(stream, mt, output_, haveOutput_);
  }
  STDMETHODIMP GetInputSizeInfo(DWORD stream, DWORD* size, DWORD* lookahead, DWORD* alignment) override {
    if (stream) return DMO_E_INVALIDSTREAMINDEX;
    if (!size || !lookahead || !alignment) return E_POINTER;
    *size = 4;
    *lookahead = 0;
    *alignment = 1;
    return S_OK;
  }
  STDMETHODIMP GetOutputSizeInfo(DWORD stream, DWORD* size, DWORD* alignment) override {
    if (stream) return DMO_E_INVALIDSTREAMINDEX;
    if (!size || !alignment) return E_POINTER;
    *size = 4096;
    *alignment = 1;
    return S_OK;
  }
  STDMETHODIMP GetInputMaxLatency(DWORD, REFERENCE_TIME*) override { return E_NOTIMPL; }
  STDMETHODIMP SetInputMaxLatency(DWORD, REFERENCE_TIME) override { return E_NOTIMPL; }
  // Drops the buffer in hand and its position but keeps both types, so new input is accepted
  // straight away.
  STDMETHODIMP Flush() override {
    if (pending_) pending_->Release();
    pending_ = nullptr;
    offset_ = 0;
    return S_OK;
  }
  STDMETHODIMP Discontinuity(DWORD stream) override { return stream ? DMO_E_INVALIDSTREAMINDEX : S_OK; }
  STDMETHODIMP AllocateStreamingResources() override { return S_OK; }
  STDMETHODIMP FreeStreamingResources() override { return S_OK; }
  // Reports readiness by the same test ProcessInput applies: with a buffer pending, the next one
  // would get DMO_E_NOTACCEPTING.
  STDMETHODIMP GetInputStatus(DWORD stream, DWORD* flags) override {
    if (stream) return DMO_E_INVALIDSTREAMINDEX;
    if (!flags) return E_POINTER;
    *flags = pending_ ? 0 : DMO_INPUT_STATUSF_ACCEPT_DATA;
    return S_OK;
  }
  // Takes one buffer by reference, without copying or processing it. Both types must be set first,
  // and the caller has to drain the buffer through ProcessOutput, or flush, before giving another.
  STDMETHODIMP ProcessInput(DWORD stream, IMediaBuffer* buffer, DWORD flags, REFERENCE_TIME time, REFERENCE_TIME) override {
    if (stream) return DMO_E_INVALIDSTREAMINDEX;
    if (!haveInput_ || !haveOutput_) return DMO_E_TYPE_NOT_SET;
    if (pending_) return DMO_E_NOTACCEPTING;
    pending_ = buffer;
    // ProcessOutput reads the data after this call has returned, so the buffer must be kept alive
    // until then.
    pending_->AddRef();
    offset_ = 0;
    timed_ = (flags & DMO_INPUT_DATA_BUFFERF_TIME) != 0;
    time_ = time;
    return S_OK;
  }
  // Gives at most what the output buffer holds, and says when more is left.
  STDMETHODIMP ProcessOutput(DWORD, DWORD count, DMO_OUTPUT_DATA_BUFFER* buffers, DWORD* status) override {
    if (!count || !buffers || !status) return E_POINTER;
    *status = 0;
    buffers[0].dwStatus = 0;
    // Having no input is not an error: S_FALSE tells the caller that nothing was produced.
    if (!pending_) return S_FALSE;
    BYTE* src = nullptr;
    DWORD srcLength = 0;
    BYTE* dst = nullptr;
    DWORD dstLength = 0, dstMax = 0;
    pending_->GetBufferAndLength(&src, &srcLength);
    buffers[0].pBuffer->GetBufferAndLength(&dst, &dstLength);
    buffers[0].pBuffer->GetMaxLength(&dstMax);
    // Rounding down to an even count keeps 16-bit values whole. With 5001 bytes pending and room
    // for 4096, successive calls give 4096, then 904, then 0 bytes.
    const DWORD n = std::min(srcLength - offset_, dstMax) & ~1u;
    for (DWORD i = 0; i < n; i += 2) {
      int16_t v;
      // Copying through a local value makes no demand on the alignment of either buffer.
      std::memcpy(&v, src + offset_ + i, 2);
      // Division rounds towards zero, so -3 becomes -1, where a right shift would give -2.
      v = static_cast<int16_t>(v / 2);
      std::memcpy(dst + i, &v, 2);
    }
    buffers[0].pBuffer->SetLength(n);
    // The input's time belongs to its first byte, so only the first output made from it carries
    // the time.
    if (timed_ && offset_ == 0) {
      buffers[0].dwStatus |= DMO_OUTPUT_DATA_BUFFERF_TIME;
      buffers[0].rtTimestamp = time_;
    }
    offset_ += n;
    processed_ += static_cast<LONG>(n);
    // The n == 0 case ends an input with an odd byte left over: at 5000 of 5001 the offset can
    // never reach the length, and the buffer would otherwise stay pending forever.
    if (offset_ >= srcLength || n == 0) {
      pending_->Release();
      pending_ = nullptr;
    } else {
      buffers[0].dwStatus |= DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE;
    }
    return S_OK;
  }
  STDMETHODIMP Lock(LONG) override { return S_OK; }

 private:
  static HRESULT Info(DWORD stream, DWORD* flags) {
    if (stream) return DMO_E_INVALIDSTREAMINDEX;
    if (!flags) return E_POINTER;
    *flags = 0;
    return S_OK;
  }
  // Serves both directions; slot and have choose which. Clearing comes before the type check
  // because it needs no type, and a test-only call returns before anything stored is touched.
  HRESULT Set(DWORD stream, const DMO_MEDIA_TYPE* mt, DWORD flags, AM_MEDIA_TYPE* slot, bool* have) {
    if (stream) return DMO_E_INVALIDSTREAMINDEX;
    if (flags & DMO_SET_TYPEF_CLEAR) {
      FreeMediaType(*slot);
      *have = false;
      return S_OK;
    }
    if (!IsPcm16(mt, MEDIASUBTYPE_PCM)) return DMO_E_TYPE_NOT_ACCEPTED;
    if (flags & DMO_SET_TYPEF_TEST_ONLY) return S_OK;
    // The old format block has to be freed before the copy overwrites its pointer. If the copy
    // fails, have turns false and the stream counts as having no type.
    FreeMediaType(*slot);
    *have = SUCCEEDED(MoCopyMediaType(slot, mt));
    return *have ? S_OK : E_OUTOFMEMORY;
  }
  // The caller gets a copy with its own format block, which it must free.
  static HRESULT Current(DWORD stream, DMO_MEDIA_TYPE* mt, const AM_MEDIA_TYPE& slot, bool have) {
    if (stream) return DMO_E_INVALIDSTREAMINDEX;
    if (!have) return DMO_E_TYPE_NOT_SET;
    return MoCopyMediaType(mt, &slot);
  }

  AM_MEDIA_TYPE input_{};
  AM_MEDIA_TYPE output_{};
  bool haveInput_ = false;
  bool haveOutput_ = false;
  // An owned reference to the input being drained, or null when input can be accepted.
  IMediaBuffer* pending_ = nullptr;
  // Bytes of pending_ already given out, counted from its start.
  DWORD offset_ = 0;
  bool timed_ = false;
  REFERENCE_TIME time_ = 0;
  // Atomic, so that a test can read it while another thread is streaming.
  std::atomic<LONG> processed_{0};
};

const AMOVIESETUP_MEDIATYPE kPackedType = {&MEDIATYPE_Audio, &MEDIASUBTYPE_TestPacked};
const AMOVIESETUP_MEDIATYPE kPcmType = {&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM};
// The second of the four flags marks the output pin. Each pin states one type, and that count must
// match the array behind the pointer.
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, u"Output", 1, &kPackedType},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, u"Input", 1, &kPcmType},
};
// This filter and the next two differ only in class, name and merit, so a graph builder's choice
// between them rests on merit. One marked do-not-use is passed over in automatic connection.
const AMOVIESETUP_FILTER kHigh = {&CLSID_TestDecoderHigh, u"Test Decoder High", MERIT_NORMAL, 2, kPins};
const AMOVIESETUP_FILTER kLow = {&CLSID_TestDecoderLow, u"Test Decoder Low", MERIT_UNLIKELY, 2, kPins};
const AMOVIESETUP_FILTER kUnused = {&CLSID_TestDecoderUnused, u"Test Decoder Unused", MERIT_DO_NOT_USE, 2, kPins};
const AMOVIESETUP_MEDIATYPE kPackedTwiceType = {&MEDIATYPE_Audio, &MEDIASUBTYPE_TestPackedTwice};
// The output type is the decoders' input type, so a twice packed stream reaches PCM through two
// filters: the unpacker, then a decoder.
const AMOVIESETUP_PIN kUnpackerPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, u"Output", 1, &kPackedTwiceType},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, u"Input", 1, &kPackedType},
};
const AMOVIESETUP_FILTER kUnpacker = {&CLSID_TestUnpacker, u"Test Unpacker", MERIT_NORMAL, 2, kUnpackerPins};

}  // namespace

// The last two entries have no setup data. DllRegisterServer makes the file source findable by
// extension and the DMO by category instead.
CFactoryTemplate g_Templates[] = {
    {u"Test Decoder High", &CLSID_TestDecoderHigh, &CreateDecoder<&CLSID_TestDecoderHigh>, nullptr, &kHigh},
    {u"Test Decoder Low", &CLSID_TestDecoderLow, &CreateDecoder<&CLSID_TestDecoderLow>, nullptr, &kLow},
    {u"Test Decoder Unused", &CLSID_TestDecoderUnused, &CreateDecoder<&CLSID_TestDecoderUnused>, nullptr, &kUnused},
    {u"Test Unpacker", &CLSID_TestUnpacker,
     &CreateDecoder<&CLSID_TestUnpacker, &MEDIASUBTYPE_TestPackedTwice, &MEDIASUBTYPE_TestPacked>, nullptr, &kUnpacker},
    {u"Test File Source", &CLSID_TestFileSource, &TestFileSource::Create, nullptr, nullptr},
    {u"Test Gain DMO", &CLSID_TestGainDmo, &TestGainDmo::Create, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

// Registers the table's classes first, then the file extension, then the DMO, stopping at the
// first failure. Steps already done are not undone.
VS_EXPORT HRESULT DllRegisterServer() {
  HRESULT hr = AMovieDllRegisterServer2(TRUE);
  if (FAILED(hr)) return hr;
  const std::string source = GuidToString(CLSID_TestFileSource);
  // The graph looks under this key for the source filter of a file with the given extension.
  const std::string key = std::string("Media Type\\Extensions\\") + kTestFileExtension;
  HKEY handle = nullptr;
  if (RegCreateKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr) != ERROR_SUCCESS) {
    return E_FAIL;
  }
  // The size of a REG_SZ value includes its terminator, hence the added one.
  const LSTATUS status = RegSetValueEx(handle, "Source Filter", 0, REG_SZ, reinterpret_cast<const BYTE*>(source.c_str()),
                                       static_cast<DWORD>(source.size() + 1));
  // Closing before the status is examined releases the key on the failure path too.
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  const DMO_PARTIAL_MEDIATYPE pcm = {MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
  return DMORegister(u"Test Gain", CLSID_TestGainDmo, DMOCATEGORY_AUDIO_EFFECT, 0, 1, &pcm, 1, &pcm);
}

// The first two results are ignored, so a partial registration does not keep the table's classes
// from being unregistered.
VS_EXPORT HRESULT DllUnregisterServer() {
  DMOUnregister(CLSID_TestGainDmo, DMOCATEGORY_AUDIO_EFFECT);
  RegDeleteTree(HKEY_CLASSES_ROOT, (std::string("Media Type\\Extensions\\") + kTestFileExtension).c_str());
  return AMovieDllRegisterServer2(FALSE);
}
