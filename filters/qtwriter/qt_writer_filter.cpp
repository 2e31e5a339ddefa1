/*
 * Takes PCM sound and 24-bit RGB frames on two input pins, queues them and leaves the movie to the
 * worker behind QtMovieWriter. Receive runs on the upstream threads: it waits while its queue is
 * over the bound, pushes the sample and sets dataArrived. Pause, Run and Stop steer delivery
 * through the writer's stop flag, while commands reach the worker through Send. The settings block
 * is shared by the pins, the writer, the property page and saved graphs. GetSettings hands it out
 * by address, so it is changed in place and not replaced.
 */
#include "filters/qtwriter/qt_writer_filter.h"

#include <cstring>
#include <new>

#include "com/task_memory.h"
#include "dshow/format_blocks.h"
#include "dshow/results.h"
#include "filters/common/property_pages.h"
#include "filters/qtwriter/qt_writer_description.h"
#include "kernel/errors.h"
#include "kernel/text.h"
#include "kernel/time.h"
#include "kernel/waits.h"
#include "ui/ui_start.h"

namespace {

// WaitForSpace tests for more than this, so a delivery that finds 20 samples queued still goes
// through and leaves 21.
constexpr LONG kQueueBound = 20;
// The wait is timed so that the filter's state is read again even when no space is signalled;
// otherwise a stop could leave the upstream thread waiting.
constexpr DWORD kSpaceWaitMs = 100;
constexpr HRESULT kNameTooLong = HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
constexpr HRESULT kNameInvalid = HRESULT_FROM_WIN32(ERROR_INVALID_NAME);

// Waits while the queue holds more than its bound and the graph runs.
void WaitForSpace(QtWriterFilter* filter, MediaSampleQueue& queue, CAMEvent& space) {
  while (queue.Count() > kQueueBound && filter->Running()) space.Wait(kSpaceWaitMs);
}

}  // namespace

void DefaultQtWriterSettings(QtWriterSettings* settings) {
  // Clearing first also empties codecName, which gives ValidQtWriterSettings its terminator, and
  // leaves the three sound values at 0 for the audio pin to fill in.
  std::memset(settings, 0, sizeof(*settings));
  settings->audioFormat = k16BitBigEndianFormat;
  settings->spatial.codecType = QtFourCc('r', 'p', 'z', 'a');
  settings->spatial.codec = 0;
  settings->spatial.depth = 16;
  settings->spatial.spatialQuality = codecNormalQuality;
}

bool ValidQtWriterSettings(const QtWriterSettings& s) {
  // The terminator must lie in the first 256 of the 258 bytes, the same length that
  // ShowVideoSettingsDialog copies.
  if (!std::memchr(s.codecName, 0, 256)) return false;
  // A block saved before any input set the sound values keeps them at 0.
  if (s.sampleRate == 0 && s.channels == 0 && s.sampleSize == 0) return true;
  // From here a partly filled block fails: 2 channels of 16 bits at rate 0 get past the sample
  // size test but not the rate test, while 2, 16 and 44100 pass.
  if (s.channels < 1 || s.channels > 8) return false;
  if (s.sampleSize != 8 && s.sampleSize != 16 && s.sampleSize != 24 && s.sampleSize != 32 && s.sampleSize != 64) return false;
  return s.sampleRate >= 1 && s.sampleRate <= 192000;
}

HRESULT QtWriterAudioPin::CheckMediaType(const CMediaType* mt) {
  // 16 bytes reach to the end of wBitsPerSample, the last field read here, so a PCM format without
  // cbSize is long enough.
  if (!mt || !mt->Format() || mt->FormatLength() < 16) return E_INVALIDARG;
  const auto* format = reinterpret_cast<const WAVEFORMATEX*>(mt->Format());
  if (format->wFormatTag != WAVE_FORMAT_PCM) return E_INVALIDARG;
  // The worker divides by these.
  if (format->nBlockAlign == 0 || format->nSamplesPerSec == 0 || format->nChannels == 0) return E_INVALIDARG;
  QtWriterSettings* settings = m_pOwner->GetSettings();
  // Checking a type has a side effect: while the rate is still 0, the accepted format supplies the
  // movie's sound values. After 44100 Hz has been taken, a later check with 48000 Hz leaves the
  // settings alone, as it does with values loaded from a graph or chosen in the dialog.
  if (settings->sampleRate == 0) {
    settings->channels = format->nChannels;
    settings->sampleSize = format->wBitsPerSample;
    settings->sampleRate = static_cast<int32_t>(format->nSamplesPerSec);
  }
  m_mt = *mt;
  return S_OK;
}

