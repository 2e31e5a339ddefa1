/*
 * Encodes PCM audio and RGB24 video from two input pins through one shared session. The pins pass
 * formats, connection state and samples on to the filter and its session. Pausing from the stopped
 * state prepares the session, samples and stream ends then reach it one at a time under
 * receiveLock_, and Stop ends whatever is still open before it finishes the pass. The audio thread
 * waits for the video, and completion is signalled when both streams have ended. Settings live in
 * the session and in block_, the form that is saved and loaded; the two are matched up when the
 * filter is stored or restored.
 */
#include "filters/helixencoder/helix_encoder_filter.h"

#include <cstring>
#include <new>

#include "com/task_memory.h"
#include "dshow/format_blocks.h"
#include "dshow/results.h"
#include "filters/common/property_pages.h"
#include "filters/helixencoder/helix_encoder_settings.h"
#include "kernel/errors.h"
#include "kernel/modules.h"
#include "kernel/text.h"
#include "kernel/threads.h"
#include "kernel/time.h"

namespace {

constexpr HRESULT kNameTooLong = HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
constexpr HRESULT kNameInvalid = HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
// Also the longest single sleep of a waiting audio thread, so it bounds how late that thread
// notices a stop. The constructor uses this constant's address to find the module it belongs to.
constexpr DWORD kPacingSleepMs = 100;
// Indexes into the SDK's list of audiences. They are selected at construction, and again when
// loaded settings leave no usable selection.
constexpr int kDefaultAudiences[] = {0, 4, 6, 8, 13};

const char* OnOff(int flag) { return flag ? "ON" : "OFF"; }

// Cuts the text to leave room for a terminator and clears the rest of the array, so that no
// remains of a longer, older text end up in the saved block.
void CopyText(char (&to)[HelixEncoderSettings::kTextBytes], const std::string& from) {
  const size_t n = std::min(from.size(), sizeof to - 1);
  std::memcpy(to, from.data(), n);
  std::memset(to + n, 0, sizeof to - n);
}

}  // namespace

// ---- Pins

HRESULT HelixAudioInputPin::CheckMediaType(const CMediaType* mt) {
  if (!mt || mt->majortype != MEDIATYPE_Audio) return VFW_E_TYPE_NOT_ACCEPTED;
  // 16 bytes is a PCM format block without the trailing cbSize field. The copy below takes what is
  // there, and a missing cbSize stays zero.
  if (!mt->Format() || mt->FormatLength() < 16) return E_INVALIDARG;
  WAVEFORMATEX format{};
  std::memcpy(&format, mt->Format(), std::min<size_t>(mt->FormatLength(), sizeof format));
  if (format.wFormatTag != WAVE_FORMAT_PCM) return E_INVALIDARG;
  // The SDK takes 16-bit mono or stereo; other PCM would be coded as noise.
  if (format.wBitsPerSample != 16 || format.nChannels < 1 || format.nChannels > 2 ||
      format.nBlockAlign != format.nChannels * 2 || format.nSamplesPerSec == 0) {
    return E_INVALIDARG;
  }
  // Accepting a type has side effects: the session and m_mt both take it over at once, so the last
  // accepted proposal is the one that counts.
  m_pOwner->Session().SetAudioFormat(format);
  m_mt = *mt;
  return S_OK;
}

// The session hears of the stream only after the base class has completed the connection, so a
// refused connection does not count as present audio.
HRESULT HelixAudioInputPin::CompleteConnect(IPin* receiver) {
  const HRESULT hr = CBaseInputPin::CompleteConnect(receiver);
  if (SUCCEEDED(hr)) m_pOwner->Session().SetAudioPresent(1);
  return hr;
}

// The flag is cleared first and whatever the base class returns, so a broken connection never
// leaves audio marked as present.
HRESULT HelixAudioInputPin::BreakConnect() {
  m_pOwner->Session().SetAudioPresent(0);
  return CBaseInputPin::BreakConnect();
}

STDMETHODIMP HelixAudioInputPin::Receive(IMediaSample* sample) { return m_pOwner->ReceiveAudio(sample); }
// A null sample stands for the end of the stream. The end thus goes through the same wait as the
// data and cannot overtake the video.
STDMETHODIMP HelixAudioInputPin::EndOfStream() { return m_pOwner->ReceiveAudio(nullptr); }

