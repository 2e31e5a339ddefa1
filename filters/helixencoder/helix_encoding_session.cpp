/*
 * Drives the encoder SDK: loads its library, builds an encoding job from the public settings,
 * feeds it audio and video and waits for it to finish. LoadSdk must succeed first, as its factory
 * makes the other SDK objects; then come the formats, PrepareSession, the samples, the stream ends
 * and FinishPass. Sample times are worked out from running counts of frames, not taken from the
 * caller. The event sink links the SDK's events to the waits in PrepareSession and FinishPass.
 * With two passes the whole feed is run twice against one job.
 */
#include "filters/helixencoder/helix_encoding_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "dshow/format_blocks.h"
#include "kernel/debug.h"

namespace {

using vs::com::ComPtr;

constexpr size_t kEnvironmentBytes = 2048;
constexpr size_t kVideoFormatBytes = 1128;
constexpr ULONG kSampleFormatS16 = 0x408;
constexpr ULONG kLayoutStereo = 3;
constexpr ULONG kLayoutMono = 4;

const char* const kVideoModes[] = {"normal", "sharp", "smooth", "slideshow"};
const char* const kAudioModes[] = {"music", "voice"};

// Rounds down: 1024 frames at 44100 Hz are 23.2 ms and give 23. A rate of 0, as before a format is
// set, gives 0 instead of a division by zero.
int64_t Milliseconds(int64_t frames, DWORD rate) {
  return rate ? static_cast<int64_t>(static_cast<double>(frames) * 1000.0 / rate) : 0;
}

// A bag of the factory with `pluginType` set; null on failure.
HRESULT NewBag(IHelixJobFactory* factory, ComPtr<IHelixPropertyBag>* bag) {
  return factory->CreateInstance(IID_IHelixPropertyBag, bag->ReleaseAndGetVoidAddressOf());
}

}  // namespace

// ---- HelixEventSink

STDMETHODIMP HelixEventSink::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid != IID_IHelixEventSink) {
    *object = nullptr;
    return E_FAIL;
  }
  *object = static_cast<IHelixEventSink*>(this);
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) HelixEventSink::Release() {
  // The new count is kept in a local because the object, and refs_ with it, may be gone by the
  // return.
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

STDMETHODIMP HelixEventSink::OnEvent(ULONG code, ULONG, ULONG, void*) {
  {
    // The flags are atomic, yet they are set under the lock: otherwise an event could fall between
    // a waiter's test and its sleep, and its wake-up would be lost. The lock is given up before
    // notify_all, so a woken thread does not run straight into it.
    std::lock_guard guard(lock_);
    switch (code) {
      case HELIX_EVENT_STARTED:
        started_ = true;
        break;
      case HELIX_EVENT_COMPLETE:
        complete_ = true;
        break;
      case HELIX_EVENT_PASS_DONE:
        passDone_ = true;
        break;
      case HELIX_EVENT_ERROR:
        failed_ = true;
        break;
      default:
        return S_OK;
    }
  }
  changed_.notify_all();
  return S_OK;
}

// Waits until the flag is set, an error is reported or the time is up; a negative timeout waits
// without limit. The result is the flag itself, so false means an error or a timeout, and Failed()
// tells which. The condition is tested again after each wake-up, since other events wake the
// waiter too.
bool HelixEventSink::WaitFor(const std::atomic<bool>& flag, int timeoutMs) {
  std::unique_lock guard(lock_);
  auto done = [&] { return flag.load() || failed_.load(); };
  if (timeoutMs < 0) {
    changed_.wait(guard, done);
  } else {
    changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), done);
  }
  return flag;
}

// ---- HelixEncodingSession

HelixEncodingSession::~HelixEncodingSession() {
  // The order matters: the objects' code lives in the SDK's library, so the job, the factory and
  // the audience manager must be released before the library is freed.
  ReleaseJob();
  factory_ = nullptr;
  audiences_ = nullptr;
  if (library_) FreeLibrary(library_);
}