HRESULT QtWriterAudioPin::SetMediaType(const CMediaType* mt) {
  if (!mt || !mt->Format()) return E_INVALIDARG;
  m_mt = *mt;
  return S_OK;
}

HRESULT QtWriterAudioPin::Receive(IMediaSample* sample) {
  QtMovieWriter& writer = m_pOwner->Writer();
  if (writer.stop) return E_FAIL;
  WaitForSpace(m_pOwner, writer.audio, writer.audioSpace);
  // The stop flag can be raised during the wait, so it is read again before the sample is queued.
  if (writer.stop) return E_FAIL;
  const HRESULT hr = writer.audio.Push(sample);
  // Set after the push, so that a worker woken by the event finds the sample already in the queue.
  writer.dataArrived.Set();
  return hr;
}

HRESULT QtWriterAudioPin::EndOfStream() {
  QtMovieWriter& writer = m_pOwner->Writer();
  // A null entry goes in behind the last sample, then the ended flag is raised, and the wake-up
  // comes last so that the worker sees both.
  writer.audio.Push(nullptr);
  writer.SetAudioEnded(true);
  writer.dataArrived.Set();
  return S_FALSE;
}

HRESULT QtWriterAudioPin::Active() {
  // Clears what the previous run left behind: a raised ended flag or old samples would otherwise
  // carry over into the next movie.
  m_pOwner->Writer().SetAudioEnded(false);
  m_pOwner->Writer().audio.Clear();
  return S_OK;
}

HRESULT QtWriterVideoPin::CheckMediaType(const CMediaType* mt) {
  if (!mt || *mt->Type() != MEDIATYPE_Video || *mt->FormatType() != FORMAT_VideoInfo || *mt->Subtype() != MEDIASUBTYPE_RGB24 ||
      !mt->Format() || mt->FormatLength() < sizeof(VIDEOINFOHEADER)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(mt->Format());
  // The subtype and the bitmap header are separate fields that may disagree, so the depth is
  // checked in both.
  if (info->bmiHeader.biBitCount != 24) return VFW_E_TYPE_NOT_ACCEPTED;
  // The writer's clock advances by the frame time, and the world is the frame's size.
  if (info->AvgTimePerFrame <= 0) return VFW_E_TYPE_NOT_ACCEPTED;
  // A negative height is allowed because it marks a top-down bitmap; the width has no such meaning
  // and must be positive. A width of 16384 passes and 16385 does not.
  if (info->bmiHeader.biWidth <= 0 || info->bmiHeader.biWidth > 16384 || info->bmiHeader.biHeight == 0 ||
      std::abs(info->bmiHeader.biHeight) > 16384) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

HRESULT QtWriterVideoPin::SetMediaType(const CMediaType* mt) {
  if (!mt || *mt->Type() != MEDIATYPE_Video || *mt->FormatType() != FORMAT_VideoInfo || !mt->Format() ||
      mt->FormatLength() < sizeof(VIDEOINFOHEADER)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // The bitmap header is copied out so that BitmapHeader() can return it without going back to the
  // format block.
  std::memcpy(&header_, &reinterpret_cast<const VIDEOINFOHEADER*>(mt->Format())->bmiHeader, sizeof(header_));
  m_mt = *mt;
  return S_OK;
}

HRESULT QtWriterVideoPin::Receive(IMediaSample* sample) {
  QtMovieWriter& writer = m_pOwner->Writer();
  if (writer.stop) return E_FAIL;
  WaitForSpace(m_pOwner, writer.video, writer.videoSpace);
  const HRESULT hr = writer.video.Push(sample);
  writer.dataArrived.Set();
  return hr;
}

HRESULT QtWriterVideoPin::EndOfStream() {
  QtMovieWriter& writer = m_pOwner->Writer();
  writer.video.Push(nullptr);
  writer.SetVideoEnded(true);
  writer.dataArrived.Set();
  return S_FALSE;
}

HRESULT QtWriterVideoPin::Active() {
  m_pOwner->Writer().SetVideoEnded(false);
  m_pOwner->Writer().video.Clear();
  return S_OK;
}

QtWriterFilter::QtWriterFilter(IUnknown* outer, HRESULT* result)
    : CBaseFilter(nullptr, outer, &lock_, CLSID_QtWriter),
      CPersistStream(outer, result),
      audioPin_(this, result),
      videoPin_(this, result) {
  // The defaults go in before the writer is made, because the writer is given the address of this
  // block.
  DefaultQtWriterSettings(&settings_);
  writer_.reset(new (std::nothrow) QtMovieWriter(this, &settings_));
  if (!writer_) {
    if (result) *result = E_OUTOFMEMORY;
    return;
  }
  // Where QuickTime cannot start, the filter is not made.
  const HRESULT started = writer_->Start() ? writer_->Send(QtMovieWriter::kStartQuickTime) : E_FAIL;
  // Creation reports failure through result; the object itself exists either way, and its
  // destructor still shuts the worker down.
  if (FAILED(started) && result) *result = started;
}

QtWriterFilter::~QtWriterFilter() {
  // The writer is null when its allocation failed in the constructor. Otherwise the order matters:
  // the stop flag first, so that writing can end, then QuickTime's shutdown on the worker, and the
  // exit last, since a thread that has left can take no more commands.
  if (writer_) {
    writer_->stop = true;
    writer_->Send(QtMovieWriter::kStopQuickTime);
    writer_->Send(QtMovieWriter::kExit);
  }
}

CUnknown* QtWriterFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* filter = new (std::nothrow) QtWriterFilter(outer, result);
  if (!filter && result) *result = E_OUTOFMEMORY;
  return filter;
}

HRESULT QtWriterFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), object);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
  // IPersist is a base of both CBaseFilter and CPersistStream. It is answered here, before the
  // base class is asked, so that it leads to the stream side.
  if (riid == IID_IPersistStream || riid == IID_IPersist) return GetInterface(static_cast<IPersistStream*>(this), object);
  if (riid == IID_IQtWriterSettings) return GetInterface(static_cast<IQtWriterSettings*>(this), object);
  // Seeking requests are passed on through the video pin, so they do not depend on the audio
  // input.
  if (SeekingPassThrough::Answers(riid)) return seeking_.Query(GetOwner(), &videoPin_, riid, object);
  return CBaseFilter::NonDelegatingQueryInterface(riid, object);
}