// The height may be negative, as it is for top-down bitmaps, but not zero. An accepted type is
// stored in the session and in header_ right away, as on the audio pin.
HRESULT HelixVideoInputPin::CheckMediaType(const CMediaType* mt) {
  if (!mt || mt->majortype != MEDIATYPE_Video || mt->formattype != FORMAT_VideoInfo ||
      mt->subtype != MEDIASUBTYPE_RGB24 || !mt->Format() || mt->FormatLength() < sizeof(VIDEOINFOHEADER)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  VIDEOINFOHEADER info;
  std::memcpy(&info, mt->Format(), sizeof info);
  // The times and the frame rate are computed from the frame duration.
  if (info.bmiHeader.biBitCount != 24 || info.bmiHeader.biWidth <= 0 || info.bmiHeader.biHeight == 0 ||
      info.AvgTimePerFrame <= 0) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // The whole format block is passed on, including anything that follows the fixed header.
  m_pOwner->Session().SetVideoFormat(mt->Format(), mt->FormatLength());
  std::lock_guard guard(headerLock_);
  header_ = info.bmiHeader;
  return S_OK;
}

// Takes the header again from the type finally agreed on, because CheckMediaType also runs for
// mere proposals and leaves the last accepted one behind.
HRESULT HelixVideoInputPin::SetMediaType(const CMediaType* mt) {
  if (!mt || !mt->Format() || mt->FormatLength() < sizeof(VIDEOINFOHEADER)) return VFW_E_TYPE_NOT_ACCEPTED;
  {
    std::lock_guard guard(headerLock_);
    // Copies only the bitmap part, at its offset in the block. The length check above keeps this
    // read in range.
    std::memcpy(&header_, mt->Format() + offsetof(VIDEOINFOHEADER, bmiHeader), sizeof header_);
  }
  m_mt = *mt;
  return S_OK;
}

// Returns a copy made under the lock, so a caller gets a width and height that belong together
// even while the type changes.
BITMAPINFOHEADER HelixVideoInputPin::Header() {
  std::lock_guard guard(headerLock_);
  return header_;
}

HRESULT HelixVideoInputPin::CompleteConnect(IPin* receiver) {
  const HRESULT hr = CBaseInputPin::CompleteConnect(receiver);
  if (SUCCEEDED(hr)) m_pOwner->Session().SetVideoPresent(1);
  return hr;
}

HRESULT HelixVideoInputPin::BreakConnect() {
  m_pOwner->Session().SetVideoPresent(0);
  return CBaseInputPin::BreakConnect();
}

STDMETHODIMP HelixVideoInputPin::Receive(IMediaSample* sample) { return m_pOwner->ReceiveVideo(sample); }
STDMETHODIMP HelixVideoInputPin::EndOfStream() { return m_pOwner->ReceiveVideo(nullptr); }

// ---- Filter

HelixEncoderFilter::HelixEncoderFilter(IUnknown* outer, HRESULT* result, const std::string& modulePath)
    : CBaseFilter("HelixEncoderFilter", outer, &lock_, CLSID_HelixEncoder), CPersistStream(outer, result) {
  // Both pins report construction errors through this value. The video pin is only tried when the
  // audio pin succeeded.
  HRESULT hr = S_OK;
  audioPin_.reset(new (std::nothrow) HelixAudioInputPin(this, &hr));
  if (audioPin_ && SUCCEEDED(hr)) videoPin_.reset(new (std::nothrow) HelixVideoInputPin(this, &hr));
  if (!audioPin_ || !videoPin_) hr = E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) {
    SetDefaultSettings(&block_);
    // The session gets the address of fileName_, not a call for each change. SetFileName later
    // assigns to that same string, so the string must stay where it is while the session exists.
    session_.SetFileName(&fileName_);
    char path[MAX_PATH] = {};
    // An address inside this module leads to the path of the module itself. A null handle would
    // give the path of the host program instead.
    if (modulePath.empty()) GetModuleFileNameA(ModuleHandleFromAddress(&kPacingSleepMs), path, sizeof path);
    hr = session_.LoadSdk(modulePath.empty() ? std::string(path) : modulePath);
    if (SUCCEEDED(hr)) {
      // Selecting comes after loading, because the indexes refer to audiences that the SDK offers.
      for (int index : kDefaultAudiences) session_.SelectAudience(index);
    }
  }
  // Written only on failure, so a success here does not hide an error already stored by a base
  // class.
  if (FAILED(hr) && result) *result = hr;
}

