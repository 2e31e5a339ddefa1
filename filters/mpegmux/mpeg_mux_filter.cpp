/*
 * Joins an MPEG video and an MPEG or AC-3 audio input into an MPEG-1 system or MPEG-2 program
 * stream, for a file or the connected output. Each Receive waits for the other input, joins the
 * sample to the bytes left over, scans them, hands the kept region to the stream muxer and posts a
 * write to the writer thread. The input that ends last flushes the muxer and sends the end. The
 * pins' Active must open the file and make the muxer before data comes, and Stop must flush before
 * the pins close the file.
 */
#include "filters/mpegmux/mpeg_mux_filter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "com/com_ptr.h"
#include "com/task_memory.h"
#include "dshow/format_blocks.h"
#include "dshow/graph_events.h"
#include "dshow/results.h"
#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/handles.h"
#include "kernel/sync.h"
#include "kernel/text.h"
#include "kernel/waits.h"

namespace {

constexpr LONG kDeliveryBuffer = 102400;
// What staging holds whatever the sample size: a picture of the largest video buffer the MPEG
// levels allow, and many of the largest audio frames (an AC-3 frame is at most 3840 bytes).
constexpr size_t kMostPictureBytes = 4 << 20;
constexpr size_t kMostAudioFrameBytes = 64 << 10;

// A media-type check's refusal; caught in the same call.
class CMpegMuxException : public std::exception {
 public:
  explicit CMpegMuxException(HRESULT code) : code_(code) {}
  const char* what() const noexcept override { return "mpeg mux type refused"; }
  HRESULT Code() const { return code_; }

 private:
  HRESULT code_;
};

// Lets a check refuse from any depth with a throw while the caller gets a plain HRESULT. Other
// exception types are not caught here.
template <class Check>
HRESULT Guarded(Check check) {
  try {
    check();
    return S_OK;
  } catch (const CMpegMuxException& e) {
    return e.Code();
  }
}

bool IsMpegAudio(const GUID& subtype) { return subtype == MEDIASUBTYPE_MPEG1AudioPayload || subtype == MEDIASUBTYPE_MPEG2_AUDIO; }

// The bitmap header of a video format block, or null when the block is too short for it.
const BITMAPINFOHEADER* BitmapOf(const CMediaType& mt) {
  const GUID& format = *mt.FormatType();
  size_t offset = 0;
  if (format == FORMAT_VideoInfo || format == FORMAT_MPEGVideo) {
    offset = offsetof(VIDEOINFOHEADER, bmiHeader);
  } else if (format == FORMAT_VideoInfo2 || format == FORMAT_MPEG2Video) {
    offset = offsetof(VIDEOINFOHEADER2, bmiHeader);
  } else {
    return nullptr;
  }
  // The length is tested before the cast, so callers may read the whole bitmap header of a
  // non-null result.
  if (!mt.Format() || mt.FormatLength() < offset + sizeof(BITMAPINFOHEADER)) return nullptr;
  return reinterpret_cast<const BITMAPINFOHEADER*>(mt.Format() + offset);
}

}  // namespace

// ---- input pins ----

MpegMuxInputPin::MpegMuxInputPin(MpegMuxFilter* filter, HRESULT* result, LPCWSTR name)
    : CBaseInputPin(nullptr, filter, filter->StreamingLock(), result, name), m_pMux(filter) {}

HRESULT MpegMuxInputPin::CompleteConnect(IPin* receiver) {
  const HRESULT hr = CBaseInputPin::CompleteConnect(receiver);
  // Folds any other success code of the base class into S_OK.
  return FAILED(hr) ? hr : S_OK;
}

HRESULT MpegMuxInputPin::BeginFlush() { return Flush(true); }

HRESULT MpegMuxInputPin::EndFlush() { return Flush(false); }

HRESULT MpegMuxInputPin::Flush(bool begin) {
  CAutoLock lock(m_pLock);
  // The output's flush fails while it is unconnected; the input flushes all the same.
  MpegMuxOutputPin& output = m_pMux->OutputPin();
  // Downstream is flushed first, and if that fails the input's own flush is not done.
  if (output.IsConnected()) {
    const HRESULT hr = begin ? output.DeliverBeginFlush() : output.DeliverEndFlush();
    if (FAILED(hr)) return hr;
  }
  return begin ? CBaseInputPin::BeginFlush() : CBaseInputPin::EndFlush();
}

HRESULT MpegMuxInputPin::EndOfStream() {
  CAutoLock lock(m_pLock);
  return EndOfStreamWork();
}

