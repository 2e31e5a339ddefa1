/*
 * Presents a QuickTime movie as a DirectShow source with up to one video and one audio pin. Load
 * opens the reader and creates the pins; each pin then has a worker thread that calls FillBuffer,
 * takes a frame or a run of PCM from the shared reader and stamps it with times. Seeking goes
 * through the filter, which keeps the position under seekLock_ and passes it to both pins. Locks
 * are taken in the order seekLock_, the pin's lock_, then the reader's own lock.
 */
#include "filters/qtsource/qt_source_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "dshow/format_blocks.h"
#include "dshow/results.h"
#include "kernel/errors.h"
#include "kernel/text.h"

namespace {

// Size in bytes requested for each audio buffer; DecideBufferSize refuses an allocator that grants
// less.
constexpr LONG kAudioBuffer = 65536;

// Rows are padded to 4 bytes: a width of 5 needs 15 bytes and takes (120 + 31) / 32 * 4 = 16. The
// sign of the height tells the row order, so it is dropped for the size.
LONG ImageSize(LONG width, LONG height) { return ((width * 24 + 31) / 32) * 4 * std::abs(height); }

}  // namespace

QtSourcePin::QtSourcePin(const char* objectName, QtSourceFilter* filter, HRESULT* result, LPCWSTR pinName)
    : CSourceStream(objectName, result, filter, pinName), owner_(filter) {}

// Runs place while the worker is not streaming, so no sample mixes the old position with the new
// one. Without a worker the state is just changed, and OnThreadCreate later takes the filter's
// position.
void QtSourcePin::Reposition(const std::function<void()>& place) {
  const bool running = ThreadExists();
  if (running) {
    // The flush comes first because the worker may be blocked downstream, in a delivery or waiting
    // for a buffer, and Stop waits for its answer. lock_ must not be held here either, since the
    // worker takes it in FillBuffer.
    DeliverBeginFlush();
    Stop();
    DeliverEndFlush();
  }
  {
    CAutoLock lock(&lock_);
    place();
  }
  // The worker enters DoBufferProcessingLoop again, which announces the new segment before any
  // sample.
  if (running) Run();
}

QtVideoPin::QtVideoPin(QtSourceFilter* filter, HRESULT* result) : QtSourcePin("QtVideoPin", filter, result, u"Video Out") {}

// Offers one type, built from the open movie: 24-bit RGB at the size of its box. It also fills in
// frameDuration_ and imageSize_.
HRESULT QtVideoPin::GetMediaType(int position, CMediaType* mt) {
  if (!mt) return E_POINTER;
  if (position != 0) return E_INVALIDARG;
  const QtMovieReader& reader = owner_->Reader();
  VIDEOINFOHEADER info{};
  // Seconds become units of 100 ns: 0.05 s per frame gives 500000.
  info.AvgTimePerFrame = static_cast<REFERENCE_TIME>(reader.SecondsPerFrame() * 1e7);
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = reader.BoxRight();
  info.bmiHeader.biHeight = reader.BoxBottom();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage = static_cast<DWORD>(ImageSize(reader.BoxRight(), reader.BoxBottom()));
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Video);
  mt->SetSubtype(&MEDIASUBTYPE_RGB24);
  mt->SetFormatType(&FORMAT_VideoInfo);
  mt->SetTemporalCompression(FALSE);
  mt->SetSampleSize(info.bmiHeader.biSizeImage);
  if (!mt->SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof(info))) return E_OUTOFMEMORY;
  frameDuration_ = info.AvgTimePerFrame;
  imageSize_ = static_cast<LONG>(info.bmiHeader.biSizeImage);
  return S_OK;
}

