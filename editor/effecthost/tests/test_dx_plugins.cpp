// The library of the tests' outside plug-ins (see test_dx_plugins.h). Its DllRegisterServer
// registers the filters with the mapper, the page as a class, and the DMO under the audio-effect
// category, as any plug-in's registration does.
#include "editor/effecthost/tests/test_dx_plugins.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "com/task_memory.h"
#include "dshow/dll_entry.h"
#include "dshow/dmo.h"
#include "dshow/transinplace.h"
#include "kernel/text.h"
#include "ui/controls.h"
#include "ui/property_page.h"
#include "ui/window_functions.h"

namespace {

// Builds five COM classes for tests: three kinds of one in-place filter, a DMO and a property
// page, each created through a row of g_Templates. Only 16-bit PCM is accepted, and Scale
// multiplies its samples by a factor held in a locked Factor object. The gain filter and the DMO
// both answer ITestGainControl, so the one page can drive either: SetObjects asks for that
// interface, Change stores a value and Apply hands it to SetFactor. The DMO needs both its types
// set before ProcessInput, and then ProcessOutput calls until the held buffer is used up.
bool IsPcm16(const AM_MEDIA_TYPE* mt) {
  if (!mt || mt->majortype != MEDIATYPE_Audio || mt->subtype != MEDIASUBTYPE_PCM) return false;
  // The bound is 18 - 2 = 16 bytes, so a format block without the trailing cbSize field passes.
  // wBitsPerSample lies within those 16 bytes, which makes the read below valid.
  if (mt->formattype != FORMAT_WaveFormatEx || mt->cbFormat < sizeof(WAVEFORMATEX) - sizeof(WORD) || !mt->pbFormat) {
    return false;
  }
  return reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat)->wBitsPerSample == 16;
}

// Input and output may be the same pointer, as in the filter's Transform, because each sample is
// read before its place is written. An odd last byte is neither read nor written: with 5 bytes the
// loop handles offsets 0 and 2 and stops.
void Scale(const BYTE* in, BYTE* out, DWORD bytes, float factor) {
  for (DWORD i = 0; i + 1 < bytes; i += 2) {
    int16_t v;
    // memcpy lets the sample sit at an odd address, which a cast to int16_t* would not allow.
    std::memcpy(&v, in + i, 2);
    // Rounds toward zero, so 3 and -3 at 0.5 give 1 and -1. The clamp must come before the cast,
    // since converting an out-of-range float to int16_t is undefined: 30000 at 2.0 gives 60000 and
    // is held at 32767.
    const float scaled = std::clamp(std::trunc(v * factor), -32768.0f, 32767.0f);
    v = static_cast<int16_t>(scaled);
    std::memcpy(out + i, &v, 2);
  }
}

// The factor both gains share between the UI thread and the streaming thread.
class Factor {
 public:
  void Set(float value) {
    std::lock_guard<std::mutex> lock(mutex_);
    value_ = value;
  }
  float Get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_;
  }

 private:
  std::mutex mutex_;
  // A new effect already changes the sound: a sample of 1000 comes out as 500 until another factor
  // is set.
  float value_ = 0.5f;
};

// Returns a copy from the COM task allocator, because the receiver of a PROPPAGEINFO frees its
// strings with CoTaskMemFree. Null means that the allocation failed.
LPOLESTR TaskText(const char* text) {
  // A source length of -1 makes the count include the ending zero, so "451" gives 4. A failed
  // conversion gives 0, and the max below then still leaves room for the terminator.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof(WCHAR) * static_cast<size_t>(std::max(length, 1))));
  if (!out) return nullptr;
  // Keeps the result a valid empty string if the conversion writes nothing.
  out[0] = 0;
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out, length);
  return out;
}

// Fills a page list with a single id. The array passes to the caller, who frees it with
// CoTaskMemFree.
HRESULT OnePage(CAUUID* pages, REFCLSID page) {
  if (!pages) return E_POINTER;
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (!pages->pElems) return E_OUTOFMEMORY;
  pages->cElems = 1;
  pages->pElems[0] = page;
  return S_OK;
}

