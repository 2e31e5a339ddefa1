/*
 * Turns a layer II file into a stream of 16-bit PCM buffers, with the filter holding the file's
 * identity and the pin doing the decoding. Load stores the name and has the pin probe the file;
 * the record found there gives the pin its one media type and the filter its duration and bit
 * rate. When streaming starts, the pin's thread opens the file again by that name, fills one
 * buffer per FillBuffer call and closes the file as it ends. So a file has to be loaded before the
 * pin is connected and run. The filter's state lock guards the probed values, while the name has a
 * lock of its own.
 */
#include "filters/mp2/decoder/mp2_decoder_filter.h"

#include <cstring>
#include <new>

#include "com/task_memory.h"
#include "dshow/base_pin.h"
#include "dshow/results.h"
#include "filters/mp2/encoder/mp2_encoder_interface.h"
#include "kernel/errors.h"
#include "kernel/text.h"

namespace {
// Both the size asked for and the least accepted. A layer II frame decodes to 1152 samples per
// channel, 4608 bytes in 16-bit stereo, so seven such frames fit.
constexpr LONG kBufferBytes = 32768;
}  // namespace

// ---- Mp2DecoderOutputPin

Mp2DecoderOutputPin::Mp2DecoderOutputPin(Mp2DecoderFilter* filter, HRESULT* result)
    : CSourceStream("Mp2DecoderOutputPin", result, filter, u"Audio Out"), owner_(filter) {}

// Adds the stream information to what the base pin offers; the filter forwards its own queries for
// that interface here.
STDMETHODIMP Mp2DecoderOutputPin::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  CAutoLock lock(m_pFilter->pStateLock());
  if (riid == IID_IMp2DecoderInfo) return GetInterface(static_cast<IMp2DecoderInfo*>(this), object);
  return CSourceStream::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP Mp2DecoderOutputPin::GetStreamInfo(Mp2StreamInfo* info) {
  if (!info) return E_FAIL;
  CAutoLock lock(m_pFilter->pStateLock());
  *info = info_;
  return S_OK;
}

// Takes no lock itself: Load calls it with the state lock held. The local decoder keeps the probe
// apart from decoder_, which belongs to the streaming thread. On failure neither info_ nor
// *duration is written, so the record of the last good file stays.
HRESULT Mp2DecoderOutputPin::Probe(const char* path, LONGLONG* duration) {
  Mp2FrameDecoder probe;
  Mp2StreamInfo info{};
  const HRESULT hr = probe.Probe(path, &info);
  if (SUCCEEDED(hr)) {
    info_ = info;
    *duration = probe.duration();
  }
  return hr;
}

HRESULT Mp2DecoderOutputPin::GetMediaType(int position, CMediaType* mt) {
  if (!mt) return E_POINTER;
  CAutoLock lock(m_pFilter->pStateLock());
  // There is a single type, at position 0; an enumerator asking for a second one gets this error
  // and stops.
  if (position != 0) return E_INVALIDARG;
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = info_.channels;
  format.nSamplesPerSec = info_.sampleRate;
  format.wBitsPerSample = 16;
  // Two bytes per sample for each channel: 22050 Hz stereo gives blocks of 4 bytes and 88200 bytes
  // per second.
  format.nBlockAlign = static_cast<WORD>(2 * info_.channels);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  format.cbSize = 0;
  return CreateAudioMediaType(&format, mt, TRUE);
}

HRESULT Mp2DecoderOutputPin::CheckMediaType(const CMediaType* mt) {
  if (!mt) return E_POINTER;
  return mt->majortype == MEDIATYPE_Audio ? S_OK : E_INVALIDARG;
}

HRESULT Mp2DecoderOutputPin::SetMediaType(const CMediaType* mt) {
  // A type without a format block is refused before the base class can take it as the connection's
  // type.
  if (!mt || !mt->pbFormat || mt->cbFormat == 0) return E_INVALIDARG;
  return CSourceStream::SetMediaType(mt);
}

// Overwrites whatever the caller put in the two request fields. The allocator may settle on other
// values than those asked for, so the size it reports back decides, and a smaller buffer fails the
// connection.
HRESULT Mp2DecoderOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!allocator || !request) return E_POINTER;
  request->cBuffers = 1;
  request->cbBuffer = kBufferBytes;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer < kBufferBytes ? E_FAIL : S_OK;
}