HRESULT QtVideoPin::CheckMediaType(const CMediaType* mt) {
  if (!mt || *mt->Type() != MEDIATYPE_Video || !mt->IsFixedSize() || *mt->Subtype() != MEDIASUBTYPE_RGB24 || !mt->Format() ||
      *mt->FormatType() != FORMAT_VideoInfo || mt->FormatLength() < sizeof(VIDEOINFOHEADER)) {
    return E_INVALIDARG;
  }
  const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(mt->Format());
  // A negative height would ask for top-down rows, which this pin does not accept.
  if (info->bmiHeader.biHeight < 0) return E_INVALIDARG;
  // The frames are the movie's size: another would not fit the buffers.
  const QtMovieReader& reader = owner_->Reader();
  if (info->bmiHeader.biWidth != reader.BoxRight() || info->bmiHeader.biHeight != reader.BoxBottom() ||
      info->bmiHeader.biBitCount != 24) {
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT QtVideoPin::SetMediaType(const CMediaType* mt) {
  if (!mt || !mt->Format()) return E_INVALIDARG;
  const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(mt->Format());
  // A positive height means bottom-up rows in a DIB, so the copy in FillBuffer has to reverse the
  // reader's top-down order.
  flip_ = info->bmiHeader.biHeight >= 0;
  frameDuration_ = info->AvgTimePerFrame;
  // Worked out again from the agreed type, because DecideBufferSize sizes the buffers with it.
  imageSize_ = ImageSize(info->bmiHeader.biWidth, info->bmiHeader.biHeight);
  return CSourceStream::SetMediaType(mt);
}

HRESULT QtVideoPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  request->cBuffers = 1;
  request->cbBuffer = imageSize_;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may grant less than was asked. A buffer smaller than one picture is useless here,
  // so the connection fails now and not during streaming.
  return actual.cbBuffer < imageSize_ ? E_FAIL : S_OK;
}

HRESULT QtVideoPin::OnThreadCreate() {
  // Sound and picture start together: at the filter's position.
  const LONGLONG position = owner_->StartPosition();
  // Taken after StartPosition has released seekLock_. GetCurrentPosition holds seekLock_ while it
  // asks for this lock, so nesting them the other way round could deadlock.
  CAutoLock lock(&lock_);
  discontinuity_ = true;
  start_ = position;
  const QtMovieReader& reader = owner_->Reader();
  // Time to media units to frame: 5250000 * 600 / 30 * 1e-7 is 10.5, and floor picks frame 10, the
  // one showing at that moment. Without video timing the frame is 0 and the division is avoided.
  frame_ = reader.MediaUnitsPerFrame() != 0.0
               ? static_cast<int32_t>(std::floor(start_ * reader.VideoScale() / reader.MediaUnitsPerFrame() * 1e-7))
               : 0;
  return S_OK;
}

// Entered when the worker starts streaming and again after each Reposition, which makes it the
// place to announce the segment. The position is copied first so that the lock is not held during
// the downstream call.
HRESULT QtVideoPin::DoBufferProcessingLoop() {
  LONGLONG start;
  {
    CAutoLock lock(&lock_);
    start = start_;
  }
  DeliverNewSegment(start, start, 1.0);
  return CSourceStream::DoBufferProcessingLoop();
}

// Runs on the worker thread and holds lock_ until the sample is complete, so frame_ and start_
// change together. S_FALSE from GetFrame, past the last frame, is passed on and makes the base
// class end the stream.
HRESULT QtVideoPin::FillBuffer(IMediaSample* sample) {
  BYTE* buffer = nullptr;
  if (FAILED(sample->GetPointer(&buffer)) || !buffer) return E_POINTER;
  const LONG capacity = sample->GetSize();
  CAutoLock lock(&lock_);
  // The copy below leaves the padding at the row ends untouched, so the first buffer after a start
  // or seek is cleared as a whole.
  if (discontinuity_) std::memset(buffer, 0, static_cast<size_t>(capacity));
  const uint8_t* rows = nullptr;
  const HRESULT hr = owner_->Reader().GetFrame(frame_, &rows);
  if (hr != S_OK) return hr;
  const int width = owner_->Reader().BoxRight(), height = owner_->Reader().BoxBottom();
  // Same padding as in ImageSize: a width of 5 gives 151 / 8 = 18, rounded down to 16.
  const size_t stride = ((static_cast<size_t>(width) * 24 + 31) / 8) & ~size_t{3};
  if (static_cast<size_t>(capacity) < stride * height || !rows) return E_FAIL;
  // The reader's rows are 32-bit top-down; the pin's are 24-bit, bottom-up unless asked otherwise.
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = rows + static_cast<size_t>(y) * width * 4;
    // With a height of 4 and flip_ set, input row 0 goes to output row 3 and row 3 to row 0.
    uint8_t* out = buffer + (flip_ ? static_cast<size_t>(height - 1 - y) : static_cast<size_t>(y)) * stride;
    // Keeps the three colour bytes in their order and drops the fourth byte of each pixel.
    for (int x = 0; x < width; ++x, in += 4, out += 3) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
    }
  }
  sample->SetActualDataLength(static_cast<LONG>(stride * height));
  ++frame_;
  // The end follows from the frame number, not from the start. A seek to 5250000 with frames of
  // 500000 shows frame 10 from 5250000 to 5500000, and the next one then starts on a frame
  // boundary.
  REFERENCE_TIME start = start_, end = static_cast<REFERENCE_TIME>(frame_) * frameDuration_;
  sample->SetTime(&start, &end);
  // Each picture is complete in itself, so a decoder or renderer can begin at any of them.
  sample->SetSyncPoint(TRUE);
  sample->SetDiscontinuity(discontinuity_ ? TRUE : FALSE);
  start_ = end;
  discontinuity_ = false;
  return S_OK;
}

