/*
 * Gives the encoder its DirectShow side: inputs that check formats and pass samples on, an output
 * that copies encoded bytes into samples, and the filter object with its settings, persistence,
 * file name and state changes. Pausing from stopped opens the encoder. Each Receive then encodes
 * under its own stream's lock, and the library's callback brings the bytes to the output pin. An
 * input's end of stream marks that stream ended, and the encoder closes once both have ended or on
 * Stop. Opening and destruction take the locks in the order filter, video, audio, end.
 */
#include "filters/mpegencoder/mpeg_encoder_filter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "com/task_memory.h"
#include "dshow/format_blocks.h"
#include "dshow/results.h"
#include "filters/common/property_pages.h"
#include "filters/mpegencoder/mpeg_encoder_settings.h"
#include "kernel/byte_reader.h"
#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/handles.h"
#include "kernel/text.h"

namespace {

constexpr HRESULT kNameTooLong = HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
constexpr HRESULT kNameInvalid = HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
constexpr DWORD kMediaStream = 0;  // the stream id of ordinary samples
// Two 16-byte rectangles, two 4-byte rates and the 8-byte frame time come to 48. A video info 2
// block has six more 4-byte fields before the bitmap header, which makes 72.
constexpr size_t kBitmapAt = 48;   // the bitmap header in a video info block
constexpr size_t kBitmapAt2 = 72;  // ... and in a video info 2 block

// Packs the characters with the first in the lowest byte, as a FOURCC subtype stores them: 'Y',
// 'V', '1', '2' gives 0x32315659.
constexpr GUID FourCcType(char a, char b, char c, char d) {
  return VS_FOURCC_GUID(static_cast<DWORD>(static_cast<uint8_t>(a)) | static_cast<DWORD>(static_cast<uint8_t>(b)) << 8 |
                        static_cast<DWORD>(static_cast<uint8_t>(c)) << 16 |
                        static_cast<DWORD>(static_cast<uint8_t>(d)) << 24);
}

// The list CheckMediaType accepts. It is wider than the registered one, which names RGB24 as its
// only RGB type.
const GUID kVideoSubtypes[] = {
    FourCcType('I', 'Y', 'U', 'V'), FourCcType('I', '4', '2', '0'), FourCcType('Y', 'V', '1', '2'),
    FourCcType('Y', 'U', 'Y', '2'), FourCcType('Y', '4', '1', '1'), FourCcType('Y', 'V', 'Y', 'U'),
    FourCcType('U', 'Y', 'V', 'Y'), FourCcType('Y', 'V', 'U', '9'), FourCcType('V', 'Y', 'U', 'Y'),
    FourCcType('c', 'y', 'u', 'v'), MEDIASUBTYPE_RGB565,          MEDIASUBTYPE_RGB555,
    MEDIASUBTYPE_RGB32,             MEDIASUBTYPE_RGB24,
};


// Any positive multiple of 48 passes, such as 384 or 768. Of the named widths 320, 352 and 640 are
// no such multiples and need their own test.
bool AcceptedWidth(LONG width) {
  return width > 0 && (width % 48 == 0 || width == 320 || width == 352 || width == 640 || width == 720);
}

bool AcceptedRate(DWORD rate) {
  return rate == 11025 || rate == 22050 || rate == 32000 || rate == 44100 || rate == 48000;
}

// Offers one type with nothing but its major type set, which leaves the subtype and format to the
// other side; CheckMediaType judges the full type later.
HRESULT OfferMajorType(int position, CMediaType* mt, const GUID& major) {
  if (!mt) return E_POINTER;
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  mt->InitMediaType();
  mt->SetType(&major);
  return S_OK;
}

// E_NOTIMPL is DirectShow's answer for "every input feeds every output". S_OK with a count of zero
// instead tells the graph that the stream is rendered here, which is true only with a file name
// set and the output unconnected.
HRESULT NoInternalConnections(MpegEncoderFilter* owner, IPin** pins, ULONG* count) {
  (void)pins;
  if (!count) return E_POINTER;
  // With the file written by the library, the stream ends at the inputs.
  if (!owner->OutputPin().IsConnected() && owner->HasFileName()) {
    *count = 0;
    return S_OK;
  }
  return E_NOTIMPL;
}

}  // namespace