// Called at the top of each Receive. A range that ended in the last sample gives way to the next
// one here; when none is left, this input ends and the source gets S_FALSE, which tells it to send
// no more.
HRESULT MpegMuxInputPin::AdvanceRange() {
  if (range_.state == kRangePast) {
    range_.Advance(m_pMux->Ranges());
    if (range_.state == kRangeNone) {
      EndOfStreamWork();
      return S_FALSE;
    }
  }
  return range_.state == kRangeNone ? S_FALSE : S_OK;
}

LONG MpegMuxInputPin::AllocatorBufferSize() {
  ALLOCATOR_PROPERTIES props{};
  // Zero means no usable allocator size, and the Active methods then work one out from the format.
  if (m_pAllocator && SUCCEEDED(m_pAllocator->GetProperties(&props))) return props.cbBuffer;
  return 0;
}

HRESULT MpegMuxInputPin::Stage(IMediaSample* sample, BYTE** source, uint32_t* length, bool* staged) {
  BYTE* data = nullptr;
  HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  // A negative length counts as an empty sample.
  const LONG actual = sample->GetActualDataLength();
  *source = data;
  *length = actual > 0 ? static_cast<uint32_t>(actual) : 0;
  *staged = false;
  // With nothing left over, the scan works straight on the sample's buffer and nothing is copied.
  // Otherwise the sample joins the old bytes, so that a unit split between two samples is seen
  // whole. CarryOver needs `staged` to know which of the two it was.
  if (!staging_.Empty()) {
    if (!staging_.Append(data, *length)) return E_OUTOFMEMORY;
    *source = staging_.Data();
    *length = static_cast<uint32_t>(staging_.Size());
    *staged = true;
  }
  return S_OK;
}

HRESULT MpegMuxInputPin::Failed(HRESULT hr) {
  // The source stops at a refused sample and sends no end: without the abort the run never ends.
  m_pMux->WriteFailed(hr);
  return hr;
}

void MpegMuxInputPin::WaitForTheOtherInput(bool video) {
  // Outside the streaming lock, which the other input needs to catch up.
  IStreamMuxer* muxer = m_pMux->Muxer();
  if (!muxer) return;
  // The condition ends the wait on stop or flush; without it a source thread could be held here
  // while the graph stops.
  muxer->WaitToAccept(video, [this] { return m_pMux->Stopping() || m_pMux->IsStopped() || IsFlushing(); });
}

HRESULT MpegMuxInputPin::CarryOver(const BYTE* source, uint32_t length, uint32_t consumed, bool staged) {
  // If 4096 bytes came and 4090 were used, the last 6 stay for the next sample. Staged bytes are
  // already in the buffer and only lose their front. Unstaged ones are copied in, which works
  // because the buffer is empty in that case.
  if (consumed >= length) {
    staging_.Clear();
  } else if (staged) {
    staging_.Drop(consumed);
  } else if (!staging_.Append(source + consumed, length - consumed)) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT MpegMuxVideoPin::CheckMediaType(const CMediaType* mt) {
  return Guarded([&] {
    if (!mt || *mt->Type() != MEDIATYPE_Video) throw CMpegMuxException(VFW_E_TYPE_NOT_ACCEPTED);
    const GUID& s = *mt->Subtype();
    if (s != MEDIASUBTYPE_MPEG1Payload && s != MEDIASUBTYPE_MPEG1Video && s != MEDIASUBTYPE_MPEG1VideoCD &&
        s != MEDIASUBTYPE_MPEG2_VIDEO) {
      throw CMpegMuxException(VFW_E_TYPE_NOT_ACCEPTED);
    }
  });
}

HRESULT MpegMuxVideoPin::GetMediaType(int position, CMediaType* mt) {
  if (!mt) return E_POINTER;
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  // Only the major type is offered, and the subtype is left for the other side to fill in.
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Video);
  return S_OK;
}