STDMETHODIMP QtVideoPin::Notify(IBaseFilter*, Quality quality) {
  CAutoLock lock(&lock_);
  // Proportion is in thousandths, 1000 being normal speed. Zero and negative values are handled
  // apart, as they cannot serve as a divisor.
  if (quality.Proportion <= 0) {
    repeatTime_ = 1000;
  } else {
    // From 1000, a proportion of 2000 gives 500, while 500 gives 2000, which is limited to 1000.
    // The 64-bit product avoids overflow.
    repeatTime_ = std::clamp<LONG>(static_cast<LONG>(static_cast<LONGLONG>(repeatTime_) * 1000 / quality.Proportion), 10, 1000);
  }
  if (quality.Late > 0) start_ += quality.Late;
  return S_OK;
}

int32_t QtVideoPin::FrameIndex() {
  CAutoLock lock(&lock_);
  return frame_;
}

// Keeps the exact time as the next start and derives the frame containing it, by the same
// calculation as OnThreadCreate. The discontinuity flag makes the next sample tell downstream that
// it does not follow the previous one.
void QtVideoPin::Seek(LONGLONG time) {
  Reposition([&] {
    start_ = time;
    const QtMovieReader& reader = owner_->Reader();
    if (reader.MediaUnitsPerFrame() != 0.0)
      frame_ = static_cast<int32_t>(std::floor(time * reader.VideoScale() / reader.MediaUnitsPerFrame() * 1e-7));
    discontinuity_ = true;
  });
}

QtAudioPin::QtAudioPin(QtSourceFilter* filter, HRESULT* result) : QtSourcePin("QtAudioPin", filter, result, u"Audio Out") {}

HRESULT QtAudioPin::GetMediaType(int position, CMediaType* mt) {
  if (!mt) return E_POINTER;
  if (position != 0) return E_INVALIDARG;
  WAVEFORMATEX format = owner_->Reader().SoundFormat();
  // Plain PCM has no extra bytes after the structure.
  format.cbSize = 0;
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Audio);
  mt->SetSubtype(&MEDIASUBTYPE_PCM);
  mt->SetFormatType(&FORMAT_WaveFormatEx);
  mt->SetSampleSize(format.nBlockAlign);
  // 18 is the packed size of WAVEFORMATEX including cbSize, independent of any padding the
  // compiler adds to the structure.
  if (!mt->SetFormat(reinterpret_cast<const BYTE*>(&format), 18)) return E_OUTOFMEMORY;
  return S_OK;
}