// ---- MpegVideoInputPin

HRESULT MpegVideoInputPin::CheckMediaType(const CMediaType* mt) {
  if (!mt || mt->majortype != MEDIATYPE_Video) return S_FALSE;
  if (std::find(std::begin(kVideoSubtypes), std::end(kVideoSubtypes), mt->subtype) == std::end(kVideoSubtypes)) {
    return S_FALSE;
  }
  // A video info block has 88 bytes, so this check also covers the read at offset 48 below.
  if (!mt->pbFormat || mt->cbFormat < sizeof(VIDEOINFOHEADER)) return S_FALSE;
  const vs::kernel::ByteReader format({mt->pbFormat, mt->cbFormat});
  // The block kind is told by the header's own size field, 40, at offset 48, not by the format
  // type. Anything else there is read as a video info 2 block, which then needs at least 112
  // bytes.
  const size_t at = format.U32At(kBitmapAt) == sizeof(BITMAPINFOHEADER) ? kBitmapAt : kBitmapAt2;
  if (mt->cbFormat < at + sizeof(BITMAPINFOHEADER)) return S_FALSE;
  // The width follows the 4-byte size field of the bitmap header. The height is not checked here.
  const auto width = format.I32At(at + 4);
  if (!AcceptedWidth(width)) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

// Builds the copy before calling the base, and replaces the held format only after the base has
// accepted the type. Running out of memory or a refusal therefore leaves the previous format in
// place.
HRESULT MpegVideoInputPin::SetMediaType(const CMediaType* mt) {
  if (!mt || !mt->pbFormat || mt->cbFormat < sizeof(VIDEOINFOHEADER)) return VFW_E_TYPE_NOT_ACCEPTED;
  std::vector<BYTE> copy;
  try {
    copy.assign(mt->pbFormat, mt->pbFormat + mt->cbFormat);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  const vs::kernel::ByteReader format(copy);
  if (format.U32At(kBitmapAt) != sizeof(BITMAPINFOHEADER) && copy.size() >= kBitmapAt2 + sizeof(BITMAPINFOHEADER)) {
    // A video info 2 block: the library reads the header where a video info block has it.
    const size_t length = std::min<size_t>(format.U32At(kBitmapAt2), copy.size() - kBitmapAt2);
    // The ranges overlap: 40 bytes move from 72..111 to 48..87, so memcpy would not do. The length
    // is the header's stated size, cut to what the block really holds.
    std::memmove(copy.data() + kBitmapAt, copy.data() + kBitmapAt2, length);
  }
  const HRESULT hr = CBaseInputPin::SetMediaType(mt);
  if (FAILED(hr)) return hr;
  CAutoLock lock(m_pLock);
  format_ = std::move(copy);
  return S_OK;
}

// Null until a block with a full header has been set. The pointer leads into the held format and
// is valid only until the next SetMediaType replaces it.
const BITMAPINFOHEADER* MpegVideoInputPin::Header() const {
  if (format_.size() < kBitmapAt + sizeof(BITMAPINFOHEADER)) return nullptr;
  return reinterpret_cast<const BITMAPINFOHEADER*>(format_.data() + kBitmapAt);
}

HRESULT MpegVideoInputPin::GetMediaType(int position, CMediaType* mt) {
  return OfferMajorType(position, mt, MEDIATYPE_Video);
}

// Holds the video lock for the whole call, so frames are encoded one at a time and a closing Stop
// waits for the current one.
STDMETHODIMP MpegVideoInputPin::Receive(IMediaSample* sample) {
  CAutoLock lock(&m_pOwner->VideoLock());
  const HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  // S_FALSE tells upstream to send no more, for example after the frame limit was reached.
  if (m_pOwner->VideoEnded()) return S_FALSE;
  // Samples of other stream ids are accepted but not encoded.
  if (SampleProps()->dwStreamId != kMediaStream) return S_OK;
  return m_pOwner->EncodeVideoSample(sample);
}

STDMETHODIMP MpegVideoInputPin::EndOfStream() {
  CAutoLock lock(&m_pOwner->VideoLock());
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  // The mark has to come first, as CheckEndOfStreams closes the encoder only if it finds both
  // streams ended.
  m_pOwner->SetVideoEnded();
  return m_pOwner->CheckEndOfStreams();
}

// The flush goes downstream first, which frees a delivery blocked there, and only then takes
// effect on this pin.
STDMETHODIMP MpegVideoInputPin::BeginFlush() {
  MpegOutputPin& output = m_pOwner->OutputPin();
  if (output.IsConnected()) {
    const HRESULT hr = output.DeliverBeginFlush();
    if (FAILED(hr)) return hr;
  }
  return CBaseInputPin::BeginFlush();
}

// The reverse of BeginFlush: this pin leaves the flush before downstream does. Only this pin's own
// result is returned.
STDMETHODIMP MpegVideoInputPin::EndFlush() {
  const HRESULT hr = CBaseInputPin::EndFlush();
  MpegOutputPin& output = m_pOwner->OutputPin();
  if (output.IsConnected()) output.DeliverEndFlush();
  return hr;
}

STDMETHODIMP MpegVideoInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  const HRESULT hr = CBaseInputPin::NewSegment(start, stop, rate);
  MpegOutputPin& output = m_pOwner->OutputPin();
  if (output.IsConnected()) output.DeliverNewSegment(start, stop, rate);
  return hr;
}

STDMETHODIMP MpegVideoInputPin::QueryInternalConnections(IPin** pins, ULONG* count) {
  return NoInternalConnections(m_pOwner, pins, count);
}

// ---- MpegAudioInputPin

HRESULT MpegAudioInputPin::CheckMediaType(const CMediaType* mt) {
  if (!mt || mt->majortype != MEDIATYPE_Audio || mt->subtype != MEDIASUBTYPE_PCM) return S_FALSE;
  // 16 bytes are a PCM format without the trailing extra-size field. The copy below takes no more
  // than the block holds, and the missing field stays zero.
  if (!mt->pbFormat || mt->cbFormat < 16) return S_FALSE;
  WAVEFORMATEX offered{};
  std::memcpy(&offered, mt->pbFormat, std::min<size_t>(mt->cbFormat, sizeof offered));
  if (offered.wBitsPerSample != 8 && offered.wBitsPerSample != 16) return S_FALSE;
  if (!AcceptedRate(offered.nSamplesPerSec)) return S_FALSE;
  return S_OK;
}

HRESULT MpegAudioInputPin::SetMediaType(const CMediaType* mt) {
  if (!mt || !mt->pbFormat || mt->cbFormat < 16) return VFW_E_TYPE_NOT_ACCEPTED;
  const HRESULT hr = CBaseInputPin::SetMediaType(mt);
  if (FAILED(hr)) return hr;
  // The copy is the accepted connection's: a refused offer leaves it as it was.
  CAutoLock lock(m_pLock);
  // Cleared first, so that a 16-byte format does not keep the extra-size field of an earlier one.
  format_ = WAVEFORMATEX{};
  std::memcpy(&format_, mt->pbFormat, std::min<size_t>(mt->cbFormat, sizeof format_));
  return S_OK;
}

HRESULT MpegAudioInputPin::GetMediaType(int position, CMediaType* mt) {
  return OfferMajorType(position, mt, MEDIATYPE_Audio);
}

STDMETHODIMP MpegAudioInputPin::Receive(IMediaSample* sample) {
  // The wait for room in the ring comes before the audio lock, which the video needs to drain it.
  m_pOwner->WaitForRingSpace();
  // The wait also ends on a stop, so the base's Receive, called under the lock, decides whether
  // the sample still counts.
  CAutoLock lock(&m_pOwner->AudioLock());
  const HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  if (m_pOwner->AudioEnded()) return S_FALSE;
  return m_pOwner->EncodeAudioSample(sample);
}

STDMETHODIMP MpegAudioInputPin::EndOfStream() {
  CAutoLock lock(&m_pOwner->AudioLock());
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  // As on the video pin, the mark comes before the check that may close the encoder.
  m_pOwner->SetAudioEnded();
  return m_pOwner->CheckEndOfStreams();
}

STDMETHODIMP MpegAudioInputPin::QueryInternalConnections(IPin** pins, ULONG* count) {
  return NoInternalConnections(m_pOwner, pins, count);
}

// ---- MpegOutputPin

MpegOutputPin::MpegOutputPin(MpegEncoderFilter* owner, HRESULT* result)
    : CBaseOutputPin("MpegOutputPin", owner, owner->FilterLock(), result, u"Output"), owner_(owner) {}

// What is offered depends on the connected inputs: both give an MPEG-2 PES type and then a program
// stream type, video alone a bare video type, audio alone MPEG-2 audio. With neither connected
// there is nothing to offer.
HRESULT MpegOutputPin::GetMediaType(int position, CMediaType* mt) {
  if (!mt) return E_POINTER;
  if (position < 0) return E_INVALIDARG;
  const MpegEncoderParams params = owner_->CurrentParams();
  const bool video = owner_->VideoPin().IsConnected();
  const bool audio = owner_->AudioPin().IsConnected();
  if (!video && !audio) return E_INVALIDARG;
  mt->InitMediaType();
  if (video && audio) {
    if (position > 1) return VFW_S_NO_MORE_ITEMS;
    MPEG2VIDEOINFO info{};
    const int32_t bitRate = params.value[MpegEncoderParams::kAverageBitRate];
    // A negative rate means it was not set, and a fixed figure stands in for it.
    info.hdr.dwBitRate = bitRate < 0 ? 1677721u : static_cast<DWORD>(bitRate);
    const float rate = FrameRateOfCode(params.value[MpegEncoderParams::kFrameRateCode], 29.97f);
    // The frame time in units of 100 ns: 25 frames a second give 400000.
    info.hdr.AvgTimePerFrame = static_cast<REFERENCE_TIME>(10000000 / rate);
    // The picture is described as 720 by 480 whatever the input's size; 1036800 is 720 * 480 * 3
    // bytes.
    info.hdr.bmiHeader = {sizeof(BITMAPINFOHEADER), 720, 480, 1, 24, 0, 1036800, 0, 0, 0, 0};
    info.dwProfile = 2;
    info.dwLevel = 2;
    mt->SetType(position == 0 ? &MEDIATYPE_MPEG2_PES : &MEDIATYPE_Stream);
    mt->SetSubtype(position == 0 ? &MEDIASUBTYPE_MPEG2_VIDEO : &MEDIASUBTYPE_MPEG2_PROGRAM);
    mt->SetFormatType(&FORMAT_MPEG2Video);
    if (!mt->SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info)) return E_OUTOFMEMORY;
    // Encoded samples differ in length, so the type must not promise a fixed size.
    mt->SetVariableSize();
    mt->SetTemporalCompression(TRUE);
    return S_OK;
  }
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  if (video) {
    mt->SetType(&MEDIATYPE_Video);
    return S_OK;
  }
  const WAVEFORMATEX& in = owner_->AudioFormat();
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = in.nChannels;
  format.nSamplesPerSec = in.nSamplesPerSec;
  format.nAvgBytesPerSec = in.nAvgBytesPerSec;
  format.nBlockAlign = in.nBlockAlign;
  format.wBitsPerSample = 16;
  mt->SetType(&MEDIATYPE_Audio);
  mt->SetSubtype(&MEDIASUBTYPE_MPEG2_AUDIO);
  mt->SetFormatType(&FORMAT_WaveFormatEx);
  if (!mt->SetFormat(reinterpret_cast<const BYTE*>(&format), sizeof format)) return E_OUTOFMEMORY;
  mt->SetTemporalCompression(FALSE);
  return S_OK;
}