HRESULT MpegMuxVideoPin::SetMediaType(const CMediaType* mt) {
  const GUID& s = *mt->Subtype();
  if (s == MEDIASUBTYPE_MPEG2_VIDEO) {
    // Kind 2 makes CreateMuxer build a program stream and the output pin offer MPEG-2 types; kind
    // 1 leads to MPEG-1.
    kind_ = 2;
  } else if (s == MEDIASUBTYPE_MPEG1Payload || s == MEDIASUBTYPE_MPEG1Video || s == MEDIASUBTYPE_MPEG1VideoCD) {
    kind_ = 1;
  } else {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return CBaseInputPin::SetMediaType(mt);
}

HRESULT MpegMuxVideoPin::Active() {
  CAutoLock lock(m_pLock);
  // When appending, the counts go on so that new stamps follow those of the run before.
  if (!m_pMux->Appending()) {
    scanner_.picturesPlaced = 0;
    scanner_.picturesSeen = 0;
  }
  scanner_.picturesSinceGroup = 0;
  range_.Reset(m_pMux->Ranges());
  ended_ = false;
  LONG size = AllocatorBufferSize();
  const GUID& format = *m_mt.FormatType();
  const BITMAPINFOHEADER* bitmap = BitmapOf(m_mt);
  if (!bitmap) return VFW_E_TYPE_NOT_ACCEPTED;
  // Every video format block begins with the rate and frame time of a VIDEOINFOHEADER.
  const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(m_mt.Format());
  bitRate_ = static_cast<LONG>(info->dwBitRate);
  const auto frameTime = static_cast<int32_t>(info->AvgTimePerFrame);
  // A missing frame time leaves the scanner's duration as it was, so the clock never stands still.
  if (frameTime > 0) scanner_.frameDuration = frameTime;
  if (size == 0) {
    const bool mpeg = format == FORMAT_MPEGVideo || format == FORMAT_MPEG2Video;
    // With no allocator size, an MPEG format is given three bytes per pixel, or 304128 for
    // 352x288. The height may be negative, hence the abs.
    size = mpeg ? bitmap->biWidth * std::abs(bitmap->biHeight) * 3 : static_cast<LONG>(bitmap->biSizeImage);
  }
  if (size > 0) {
    bufferSize_ = size;
    // The buffer may grow to 16 times its first size or kMostPictureBytes, whichever is more.
    // Samples of 65536 bytes would give 2 MB, so the 4 MB floor applies.
    staging_ = StagingBuffer(2 * static_cast<size_t>(size), kMostPictureBytes);
  }
  scanner_.savedSequenceHeader.clear();
  // Without a file name this gives S_FALSE, which is no failure: the stream then goes to the
  // output pin.
  HRESULT hr = m_pMux->OutputPin().OpenFile();
  if (FAILED(hr)) return hr;
  hr = m_pMux->CreateMuxer();
  if (FAILED(hr)) return hr;
  return CBaseInputPin::Active();
}

HRESULT MpegMuxVideoPin::Inactive() {
  // Stop has flushed the muxer before the base class calls this, so nothing queued is lost.
  m_pMux->OutputPin().CloseFile();
  return CBaseInputPin::Inactive();
}

HRESULT MpegMuxVideoPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  // The range, the gate and the wait come before the streaming lock. The audio input needs that
  // lock to open the gate and to catch up, so waiting with it held would block both inputs.
  HRESULT hr = AdvanceRange();
  if (hr != S_OK) return hr;
  if (!m_pMux->PassVideoGate()) return VFW_E_WRONG_STATE;
  WaitForTheOtherInput(true);
  CAutoLock lock(m_pLock);
  hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  IStreamMuxer* muxer = m_pMux->Muxer();
  // Tested again under the lock, since a stop or an end may have come during the waits above.
  if (!muxer || m_pMux->Stopping() || ended_) return VFW_E_WRONG_STATE;
  BYTE* source = nullptr;
  uint32_t length = 0;
  bool staged = false;
  hr = Stage(sample, &source, &length, &staged);
  if (FAILED(hr)) return Failed(hr);
  // Kept because the scan changes the state, and the test below needs to know that the range was
  // still waiting.
  const int before = range_.state;
  const ScanResult scan = scanner_.Scan(source, length, range_);
  if (scan.regionSize) {
    // The region begins at a group header, so the saved sequence header goes in ahead of it,
    // without stamps, for a decoder to start there.
    if (before == kRangeWaiting && scan.entered && !scanner_.savedSequenceHeader.empty()) {
      muxer->AddVideo(scanner_.savedSequenceHeader.data(), static_cast<uint32_t>(scanner_.savedSequenceHeader.size()), {});
      scanner_.savedSequenceHeader.clear();
    }
    muxer->AddVideo(source + scan.regionStart, scan.regionSize, scan.stamps);
    m_pMux->Writer().PostWrite();
  }
  hr = CarryOver(source, length, scan.consumed, staged);
  return FAILED(hr) ? Failed(hr) : hr;
}