HRESULT QtAudioPin::CheckMediaType(const CMediaType* mt) {
  if (!mt || *mt->Type() != MEDIATYPE_Audio) return E_INVALIDARG;
  // The sound is delivered in the reader's format only.
  const WAVEFORMATEX& ours = owner_->Reader().SoundFormat();
  // The first 16 bytes run up to and including wBitsPerSample, the last field compared below, so a
  // format block without cbSize is accepted too.
  if (!mt->Format() || mt->FormatLength() < 16) return E_INVALIDARG;
  const auto* format = reinterpret_cast<const WAVEFORMATEX*>(mt->Format());
  if (format->wFormatTag != ours.wFormatTag || format->nChannels != ours.nChannels ||
      format->nSamplesPerSec != ours.nSamplesPerSec || format->wBitsPerSample != ours.wBitsPerSample) {
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT QtAudioPin::SetMediaType(const CMediaType* mt) {
  if (!mt || !mt->Format()) return E_INVALIDARG;
  // FillBuffer turns byte counts into durations with this rate.
  bytesPerSecond_ = reinterpret_cast<const WAVEFORMATEX*>(mt->Format())->nAvgBytesPerSec;
  return CSourceStream::SetMediaType(mt);
}

HRESULT QtAudioPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  request->cBuffers = 1;
  request->cbBuffer = kAudioBuffer;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer < kAudioBuffer ? E_FAIL : S_OK;
}

// The converter has to exist before the worker starts, because ReadAudio fails without one. Where
// one is already open the call changes nothing.
HRESULT QtAudioPin::Active() {
  const HRESULT hr = owner_->Reader().OpenConverter();
  if (FAILED(hr)) return hr;
  return CSourceStream::Active();
}

HRESULT QtAudioPin::Inactive() {
  // The thread ends before its converter goes.
  const HRESULT hr = CSourceStream::Inactive();
  owner_->Reader().CloseConverter();
  return hr;
}

HRESULT QtAudioPin::OnThreadCreate() {
  const LONGLONG position = owner_->StartPosition();
  CAutoLock lock(&lock_);
  time_ = position;
  // 5000000 at 44100 Hz, half a second, is sample 22050.
  sample_ = static_cast<int32_t>(std::floor(time_ * owner_->Reader().SoundFormat().nSamplesPerSec * 1e-7));
  return S_OK;
}

// As for video, the segment is announced on each start of streaming, with the time read under the
// lock and sent without it.
HRESULT QtAudioPin::DoBufferProcessingLoop() {
  LONGLONG time;
  {
    CAutoLock lock(&lock_);
    time = time_;
  }
  DeliverNewSegment(time, time, 1.0);
  return CSourceStream::DoBufferProcessingLoop();
}

// Holds lock_ across the read so that Seek cannot move sample_ in the middle. Time and sample
// number advance together and only after a successful read; S_FALSE from ReadAudio ends the
// stream.
HRESULT QtAudioPin::FillBuffer(IMediaSample* sample) {
  BYTE* buffer = nullptr;
  if (FAILED(sample->GetPointer(&buffer)) || !buffer) return E_POINTER;
  CAutoLock lock(&lock_);
  uint32_t frames = 0, bytes = 0;
  const HRESULT hr = owner_->Reader().ReadAudio(sample_, buffer, static_cast<uint32_t>(sample->GetSize()), &frames, &bytes);
  if (hr != S_OK) return hr;
  sample->SetActualDataLength(static_cast<LONG>(bytes));
  REFERENCE_TIME start = time_;
  // 17640 bytes at 176400 bytes per second last 1000000 units, or 0.1 s. A rate of zero gives a
  // duration of zero instead of a division by zero.
  REFERENCE_TIME end = start + (bytesPerSecond_ ? static_cast<REFERENCE_TIME>(bytes) * 10000000 / bytesPerSecond_ : 0);
  sample->SetTime(&start, &end);
  sample->SetSyncPoint(TRUE);
  time_ = end;
  sample_ += static_cast<int32_t>(frames);
  return S_OK;
}

LONGLONG QtAudioPin::Time() {
  CAutoLock lock(&lock_);
  return time_;
}

// No converter work is needed here: ReadAudio notices that the index does not continue its last
// read and, for a compressed format, restarts the converter there.
void QtAudioPin::Seek(LONGLONG time) {
  Reposition([&] {
    time_ = time;
    sample_ = static_cast<int32_t>(std::floor(time * owner_->Reader().SoundFormat().nSamplesPerSec * 1e-7));
  });
}

QtSourceFilter::QtSourceFilter(IUnknown* outer, HRESULT* result)
    : CSource("QtSourceFilter", outer, CLSID_QtSource, result), timeFormat_(TIME_FORMAT_MEDIA_TIME) {}

QtSourceFilter::~QtSourceFilter() {
  // The pins go with the base source; the reader after them.
}

// The nothrow allocation reports lack of memory through result, as no exception may cross the COM
// boundary.
CUnknown* QtSourceFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* filter = new (std::nothrow) QtSourceFilter(outer, result);
  if (!filter && result) *result = E_OUTOFMEMORY;
  return filter;
}