// Finds the SDK next to the given module, tells it where its folders are and creates the factory.
// A path without a slash leaves folder_ empty, and the names below are then relative. On failure
// factory_ is not usable, and PrepareSession answers E_FAIL for a null one.
HRESULT HelixEncodingSession::LoadSdk(const std::string& modulePath) {
  const size_t slash = modulePath.find_last_of("/\\");
  folder_ = slash == std::string::npos ? std::string() : modulePath.substr(0, slash + 1);
  environment_.assign(kEnvironmentBytes, '\0');
  const std::pair<const char*, const char*> entries[] = {
      {"DT_Plugins", "plugins"}, {"DT_Codecs", "codecs"}, {"DT_EncSDK", "tools"}, {"DT_Common", "common"}};
  size_t at = 0;
  for (const auto& [name, folder] : entries) {
    // The last byte stays 0: the block ends with an empty entry.
    const int n = std::snprintf(environment_.data() + at, kEnvironmentBytes - 1 - at, "%s=%s%s", name, folder_.c_str(), folder);
    if (n < 0 || at + size_t(n) + 1 >= kEnvironmentBytes) return E_FAIL;
    at += size_t(n) + 1;
  }
  const std::string library = folder_ + "tools\\encsession.dll";
  library_ = LoadLibraryA(library.c_str());
  if (!library_) return E_FAIL;
  auto setAccess = reinterpret_cast<HelixSetAccessPathProc>(
      reinterpret_cast<void*>(GetProcAddress(library_, HELIX_SET_ACCESS_PATH_ENTRY)));
  if (!setAccess) return E_FAIL;
  // The block is a member, not a local, so the bytes stay in place after this call returns.
  const HRESULT hr = setAccess(environment_.data());
  if (FAILED(hr)) return hr;
  auto create = reinterpret_cast<HelixCreateFactoryProc>(
      reinterpret_cast<void*>(GetProcAddress(library_, HELIX_CREATE_FACTORY_ENTRY)));
  if (!create) return E_FAIL;
  return create(factory_.ReleaseAndGetAddressOf());
}

void HelixEncodingSession::SetAudioFormat(const WAVEFORMATEX& format) { audioFormat_ = format; }

void HelixEncodingSession::SetVideoFormat(const BYTE* block, size_t length) {
  // Takes at most kVideoFormatBytes of the block; a longer one is cut, not refused.
  videoFormat_.assign(block, block + std::min(length, kVideoFormatBytes));
  // Too short for a VIDEOINFOHEADER: the frame duration and sizes keep their previous values.
  if (videoFormat_.size() < sizeof(VIDEOINFOHEADER)) return;
  VIDEOINFOHEADER info;
  std::memcpy(&info, videoFormat_.data(), sizeof info);
  frameDuration_ = info.AvgTimePerFrame;
  videoWidth_ = info.bmiHeader.biWidth;
  videoHeight_ = info.bmiHeader.biHeight;
  // The output follows the input until SetOutputSize is called again. A negative height marks a
  // top-down bitmap: videoHeight_ keeps the sign, while the output gets the plain number, so -480
  // becomes 480.
  outputWidth = videoWidth_;
  outputHeight = videoHeight_ < 0 ? -videoHeight_ : videoHeight_;
}

void HelixEncodingSession::ReleaseJob() {
  // Must come first: it needs both events_ and job_, which are cleared below.
  Unsubscribe();
  allocator_ = nullptr;
  audioSink_ = nullptr;
  videoSink_ = nullptr;
  events_ = nullptr;
  job_ = nullptr;
}

void HelixEncodingSession::Unsubscribe() {
  // Does nothing if there is no sink or no job, so it can be called again after FinishPass has
  // already done it.
  if (!events_ || !job_) return;
  ComPtr<IHelixEventManager> manager;
  if (SUCCEEDED(job_->GetEventManager(manager.ReleaseAndGetAddressOf())) && manager) {
    manager->Unsubscribe(events_.Get());
  }
  events_ = nullptr;
}