HRESULT MpegMuxVideoPin::EndOfStreamWork() {
  IStreamMuxer* muxer = m_pMux->Muxer();
  // `ended_` makes the work happen once per run, though the source, AdvanceRange, Pause and Run
  // can all ask for it.
  if (!muxer || ended_) return S_OK;
  ended_ = true;
  // What is left never made a whole unit for the scanner; it goes out as it is, without stamps.
  if (!staging_.Empty()) {
    muxer->AddVideo(staging_.Data(), static_cast<uint32_t>(staging_.Size()), {});
    staging_.Clear();
    m_pMux->Writer().PostWrite();
  }
  muxer->SetVideoEnded();
  // The first input to end stops here. The second finds the other one ended, flushes and sends the
  // end.
  if (!muxer->IsAudioEnded()) return S_OK;
  // Waits for the writer, so that all data is out before the end of stream follows it.
  m_pMux->FlushMuxer(true);
  return m_pMux->OutputPin().DeliverEndOfStream();
}

HRESULT MpegMuxAudioPin::CheckMediaType(const CMediaType* mt) {
  return Guarded([&] {
    // Any audio subtype may connect; Active is what refuses those it has no scanner for.
    if (!mt || *mt->Type() != MEDIATYPE_Audio) throw CMpegMuxException(VFW_E_TYPE_NOT_ACCEPTED);
  });
}

HRESULT MpegMuxAudioPin::Active() {
  CAutoLock lock(m_pLock);
  if (!m_pMux->Appending()) scanner_.framesPlaced = 0;
  // Unlike framesPlaced, the clock restarts even when appending, so ranges are measured from this
  // run's first frame.
  scanner_.clock = 0;
  range_.Reset(m_pMux->Ranges());
  ended_ = false;
  LONG size = AllocatorBufferSize();
  const GUID& subtype = *m_mt.Subtype();
  // The last 2 bytes of WAVEFORMATEX are cbSize, which isn't read here, so a block without it will
  // do.
  const bool wave = *m_mt.FormatType() == FORMAT_WaveFormatEx && m_mt.Format() && m_mt.FormatLength() >= sizeof(WAVEFORMATEX) - 2;
  const auto* format = wave ? reinterpret_cast<const WAVEFORMATEX*>(m_mt.Format()) : nullptr;
  if (IsMpegAudio(subtype)) {
    kind_ = 1;
    if (format) {
      // The MPEG block's own bit rate is preferred. Otherwise bytes per second are turned into
      // bits, 28000 giving 224000.
      if (format->wFormatTag == WAVE_FORMAT_MPEG && m_mt.FormatLength() >= sizeof(MPEG1WAVEFORMAT)) {
        bitRate_ = static_cast<LONG>(reinterpret_cast<const MPEG1WAVEFORMAT*>(format)->dwHeadBitrate);
      } else if (format->nAvgBytesPerSec) {
        bitRate_ = static_cast<LONG>(format->nAvgBytesPerSec * 8);
      }
    }
  } else if (subtype == MEDIASUBTYPE_DOLBY_AC3) {
    kind_ = 2;
    if (format && format->nAvgBytesPerSec) bitRate_ = static_cast<LONG>(format->nAvgBytesPerSec * 8);
  } else {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // One second of plain PCM by the header's figures. A compressed format with 0 bits per sample
  // gives 0, and bufferSize_ then keeps its value.
  if (size == 0 && format) size = static_cast<LONG>(format->wBitsPerSample / 8 * format->nChannels * format->nSamplesPerSec);
  if (size > 0) bufferSize_ = size;
  // The limit is 48 times the buffer size but at least kMostAudioFrameBytes: 1000-byte samples
  // would allow 48000 bytes and get 65536.
  staging_ = StagingBuffer(3 * static_cast<size_t>(bufferSize_), kMostAudioFrameBytes);
  // An audio-only graph writes its file here.
  if (!m_pMux->VideoPin().IsConnected()) {
    const HRESULT hr = m_pMux->OutputPin().OpenFile();
    if (FAILED(hr)) return hr;
  }
  const HRESULT hr = m_pMux->CreateMuxer();
  if (FAILED(hr)) return hr;
  return CBaseInputPin::Active();
}

HRESULT MpegMuxAudioPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  HRESULT hr = AdvanceRange();
  if (hr != S_OK) return hr;
  WaitForTheOtherInput(false);
  CAutoLock lock(m_pLock);
  hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  IStreamMuxer* muxer = m_pMux->Muxer();
  if (!muxer || m_pMux->Stopping() || ended_) return VFW_E_WRONG_STATE;
  BYTE* source = nullptr;
  uint32_t length = 0;
  bool staged = false;
  hr = Stage(sample, &source, &length, &staged);
  if (FAILED(hr)) {
    // The gate opens on failure too, or the video input would go on waiting for audio that isn't
    // coming.
    m_pMux->OpenVideoGate();
    return Failed(hr);
  }
  const ScanResult scan = kind_ == 2 ? scanner_.ScanAc3(source, length, range_) : scanner_.ScanMpeg(source, length, range_);
  if (scan.regionSize) {
    muxer->AddAudio(source + scan.regionStart, scan.regionSize, scan.stamps);
    m_pMux->Writer().PostWrite();
  }
  hr = CarryOver(source, length, scan.consumed, staged);
  // Opened only after the audio has been added, so in an ordinary run the muxer has seen the first
  // audio sample before any video.
  m_pMux->OpenVideoGate();
  return FAILED(hr) ? Failed(hr) : hr;
}