// Answers for the interfaces this class adds and leaves the others to the base. GetInterface adds
// the reference that the caller must release.
HRESULT QtSourceFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  CAutoLock lock(&m_cStateLock);
  if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), object);
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), object);
  if (riid == IID_IQtSourceTracks) return GetInterface(static_cast<IQtSourceTracks*>(this), object);
  return CSource::NonDelegatingQueryInterface(riid, object);
}

// A filter takes one movie. Once the reader has got past starting QuickTime it counts as open,
// even if a later step failed, and another Load is then refused with E_UNEXPECTED.
HRESULT QtSourceFilter::Load(LPCWSTR name, const AM_MEDIA_TYPE*) {
  if (!name) return E_POINTER;
  const std::u16string given(name);
  if (given.size() > kMaxPath) return E_INVALIDARG;
  const std::string path = vs::kernel::Utf16ToUtf8(given);
  // Checked again after the conversion because UTF-8 can be longer: an accented letter may be one
  // UTF-16 unit but two bytes.
  if (path.size() >= kMaxPath || path.empty()) return E_INVALIDARG;
  CAutoLock lock(&m_cStateLock);
  if (reader_.IsOpen() || videoPin_ || audioPin_) return E_UNEXPECTED;
  path_ = path;
  const HRESULT hr = reader_.Open(path.c_str());
  if (FAILED(hr)) return hr;
  HRESULT made = S_OK;
  if (reader_.HasVideo()) {
    // The base constructor adds the pin to this filter's list, and CSource deletes it with the
    // filter, so videoPin_ and audioPin_ are plain references without ownership.
    videoPin_ = new (std::nothrow) QtVideoPin(this, &made);
    if (!videoPin_) return E_OUTOFMEMORY;
    if (FAILED(made)) return made;
  }
  if (reader_.HasSound()) {
    audioPin_ = new (std::nothrow) QtAudioPin(this, &made);
    if (!audioPin_) return E_OUTOFMEMORY;
    if (FAILED(made)) return made;
  }
  return S_OK;
}

// Gives S_OK with a null name while nothing has been loaded. Otherwise the string is allocated for
// the caller, who frees it with CoTaskMemFree.
HRESULT QtSourceFilter::GetCurFile(LPWSTR* name, AM_MEDIA_TYPE*) {
  if (!name) return E_POINTER;
  *name = nullptr;
  CAutoLock lock(&m_cStateLock);
  if (path_.empty()) return S_OK;
  return AMGetWideString(vs::kernel::Utf8ToUtf16(path_).c_str(), name);
}

// The worker threads ask for this in OnThreadCreate. Both pins read the same value, which keeps
// sound and picture aligned.
LONGLONG QtSourceFilter::StartPosition() {
  CAutoLock lock(&seekLock_);
  return current_;
}