// ---- the DirectShow filters ----

enum class Kind { kGain, kPlain, kBadPage };

// The kind decides what the object admits to. kGain offers control, page and saved state and
// changes the audio; kBadPage offers only a page list, naming a class that g_Templates has no row
// for; kPlain offers none of these. The C++ bases are the same for all three, so the checks in
// NonDelegatingQueryInterface are what tells them apart to a host.
class TestDxFilter final : public CTransInPlaceFilter,
                           public ITestGainControl,
                           public ISpecifyPropertyPages,
                           public IPersistStream {
 public:
  // The last argument to the base class says whether Transform alters the data, which is true only
  // for the gain kind. It must stay in step with the condition in Transform.
  TestDxFilter(IUnknown* outer, REFCLSID clsid, Kind kind, HRESULT* hr)
      : CTransInPlaceFilter("test dx filter", outer, clsid, hr, kind == Kind::kGain), kind_(kind) {}
  // The factory table stores a plain function pointer taking only an outer object and a result, so
  // the class id and kind are bound as template arguments.
  template <const CLSID* Clsid, Kind K>
  static CUnknown* Create(IUnknown* outer, HRESULT* hr) {
    return new (std::nothrow) TestDxFilter(outer, *Clsid, K, hr);
  }

  // The macro's IUnknown methods forward to the owner, which may be an outer object. A new
  // interface therefore has to be added in NonDelegatingQueryInterface, or callers cannot reach
  // it.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (riid == IID_ITestGainControl && kind_ == Kind::kGain) return GetInterface(static_cast<ITestGainControl*>(this), object);
    if (riid == IID_ISpecifyPropertyPages && kind_ != Kind::kPlain) {
      return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
    }
    if (riid == IID_IPersistStream && kind_ == Kind::kGain) return GetInterface(static_cast<IPersistStream*>(this), object);
    return CTransInPlaceFilter::NonDelegatingQueryInterface(riid, object);
  }

  HRESULT CheckInputType(const CMediaType* mt) override { return IsPcm16(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
  HRESULT Transform(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG bytes = sample->GetActualDataLength();
    // The factor is read once per media sample, so a change made meanwhile takes effect from the
    // next one and never splits a buffer.
    if (kind_ == Kind::kGain) Scale(data, data, static_cast<DWORD>(bytes), factor_.Get());
    // Counts 16-bit values across all channels, not frames: 4096 bytes of stereo add 2048. The
    // other kinds count too, but only the gain kind hands out the interface that reads the total.
    processed_ += bytes / 2;
    return S_OK;
  }

  STDMETHODIMP SetFactor(float factor) override {
    factor_.Set(factor);
    return S_OK;
  }
  STDMETHODIMP GetFactor(float* factor) override {
    if (!factor) return E_POINTER;
    *factor = factor_.Get();
    return S_OK;
  }
  STDMETHODIMP_(LONG) Processed() override { return processed_; }

  STDMETHODIMP GetPages(CAUUID* pages) override {
    return OnePage(pages, kind_ == Kind::kGain ? CLSID_TestGainPage : CLSID_TestMissingPage);
  }

  // Both the filter base and IPersistStream declare this method; the one override serves both and
  // gives the id passed to the constructor.
  STDMETHODIMP GetClassID(CLSID* clsid) override { return CTransInPlaceFilter::GetClassID(clsid); }
  STDMETHODIMP IsDirty() override { return S_FALSE; }
  // The saved state is the bare float, without version or length, exactly as Save writes it. The
  // factor is set only after all checks, so a failed load keeps the present one.
  STDMETHODIMP Load(IStream* stream) override {
    float factor = 0;
    ULONG read = 0;
    const HRESULT hr = stream->Read(&factor, sizeof factor, &read);
    if (FAILED(hr)) return hr;
    // A stream can report success after reading fewer bytes than asked, so the count is checked as
    // well. Infinity and NaN are refused before they can reach Scale.
    if (read != sizeof factor || !std::isfinite(factor)) return E_FAIL;
    factor_.Set(factor);
    return S_OK;
  }
  STDMETHODIMP Save(IStream* stream, BOOL) override {
    const float factor = factor_.Get();
    ULONG written = 0;
    return stream->Write(&factor, sizeof factor, &written);
  }
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override {
    if (!size) return E_POINTER;
    size->QuadPart = sizeof(float);
    return S_OK;
  }

 private:
  const Kind kind_;
  Factor factor_;
  std::atomic<LONG> processed_{0};
};

// ---- the DMO ----

class TestMediaGainDmo final : public CUnknown,
                               public IMediaObject,
                               public IMediaParamInfo,
                               public IMediaParams,
                               public ISpecifyPropertyPages,
                               public ITestGainControl {
 public:
  explicit TestMediaGainDmo(IUnknown* outer) : CUnknown("test media gain DMO", outer) {}
  // Gives back what the object still owns: an input buffer not yet used up and the format blocks
  // of both types.
  ~TestMediaGainDmo() override {
    if (pending_) pending_->Release();
    FreeMediaType(input_);
    FreeMediaType(output_);
  }
  static CUnknown* Create(IUnknown* outer, HRESULT*) { return new (std::nothrow) TestMediaGainDmo(outer); }

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IMediaObject) return GetInterface(static_cast<IMediaObject*>(this), object);
    if (riid == IID_IMediaParamInfo) return GetInterface(static_cast<IMediaParamInfo*>(this), object);
    if (riid == IID_IMediaParams) return GetInterface(static_cast<IMediaParams*>(this), object);
    if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
    if (riid == IID_ITestGainControl) return GetInterface(static_cast<ITestGainControl*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
  }

  // The one media parameter is the factor.
  STDMETHODIMP GetParamCount(DWORD* count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  STDMETHODIMP GetParamInfo(DWORD index, MP_PARAMINFO* info) override {
    if (index != 0) return E_INVALIDARG;
    if (!info) return E_POINTER;
    *info = MP_PARAMINFO{};
    info->mpType = MPT_FLOAT;
    // Only jumps are declared, which agrees with AddEnvelope being unimplemented: a value holds
    // until the next one replaces it.
    info->mopCaps = MP_CURVE_JUMP;
    // These limits are repeated in SetParam's range check, so change both together. The neutral
    // value 1 leaves samples as they are, but it is not the starting value, which is 0.5.
    info->mpdMinValue = 0;
    info->mpdMaxValue = 4;
    info->mpdNeutralValue = 1;
    // Copies 14 bytes, six letters and the ending zero at two bytes each.
    std::memcpy(info->szLabel, u"Factor", sizeof(u"Factor"));
    return S_OK;
  }
  STDMETHODIMP GetParamText(DWORD, WCHAR**) override { return E_NOTIMPL; }
  STDMETHODIMP GetNumTimeFormats(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP GetSupportedTimeFormat(DWORD, GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentTimeFormat(GUID*, MP_TIMEDATA*) override { return E_NOTIMPL; }
  STDMETHODIMP GetParam(DWORD index, MP_DATA* value) override {
    if (index != 0) return E_INVALIDARG;
    return GetFactor(value);
  }
  STDMETHODIMP SetParam(DWORD index, MP_DATA value) override {
    if (index != 0) return E_INVALIDARG;
    // Written as a negated range so that NaN is refused too, since both comparisons are false for
    // it. The limit applies on this route only; SetFactor called directly takes the value as
    // given.
    if (!(value >= 0 && value <= 4)) return E_INVALIDARG;
    return SetFactor(value);
  }
  STDMETHODIMP AddEnvelope(DWORD, DWORD, MP_ENVELOPE_SEGMENT*) override { return E_NOTIMPL; }
  STDMETHODIMP FlushEnvelope(DWORD, REFERENCE_TIME, REFERENCE_TIME) override { return E_NOTIMPL; }
  STDMETHODIMP SetTimeFormat(GUID, MP_TIMEDATA) override { return E_NOTIMPL; }

  STDMETHODIMP GetPages(CAUUID* pages) override { return OnePage(pages, CLSID_TestGainPage); }

  STDMETHODIMP SetFactor(float factor) override {
    factor_.Set(factor);
    return S_OK;
  }
  STDMETHODIMP GetFactor(float* factor) override {
    if (!factor) return E_POINTER;
    *factor = factor_.Get();
    return S_OK;
  }
  STDMETHODIMP_(LONG) Processed() override { return processed_; }

  STDMETHODIMP GetStreamCount(DWORD* inputs, DWORD* outputs) override {
    if (!inputs || !outputs) return E_POINTER;
    *inputs = *outputs = 1;
    return S_OK;
  }
  STDMETHODIMP GetInputStreamInfo(DWORD stream, DWORD* flags) override { return Info(stream, flags); }
  STDMETHODIMP GetOutputStreamInfo(DWORD stream, DWORD* flags) override { return Info(stream, flags); }
  // Stream 0 lists no preferred types, so the host has to propose one through SetInputType.
  STDMETHODIMP GetInputType(DWORD stream, DWORD, DMO_MEDIA_TYPE*) override {
    return stream ? DMO_E_INVALIDSTREAMINDEX : DMO_E_NO_MORE_ITEMS;
  }
  // The single output type on offer is a copy of the input type, so there is none until the input
  // is set. A null mt only asks whether the index exists.
  STDMETHODIMP GetOutputType(DWORD stream, DWORD index, DMO_MEDIA_TYPE* mt) override {
    if (stream) return DMO_E_INVALIDSTREAMINDEX;
    if (index > 0) return DMO_E_NO_MORE_ITEMS;
    if (!haveInput_) return DMO_E_TYPE_NOT_SET;
    return mt ? MoCopyMediaType(mt, &input_) : S_OK;
  }
  STDMETHODIMP SetInputType(DWORD stream, const DMO_MEDIA_TYPE* mt, DWORD flags) override {
    return Set(stream, mt, flags, &input_, &haveInput_);
  }
  STDMETHODIMP SetOutputType(DWORD stream, const DMO_MEDIA_TYPE* mt, DWORD flags) override {
    // ProcessOutput converts nothing, so once an input type is set the output must have an
    // identical format block. The null test lets a clearing call through without a type.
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
    *size = 8192;
    *alignment = 1;
    return S_OK;
  }
  STDMETHODIMP GetInputMaxLatency(DWORD, REFERENCE_TIME*) override { return E_NOTIMPL; }
  STDMETHODIMP SetInputMaxLatency(DWORD, REFERENCE_TIME) override { return E_NOTIMPL; }
  // Drops the held input together with its unread rest, after which GetInputStatus reports room
  // again.
  STDMETHODIMP Flush() override {
    if (pending_) pending_->Release();
    pending_ = nullptr;
    offset_ = 0;
    return S_OK;
  }
  STDMETHODIMP Discontinuity(DWORD stream) override { return stream ? DMO_E_INVALIDSTREAMINDEX : S_OK; }
  STDMETHODIMP AllocateStreamingResources() override { return S_OK; }
  STDMETHODIMP FreeStreamingResources() override { return S_OK; }
  STDMETHODIMP GetInputStatus(DWORD stream, DWORD* flags) override {
    if (stream) return DMO_E_INVALIDSTREAMINDEX;
    if (!flags) return E_POINTER;
    *flags = pending_ ? 0 : DMO_INPUT_STATUSF_ACCEPT_DATA;
    return S_OK;
  }
  // Takes one buffer at a time and keeps a reference instead of copying. The bytes are read later,
  // during ProcessOutput, so the data has to stay unchanged until the buffer is released.
  STDMETHODIMP ProcessInput(DWORD stream, IMediaBuffer* buffer, DWORD flags, REFERENCE_TIME time, REFERENCE_TIME) override {
    if (stream) return DMO_E_INVALIDSTREAMINDEX;
    if (!haveInput_ || !haveOutput_) return DMO_E_TYPE_NOT_SET;
    if (pending_) return DMO_E_NOTACCEPTING;
    pending_ = buffer;
    pending_->AddRef();
    offset_ = 0;
    // The time means something only when the caller sets this flag; otherwise no output is
    // stamped.
    timed_ = (flags & DMO_INPUT_DATA_BUFFERF_TIME) != 0;
    time_ = time;
    return S_OK;
  }
  // Gives at most what the output buffer holds, and says when more is left.
  STDMETHODIMP ProcessOutput(DWORD, DWORD count, DMO_OUTPUT_DATA_BUFFER* buffers, DWORD* status) override {
    if (!count || !buffers || !status) return E_POINTER;
    *status = 0;
    buffers[0].dwStatus = 0;
    if (!pending_) return S_FALSE;
    BYTE* src = nullptr;
    DWORD srcLength = 0;
    BYTE* dst = nullptr;
    DWORD dstLength = 0, dstMax = 0;
    pending_->GetBufferAndLength(&src, &srcLength);
    buffers[0].pBuffer->GetBufferAndLength(&dst, &dstLength);
    buffers[0].pBuffer->GetMaxLength(&dstMax);
    // The mask keeps whole 16-bit samples. With 10000 bytes held and room for 8192, the first call
    // gives 8192 and reports more, and the second gives the remaining 1808 and ends the buffer.
    const DWORD n = std::min(srcLength - offset_, dstMax) & ~1u;
    Scale(src + offset_, dst, n, factor_.Get());
    buffers[0].pBuffer->SetLength(n);
    // The time belongs to the start of the input buffer, so only the first piece carries it.
    if (timed_ && offset_ == 0) {
      buffers[0].dwStatus |= DMO_OUTPUT_DATA_BUFFERF_TIME;
      buffers[0].rtTimestamp = time_;
    }
    offset_ += n;
    processed_ += static_cast<LONG>(n / 2);
    // The n == 0 test ends a buffer with an odd length. Of 5 bytes the first call takes 4; the
    // next finds 1, masks it to 0 and lets the buffer go, where the offset alone would never reach
    // the end.
    if (offset_ >= srcLength || n == 0) {
      pending_->Release();
      pending_ = nullptr;
    } else {
      // Tells the host to call again before sending more input; until the rest is taken,
      // ProcessInput answers DMO_E_NOTACCEPTING.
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
  // Shared by both directions; slot and have belong together, and have is true only while slot
  // holds a copied type. Clearing is handled before the type check because such a call may pass no
  // type, and a test-only call returns before anything is changed.
  static HRESULT Set(DWORD stream, const DMO_MEDIA_TYPE* mt, DWORD flags, AM_MEDIA_TYPE* slot, bool* have) {
    if (stream) return DMO_E_INVALIDSTREAMINDEX;
    if (flags & DMO_SET_TYPEF_CLEAR) {
      FreeMediaType(*slot);
      *have = false;
      return S_OK;
    }
    if (!IsPcm16(mt)) return DMO_E_TYPE_NOT_ACCEPTED;
    if (flags & DMO_SET_TYPEF_TEST_ONLY) return S_OK;
    // The old format block has to go first, because the copy overwrites the slot without freeing
    // it. If the copy fails, the stream counts as having no type.
    FreeMediaType(*slot);
    *have = SUCCEEDED(MoCopyMediaType(slot, mt));
    return *have ? S_OK : E_OUTOFMEMORY;
  }
  // Gives a deep copy, whose format block the caller must free.
  static HRESULT Current(DWORD stream, DMO_MEDIA_TYPE* mt, const AM_MEDIA_TYPE& slot, bool have) {
    if (stream) return DMO_E_INVALIDSTREAMINDEX;
    if (!have) return DMO_E_TYPE_NOT_SET;
    return MoCopyMediaType(mt, &slot);
  }

  Factor factor_;
  // Both types start zeroed so that FreeMediaType can run on a slot that was never set.
  AM_MEDIA_TYPE input_{};
  AM_MEDIA_TYPE output_{};
  bool haveInput_ = false;
  bool haveOutput_ = false;
  // An owned reference. Non-null means input is still being worked off, and GetInputStatus,
  // ProcessInput and ProcessOutput all go by it.
  IMediaBuffer* pending_ = nullptr;
  // Bytes of pending_ already given out; ProcessInput and Flush set it back to 0.
  DWORD offset_ = 0;
  bool timed_ = false;
  REFERENCE_TIME time_ = 0;
  std::atomic<LONG> processed_{0};
};

// ---- the page ----

// A small window that edits the factor of whatever gain it is given; a change reaches the
// effect only through the site's OnStatusChange and the page's Apply.
class TestGainPage final : public CUnknown, public IPropertyPage, public ITestPageControl {
 public:
  TestGainPage() : CUnknown("test gain page", nullptr) {}
  ~TestGainPage() override {
    if (window_) DestroyWindow(window_);
    if (control_) control_->Release();
    if (site_) site_->Release();
  }
  // The outer object is ignored, so the page is never part of an aggregate.
  static CUnknown* Create(IUnknown*, HRESULT*) { return new (std::nothrow) TestGainPage(); }

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), object);
    if (riid == IID_ITestPageControl) return GetInterface(static_cast<ITestPageControl*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
  }

  STDMETHODIMP SetPageSite(IPropertyPageSite* site) override {
    // A second site is refused while one is held; the host first passes null, which releases the
    // old one.
    if (site && site_) return E_UNEXPECTED;
    if (site_) site_->Release();
    site_ = site;
    if (site_) site_->AddRef();
    return S_OK;
  }
  STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL) override {
    if (window_) return E_UNEXPECTED;
    if (!rect) return E_POINTER;
    // Created without WS_VISIBLE, so the page stays hidden until Show. The rectangle holds edges,
    // hence the subtractions for width and height.
    window_ = CreateWindowEx(0, WC_STATIC, "Test page", WS_CHILD, rect->left, rect->top, rect->right - rect->left,
                             rect->bottom - rect->top, parent, nullptr, nullptr, nullptr);
    return window_ ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP Deactivate() override {
    if (!window_) return E_UNEXPECTED;
    DestroyWindow(window_);
    window_ = nullptr;
    return S_OK;
  }
  STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override {
    if (!info) return E_POINTER;
    // The environment is read on each call, so a test can change the title or help file between
    // calls. TaskText copies the text, as the caller must not free what getenv returns.
    const char* title = std::getenv(kTestPageTitleVariable);
    const char* help = std::getenv(kTestPageHelpVariable);
    info->pszTitle = TaskText(title ? title : "Test Gain");
    info->pszDocString = nullptr;
    info->pszHelpFile = TaskText(help ? help : "451");
    info->dwHelpContext = 7;
    info->size = SIZE{kTestPageWidth, kTestPageHeight};
    return S_OK;
  }
  // The previous object is let go before the arguments are checked, so even a refused call leaves
  // the page with none. A count of 0 is the normal way to detach; otherwise exactly one object
  // answering ITestGainControl is needed.
  STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override {
    if (control_) control_->Release();
    control_ = nullptr;
    if (count == 0) return S_OK;
    if (count != 1 || !objects || !objects[0]) return E_INVALIDARG;
    return objects[0]->QueryInterface(IID_ITestGainControl, reinterpret_cast<void**>(&control_));
  }
  STDMETHODIMP Show(UINT command) override {
    if (!window_) return E_UNEXPECTED;
    ShowWindow(window_, static_cast<int>(command));
    return S_OK;
  }
  STDMETHODIMP Move(LPCRECT rect) override {
    if (!window_) return E_UNEXPECTED;
    if (!rect) return E_POINTER;
    MoveWindow(window_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
  }
  STDMETHODIMP IsPageDirty() override { return dirty_ ? S_OK : S_FALSE; }
  // Without an object the change stays marked as dirty, so a later Apply can still deliver it.
  // With nothing changed, it succeeds and leaves the effect alone.
  STDMETHODIMP Apply() override {
    if (!dirty_) return S_OK;
    if (!control_) return E_UNEXPECTED;
    dirty_ = false;
    return control_->SetFactor(pending_);
  }
  STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }

  // Stands in for a user's edit. The value and the flag are stored before the site is told,
  // because the site may call IsPageDirty or Apply from inside OnStatusChange.
  STDMETHODIMP Change(float factor) override {
    pending_ = factor;
    dirty_ = true;
    if (site_) site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
    return S_OK;
  }

 private:
  IPropertyPageSite* site_ = nullptr;
  ITestGainControl* control_ = nullptr;
  HWND window_ = nullptr;
  float pending_ = 0;
  bool dirty_ = false;
};

const AMOVIESETUP_MEDIATYPE kAudio = {&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM};
// The second flag marks the output pin. The filter entries below give the length of this array as
// a literal 2, so a pin added here has to be counted there.
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, u"Output", 1, &kAudio},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, u"Input", 1, &kAudio},
};
// This merit keeps automatic graph building from choosing the filter; a host has to ask for it by
// class.
const AMOVIESETUP_FILTER kGain = {&CLSID_TestDxGain, u"Test DX Gain", MERIT_DO_NOT_USE, 2, kPins};
const AMOVIESETUP_FILTER kPlain = {&CLSID_TestDxPlain, u"Test DX Plain", MERIT_DO_NOT_USE, 2, kPins};
const AMOVIESETUP_FILTER kBadPage = {&CLSID_TestDxBadPage, u"Test DX Bad Page", MERIT_DO_NOT_USE, 2, kPins};

}  // namespace