HRESULT MpegMuxAudioPin::EndOfStreamWork() {
  // Comes before the early return, so that an audio input that ends without data, or has no
  // connection, still lets the video through.
  m_pMux->OpenVideoGate();
  IStreamMuxer* muxer = m_pMux->Muxer();
  if (!muxer || ended_) return S_OK;
  ended_ = true;
  if (!staging_.Empty()) {
    muxer->AddAudio(staging_.Data(), static_cast<uint32_t>(staging_.Size()), {});
    staging_.Clear();
    m_pMux->Writer().PostWrite();
  }
  muxer->SetAudioEnded();
  if (!muxer->IsVideoEnded()) return S_OK;
  m_pMux->FlushMuxer(true);
  return m_pMux->OutputPin().DeliverEndOfStream();
}

// ---- output pin ----

MpegMuxOutputPin::MpegMuxOutputPin(MpegMuxFilter* filter, HRESULT* result)
    : CBaseOutputPin(nullptr, filter, filter->StreamingLock(), result, u"Output"), m_pMux(filter) {}

MpegMuxOutputPin::~MpegMuxOutputPin() { CloseFile(); }

HRESULT MpegMuxOutputPin::CheckMediaType(const CMediaType* mt) {
  return Guarded([&] {
    MpegMuxVideoPin& video = m_pMux->VideoPin();
    // At least one input must be connected first, because the video kind decides which output
    // types fit.
    if (!mt || (!video.IsConnected() && !m_pMux->AudioPin().IsConnected())) throw CMpegMuxException(VFW_E_NOT_CONNECTED);
    const GUID& major = *mt->Type();
    const GUID& sub = *mt->Subtype();
    if (video.IsConnected() && video.Kind() == 2) {
      if ((major == MEDIATYPE_Stream || major == MEDIATYPE_MPEG2_PES) &&
          (sub == MEDIASUBTYPE_MPEG2_PROGRAM || sub == MEDIASUBTYPE_MPEG2_VIDEO)) {
        return;
      }
    } else if (major == MEDIATYPE_Stream && sub == MEDIASUBTYPE_MPEG1System) {
      return;
    }
    throw CMpegMuxException(VFW_E_NOT_CONNECTED);
  });
}

HRESULT MpegMuxOutputPin::GetMediaType(int position, CMediaType* mt) {
  if (!mt) return E_POINTER;
  if (position < 0) return E_INVALIDARG;
  // The whole list is offered whatever the inputs are; CheckMediaType turns down the entries that
  // don't suit them.
  static const GUID* const kTypes[3][2] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1System},
                                           {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_PROGRAM},
                                           {&MEDIATYPE_MPEG2_PES, &MEDIASUBTYPE_MPEG2_VIDEO}};
  if (position > 2) return VFW_S_NO_MORE_ITEMS;
  mt->InitMediaType();
  mt->SetType(kTypes[position][0]);
  mt->SetSubtype(kTypes[position][1]);
  return S_OK;
}

HRESULT MpegMuxOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  request->cBuffers = 1;
  request->cbBuffer = kDeliveryBuffer;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  // An allocator that grants less than asked is refused.
  return actual.cbBuffer < kDeliveryBuffer ? E_FAIL : S_OK;
}

HRESULT MpegMuxOutputPin::DeliverEndOfStream() {
  CAutoLock lock(m_pLock);
  const HRESULT hr = IsConnected() ? CBaseOutputPin::DeliverEndOfStream() : VFW_E_NOT_CONNECTED;
  // A connected downstream filter reports completion itself. When there is none, or it fails, this
  // filter has to send EC_COMPLETE.
  if (SUCCEEDED(hr) && IsConnected()) return hr;
  {
    std::lock_guard lock(endLock_);
    if (endSent_) return hr;
    endPending_ = true;
  }
  // SendPendingEnd takes endLock_ itself, so the block above has to end first.
  SendPendingEnd();
  return S_OK;
}