// Audio is pin 0 and video pin 1; the range must agree with GetPinCount, and code that enumerates
// the pins relies on the order.
CBasePin* QtWriterFilter::GetPin(int n) {
  if (n == 0) return &audioPin_;
  if (n == 1) return &videoPin_;
  return nullptr;
}

HRESULT QtWriterFilter::Pause() {
  // Upstream delivers from the pause on: the last run's stop must not refuse it.
  {
    CAutoLock lock(&lock_);
    // A pause out of the running state leaves the flag alone; only leaving the stopped state
    // starts afresh.
    if (m_State == State_Stopped) writer_->stop = false;
  }
  return CBaseFilter::Pause();
}

HRESULT QtWriterFilter::Run(REFERENCE_TIME start) {
  writer_->stop = false;
  // The filter leaves the stopped state before the worker looks at it.
  const HRESULT hr = CBaseFilter::Run(start);
  if (FAILED(hr)) return hr;
  const HRESULT started = writer_->Send(QtMovieWriter::kRun);
  // A failure to start the worker wins; otherwise the base class's own success code is passed on,
  // which need not be S_OK.
  return FAILED(started) ? started : hr;
}

HRESULT QtWriterFilter::Stop() {
  // Raised before the base class changes state, so that Receive starts refusing samples at once. A
  // thread inside WaitForSpace leaves when it next finds the filter no longer running.
  writer_->stop = true;
  return CBaseFilter::Stop();
}

HRESULT QtWriterFilter::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_QtWriter;
  return S_OK;
}

HRESULT QtWriterFilter::SetFileName(LPCWSTR name, const AM_MEDIA_TYPE*) {
  if (!name) return E_POINTER;
  const std::u16string given(name);
  // An empty name would write a made-up file.
  if (given.empty()) return E_INVALIDARG;
  if (given.size() > kMaxPath) return kNameTooLong;
  const std::string path = vs::kernel::Utf16ToUtf8(given);
  // The limit applies again to the UTF-8 form, which can be longer: 100 characters of three bytes
  // each pass the first test but make 300 bytes and fail here. At most 259 bytes leave room for a
  // terminator.
  if (path.size() >= kMaxPath || path.find('\0') != std::string::npos) return kNameInvalid;
  CAutoLock lock(&lock_);
  writer_->SetPath(path);
  return S_OK;
}