// Asks for a single buffer. The allocator may settle on other figures than requested, so the size
// it really gave is checked.
HRESULT MpegOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!allocator || !request) return E_POINTER;
  request->cBuffers = 1;
  request->cbBuffer = kBufferBytes;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer < kBufferBytes ? E_FAIL : S_OK;
}

// Splits the bytes over as many samples as they need. The sample times are byte positions in the
// stream, not clock times: 5000 bytes from position 0 in 2048-byte buffers go out as 0-2048,
// 2048-4096 and 4096-5000.
void MpegOutputPin::DeliverBytes(const BYTE* data, size_t bytes, uint32_t* position) {
  // Its own lock, not the filter's: the control thread holds the filter lock while it waits
  // for the streaming threads.
  std::lock_guard guard(delivery_);
  while (bytes > 0) {
    IMediaSample* sample = nullptr;
    if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || !sample) return;
    BYTE* buffer = nullptr;
    const LONG size = sample->GetSize();
    if (FAILED(sample->GetPointer(&buffer)) || !buffer || size <= 0) {
      sample->Release();
      return;
    }
    const size_t n = std::min(static_cast<size_t>(size), bytes);
    std::memcpy(buffer, data, n);
    REFERENCE_TIME start = *position;
    REFERENCE_TIME stop = start + static_cast<REFERENCE_TIME>(n);
    sample->SetTime(&start, &stop);
    sample->SetActualDataLength(static_cast<LONG>(n));
    *position += static_cast<uint32_t>(n);
    data += n;
    bytes -= n;
    const HRESULT hr = Deliver(sample);
    // Drops the reference from GetDeliveryBuffer; without it the allocator would not get the
    // buffer back, and the next request would wait.
    sample->Release();
    if (FAILED(hr)) return;
  }
}