HelixEncoderFilter::~HelixEncoderFilter() = default;

// When construction fails, the object is still returned with the error in *result, and the caller
// has to dispose of it. Null means that the allocation itself failed.
CUnknown* HelixEncoderFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* filter = new (std::nothrow) HelixEncoderFilter(outer, result);
  if (!filter && result) *result = E_OUTOFMEMORY;
  return filter;
}

// The casts select the right base, since several of these interfaces derive from IUnknown
// separately. Seeking requests are answered through the video pin, and unknown interfaces go to
// the base class.
STDMETHODIMP HelixEncoderFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), object);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
  if (riid == IID_IPersistStream) return GetInterface(static_cast<IPersistStream*>(this), object);
  if (riid == IID_IHelixEncoderSettings) return GetInterface(static_cast<IHelixEncoderSettings*>(this), object);
  if (SeekingPassThrough::Answers(riid)) return seeking_.Query(GetOwner(), videoPin_.get(), riid, object);
  return CBaseFilter::NonDelegatingQueryInterface(riid, object);
}

// The order is fixed, audio 0 and video 1. Null tells the base class that there are no more pins.
CBasePin* HelixEncoderFilter::GetPin(int n) {
  if (n == 0) return audioPin_.get();
  if (n == 1) return videoPin_.get();
  return nullptr;
}

STDMETHODIMP HelixEncoderFilter::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_HelixEncoder;
  return S_OK;
}

// An unconnected pin counts as ended from the start. With audio alone, videoEnded_ is already
// true, so the audio does not wait for video and its end completes the graph.
STDMETHODIMP HelixEncoderFilter::Prepare() {
  audioEnded_ = !audioPin_->IsConnected();
  videoEnded_ = !videoPin_->IsConnected();
  return session_.PrepareSession();
}

STDMETHODIMP HelixEncoderFilter::Pause() {
  {
    CAutoLock lock(&lock_);
    // Only the step out of the stopped state prepares a session. Pausing a running filter keeps
    // the current one.
    if (IsStopped()) {
      stopping_ = false;
      const HRESULT hr = Prepare();
      if (FAILED(hr)) {
        sessionRunning_ = false;
        // Returns before the base class is called, so the filter stays stopped when the session
        // cannot be prepared.
        return hr;
      }
      // Must be set before the base class activates the pins, or Deliver would turn away the first
      // samples with S_FALSE.
      sessionRunning_ = true;
    }
  }
  return CBaseFilter::Pause();
}

// The completion helper is told only after the base class has switched to running. A stream may
// already have ended while paused, which is why End hands the helper the current state.
STDMETHODIMP HelixEncoderFilter::Run(REFERENCE_TIME start) {
  CAutoLock lock(&lock_);
  const HRESULT hr = CBaseFilter::Run(start);
  if (SUCCEEDED(hr)) completion_.Running(this);
  return hr;
}

STDMETHODIMP HelixEncoderFilter::Stop() {
  completion_.Reset();
  if (sessionRunning_) {
    // Set before receiveLock_ is requested. It releases an audio thread from its wait loop and
    // makes deliveries that are queued for the lock return S_FALSE.
    stopping_ = true;
    bool aborted = false;
    {
      // Waits for an encode call in progress, so the session is not asked to end a stream while it
      // still works on a sample.
      CAutoLock receive(&receiveLock_);
      // The exchange tests and marks in one step, so a stream that ended by itself is not ended
      // again. The abort flag stays false when both had already finished.
      if (!videoEnded_.exchange(true)) {
        session_.EndVideo();
        aborted = true;
      }
      if (!audioEnded_.exchange(true)) {
        session_.EndAudio();
        aborted = true;
      }
    }
    // Called once the lock is free again. The flag tells the session whether a stream was cut
    // short.
    session_.FinishPass(aborted);
  }
  return CBaseFilter::Stop();
}