HRESULT QtWriterFilter::GetCurFile(LPWSTR* name, AM_MEDIA_TYPE* mt) {
  if (!name) return E_POINTER;
  *name = nullptr;
  if (mt) std::memset(mt, 0, sizeof(*mt));
  CAutoLock lock(&lock_);
  // With no file named yet the call succeeds and the name stays null. Otherwise the caller gets
  // its own copy, to be freed with CoTaskMemFree.
  if (writer_->Path().empty()) return S_OK;
  return AMGetWideString(vs::kernel::Utf8ToUtf16(writer_->Path()).c_str(), name);
}

HRESULT QtWriterFilter::GetPages(CAUUID* pages) { return OnePropertyPage(pages, CLSID_QtWriterPropertyPage); }

HRESULT QtWriterFilter::WriteToStream(IStream* stream) {
  return stream->Write(&settings_, sizeof(settings_), nullptr);
}

HRESULT QtWriterFilter::ReadFromStream(IStream* stream) {
  QtWriterSettings loaded;
  ULONG read = 0;
  const HRESULT hr = stream->Read(&loaded, sizeof(loaded), &read);
  if (FAILED(hr)) return hr;
  // A stream may return success with fewer bytes than asked for, so the count is checked too.
  // Reading into a local block keeps the current settings whole when the saved ones are refused.
  if (read != sizeof(loaded) || !ValidQtWriterSettings(loaded)) return E_FAIL;
  CAutoLock lock(&lock_);
  settings_ = loaded;
  return S_OK;
}

HRESULT QtWriterFilter::SettingsDialog(QtMovieWriter::Command command) {
  // While stopped the worker is idle, so the UI thread may use the component itself.
  if (vs::ui::IsGuiThread() && m_State == State_Stopped) return writer_->SettingsDialogHere(command);
  return writer_->Send(command);
}

HRESULT QtWriterFilter::ShowVideoSettingsDialog(char* name) {
  const HRESULT hr = SettingsDialog(QtMovieWriter::kVideoSettingsDialog);
  // Compared with S_OK because a cancelled dialog returns 1, which SUCCEEDED would accept. The
  // caller's buffer must hold 256 bytes.
  if (hr == S_OK) {
    std::memcpy(settings_.codecName, writer_->CodecName(), 256);
    if (name) std::memcpy(name, writer_->CodecName(), 256);
  }
  return hr;
}

HRESULT QtWriterFilter::ShowAudioSettingsDialog() { return SettingsDialog(QtMovieWriter::kAudioSettingsDialog); }

HRESULT QtWriterFilter::SetSourceMovie(const char* path) {
  if (!path) return E_POINTER;
  if (std::strlen(path) >= kMaxPath) return kNameTooLong;
  // Send takes nothing but the command, so the path is stored where SourcePath() can give it out
  // before the worker is asked to open it.
  sourcePath_ = path;
  const HRESULT hr = writer_->Send(QtMovieWriter::kOpenSourceMovie);
  if (SUCCEEDED(hr)) {
    settings_.spatial = writer_->SourceSpatial();
  } else {
    // A movie that cannot serve leaves the filter writing its video input.
    sourcePath_.clear();
  }
  return hr;
}

HRESULT QtWriterFilter::GetSourceDuration(LONGLONG* duration) {
  if (!duration) return E_POINTER;
  *duration = writer_->SourceDuration();
  return S_OK;
}

HRESULT QtWriterFilter::GetSourcePosition(LONGLONG* position) {
  if (!position) return E_POINTER;
  *position = writer_->SourcePosition();
  return S_OK;
}

HRESULT QtWriterFilter::SetSourceMovieOptions(int32_t useSourceMovie, int32_t noRecompression) {
  // This sets the flags alone; opening the movie is SetSourceMovie's part.
  settings_.useSourceMovie = useSourceMovie;
  settings_.noRecompression = noRecompression;
  return S_OK;
}

HRESULT QtWriterFilter::GetNoRecompression(int32_t* noRecompression) {
  if (!noRecompression) return E_POINTER;
  *noRecompression = settings_.noRecompression;
  return S_OK;
}

HRESULT QtWriterFilter::GetDescription(LPWSTR* text) {
  if (!text) return E_POINTER;
  const std::string description = DescribeQtWriterSettings(settings_, IsVideoConnected() != 0);
  const std::u16string wide = vs::kernel::Utf8ToUtf16(description);
  // The size counts the terminator and is in bytes: 10 characters need 22. The caller frees the
  // text with CoTaskMemFree, and on failure its pointer is left untouched.
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(char16_t)));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  *text = copy;
  return S_OK;
}