// The base classes' DLL code finds this table and its count by these exact names, so both stay
// outside the unnamed namespace. The last column is filter setup data; where it is null, only the
// COM class is registered.
CFactoryTemplate g_Templates[] = {
    {u"Test DX Gain", &CLSID_TestDxGain, &TestDxFilter::Create<&CLSID_TestDxGain, Kind::kGain>, nullptr, &kGain},
    {u"Test DX Plain", &CLSID_TestDxPlain, &TestDxFilter::Create<&CLSID_TestDxPlain, Kind::kPlain>, nullptr, &kPlain},
    {u"Test DX Bad Page", &CLSID_TestDxBadPage, &TestDxFilter::Create<&CLSID_TestDxBadPage, Kind::kBadPage>, nullptr,
     &kBadPage},
    {u"Test Media Gain", &CLSID_TestMediaGainDmo, &TestMediaGainDmo::Create, nullptr, nullptr},
    {u"Test Gain Page", &CLSID_TestGainPage, &TestGainPage::Create, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

VS_EXPORT HRESULT DllRegisterServer() {
  const HRESULT hr = AMovieDllRegisterServer2(TRUE);
  if (FAILED(hr)) return hr;
  const DMO_PARTIAL_MEDIATYPE pcm = {MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
  // The one type serves as both the input and the output list. It names just major type and
  // subtype, so the 16-bit limit shows only when a type is set.
  return DMORegister(u"Test Media Gain", CLSID_TestMediaGainDmo, DMOCATEGORY_AUDIO_EFFECT, 0, 1, &pcm, 1, &pcm);
}

VS_EXPORT HRESULT DllUnregisterServer() {
  // The result is dropped so that the class entries are removed even if the category entry could
  // not be.
  DMOUnregister(CLSID_TestMediaGainDmo, DMOCATEGORY_AUDIO_EFFECT);
  return AMovieDllRegisterServer2(FALSE);
}