// The wait happens before receiveLock_ is taken, since holding the lock here would block the very
// video samples it waits for. If audio has reached 2.0 seconds and video 1.5, the thread sleeps
// until video reaches 2.0, video ends or the filter stops.
HRESULT HelixEncoderFilter::ReceiveAudio(IMediaSample* sample) {
  // The audio never runs more than one buffer ahead of the video.
  while (session_.LastAudioEnd() > session_.LastVideoEnd() && !stopping_ && !videoEnded_) Sleep(kPacingSleepMs);
  return sample ? Deliver(sample, false) : End(false);
}

// Video never waits for audio, so the two threads cannot end up waiting for each other.
HRESULT HelixEncoderFilter::ReceiveVideo(IMediaSample* sample) { return sample ? Deliver(sample, true) : End(true); }

HRESULT HelixEncoderFilter::Deliver(IMediaSample* sample, bool video) {
  CAutoLock receive(&receiveLock_);
  // Checked under the lock because Stop may have run while this thread was waiting. S_FALSE tells
  // the upstream filter to send no more.
  if ((video ? videoEnded_ : audioEnded_) || stopping_ || !sessionRunning_) return S_FALSE;
  BYTE* data = nullptr;
  const HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  // The valid length of this sample, which may be smaller than its buffer.
  const long length = sample->GetActualDataLength();
  return video ? session_.EncodeVideo(data, length) : session_.EncodeAudio(data, length);
}

HRESULT HelixEncoderFilter::End(bool video) {
  CAutoLock receive(&receiveLock_);
  std::atomic<bool>& ended = video ? videoEnded_ : audioEnded_;
  // A second end, or one that arrives during or after a stop, is ignored, so the session ends each
  // stream once.
  if (ended || stopping_ || !sessionRunning_) return S_FALSE;
  // Set before the session is called, so the stream counts as ended even if that call fails.
  ended = true;
  HRESULT hr = video ? session_.EndVideo() : session_.EndAudio();
  if (hr == S_OK) {
    hr = S_FALSE;
    // Whichever stream ends last finds the other's flag set and signals completion. If video ends
    // first, nothing is signalled until the audio end arrives. A session call that does not return
    // S_OK signals nothing.
    if (video ? audioEnded_ : videoEnded_) completion_.Complete(this, m_State);
  }
  return hr;
}

// ---- IFileSinkFilter

STDMETHODIMP HelixEncoderFilter::SetFileName(LPCWSTR name, const AM_MEDIA_TYPE*) {
  if (!name) return E_POINTER;
  const std::u16string wide(name);
  // The limit counts UTF-16 units, before the conversion, not bytes of the UTF-8 result.
  if (wide.size() > kMaxName) return kNameTooLong;
  std::string converted;
  // An empty name is accepted and clears the current one, after which GetCurFile reports an
  // invalid name.
  if (!wide.empty()) {
    // Paths are UTF-8 here.
    const int n = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return kNameInvalid;
    // With a length of -1 the count includes the terminator, so the last character is removed
    // after the conversion. A one-letter name gives n = 2 and ends as one byte.
    converted.resize(size_t(n));
    if (WideCharToMultiByte(CP_UTF8, 0, name, -1, converted.data(), n, nullptr, nullptr) <= 0) return kNameInvalid;
    converted.pop_back();
  }
  // The lock is taken only once the conversion has succeeded, so a bad name leaves the old one in
  // place.
  CAutoLock lock(&lock_);
  fileName_ = converted;
  return S_OK;
}