// Gets the session ready for one pass. A first pass builds and starts a new job; a second one just
// sets the clocks back to zero. When it fails, the half-built job stays until the next call or the
// destructor releases it.
HRESULT HelixEncodingSession::PrepareSession() {
  lastAudioEnd_ = 0;
  lastVideoEnd_ = 0;
  // The counter is nonzero here only after FinishPass has ended the first of two passes, and
  // samples of the second must carry the same times as before.
  if (passCounter_ != 0) {  // the second pass feeds the same job again
    audioFrames_ = 0;
    videoFrames_ = 0;
    return S_OK;
  }
  if (!factory_) return E_FAIL;
  ReleaseJob();  // what a failed or finished session left
  HRESULT hr = BuildJob();
  if (FAILED(hr)) return hr;
  audioFrames_ = 0;
  videoFrames_ = 0;
  hr = job_->StartEncoding(FALSE);
  if (FAILED(hr)) return hr;
  // StartEncoding returns before the job runs, so the started event is awaited. An error event
  // ends the wait early.
  if (!events_->WaitFor(events_->StartedFlag(), kStartTimeoutMs)) {
    OutputDebugStringA(events_->Failed() ? "RealHelix Encoder: the SDK could not start the encoding"
                                         : "RealHelix Encoder: the SDK did not start within 30 s");
    return E_FAIL;
  }
  // Made last: without the allocator Deliver and EndStream answer E_UNEXPECTED, so no sample gets
  // in before the job has started.
  return factory_->CreateInstance(IID_IHelixSampleAllocator, allocator_.ReleaseAndGetVoidAddressOf());
}