// With 30 media units per frame and a scale of 600, 10 frames are 10 * 30 * 1e7 / 600 = 5000000,
// or 0.5 s. Without video the scale is 0 and so is the result.
LONGLONG QtSourceFilter::FramesToTime(LONGLONG frames) const {
  if (reader_.VideoScale() <= 0) return 0;
  return static_cast<LONGLONG>(frames * reader_.MediaUnitsPerFrame() * 1e7 / reader_.VideoScale());
}

// The inverse of FramesToTime: 5000000 gives 10 again. A part of a frame is cut off.
LONGLONG QtSourceFilter::TimeToFrames(LONGLONG time) const {
  if (reader_.MediaUnitsPerFrame() == 0.0) return 0;
  return static_cast<LONGLONG>(time * reader_.VideoScale() * 1e-7 / reader_.MediaUnitsPerFrame());
}

// The picture sets the length when there is one, even if the sound is longer or shorter.
LONGLONG QtSourceFilter::Duration() const {
  return reader_.HasVideo() ? reader_.GetVideoDuration() : reader_.GetSoundDuration();
}

HRESULT QtSourceFilter::GetCapabilities(DWORD* capabilities) {
  if (!capabilities) return E_POINTER;
  *capabilities = kCapabilities;
  return S_OK;
}

HRESULT QtSourceFilter::CheckCapabilities(DWORD* capabilities) {
  if (!capabilities) return E_POINTER;
  // S_FALSE as soon as one requested capability is missing, also when others are present.
  return (*capabilities & ~kCapabilities) ? S_FALSE : S_OK;
}

HRESULT QtSourceFilter::IsFormatSupported(const GUID* format) {
  if (!format) return E_POINTER;
  if (*format == TIME_FORMAT_MEDIA_TIME) return S_OK;
  // Frames need a video track, but while no movie is open they are reported as supported, since
  // the tracks are not yet known.
  return *format == TIME_FORMAT_FRAME && (reader_.HasVideo() || !reader_.IsOpen()) ? S_OK : S_FALSE;
}

HRESULT QtSourceFilter::QueryPreferredFormat(GUID* format) {
  if (!format) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT QtSourceFilter::GetTimeFormat(GUID* format) {
  if (!format) return E_POINTER;
  CAutoLock lock(&seekLock_);
  *format = timeFormat_;
  return S_OK;
}

HRESULT QtSourceFilter::IsUsingTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  CAutoLock lock(&seekLock_);
  return *format == timeFormat_ ? S_OK : S_FALSE;
}

HRESULT QtSourceFilter::SetTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  CAutoLock lock(&seekLock_);
  // Frames are accepted only with video. GetCurrentPosition relies on this when it returns the
  // sound's time without looking at the format.
  if (*format == TIME_FORMAT_MEDIA_TIME || (*format == TIME_FORMAT_FRAME && reader_.HasVideo())) {
    timeFormat_ = *format;
    return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT QtSourceFilter::GetDuration(LONGLONG* duration) {
  if (!duration) return E_POINTER;
  CAutoLock lock(&seekLock_);
  const LONGLONG value = Duration();
  *duration = timeFormat_ == TIME_FORMAT_FRAME ? TimeToFrames(value) : value;
  return S_OK;
}

HRESULT QtSourceFilter::GetStopPosition(LONGLONG* stop) { return GetDuration(stop); }

HRESULT QtSourceFilter::GetCurrentPosition(LONGLONG* current) {
  if (!current) return E_POINTER;
  CAutoLock lock(&seekLock_);
  // Both branches ask the pin and not current_, so the answer follows the streaming and not just
  // the last seek.
  if (!videoPin_) {
    // Without pictures the sound tells the position.
    *current = audioPin_ ? audioPin_->Time() : 0;
    return S_OK;
  }
  const LONGLONG frames = videoPin_->FrameIndex();
  *current = timeFormat_ == TIME_FORMAT_FRAME ? frames : FramesToTime(frames);
  return S_OK;
}

HRESULT QtSourceFilter::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source, const GUID* sourceFormat) {
  if (!target) return E_POINTER;
  // Only media time to media time is handled, which is a plain copy; a null format is let through
  // like media time.
  if ((targetFormat && *targetFormat != TIME_FORMAT_MEDIA_TIME) || (sourceFormat && *sourceFormat != TIME_FORMAT_MEDIA_TIME))
    return E_INVALIDARG;
  *target = source;
  return S_OK;
}