STDMETHODIMP HelixEncoderFilter::GetCurFile(LPWSTR* name, AM_MEDIA_TYPE* mt) {
  if (!name) return E_POINTER;
  *name = nullptr;
  CAutoLock lock(&lock_);
  if (fileName_.empty()) return kNameInvalid;
  const int n = MultiByteToWideChar(CP_UTF8, 0, fileName_.c_str(), -1, nullptr, 0);
  if (n <= 0) return kNameInvalid;
  // The caller owns this copy and frees it with CoTaskMemFree. The size n already includes the
  // terminator.
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(size_t(n) * sizeof(WCHAR)));
  if (!copy) return E_OUTOFMEMORY;
  MultiByteToWideChar(CP_UTF8, 0, fileName_.c_str(), -1, copy, n);
  *name = copy;
  // No media type is kept for the file, so the caller gets an empty one.
  if (mt) std::memset(mt, 0, sizeof *mt);
  return S_OK;
}

STDMETHODIMP HelixEncoderFilter::GetPages(CAUUID* pages) { return OnePropertyPage(pages, CLSID_HelixEncoderPage); }

// ---- Persistence

HRESULT HelixEncoderFilter::WriteToStream(IStream* stream) {
  // The session holds the current values, so they are copied into block_ before saving. The resize
  // and aspect ratio flags are not among them and are saved as block_ has them.
  block_.videoMode = session_.videoMode;
  block_.audioMode = session_.audioMode;
  block_.twoPass = session_.twoPass;
  block_.videoCodec = session_.videoCodec;
  block_.highQualityResampler = session_.highQualityResampler;
  block_.contentRating = session_.contentRating;
  block_.outputWidth = session_.outputWidth;
  block_.outputHeight = session_.outputHeight;
  block_.vbr = session_.vbr;
  // Writes every slot, used or not. On loading, the first negative entry ends the list.
  for (int i = 0; i < HelixEncoderSettings::kAudienceSlots; ++i) block_.audiences[i] = session_.GetSelectedAudience(i);
  CopyText(block_.title, session_.title);
  CopyText(block_.author, session_.author);
  CopyText(block_.copyright, session_.copyright);
  CopyText(block_.keywords, session_.keywords);
  CopyText(block_.description, session_.description);
  BYTE bytes[sizeof(HelixEncoderSettings)];
  WriteSettings(block_, bytes);
  return stream->Write(bytes, sizeof bytes, nullptr);
}

HRESULT HelixEncoderFilter::ReadFromStream(IStream* stream) {
  BYTE bytes[sizeof(HelixEncoderSettings)];
  ULONG got = 0;
  const HRESULT hr = stream->Read(bytes, sizeof bytes, &got);
  if (FAILED(hr)) return hr;
  // Reads into a local block first, so a short or invalid stream leaves the current settings
  // untouched.
  HelixEncoderSettings read;
  if (got != sizeof bytes || !ReadSettings(std::span<const BYTE>(bytes, got), &read)) return E_FAIL;
  block_ = read;
  session_.audioMode = block_.audioMode;
  session_.videoMode = block_.videoMode;
  session_.twoPass = block_.twoPass;
  session_.videoCodec = block_.videoCodec;
  session_.highQualityResampler = block_.highQualityResampler;
  session_.contentRating = block_.contentRating;
  session_.outputWidth = block_.outputWidth;
  session_.outputHeight = block_.outputHeight;
  session_.title = block_.title;
  session_.author = block_.author;
  session_.copyright = block_.copyright;
  session_.keywords = block_.keywords;
  session_.description = block_.description;
  session_.vbr = block_.vbr;
  // Selecting only adds entries, so the old selection has to be cleared before the stored one is
  // applied.
  session_.ClearAudiences();
  // Entries the SDK does not offer are dropped.
  const int offered = session_.GetAudienceCount();
  for (int entry : block_.audiences) {
    // With 10 audiences on offer, the entries 3, 12, -1 select number 3, skip 12 and stop at -1.
    if (entry < 0) break;
    if (entry < offered) session_.SelectAudience(entry);
  }
  // Encoding needs a target, so the defaults return when nothing stored could be used.
  if (session_.Selection().empty()) {
    for (int index : kDefaultAudiences) session_.SelectAudience(index);
  }
  return S_OK;
}

// ---- Settings

STDMETHODIMP_(void) HelixEncoderFilter::GetInputVideoSize(int* width, int* height) {
  // Works on one copy, so both values come from the same type. Either pointer may be null, and the
  // height keeps its sign.
  const BITMAPINFOHEADER header = videoPin_->Header();
  if (width) *width = header.biWidth;
  if (height) *height = header.biHeight;
}