// Runs on the streaming thread and opens the file afresh, so nothing is carried over from the
// probe.
HRESULT Mp2DecoderOutputPin::OnThreadCreate() {
  return decoder_.Open(owner_->fileName().c_str());
}

HRESULT Mp2DecoderOutputPin::OnThreadDestroy() {
  decoder_.Close();
  return S_OK;
}

// The decoder's result is passed on as it is: S_OK delivers the sample, and S_FALSE, which the
// decoder gives at its end, tells the base class to end the stream. `written` starts at 0 so that
// the length is defined even if the decoder sets nothing.
HRESULT Mp2DecoderOutputPin::FillBuffer(IMediaSample* sample) {
  BYTE* data = nullptr;
  HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  size_t written = 0;
  hr = decoder_.DecodeFrame(data, static_cast<size_t>(sample->GetSize()), &written);
  sample->SetActualDataLength(static_cast<LONG>(written));
  return hr;
}

// ---- Mp2DecoderFilter

Mp2DecoderFilter::Mp2DecoderFilter(IUnknown* outer, HRESULT* result)
    : CSource("Mp2DecoderFilter", outer, CLSID_Mp2Decoder, result), CPersistStream(outer, result) {
  // The pin reports into a local result, and only a failure is copied out; a success here thus
  // can't hide an error that a base constructor has already stored.
  HRESULT hr = S_OK;
  pin_ = new (std::nothrow) Mp2DecoderOutputPin(this, &hr);
  if (!pin_) {
    if (result) *result = E_OUTOFMEMORY;
  } else if (FAILED(hr) && result) {
    *result = hr;
  }
}

Mp2DecoderFilter::~Mp2DecoderFilter() = default;

// A failure inside the constructor still returns the object, with the error in *result, so the
// caller has to check both.
CUnknown* Mp2DecoderFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* filter = new (std::nothrow) Mp2DecoderFilter(outer, result);
  if (!filter && result) *result = E_OUTOFMEMORY;
  return filter;
}

STDMETHODIMP Mp2DecoderFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  CAutoLock lock(&m_cStateLock);
  if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), object);
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), object);
  if (riid == IID_IPersistStream) return GetInterface(static_cast<IPersistStream*>(this), object);
  if (riid == IID_IMp2DecoderInfo) {
    if (!pin_) return E_FAIL;
    return pin_->NonDelegatingQueryInterface(riid, object);
  }
  return CSource::NonDelegatingQueryInterface(riid, object);
}

// IBaseFilter and IPersistStream both inherit this method, and the one override answers for both.
// The class it names is not CLSID_Mp2Decoder, under which the filter is created.
STDMETHODIMP Mp2DecoderFilter::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_Mp2PersistClass;
  return S_OK;
}

std::string Mp2DecoderFilter::fileName() const {
  // Not the state lock: Pause holds it while the streaming thread starts and asks for the name.
  std::lock_guard guard(nameLock_);
  return fileName_;
}

STDMETHODIMP Mp2DecoderFilter::Load(LPCWSTR name, const AM_MEDIA_TYPE*) {
  if (!name) return E_POINTER;
  const std::u16string given(name);
  // The length is checked twice, in UTF-16 units and then in UTF-8 bytes, since conversion can
  // lengthen a name: 200 characters of two bytes each pass here but fail below with 400 bytes.
  if (given.size() > kMaxName) return E_INVALIDARG;
  const std::string path = vs::kernel::Utf16ToUtf8(given);
  if (path.size() >= kMaxName) return E_INVALIDARG;
  CAutoLock lock(&m_cStateLock);
  {
    // nameLock_ is taken inside the state lock; code holding nameLock_ must not ask for the state
    // lock, or the two could deadlock. The name is stored before the probe, so GetCurFile reports
    // it even when the load fails.
    std::lock_guard guard(nameLock_);
    fileName_ = path;
  }
  LONGLONG duration = 0;
  const HRESULT hr = pin_->Probe(path.c_str(), &duration);
  if (SUCCEEDED(hr)) {
    duration_ = duration;
    Mp2StreamInfo info{};
    // Takes the state lock a second time on this thread, which works because the lock is
    // recursive.
    pin_->GetStreamInfo(&info);
    bitrate_ = info.bitRate;
  }
  return hr;
}