void MpegMuxOutputPin::SendPendingEnd() {
  std::lock_guard lock(endLock_);
  // A failed run never reports completion, and endSent_ keeps a run from reporting it twice.
  if (m_pMux->RunFailed() || !endPending_ || endSent_ || !m_pMux->IsActive() || m_pMux->IsStopped()) return;
  FILTER_STATE state = State_Stopped;
  m_pMux->GetState(0, &state);
  // While paused the end stays pending, and Run calls this method again.
  if (state != State_Running) return;
  endSent_ = true;
  m_pMux->NotifyWhileRunning(EC_COMPLETE, 0, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(m_pMux)));
}

HRESULT MpegMuxOutputPin::Active() {
  {
    std::lock_guard lock(endLock_);
    endSent_ = endPending_ = false;
  }
  return CBaseOutputPin::Active();
}

HRESULT MpegMuxOutputPin::OpenFile() {
  {
    std::lock_guard lock(endLock_);
    // Active does the same, but the base class activates connected pins only, so a graph that just
    // writes a file relies on this reset.
    endSent_ = endPending_ = false;
  }
  CloseFile();
  const std::u16string& name = m_pMux->FileName();
  if (name.empty()) return S_FALSE;
  char path[MpegMuxFilter::kMaxName];
  // The -1 converts the terminator too. A name whose UTF-8 form overflows `path` gives 0 and is
  // refused.
  if (WideCharToMultiByte(CP_UTF8, 0, name.c_str(), -1, path, sizeof(path), nullptr, nullptr) <= 0) {
    return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
  }
  const bool append = m_pMux->Appending();
  HANDLE file = CreateFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE || !file) {
    const DWORD error = GetLastError();
    return HRESULT_FROM_WIN32(error ? error : ERROR_ACCESS_DENIED);
  }
  if (append) {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    // OPEN_ALWAYS leaves the position at the start, where new data would overwrite the old.
    if (!SetFilePointerEx(file, zero, nullptr, FILE_END)) {
      const DWORD error = GetLastError();
      CloseHandle(file);
      return HRESULT_FROM_WIN32(error);
    }
  }
  file_ = file;
  return S_OK;
}

void MpegMuxOutputPin::CloseFile() {
  if (file_) {
    CloseHandle(file_);
    file_ = nullptr;
  }
}

HRESULT MpegMuxOutputPin::WriteData(const BYTE* bytes, uint32_t count) {
  // An open file takes the bytes even when the output pin is connected. With neither, the data is
  // dropped and S_OK returned.
  if (file_) {
    DWORD written = 0;
    if (!WriteFile(file_, bytes, count, &written, nullptr) || written != count) {
      const DWORD error = GetLastError();
      // A short write may leave no error code, so a full disk is assumed, again to keep zero from
      // reading as success.
      return HRESULT_FROM_WIN32((error ? error : ERROR_DISK_FULL) & 0xFFFF);
    }
    return S_OK;
  }
  if (!IsConnected()) return S_OK;
  while (count) {
    IMediaSample* sample = nullptr;
    HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // Data larger than one buffer is split: 250000 bytes go out as 102400, 102400 and 45200 when
    // the buffers have the size asked for.
    const uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(sample->GetSize()));
    std::memcpy(data, bytes, n);
    sample->SetActualDataLength(static_cast<LONG>(n));
    hr = Deliver(sample);
    // Released before the result is looked at. DecideBufferSize asks for a single buffer, so one
    // kept back would block the next GetDeliveryBuffer.
    sample->Release();
    if (FAILED(hr)) return hr;
    bytes += n;
    count -= n;
  }
  return S_OK;
}

// ---- filter ----

MpegMuxFilter::MpegMuxFilter(IUnknown* outer, HRESULT* result)
    : CBaseFilter(nullptr, outer, &filterLock_, CLSID_MpegMux),
      videoPin_(this, result),
      audioPin_(this, result),
      outputPin_(this, result),
      writer_(this) {
  const HRESULT hr = writer_.Start();
  if (FAILED(hr) && result) *result = hr;
}

MpegMuxFilter::~MpegMuxFilter() {
  // The writer thread must be gone before the muxer is destroyed.
  writer_.Stop();
  std::lock_guard lock(writer_.WriterLock());
  muxer_.reset();
}

CUnknown* MpegMuxFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* filter = new (std::nothrow) MpegMuxFilter(outer, result);
  if (!filter && result) *result = E_OUTOFMEMORY;
  return filter;
}

HRESULT MpegMuxFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IMpegMuxControl) return GetInterface(static_cast<IMpegMuxControl*>(this), object);
  if (riid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), object);
  // Seeking goes upstream through the video pin.
  if (SeekingPassThrough::Answers(riid)) return seeking_.Query(GetOwner(), &videoPin_, riid, object);
  return CBaseFilter::NonDelegatingQueryInterface(riid, object);
}