STDMETHODIMP_(void) HelixEncoderFilter::GetOutputSize(int* width, int* height) {
  if (width) *width = session_.outputWidth;
  if (height) *height = session_.outputHeight;
}

STDMETHODIMP_(int) HelixEncoderFilter::CountSelectedAudiences() {
  const int count = session_.GetAudienceCount();
  int selected = 0;
  for (int i = 0; i < count; ++i) {
    int vbr = 0, rate = 0;
    const char* name = nullptr;
    // A selected audience counts only if its VBR kind matches the current setting. With VBR on, a
    // selected constant-rate audience is left out.
    if (SUCCEEDED(session_.GetAudienceInfo(i, &name, &vbr, &rate)) && vbr == block_.vbr && session_.IsAudienceSelected(i)) {
      ++selected;
    }
  }
  return selected;
}

// Builds the text line by line from block_, while the audience list comes from the session. Video
// lines appear only when the video pin is connected.
std::string HelixEncoderFilter::Description() {
  std::vector<std::string> lines;
  char line[512];
  // Formats into the shared buffer and stores a copy. Lines longer than 511 characters are cut
  // off.
  auto add = [&](const char* format, auto... values) {
    std::snprintf(line, sizeof line, format, values...);
    lines.emplace_back(line);
  };
  const HelixEncoderSettings& b = block_;
  // The range checks here and below protect the name tables: a value outside its table drops the
  // line instead of reading past the end.
  if (b.audioMode == 0 || b.audioMode == 1) add("Audio mode: %s", kAudioModeNames[b.audioMode]);
  add("Use high quality resampler: %s", OnOff(b.highQualityResampler));
  if (IsVideoConnected()) {
    if (b.videoMode >= 0 && b.videoMode <= 3) add("Video mode: %s", kVideoModeNames[b.videoMode]);
    if (b.videoCodec >= 0 && b.videoCodec <= 2) add("Video codec: %s", kCodecNames[b.videoCodec]);
    add("2-pass encoding: %s", OnOff(b.twoPass));
    add("Resize video to: %s", OnOff(b.resize));
    if (b.resize) {
      add("Width: %d, Height: %d", b.outputWidth, b.outputHeight);
      add("Maintain aspect ratio: %s", OnOff(b.keepAspectRatio));
    }
  }
  add("VBR: %s", OnOff(b.vbr));
  lines.emplace_back("Target Audience: ");
  const int count = session_.GetAudienceCount();
  for (int i = 0; i < count; ++i) {
    int vbr = 0, rate = 0;
    const char* name = nullptr;
    // The same test as in CountSelectedAudiences, so the list and the count agree.
    if (SUCCEEDED(session_.GetAudienceInfo(i, &name, &vbr, &rate)) && vbr == b.vbr && session_.IsAudienceSelected(i)) {
      lines.push_back(std::string("    ") + (name ? name : ""));
    }
  }
  add("Title: %s", b.title);
  add("Author: %s", b.author);
  add("Copyright: %s", b.copyright);
  add("Keyword: %s", b.keywords);
  add("Description: %s", b.description);
  if (b.contentRating >= 0 && b.contentRating <= 6) add("Rating: %s", kRatingNames[b.contentRating]);
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    // The separator goes before each line but the first, so the text does not end in a line break.
    if (i) text += "\r\n";
    text += lines[i];
  }
  return text;
}

STDMETHODIMP HelixEncoderFilter::GetDescriptionText(LPWSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  const std::string ansi = Description();
  // The count includes the terminator, so even an empty text would give 1, and zero or less means
  // that the conversion failed.
  const int n = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, nullptr, 0);
  if (n <= 0) return E_FAIL;
  // The caller frees this with CoTaskMemFree. The output pointer stays null on each failure path
  // after the first check.
  auto* wide = static_cast<LPWSTR>(CoTaskMemAlloc(size_t(n) * sizeof(WCHAR)));
  if (!wide) return E_OUTOFMEMORY;
  MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, wide, n);
  *text = wide;
  return S_OK;
}