// Puts the job together in steps: events, input pins, output file, media profile, audiences,
// metadata. The first failure that is checked returns at once and leaves the members made so far
// to ReleaseJob. Just the inputs marked present get a sink; the sink of the other stays null,
// which Deliver and EndStream turn into E_UNEXPECTED.
HRESULT HelixEncodingSession::BuildJob() {
  // Job and events.
  HRESULT hr = factory_->CreateInstance(IID_IHelixJob, job_.ReleaseAndGetVoidAddressOf());
  if (FAILED(hr)) return hr;
  events_.Attach(new HelixEventSink);
  {
    ComPtr<IHelixEventManager> manager;
    hr = job_->GetEventManager(manager.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    hr = manager->Subscribe(events_.Get());
    if (FAILED(hr)) return hr;
  }

  // Input.
  ComPtr<IHelixPropertyBag> bag;
  if (FAILED(hr = NewBag(factory_.Get(), &bag))) return hr;
  if (FAILED(hr = bag->SetString("pluginType", "mediaSinkInput"))) return hr;
  if (FAILED(hr = bag->SetBool("isRealTime", FALSE))) return hr;
  ComPtr<IHelixInput> input;
  if (FAILED(hr = factory_->CreatePlugin(IID_IHelixInput, bag.Get(), input.ReleaseAndGetVoidAddressOf(), 0, 0))) return hr;
  if (FAILED(hr = job_->SetInput(input.Get()))) return hr;
  const char* pluginName = nullptr;
  if (FAILED(hr = input->GetString("pluginName", &pluginName))) return hr;
  if (audioPresent_) {
    ComPtr<IUnknown> pin;
    if (FAILED(hr = input->GetInputPin("audioInputPin", pin.ReleaseAndGetAddressOf()))) return hr;
    if (FAILED(hr = pin->QueryInterface(IID_IHelixSampleSink, audioSink_.ReleaseAndGetVoidAddressOf()))) return hr;
    if (FAILED(hr = audioSink_->Enable(TRUE))) return hr;
    ComPtr<IHelixAudioFormat> format;
    if (FAILED(hr = pin->QueryInterface(IID_IHelixAudioFormat, format.ReleaseAndGetVoidAddressOf()))) return hr;
    if (FAILED(hr = format->SetSampleRate(audioFormat_.nSamplesPerSec))) return hr;
    if (FAILED(hr = format->SetSampleFormat(kSampleFormatS16))) return hr;
    // One channel is mono; any other count is declared as stereo.
    format->SetChannelLayout(audioFormat_.nChannels == 1 ? kLayoutMono : kLayoutStereo);
  }
  // The frame duration is in units of 100 ns, so a duration of 400000 is announced as 10000000 /
  // 400000 = 25 frames per second.
  if (videoPresent_) {
    ComPtr<IUnknown> pin;
    if (FAILED(hr = input->GetInputPin("videoInputPin", pin.ReleaseAndGetAddressOf()))) return hr;
    if (FAILED(hr = pin->QueryInterface(IID_IHelixSampleSink, videoSink_.ReleaseAndGetVoidAddressOf()))) return hr;
    if (FAILED(hr = videoSink_->Enable(TRUE))) return hr;
    ComPtr<IHelixVideoFormat> format;
    if (FAILED(hr = pin->QueryInterface(IID_IHelixVideoFormat, format.ReleaseAndGetVoidAddressOf()))) return hr;
    if (FAILED(hr = format->SetSize(static_cast<ULONG>(videoWidth_), static_cast<ULONG>(videoHeight_)))) return hr;
    if (FAILED(hr = format->SetColorFormat(0))) return hr;
    // A type without a frame duration cannot be paced; the SDK is told no rate then.
    if (FAILED(hr = format->SetFrameRate(frameDuration_ > 0 ? 10000000.0 / double(frameDuration_) : 0.0))) return hr;
  }

  // Probe.
  {
    ComPtr<IHelixPropertyBag> properties;
    if (FAILED(hr = job_->GetInputProperties(properties.ReleaseAndGetAddressOf()))) return hr;
    BOOL has = FALSE;
    if (FAILED(hr = properties->GetBool("hasVideo", &has))) return hr;
    if (FAILED(hr = properties->GetBool("hasAudio", &has))) return hr;
  }

  // Output file.
  {
    ComPtr<IHelixOutputProfile> profile;
    if (FAILED(hr = factory_->CreatePlugin(IID_IHelixOutputProfile, nullptr, profile.ReleaseAndGetVoidAddressOf(), 0, 0))) {
      return hr;
    }
    if (FAILED(hr = job_->SetOutputProfile(profile.Get()))) return hr;
    ComPtr<IHelixPropertyBag> destinationBag;
    if (FAILED(hr = NewBag(factory_.Get(), &destinationBag))) return hr;
    if (FAILED(hr = destinationBag->SetString("pluginType", "fileDestination"))) return hr;
    if (FAILED(hr = destinationBag->SetString("pluginName", "rn-file-realmedia"))) return hr;
    if (FAILED(hr = destinationBag->SetString("filename", fileName_ ? fileName_->c_str() : ""))) return hr;
    ComPtr<IUnknown> destination;
    if (FAILED(hr = factory_->CreatePlugin(IID_IHelixFileDestination, destinationBag.Get(),
                                           destination.ReleaseAndGetVoidAddressOf(), 0, 0))) {
      return hr;
    }
    if (FAILED(hr = profile->AddDestination(destination.Get()))) return hr;
  }

  // Media profile.
  {
    ComPtr<IHelixOutputProfile> profile;
    if (FAILED(hr = job_->GetOutputProfile(0, profile.ReleaseAndGetAddressOf()))) return hr;
    ComPtr<IHelixPropertyBag> media;
    if (FAILED(hr = factory_->CreatePlugin(IID_IHelixMediaProfile, nullptr, media.ReleaseAndGetVoidAddressOf(), 0, 0))) {
      return hr;
    }
    if (FAILED(hr = profile->SetMediaProfile(media.Get()))) return hr;
    // A mode outside its values skips the texts after it.
    if (videoMode >= 0 && videoMode <= 3) {
      if (FAILED(hr = media->SetString("videoMode", kVideoModes[videoMode]))) return hr;
      if (audioMode == 0 || audioMode == 1) {
        if (FAILED(hr = media->SetString("audioMode", kAudioModes[audioMode]))) return hr;
        if (FAILED(hr = media->SetString("audioResamplingQuality", highQualityResampler ? "high" : "fast"))) return hr;
      }
    }
    if (FAILED(hr = media->SetUInt("outputWidth", static_cast<ULONG>(outputWidth)))) return hr;
    if (FAILED(hr = media->SetUInt("outputHeight", static_cast<ULONG>(outputHeight)))) return hr;
  }

  if (FAILED(hr = ConfigureAudiences())) return hr;

  // Two passes and metadata.
  if (twoPass && videoPresent_) {
    job_->SetBool("enableTwoPass", TRUE);
  } else {
    // Clears the wish when there is no video. FinishPass goes by twoPass and would otherwise wait,
    // without a time limit, for the end of a first pass that was not enabled.
    twoPass = 0;
  }
  ComPtr<IHelixPropertyBag> metadata;
  if (FAILED(hr = job_->GetMetadata(metadata.ReleaseAndGetAddressOf()))) return hr;
  // Results are not looked at from here on: a clip text the SDK turns down does not stop the
  // encoding.
  metadata->SetString("Title", title.c_str());
  metadata->SetString("Author", author.c_str());
  metadata->SetString("Copyright", copyright.c_str());
  metadata->SetString("Keywords", keywords.c_str());
  metadata->SetString("Description", description.c_str());
  metadata->SetUInt("Content Rating", static_cast<ULONG>(contentRating));
  return S_OK;
}

// Adds the selected audiences to the output profile, then sets the codec on their video streams.
// The folder is loaded again first, because the selection consists of indexes into the manager's
// list.
HRESULT HelixEncodingSession::ConfigureAudiences() {
  ComPtr<IHelixOutputProfile> profile;
  HRESULT hr = job_->GetOutputProfile(0, profile.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  ComPtr<IHelixAudienceList> list;
  if (FAILED(hr = profile->GetAudienceList(list.ReleaseAndGetAddressOf()))) return hr;
  if (FAILED(hr = CreateAudienceManager())) return hr;
  if (FAILED(hr = audiences_->LoadAudiences(AudienceFolder().c_str()))) return hr;
  for (int index : selected_) {
    int kind = 0, rate = 0;
    const char* name = nullptr;
    // Leaves out what cannot be read or is of the other kind. With vbr at 1 and a selection of 2
    // (constant rate) and 5 (variable), just 5 is added.
    if (FAILED(GetAudienceInfo(index, &name, &kind, &rate)) || kind != vbr) continue;
    ComPtr<IHelixAudience> audience;
    hr = audiences_->GetAudience(static_cast<ULONG>(index), audience.ReleaseAndGetAddressOf(), 0);
    if (SUCCEEDED(hr)) hr = list->AddAudience(audience.Get());
  }
  if (FAILED(hr)) return hr;
  static const char* const kCodecs[] = {"rv8", "rv9", "rv10"};
  // A value other than 0 or 1 means the last codec, so the array index stays in range whatever
  // videoCodec holds.
  const char* codec = kCodecs[videoCodec == 0 ? 0 : videoCodec == 1 ? 1 : 2];
  const ULONG count = list->GetAudienceCount();
  for (ULONG a = 0; a < count && SUCCEEDED(hr); ++a) {
    ComPtr<IHelixAudience> audience;
    if (FAILED(hr = list->GetAudience(a, audience.ReleaseAndGetAddressOf()))) break;
    const ULONG streams = audience->GetStreamCount();
    for (ULONG s = 0; s < streams && SUCCEEDED(hr); ++s) {
      ComPtr<IHelixPropertyBag> stream;
      if (FAILED(hr = audience->GetStream(s, stream.ReleaseAndGetAddressOf()))) break;
      const char* type = nullptr;
      if (FAILED(hr = stream->GetString("pluginType", &type))) break;
      // Audio streams keep the settings that came with the audience.
      if (std::strcmp(type, "videoStream") != 0) continue;
      if (FAILED(hr = stream->SetString("codecName", codec))) break;
      if (FAILED(hr = stream->SetDouble("maxStartupLatency", 4.0))) break;
      if (FAILED(hr = stream->SetDouble("maxKeyFrameInterval", 10.0))) break;
      hr = stream->SetString("encodingComplexity", "high");
    }
  }
  return hr;
}

// Copies the data into a sample of the SDK's own, so the caller's buffer is needed only until the
// call returns. The times are in milliseconds.
HRESULT HelixEncodingSession::Deliver(IHelixSampleSink* sink, const BYTE* data, long size, int64_t start, int64_t end) {
  if (!allocator_ || !sink) return E_UNEXPECTED;
  ComPtr<IHelixSample> sample;
  HRESULT hr = allocator_->GetSample(static_cast<ULONG>(size), sample.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  BYTE* buffer = nullptr;
  if (FAILED(hr = sample->GetBuffer(&buffer))) return hr;
  // With a size of 0 the data pointer may be null, and memcpy must not be given one.
  if (size > 0) std::memcpy(buffer, data, size_t(size));
  sample->SetTime(start, end);
  return sink->DeliverSample(sample.Get());
}

HRESULT HelixEncodingSession::EncodeAudio(const BYTE* data, long size) {
  // The block alignment is 0 until a format is set, and the next line divides by it.
  if (size < 0 || audioFormat_.nBlockAlign == 0) return E_INVALIDARG;
  const int64_t frames = size / audioFormat_.nBlockAlign;
  // The start comes from the total of frames so far, so rounding does not add up. With buffers of
  // 1024 frames at 44100 Hz the third one starts at 2048 * 1000 / 44100 = 46 ms, not at a sum of
  // rounded lengths, and ends at 46 + 23 = 69.
  const int64_t start = Milliseconds(audioFrames_, audioFormat_.nSamplesPerSec);
  const int64_t end = start + Milliseconds(frames, audioFormat_.nSamplesPerSec);
  lastAudioEnd_ = end;
  audioFrames_ += frames;
  return Deliver(audioSink_.Get(), data, size, start, end);
}

HRESULT HelixEncodingSession::EncodeVideo(const BYTE* data, long size) {
  if (size < 0) return E_INVALIDARG;
  // Multiplies before dividing, to keep the fraction of a millisecond. With a duration of 333333
  // frame 3 starts at 999999 / 10000 = 99 ms; dividing first would give 3 * 33 = 99 too, but frame
  // 30 would then be at 990 instead of 999.
  const int64_t start = videoFrames_ * frameDuration_ / 10000;
  const int64_t end = start + frameDuration_ / 10000;
  ++videoFrames_;
  lastVideoEnd_ = end;
  return Deliver(videoSink_.Get(), data, size, start, end);
}

// Marks the end with an empty sample that carries the end flag. Its start and end are the same:
// the moment at which the next sample would have begun.
HRESULT HelixEncodingSession::EndStream(IHelixSampleSink* sink, int64_t at) {
  if (!allocator_ || !sink) return E_UNEXPECTED;
  ComPtr<IHelixSample> sample;
  HRESULT hr = allocator_->GetSample(0, sample.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  sample->SetFlags(HELIX_SAMPLE_END_OF_STREAM);
  sample->SetTime(at, at);
  return sink->DeliverSample(sample.Get());
}

HRESULT HelixEncodingSession::EndAudio() {
  return EndStream(audioSink_.Get(), Milliseconds(audioFrames_, audioFormat_.nSamplesPerSec));
}

HRESULT HelixEncodingSession::EndVideo() { return EndStream(videoSink_.Get(), videoFrames_ * frameDuration_ / 10000); }

// Ends a pass and decides whether the job lives on. After a good first pass of two the counter
// stays at 1, which makes PrepareSession reuse the job. In the other cases it returns to 0, the
// file is awaited and the sink is unsubscribed. The result is S_OK even if the SDK failed, which
// is reported as debug text.
HRESULT HelixEncodingSession::FinishPass(bool aborted) {
  ++passCounter_;
  if (!aborted && twoPass && passCounter_ == 1 && events_) {
    if (events_->WaitFor(events_->PassDoneFlag(), -1)) return S_OK;  // the job stays for the second pass
    OutputDebugStringA("RealHelix Encoder: the SDK failed during the first pass");
  }
  passCounter_ = 0;
  // Has no time limit, since finishing the file can take long; an error event ends it. After a
  // failed first pass the error is already noted, so this returns at once. An aborted pass does
  // not wait.
  if (!aborted && events_ && !events_->WaitFor(events_->CompleteFlag(), -1)) {
    OutputDebugStringA("RealHelix Encoder: the SDK failed; the file is not complete");
  }
  Unsubscribe();
  return S_OK;
}

HRESULT HelixEncodingSession::CreateAudienceManager() {
  // Made once and kept across jobs, as ReleaseJob does not touch it. The page can therefore list
  // audiences before a job exists.
  if (audiences_) return S_OK;
  if (!factory_) return E_FAIL;
  const HRESULT hr = factory_->CreateInstance(IID_IHelixAudienceManager, audiences_.ReleaseAndGetVoidAddressOf());
  if (FAILED(hr)) return hr;
  // A new manager knows the audiences of the folder at once.
  audiences_->LoadAudiences(AudienceFolder().c_str());
  return S_OK;
}

int HelixEncodingSession::GetAudienceCount() {
  if (FAILED(CreateAudienceManager())) return 0;
  // Loads the folder again on each call, so the count follows its present contents. A failure
  // counts as no audiences.
  if (FAILED(audiences_->LoadAudiences(AudienceFolder().c_str()))) return 0;
  return static_cast<int>(audiences_->GetAudienceCount());
}

// The out pointers may be null, and the name may already be written when a later step fails, so
// callers must go by the result. An audience's first stream decides its kind: "cbr" gives 0,
// another encoding type gives 1.
HRESULT HelixEncodingSession::GetAudienceInfo(int index, const char** name, int* vbrOut, int* averageBitRate) {
  HRESULT hr = CreateAudienceManager();
  if (FAILED(hr)) return hr;
  if (index < 0) return E_INVALIDARG;
  ComPtr<IHelixAudience> audience;
  if (FAILED(hr = audiences_->GetAudience(static_cast<ULONG>(index), audience.ReleaseAndGetAddressOf(), 0))) return hr;
  const char* text = nullptr;
  audience->GetString("name", &text);
  if (name) *name = text;
  ComPtr<IHelixPropertyBag> stream;
  if (FAILED(hr = audience->GetStream(0, stream.ReleaseAndGetAddressOf()))) return hr;
  ULONG rate = 0;
  // If the audience has no rate to give, the 0 set above is what the caller gets.
  audience->GetUInt("avgBitrate", &rate);
  if (averageBitRate) *averageBitRate = static_cast<int>(rate);
  const char* encoding = nullptr;
  if (FAILED(hr = stream->GetString("encodingType", &encoding))) return hr;
  if (vbrOut) *vbrOut = std::strcmp(encoding, "cbr") != 0 ? 1 : 0;
  return S_OK;
}

void HelixEncodingSession::SelectAudience(int index) {
  // Keeps the order of selection and no duplicates: selecting 4, 1 and 4 again leaves 4, 1.
  if (std::find(selected_.begin(), selected_.end(), index) == selected_.end()) selected_.push_back(index);
}

void HelixEncodingSession::DeselectAudience(int index) {
  // An index that is not selected changes nothing; the others keep their order.
  selected_.erase(std::remove(selected_.begin(), selected_.end(), index), selected_.end());
}

int HelixEncodingSession::GetSelectedAudience(int position) const {
  return position >= 0 && size_t(position) < selected_.size() ? selected_[size_t(position)] : -1;
}

int HelixEncodingSession::IsAudienceSelected(int index) const {
  return std::find(selected_.begin(), selected_.end(), index) != selected_.end() ? 1 : 0;
}