// ---- MpegEncoderFilter: the object, its interfaces and state changes

MpegEncoderFilter::MpegEncoderFilter(IUnknown* outer, HRESULT* result, const MpegEncoderLibrary& library)
    : CBaseFilter("MpegEncoderFilter", outer, &filterLock_, CLSID_MpegEncoder),
      CPersistStream(outer, result),
      library_(library),
      videoPin_(this, result),
      audioPin_(this, result),
      outputPin_(this, result) {
  // -1 marks a value as not set: the frame limit then does not apply, and the output type falls
  // back to its own bit rate.
  std::fill(std::begin(params_.value), std::end(params_.value), -1);
  context_ = library_.createContext();
}

// Held audio is dropped here, not encoded as in CloseEncoder. The encoder must be closed before
// its context is deleted.
MpegEncoderFilter::~MpegEncoderFilter() {
  CAutoLock filter(&filterLock_);
  CAutoLock video(&videoLock_);
  CAutoLock audio(&audioLock_);
  CAutoLock end(&endLock_);
  if (open_) {
    open_ = false;
    library_.close(context_);
  }
  ring_.Clear();
  if (context_ != 0) library_.deleteContext(context_);
}

// Without memory the result is set here, since no constructor ran to do it; the caller gets null.
CUnknown* MpegEncoderFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* filter = new (std::nothrow) MpegEncoderFilter(outer, result);
  if (!filter && result) *result = E_OUTOFMEMORY;
  return filter;
}