// The base class activates pins in this order, so video comes before audio.
CBasePin* MpegMuxFilter::GetPin(int n) {
  switch (n) {
    case 0: return &videoPin_;
    case 1: return &audioPin_;
    case 2: return &outputPin_;
    default: return nullptr;
  }
}

// Each connected input's Active calls this. With two inputs the second muxer replaces the first,
// and by then both bit rates and the audio kind are known.
HRESULT MpegMuxFilter::CreateMuxer() {
  writer_.EnterWriting();
  // Keeps the writer thread away from the old muxer while it is being replaced.
  std::lock_guard lock(writer_.WriterLock());
  muxer_.reset();
  // An audio-only graph falls to the MPEG-1 branch whatever its audio kind.
  const bool mpeg2 = videoPin_.IsConnected() && videoPin_.Kind() == 2;
  std::unique_ptr<StreamMuxerBase> muxer;
  if (mpeg2) {
    auto program = std::unique_ptr<Mpeg2ProgramMuxer>(new (std::nothrow) Mpeg2ProgramMuxer);
    if (program && audioPin_.Kind() == 2) program->SetAc3Audio();
    muxer = std::move(program);
  } else {
    muxer.reset(new (std::nothrow) Mpeg1SystemMuxer);
  }
  if (!muxer) return E_OUTOFMEMORY;
  muxer->SetPacketSize(kPacketSize);
  muxer->SetPacketsPerPack(kPacketsPerPack);
  if (!muxer->Start(audioPin_.BitRate(), videoPin_.BitRate())) return E_INVALIDARG;
  // Stored only after Start has succeeded. Otherwise muxer_ stays null, and Receive refuses
  // samples.
  muxer_ = std::move(muxer);
  return S_OK;
}

void MpegMuxFilter::FlushMuxer(bool wait) {
  HANDLE done = wait ? CreateEvent(nullptr, TRUE, FALSE, nullptr) : nullptr;
  // The flush writes whatever is ready: the writes queued before it have nothing left to do.
  writer_.ClearRequests(MuxWriterThread::kWrite);
  writer_.PostFlush(done);
  if (done) {
    // The writer thread must signal the event, or this never returns. If the event couldn't be
    // created, `done` is null and the flush isn't waited for.
    WaitForSingleObject(done, INFINITE);
    CloseHandle(done);
  }
}

HRESULT MpegMuxFilter::NotifyWhileRunning(LONG code, LONG_PTR param1, LONG_PTR param2) {
  if (m_State != State_Running) return S_OK;
  if (!m_pGraph) return E_NOTIMPL;
  vs::com::ComPtr<IMediaEvent> events;
  if (FAILED(m_pGraph->QueryInterface(IID_IMediaEvent, events.ReleaseAndGetVoidAddressOf()))) return E_NOTIMPL;
  // Without the default handling the graph passes the event straight to the application instead of
  // acting on it itself.
  events->CancelDefaultHandling(code);
  return NotifyEvent(code, param1, param2);
}

void MpegMuxFilter::WriteFailed(HRESULT hr) {
  std::lock_guard lock(failureLock_);
  // Only the first failure of a run is kept and reported.
  if (FAILED(failure_)) return;
  failure_ = hr;
  // A failure before the graph runs is stored, and Run reports it.
  if (!running_) return;
  failureReported_ = true;
  NotifyEvent(EC_ERRORABORT, hr, 0);
}

bool MpegMuxFilter::RunFailed() {
  std::lock_guard lock(failureLock_);
  return FAILED(failure_);
}

void MpegMuxFilter::OpenVideoGate() {
  std::lock_guard lock(gateLock_);
  if (gateOpen_) return;
  gateOpen_ = true;
  gateOpened_.notify_all();
}

bool MpegMuxFilter::PassVideoGate() {
  std::unique_lock lock(gateLock_);
  while (!gateOpen_) {
    if (IsStopped() || stopping_ || videoPin_.IsFlushing()) return false;
    // Stop doesn't signal the gate, so the wait wakes every 100 ms to look at the stop and flush
    // conditions.
    gateOpened_.wait_for(lock, std::chrono::milliseconds(100));
  }
  return true;
}