STDMETHODIMP Mp2DecoderFilter::GetCurFile(LPWSTR* name, AM_MEDIA_TYPE*) {
  if (!name) return E_POINTER;
  *name = nullptr;
  const std::string path = fileName();
  // With no file loaded the call succeeds and leaves the null set above. Otherwise the caller
  // frees the string with CoTaskMemFree.
  if (path.empty()) return S_OK;
  return AMGetWideString(vs::kernel::Utf8ToUtf16(path).c_str(), name);
}

STDMETHODIMP Mp2DecoderFilter::GetCapabilities(DWORD* capabilities) {
  if (!capabilities) return E_POINTER;
  *capabilities = AM_SEEKING_CanGetDuration;
  return S_OK;
}

STDMETHODIMP Mp2DecoderFilter::CheckCapabilities(DWORD* capabilities) {
  if (!capabilities) return E_POINTER;
  // Succeeds if no bit beyond the duration is asked for: absolute seeking leaves its own bit over
  // and gives S_FALSE, an empty mask gives S_OK.
  return (*capabilities & ~static_cast<DWORD>(AM_SEEKING_CanGetDuration)) == 0 ? S_OK : S_FALSE;
}

STDMETHODIMP Mp2DecoderFilter::IsFormatSupported(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP Mp2DecoderFilter::QueryPreferredFormat(GUID* format) {
  if (!format) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

STDMETHODIMP Mp2DecoderFilter::GetTimeFormat(GUID*) { return E_NOTIMPL; }

STDMETHODIMP Mp2DecoderFilter::IsUsingTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

STDMETHODIMP Mp2DecoderFilter::SetTimeFormat(const GUID*) { return E_NOTIMPL; }

STDMETHODIMP Mp2DecoderFilter::GetDuration(LONGLONG* duration) {
  if (!duration) return E_POINTER;
  CAutoLock lock(&m_cStateLock);
  *duration = duration_;
  return S_OK;
}

STDMETHODIMP Mp2DecoderFilter::GetStopPosition(LONGLONG*) { return E_NOTIMPL; }
STDMETHODIMP Mp2DecoderFilter::GetCurrentPosition(LONGLONG*) { return E_NOTIMPL; }

// A null format stands for the current one. Media time is the only format on either side, so the
// value passes through unchanged.
STDMETHODIMP Mp2DecoderFilter::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                                 const GUID* sourceFormat) {
  if (!target) return E_POINTER;
  if (targetFormat && *targetFormat != TIME_FORMAT_MEDIA_TIME) return E_INVALIDARG;
  if (sourceFormat && *sourceFormat != TIME_FORMAT_MEDIA_TIME) return E_INVALIDARG;
  *target = source;
  return S_OK;
}

STDMETHODIMP Mp2DecoderFilter::SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) { return E_NOTIMPL; }
STDMETHODIMP Mp2DecoderFilter::GetPositions(LONGLONG*, LONGLONG*) { return E_NOTIMPL; }
STDMETHODIMP Mp2DecoderFilter::GetAvailable(LONGLONG*, LONGLONG*) { return E_NOTIMPL; }

STDMETHODIMP Mp2DecoderFilter::SetRate(double) {
  CAutoLock lock(&m_cStateLock);
  return E_NOTIMPL;
}

STDMETHODIMP Mp2DecoderFilter::GetRate(double*) {
  CAutoLock lock(&m_cStateLock);
  return E_NOTIMPL;
}

STDMETHODIMP Mp2DecoderFilter::GetPreroll(LONGLONG* preroll) {
  if (!preroll) return E_POINTER;
  *preroll = 0;
  return S_OK;
}

HRESULT Mp2DecoderFilter::WriteToStream(IStream* stream) {
  uint8_t bytes[4];
  // Low byte first whatever the machine's byte order: 384 is written as 80 01 00 00 in
  // hexadecimal. The four bytes must agree with SizeMax.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(bitrate_ >> (8 * i));
  return stream->Write(bytes, 4, nullptr);
}