// GetInterface adds the reference the caller has to release. Interfaces not named here go to the
// base class.
STDMETHODIMP MpegEncoderFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  CAutoLock lock(&filterLock_);
  if (riid == IID_IMpegEncoderParams) return GetInterface(static_cast<IMpegEncoderParams*>(this), object);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
  if (riid == IID_IMpegEncoderOptions) return GetInterface(static_cast<IMpegEncoderOptions*>(this), object);
  if (riid == IID_IPersistStream) return GetInterface(static_cast<IPersistStream*>(this), object);
  if (riid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), object);
  return CBaseFilter::NonDelegatingQueryInterface(riid, object);
}

// The numbers run from 0 without a gap and null ends them. The pins are members of the filter, so
// they live exactly as long as it does.
CBasePin* MpegEncoderFilter::GetPin(int n) {
  switch (n) {
    case 0: return &videoPin_;
    case 1: return &audioPin_;
    case 2: return &outputPin_;
    default: return nullptr;
  }
}

// Only a pause from stopped opens the encoder; one from running keeps the open encoder and its
// counts. If the start fails, the base is not called and the filter stays stopped.
STDMETHODIMP MpegEncoderFilter::Pause() {
  CAutoLock lock(&filterLock_);
  if (m_State == State_Stopped && StartEncoder() != 0) return E_FAIL;
  return CBaseFilter::Pause();
}