// Validates both halves before changing anything, so a refused call leaves the positions
// untouched. Flags of zero mean that the corresponding position stays as it is.
HRESULT QtSourceFilter::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
  const DWORD stopPositioning = stopFlags & AM_SEEKING_PositioningBitsMask;
  const DWORD currentPositioning = currentFlags & AM_SEEKING_PositioningBitsMask;
  if (stopFlags) {
    if (!stop) return E_POINTER;
    if (stopFlags & ~static_cast<DWORD>(AM_SEEKING_PositioningBitsMask)) return E_INVALIDARG;
  }
  if (currentFlags) {
    if (!current) return E_POINTER;
    // Exactly absolute or relative is allowed for the current position. Flags outside the
    // positioning bits are tolerated here, whereas for the stop position they are refused.
    if (currentPositioning != AM_SEEKING_AbsolutePositioning && currentPositioning != AM_SEEKING_RelativePositioning)
      return E_INVALIDARG;
  }
  LONGLONG seekTo = 0;
  {
    CAutoLock lock(&seekLock_);
    if (currentFlags) {
      LONGLONG value = *current;
      // current_ is kept in 100 ns units whatever the time format, so a frame number or frame
      // distance is converted first.
      if (timeFormat_ == TIME_FORMAT_FRAME) value = FramesToTime(value);
      current_ = currentPositioning == AM_SEEKING_AbsolutePositioning ? value : current_ + value;
      // A relative step of -5 s from 2 s ends at 0 and not before the beginning.
      if (current_ < 0) current_ = 0;
      seekTo = current_;
    }
    if (stopPositioning == AM_SEEKING_AbsolutePositioning) {
      stop_ = *stop;
    } else if (stopPositioning == AM_SEEKING_IncrementalPositioning) {
      // Counts from the position just set above: moving to 50000000 with an increment of 20000000
      // stops at 70000000.
      stop_ = current_ + *stop;
    } else if (stopPositioning == AM_SEEKING_RelativePositioning) {
      stop_ += *stop;
    }
  }
  if (currentFlags) {
    // The pins are moved after seekLock_ is released. Reposition waits for the worker, and a
    // worker that is just starting needs that lock in StartPosition.
    if (videoPin_) videoPin_->Seek(seekTo);
    if (audioPin_) audioPin_->Seek(seekTo);
  }
  return S_OK;
}

HRESULT QtSourceFilter::GetPositions(LONGLONG* current, LONGLONG* stop) {
  CAutoLock lock(&seekLock_);
  if (current) *current = current_;
  if (stop) *stop = stop_;
  return S_OK;
}

HRESULT QtSourceFilter::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  CAutoLock lock(&seekLock_);
  if (earliest) *earliest = 0;
  if (latest) *latest = Duration();
  return S_OK;
}

HRESULT QtSourceFilter::SetRate(double) { return E_INVALIDARG; }
HRESULT QtSourceFilter::GetRate(double*) { return E_INVALIDARG; }

HRESULT QtSourceFilter::GetPreroll(LONGLONG* preroll) {
  if (!preroll) return E_POINTER;
  *preroll = 0;
  return S_OK;
}

// Counts tracks of all kinds, the range that GetTrackInfo accepts from 1 upward.
int32_t QtSourceFilter::GetTrackCount() { return reader_.IsOpen() ? reader_.TrackCount() : 0; }

// The index counts sound tracks alone, from 1, so in a movie with one video and two sound tracks
// the second sound track is 2 whatever its place among all tracks.
HRESULT QtSourceFilter::SelectSoundTrack(int32_t index) { return reader_.SelectSoundTrack(index) ? S_OK : E_FAIL; }

HRESULT QtSourceFilter::GetTrackInfo(int32_t index, OSType* type, char* name) {
  return reader_.GetTrackInfo(index, type, name) ? S_OK : E_FAIL;
}