HRESULT MpegMuxFilter::Pause() {
  HRESULT hr;
  {
    CAutoLock lock(&filterLock_);
    // Must come before the base class call: coming from stopped, that call activates the pins, and
    // CreateMuxer turns writing on again.
    writer_.LeaveWriting();
    {
      std::lock_guard failure(failureLock_);
      running_ = false;
      // A new run starts with a clean slate.
      if (m_State == State_Stopped) failure_ = S_OK, failureReported_ = false;
    }
    // Cleared only when leaving the stopped state, and before the pins become active, so the first
    // samples aren't refused.
    if (m_State == State_Stopped) stopping_ = false;
    // Without an audio input nothing holds the video back.
    if (!audioPin_.IsConnected()) OpenVideoGate();
    hr = CBaseFilter::Pause();
  }
  if (FAILED(hr)) return hr;
  // An input without a connection has ended already, so that the other alone ends the stream.
  if (!videoPin_.IsConnected()) {
    CAutoLock lock(&streamingLock_);
    // Done after the base class call because the pins' Active has to make the muxer first; without
    // one EndOfStreamWork does nothing.
    videoPin_.EndOfStreamWork();
  }
  if (!audioPin_.IsConnected()) {
    CAutoLock lock(&streamingLock_);
    audioPin_.EndOfStreamWork();
  }
  return hr;
}

HRESULT MpegMuxFilter::Run(REFERENCE_TIME start) {
  HRESULT hr;
  {
    CAutoLock lock(&filterLock_);
    hr = CBaseFilter::Run(start);
    if (FAILED(hr)) return hr;
    {
      std::lock_guard failure(failureLock_);
      running_ = true;
      // Reports a failure that came while paused, once only.
      if (FAILED(failure_) && !failureReported_) {
        failureReported_ = true;
        NotifyEvent(EC_ERRORABORT, failure_, 0);
      }
    }
    // Back from a pause: writing goes on, unless a write has failed.
    if (muxer_ && !RunFailed()) {
      writer_.EnterWriting();
      writer_.PostWrite();
    }
  }
  if (!videoPin_.IsConnected()) {
    CAutoLock lock(&streamingLock_);
    videoPin_.EndOfStreamWork();
  }
  // Sends an end of stream that was reached while paused.
  outputPin_.SendPendingEnd();
  return hr;
}

HRESULT MpegMuxFilter::Stop() {
  // Set first, so that waiting Receive calls give up and later ones are refused.
  stopping_ = true;
  {
    std::lock_guard failure(failureLock_);
    running_ = false;
  }
  if (muxer_) {
    bool marked = false;
    // An input that has ended needs no mark. If both had ended, the second one has already
    // flushed, and no further flush is made.
    if (!muxer_->IsVideoEnded()) {
      muxer_->SetVideoEnded();
      marked = true;
    }
    if (!muxer_->IsAudioEnded()) {
      muxer_->SetAudioEnded();
      marked = true;
    }
    // Everything queued is written before the pins close the file.
    if (marked) FlushMuxer(true);
  }
  const HRESULT hr = CBaseFilter::Stop();
  writer_.LeaveWriting();
  // Video's Inactive closes the file too; this call covers an audio-only graph and does nothing if
  // the file is already closed.
  outputPin_.CloseFile();
  return hr;
}

HRESULT MpegMuxFilter::SetFileName(LPCWSTR name, const AM_MEDIA_TYPE* mt) {
  if (!name) return E_POINTER;
  const std::u16string given(name);
  if (given.size() > kMaxName) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  CAutoLock lock(&filterLock_);
  fileName_ = given;
  if (mt) {
    // The caller's type is only remembered and given back by GetCurFile; without one a stream type
    // with an empty subtype stands in.
    fileType_ = *mt;
  } else {
    fileType_.InitMediaType();
    fileType_.SetType(&MEDIATYPE_Stream);
    fileType_.SetSubtype(&GUID_NULL);
  }
  return S_OK;
}

HRESULT MpegMuxFilter::GetCurFile(LPWSTR* name, AM_MEDIA_TYPE* mt) {
  if (!name) return E_POINTER;
  *name = nullptr;
  CAutoLock lock(&filterLock_);
  if (!fileName_.empty()) {
    const size_t bytes = (fileName_.size() + 1) * sizeof(char16_t);
    // The copy belongs to the caller, who frees it with CoTaskMemFree. With no file name set, the
    // pointer stays null and the call still succeeds.
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy, fileName_.c_str(), bytes);
    *name = copy;
  }
  if (mt) return CopyMediaType(mt, &fileType_);
  return S_OK;
}

void MpegMuxFilter::GetVideoDuration(LONGLONG* duration) {
  if (duration) *duration = videoPin_.Duration();
}

void MpegMuxFilter::SetRanges(const MuxRangeList* ranges) {
  // A null pointer leaves the list as it is; an empty list is what removes the ranges.
  if (ranges) ranges_ = *ranges;
}