STDMETHODIMP MpegEncoderFilter::Run(REFERENCE_TIME start) {
  CAutoLock lock(&filterLock_);
  // From stopped the base pauses first, through Pause above, which starts the encoder.
  const HRESULT hr = CBaseFilter::Run(start);
  if (FAILED(hr)) return hr;
  HRESULT error = S_OK;
  bool complete = false;
  {
    // The base has already set the running state, so errors and completions from now on are sent
    // directly. The swap takes the earlier ones and clears them in one step, and they are sent
    // after the lock is released.
    std::lock_guard guard(completion_);
    std::swap(error, pendingError_);
    std::swap(complete, completePending_);
  }
  if (FAILED(error)) SendEncoderError(error);
  if (complete) NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
  return hr;
}

STDMETHODIMP MpegEncoderFilter::Stop() {
  // A Receive waiting for room in the ring gives up first; the streams' locks are then taken
  // without the filter lock, which the output pin's delivery may need.
  stopping_ = true;
  WakeRingWaiters();
  const HRESULT hr = CBaseFilter::Stop();
  {
    std::lock_guard guard(completion_);
    // A completion or error still waiting belongs to the run that ends here and must not show up
    // in the next one.
    completePending_ = false;
    pendingError_ = S_OK;
  }
  // With both streams ended, the closing belongs to CheckEndOfStreams. Otherwise each end mark is
  // set under its stream's lock, so a Receive in progress finishes before the encoder closes.
  if (!(videoEnded_ && audioEnded_)) {
    CAutoLock video(&videoLock_);
    videoEnded_ = true;
    CAutoLock audio(&audioLock_);
    audioEnded_ = true;
    CloseEncoder();
  }
  return hr;
}

STDMETHODIMP MpegEncoderFilter::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_MpegEncoder;
  return S_OK;
}

// A null pointer sets every value back to -1 and returns -1, although the reset has taken effect.
// An encoder that is already open keeps the values it was opened with.
STDMETHODIMP MpegEncoderFilter::SetParams(const MpegEncoderParams* params) {
  CAutoLock lock(&filterLock_);
  SetDirty(TRUE);
  if (!params) {
    std::fill(std::begin(params_.value), std::end(params_.value), -1);
    return -1;
  }
  params_ = *params;
  return 0;
}

STDMETHODIMP MpegEncoderFilter::GetParams(MpegEncoderParams* params) {
  // -1 has the top bit set and so reads as a failure to callers that test it as an HRESULT.
  if (!params) return -1;
  CAutoLock lock(&filterLock_);
  *params = params_;
  return 0;
}

// Returns a copy, so callers can read the values without holding the filter lock.
MpegEncoderParams MpegEncoderFilter::CurrentParams() {
  CAutoLock lock(&filterLock_);
  return params_;
}

// These two options are not part of what WriteToStream saves and last only as long as the filter
// object.
STDMETHODIMP MpegEncoderFilter::SetOptions(LONG offerNoRecompression, LONG noRecompression) {
  CAutoLock lock(&filterLock_);
  offerNoRecompression_ = offerNoRecompression;
  noRecompression_ = noRecompression;
  return 0;
}

STDMETHODIMP MpegEncoderFilter::GetNoRecompression(LONG* noRecompression) {
  CAutoLock lock(&filterLock_);
  if (noRecompression) *noRecompression = noRecompression_;
  return 0;
}

STDMETHODIMP MpegEncoderFilter::GetOptions(LONG* offerNoRecompression, LONG* noRecompression) {
  CAutoLock lock(&filterLock_);
  if (offerNoRecompression) *offerNoRecompression = offerNoRecompression_;
  if (noRecompression) *noRecompression = noRecompression_;
  return 0;
}

// The text is built under the lock but copied after it. The caller owns the copy and frees it with
// CoTaskMemFree.
STDMETHODIMP MpegEncoderFilter::GetDescriptionText(LPWSTR* text) {
  if (!text) return E_POINTER;
  std::string description;
  {
    CAutoLock lock(&filterLock_);
    description = MpegEncoderDescription(params_, videoPin_.IsConnected(), noRecompression_ != 0);
  }
  return AMGetWideString(vs::kernel::Utf8ToUtf16(description).c_str(), text);
}

STDMETHODIMP MpegEncoderFilter::GetPages(CAUUID* pages) { return OnePropertyPage(pages, CLSID_MpegEncoderPage); }

// Stores each value as four bytes, lowest first, whatever the machine's byte order: 300 becomes 2C
// 01 00 00, and -1 becomes four FF bytes. The layout has no version or count, so changing the
// number of values changes the format.
HRESULT MpegEncoderFilter::WriteToStream(IStream* stream) {
  const MpegEncoderParams params = CurrentParams();
  BYTE bytes[sizeof(MpegEncoderParams)];
  for (int i = 0; i < MpegEncoderParams::kCount; ++i) {
    const auto v = static_cast<uint32_t>(params.value[i]);
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<BYTE>(v >> (8 * b));
  }
  ULONG written = 0;
  const HRESULT hr = stream->Write(bytes, sizeof bytes, &written);
  if (FAILED(hr)) return hr;
  return written == sizeof bytes ? S_OK : STG_E_MEDIUMFULL;
}

// Takes all values or none: a short read returns before the settings are touched. The lock covers
// only the final assignment, so a slow stream does not hold up the filter.
HRESULT MpegEncoderFilter::ReadFromStream(IStream* stream) {
  BYTE bytes[sizeof(MpegEncoderParams)];
  ULONG read = 0;
  const HRESULT hr = stream->Read(bytes, sizeof bytes, &read);
  if (FAILED(hr)) return hr;
  if (read != sizeof bytes) return E_FAIL;
  MpegEncoderParams params{};
  const vs::kernel::ByteReader in(bytes);
  for (int i = 0; i < MpegEncoderParams::kCount; ++i) params.value[i] = in.I32At(4 * static_cast<size_t>(i));
  ResetUnknownValues(&params);
  CAutoLock lock(&filterLock_);
  params_ = params;
  return S_OK;
}

// Keeps the name only after the file could be opened for writing; a refused name leaves the
// earlier one. The library gets the name at the next opening of the encoder.
STDMETHODIMP MpegEncoderFilter::SetFileName(LPCWSTR name, const AM_MEDIA_TYPE*) {
  if (!name) return E_POINTER;
  const std::u16string given(name);
  if (given.size() > kMaxName) return kNameTooLong;
  const std::string path = vs::kernel::Utf16ToUtf8(given);
  // UTF-8 can be longer than the UTF-16 name: 100 characters of three bytes make 300. Converting
  // back catches names that UTF-8 cannot carry, such as one with half a surrogate pair.
  if (path.size() >= kMaxName || vs::kernel::Utf8ToUtf16(path) != given) return kNameInvalid;
  SetLastError(0);
  // Creates the file if it is missing and keeps the contents of an existing one. Sharing is off,
  // so the call fails while another handle has the file open.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == 0 ? S_OK : static_cast<HRESULT>(0x80070000u | (error & 0xFFFF));
  }
  // Closed again at once, because the library is given the name and not this handle.
  CloseHandle(file);
  CAutoLock lock(&filterLock_);
  fileName_ = path;
  return S_OK;
}

// Succeeds with an empty string when no name has been set. The caller frees the returned name with
// CoTaskMemFree.
STDMETHODIMP MpegEncoderFilter::GetCurFile(LPWSTR* name, AM_MEDIA_TYPE* mt) {
  if (!name) return E_POINTER;
  *name = nullptr;
  std::u16string current;
  {
    CAutoLock lock(&filterLock_);
    current = vs::kernel::Utf8ToUtf16(fileName_);
  }
  const HRESULT hr = AMGetWideString(current.c_str(), name);
  if (FAILED(hr)) return hr;
  if (mt) {
    // Apart from the major type everything stays zero, so the caller has no format block to free.
    std::memset(mt, 0, sizeof *mt);
    mt->majortype = MEDIATYPE_Video;
  }
  return S_OK;
}

// Takes the filter lock, so a name being set on another thread is not read half written.
bool MpegEncoderFilter::HasFileName() {
  CAutoLock lock(&filterLock_);
  return !fileName_.empty();
}
