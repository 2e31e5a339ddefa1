/*
 * Turns a job's input, output profile and metadata into settings for an RmEncoder, feeds it
 * samples and reports its progress as events. A client builds the parts through JobFactory, tells
 * the input's pins their formats and starts the job, which collects the settings and passes them
 * to the Engine that both pins share. Samples then travel from a pin through the Engine to the
 * encoder, and the outcome is queued on the EventManager, whose thread calls the sinks. Samples
 * that arrive before a successful start are refused. Locks nest in the order job, engine, event
 * manager.
 */
#include "job.h"

#include <atomic>
#include <cstdio>

namespace vs::encsession {
namespace {

// Codes are recorded in decimal, so this one appears as 1032.
constexpr ULONG kSampleFormatS16 = 0x408;
constexpr ULONG kLayoutStereo = 3;
constexpr ULONG kLayoutMono = 4;
// 256 shifted left by 20 is 268,435,456 bytes; a request of exactly that size still passes.
constexpr ULONG kLargestSample = 256u << 20;

// Detaching from a temporary copy gives the caller its own reference while the object's holder
// keeps its one. An empty Ref stores null and yields E_FAIL.
template <class T>
HRESULT HandOut(const Ref<T>& object, T** out) {
  if (!out) return E_POINTER;
  *out = Ref<T>(object).Detach();
  return *out ? S_OK : E_FAIL;
}

// One pin of the input: the sample sink of its stream and the format of its kind.
class Pin final : public IHelixSampleSink, public IHelixAudioFormat, public IHelixVideoFormat {
 public:
  Pin(std::shared_ptr<Engine> engine, bool video) : engine_(std::move(engine)), video_(video) {}

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // IUnknown is answered through the sample sink base, so asking any of the pin's interfaces for
    // it gives the same pointer. The format interface of the other kind is refused, which lets a
    // caller tell an audio pin from a video pin.
    if (iid == IID_IUnknown || iid == IID_IHelixSampleSink) {
      *object = static_cast<IHelixSampleSink*>(this);
    } else if (iid == IID_IHelixAudioFormat && !video_) {
      *object = static_cast<IHelixAudioFormat*>(this);
    } else if (iid == IID_IHelixVideoFormat && video_) {
      *object = static_cast<IHelixVideoFormat*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  STDMETHODIMP DeliverSample(IHelixSample* sample) override { return engine_->Deliver(video_, sample); }
  // The flag does not gate Deliver. Job::Settings reads it when encoding starts, so a later change
  // does not reach an encoder that is already running.
  STDMETHODIMP Enable(BOOL enable) override {
    Record(std::string("enable ") + (video_ ? "video " : "audio ") + (enable ? "1" : "0"));
    std::lock_guard guard(engine_->lock);
    (video_ ? engine_->videoEnabled : engine_->audioEnabled) = enable != FALSE;
    return S_OK;
  }

  STDMETHODIMP GetSampleRate(ULONG* rate) override { return Get(engine_->sampleRate, rate); }
  // Any code is stored here and for the sample format; Job::Settings is what rejects an
  // unsupported sample format, and only when audio is enabled.
  STDMETHODIMP SetSampleRate(ULONG rate) override { return Set("audio rate", engine_->sampleRate, rate); }
  STDMETHODIMP GetSampleFormat(ULONG* code) override { return Get(engine_->sampleFormat, code); }
  STDMETHODIMP SetSampleFormat(ULONG code) override { return Set("audio sampleFormat", engine_->sampleFormat, code); }
  STDMETHODIMP GetChannelLayout(ULONG* code) override { return Get(engine_->channelLayout, code); }
  STDMETHODIMP SetChannelLayout(ULONG code) override {
    // A refused layout leaves no line in the record, unlike a refused frame rate, which is
    // recorded before its check.
    if (code != kLayoutMono && code != kLayoutStereo) return E_INVALIDARG;
    return Set("audio layout", engine_->channelLayout, code);
  }

  STDMETHODIMP GetSize(ULONG* width, ULONG* height) override {
    if (!width || !height) return E_POINTER;
    std::lock_guard guard(engine_->lock);
    *width = engine_->width;
    *height = engine_->height;
    return S_OK;
  }
  STDMETHODIMP SetSize(ULONG width, ULONG height) override {
    Record("format video size " + std::to_string(width) + "x" + std::to_string(height));
    // Both dimensions change under one lock, so GetSize and Job::Settings cannot see a new width
    // with an old height.
    std::lock_guard guard(engine_->lock);
    engine_->width = width;
    engine_->height = height;
    return S_OK;
  }
  STDMETHODIMP GetColorFormat(ULONG* code) override { return Get(engine_->colorFormat, code); }
  STDMETHODIMP SetColorFormat(ULONG code) override { return Set("video color", engine_->colorFormat, code); }
  STDMETHODIMP GetFrameRate(double* rate) override {
    if (!rate) return E_POINTER;
    std::lock_guard guard(engine_->lock);
    *rate = engine_->frameRate;
    return S_OK;
  }
  STDMETHODIMP SetFrameRate(double rate) override {
    char text[64];
    std::snprintf(text, sizeof text, "format video rate %.8f", rate);
    Record(text);
    // The negated test also refuses NaN, for which both comparisons are false. 29.97 passes; 0 and
    // 1000 do not.
    if (!(rate > 0 && rate < 1000)) return E_INVALIDARG;
    std::lock_guard guard(engine_->lock);
    engine_->frameRate = rate;
    return S_OK;
  }

 private:
  // Private, so a pin can only be made with new and ended by its last Release.
  ~Pin() = default;
  // The field comes by reference so that it is read after the lock is taken; passing it by value
  // would read it too early.
  HRESULT Get(const ULONG& field, ULONG* out) {
    if (!out) return E_POINTER;
    std::lock_guard guard(engine_->lock);
    *out = field;
    return S_OK;
  }
  HRESULT Set(const char* what, ULONG& field, ULONG value) {
    Record(std::string("format ") + what + " " + std::to_string(value));
    std::lock_guard guard(engine_->lock);
    field = value;
    return S_OK;
  }

  std::atomic<ULONG> refs_{1};
  // Shared with the Input, so a pin that a client still holds keeps the engine alive after the
  // Input is gone.
  std::shared_ptr<Engine> engine_;
  bool video_;
};

}  // namespace

// ---- EventManager

EventManager::EventManager() : thread_([this] { Run(); }) {}

// Run drains the queue before it returns, so events posted before destruction still reach the
// sinks. The join must come before the members go away, because the thread uses them until its
// last step.
EventManager::~EventManager() {
  {
    std::lock_guard guard(lock_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

STDMETHODIMP EventManager::Subscribe(IHelixEventSink* sink) {
  if (!sink) return E_POINTER;
  std::lock_guard guard(lock_);
  // The list does not look for duplicates: a sink subscribed twice is called twice per event and
  // needs two Unsubscribe calls.
  sinks_.push_back(Ref<IHelixEventSink>::Share(sink));
  return S_OK;
}

STDMETHODIMP EventManager::Unsubscribe(IHelixEventSink* sink) {
  // Declared before the guard and so destroyed after it: if this is the last reference, the sink's
  // destructor runs with the lock free and may call back into the manager.
  Ref<IHelixEventSink> gone;
  std::lock_guard guard(lock_);
  for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
    if (it->Get() == sink) {
      gone = *it;
      sinks_.erase(it);
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

// Queues the code and returns without calling a sink. The Engine posts while holding its own lock,
// so a direct call would deadlock a sink that turned to a pin.
void EventManager::Post(ULONG code) {
  {
    std::lock_guard guard(lock_);
    events_.push_back(code);
  }
  wake_.notify_all();
}

void EventManager::Run() {
  std::unique_lock guard(lock_);
  for (;;) {
    // The predicate covers spurious wakeups and events posted before the wait began.
    wake_.wait(guard, [&] { return quit_ || !events_.empty(); });
    if (events_.empty()) return;  // quitting with nothing left to say
    const ULONG code = events_.front();
    events_.pop_front();
    // The copy holds references and lets sinks subscribe, unsubscribe or post during the calls. A
    // sink removed after this point can still receive this one event, and a sink added after it
    // misses the event.
    std::vector<Ref<IHelixEventSink>> sinks = sinks_;
    guard.unlock();
    Record("event " + std::to_string(code));
    for (const auto& sink : sinks) sink->OnEvent(code, 0, 0, nullptr);
    // Dropped before the lock is retaken, so a sink released for the last time here is not
    // destroyed under the lock.
    sinks.clear();
    guard.lock();
  }
}

// ---- Samples

STDMETHODIMP Sample::GetBuffer(BYTE** data) {
  if (!data) return E_POINTER;
  *data = bytes_.data();
  return S_OK;
}

// The new sample is zero-filled, and its initial reference goes to the caller.
STDMETHODIMP SampleAllocator::GetSample(ULONG size, IHelixSample** sample) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  if (size > kLargestSample) return E_OUTOFMEMORY;
  *sample = new Sample(size);
  return S_OK;
}

// ---- Engine

void Engine::Start(const RmSettings& settings, Ref<EventManager> events) {
  std::lock_guard guard(lock);
  events_ = std::move(events);
  std::string error;
  started_ = encoder_.Start(settings, &error);
  failed_ = !started_;
  if (!started_) {
    Record("error " + error);
    events_->Post(HELIX_EVENT_ERROR);
    return;
  }
  events_->Post(HELIX_EVENT_STARTED);
}

// Runs with the engine's lock held by Deliver. Setting failed_ makes Deliver refuse later samples,
// so one encoder failure gives one error event.
void Engine::Report(RmEncoder::Step step) {
  switch (step) {
    case RmEncoder::Step::kPassDone:
      events_->Post(HELIX_EVENT_PASS_DONE);
      break;
    case RmEncoder::Step::kComplete:
      events_->Post(HELIX_EVENT_COMPLETE);
      break;
    case RmEncoder::Step::kFailed:
      if (!failed_) {
        failed_ = true;
        Record("error " + encoder_.Error());
        events_->Post(HELIX_EVENT_ERROR);
      }
      break;
    case RmEncoder::Step::kGoing:
      break;
  }
}

HRESULT Engine::Deliver(bool video, IHelixSample* sample) {
  // The encoder needs the bytes directly, so only samples of this library's own class are
  // accepted; null fails the cast as well.
  auto* own = dynamic_cast<Sample*>(sample);
  if (!own) return E_INVALIDARG;
  const bool end = (own->Flags() & HELIX_SAMPLE_END_OF_STREAM) != 0;
  // Written before the state check, so refused samples are recorded too. The fields are start,
  // end, flags and size: "sample video 0 333667 0 460800" is a 460,800-byte video sample without
  // flags.
  Record(std::string("sample ") + (video ? "video " : "audio ") + std::to_string(own->Start()) + " " +
         std::to_string(own->End()) + " " + std::to_string(own->Flags()) + " " + std::to_string(own->Bytes().size()));
  // Audio and video may come from different threads; this lock lets one sample at a time into the
  // encoder.
  std::lock_guard guard(lock);
  if (!started_ || failed_) return E_UNEXPECTED;
  const auto& bytes = own->Bytes();
  const RmEncoder::Step step =
      video ? encoder_.Video(bytes.data(), bytes.size(), end) : encoder_.Audio(bytes.data(), bytes.size(), end);
  Report(step);
  // The sample that breaks the encoder gets E_FAIL, and those after it get E_UNEXPECTED from the
  // check above.
  return step == RmEncoder::Step::kFailed ? E_FAIL : S_OK;
}

// ---- Input

Input::Input() : Bag("input", {IID_IHelixInput}) {
  // A pin has three interface bases, so the cast has to choose one; it is the one QueryInterface
  // gives for IUnknown.
  audioPin_ = Ref<IUnknown>(static_cast<IHelixSampleSink*>(new Pin(engine_, false)));
  videoPin_ = Ref<IUnknown>(static_cast<IHelixSampleSink*>(new Pin(engine_, true)));
}

// Names are case-sensitive, and repeated calls give the same pin with a further reference.
STDMETHODIMP Input::GetInputPin(const char* name, IUnknown** pin) {
  if (!name || !pin) return E_POINTER;
  const std::string n = name;
  if (n == "audioInputPin") return HandOut(audioPin_, pin);
  if (n == "videoInputPin") return HandOut(videoPin_, pin);
  *pin = nullptr;
  return E_INVALIDARG;
}

// ---- OutputProfile

OutputProfile::OutputProfile()
    : Bag("profile", {IID_IHelixOutputProfile}), audiences_(new AudienceList) {}

STDMETHODIMP OutputProfile::AddDestination(IUnknown* destination) {
  // The settings are read later through PropertyBag, so another implementation of the interface is
  // refused, as is null.
  auto* bag = dynamic_cast<PropertyBag*>(destination);
  if (!bag) return E_INVALIDARG;
  std::lock_guard guard(lock_);
  destinations_.push_back(Ref<PropertyBag>::Share(bag));
  return S_OK;
}

STDMETHODIMP OutputProfile::GetAudienceList(IHelixAudienceList** list) {
  if (!list) return E_POINTER;
  *list = Ref<AudienceList>(audiences_).Detach();
  return S_OK;
}

STDMETHODIMP OutputProfile::SetMediaProfile(IHelixPropertyBag* profile) {
  auto* bag = dynamic_cast<PropertyBag*>(profile);
  if (!bag) return E_INVALIDARG;
  std::lock_guard guard(lock_);
  // A later call replaces the earlier profile. The bag is shared, not copied, so values set on it
  // before the start still count.
  media_ = Ref<PropertyBag>::Share(bag);
  return S_OK;
}

// The first RealMedia destination added decides the name; without one the result is empty.
std::string OutputProfile::FileName() {
  std::lock_guard guard(lock_);
  for (const auto& d : destinations_) {
    if (d->Text("pluginName") == "rn-file-realmedia") return d->Text("filename");
  }
  return {};
}

Ref<PropertyBag> OutputProfile::MediaProfile() {
  std::lock_guard guard(lock_);
  return media_;
}

// ---- Job

Job::Job() : Bag("job", {IID_IHelixJob}), metadata_(new PropertyBag("metadata")), events_(new EventManager) {}

// Builds a snapshot on each call; a later Enable on a pin does not change a bag already handed
// out.
STDMETHODIMP Job::GetInputProperties(IHelixPropertyBag** properties) {
  if (!properties) return E_POINTER;
  *properties = nullptr;
  std::lock_guard guard(lock_);
  if (!input_) return E_UNEXPECTED;
  Ref<PropertyBag> bag(new PropertyBag("properties"));
  // Keeps the library's own two writes out of the record.
  bag->SetRecorded(false);
  {
    // Taken inside the job's lock, as in Settings. Engine code must not take the job's lock, or
    // the two could deadlock.
    std::lock_guard engineGuard(input_->engine()->lock);
    bag->SetBool("hasAudio", input_->engine()->audioEnabled);
    bag->SetBool("hasVideo", input_->engine()->videoEnabled);
  }
  *properties = bag.Detach();
  return S_OK;
}

STDMETHODIMP Job::SetInput(IHelixInput* input) {
  auto* own = dynamic_cast<Input*>(input);
  if (!own) return E_INVALIDARG;
  std::lock_guard guard(lock_);
  input_ = Ref<Input>::Share(own);
  return S_OK;
}

STDMETHODIMP Job::SetOutputProfile(IHelixOutputProfile* profile) {
  auto* own = dynamic_cast<OutputProfile*>(profile);
  if (!own) return E_INVALIDARG;
  std::lock_guard guard(lock_);
  // Adds to the list instead of replacing. Settings uses only the first profile, so the order of
  // these calls matters.
  profiles_.push_back(Ref<OutputProfile>::Share(own));
  return S_OK;
}

STDMETHODIMP Job::GetOutputProfile(ULONG index, IHelixOutputProfile** profile) {
  if (!profile) return E_POINTER;
  *profile = nullptr;
  std::lock_guard guard(lock_);
  if (index >= profiles_.size()) return E_INVALIDARG;
  *profile = Ref<OutputProfile>(profiles_[index]).Detach();
  return S_OK;
}

// Needs no lock because metadata_ is set in the constructor and not reassigned; the same holds for
// events_ below.
STDMETHODIMP Job::GetMetadata(IHelixPropertyBag** metadata) {
  if (!metadata) return E_POINTER;
  *metadata = Ref<PropertyBag>(metadata_).Detach();
  return S_OK;
}

STDMETHODIMP Job::GetEventManager(IHelixEventManager** manager) {
  if (!manager) return E_POINTER;
  *manager = Ref<EventManager>(events_).Detach();
  return S_OK;
}

// The job's lock is held throughout, so the input and profiles cannot be swapped halfway. On
// false, the settings may be partly filled and must not be used.
bool Job::Settings(RmSettings* r, std::string* error) {
  std::lock_guard guard(lock_);
  if (!input_ || profiles_.empty()) {
    *error = "no input or no output profile";
    return false;
  }
  {
    Engine& e = *input_->engine();
    std::lock_guard engineGuard(e.lock);
    r->audio = e.audioEnabled;
    r->video = e.videoEnabled;
    if (r->audio && e.sampleFormat != kSampleFormatS16) {
      *error = "an audio sample format other than 16-bit PCM";
      return false;
    }
    r->sampleRate = static_cast<int>(e.sampleRate);
    // Any layout other than mono counts as stereo, including the initial 0 when none was set.
    r->channels = e.channelLayout == kLayoutMono ? 1 : 2;
    r->width = static_cast<int>(e.width);
    r->height = static_cast<int>(e.height);
    r->frameRate = e.frameRate;
  }
  OutputProfile& profile = *profiles_.front().Get();
  r->path = profile.FileName();
  // Without a media profile the output size keeps the RmSettings defaults; with one, a missing
  // dimension becomes 0.
  if (Ref<PropertyBag> media = profile.MediaProfile()) {
    r->outWidth = static_cast<int>(media->NumberOr("outputWidth", 0));
    r->outHeight = static_cast<int>(media->NumberOr("outputHeight", 0));
  }
  // The stand-in codes the first audience of the list.
  Ref<Audience> audience = profile.Audiences()->First();
  if (!audience) {
    *error = "no target audience";
    return false;
  }
  // An audience without this stream leaves the bit rate at its default.
  if (PropertyBag* s = audience->StreamOf("videoStream")) r->videoBitRate = static_cast<long>(s->NumberOr("avgBitrate", 0));
  if (PropertyBag* s = audience->StreamOf("audioStream")) r->audioBitRate = static_cast<long>(s->NumberOr("avgBitrate", 0));
  // Read from the job's own bag, which has a mutex separate from the job's lock_ held here. A flag
  // or number other than 0 turns it on; a double of 0.5 is cut to 0 and does not.
  r->twoPass = NumberOr("enableTwoPass", 0) != 0;
  const std::pair<const char*, const char*> keys[] = {
      {"Title", "title"}, {"Author", "author"}, {"Copyright", "copyright"}, {"Description", "comment"}};
  for (const auto& [name, key] : keys) {
    const std::string text = metadata_->Text(name);
    // Missing, empty and non-text entries are left out.
    if (!text.empty()) r->metadata.push_back({key, text});
  }
  return true;
}

// The flag is ignored, and the call returns once the encoder has started or failed to. Sinks
// should subscribe first, since an event handled with no sink present is only recorded.
STDMETHODIMP Job::StartEncoding(BOOL) {
  Record("start");
  RmSettings settings;
  std::string error;
  if (!Settings(&settings, &error)) {
    Record("error " + error);
    events_->Post(HELIX_EVENT_ERROR);
    return S_OK;  // the error event says it
  }
  input_->engine()->Start(settings, events_);
  return S_OK;
}

// ---- JobFactory

STDMETHODIMP JobFactory::CreateInstance(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid == IID_IHelixPropertyBag) {
    *object = static_cast<IHelixPropertyBag*>(new PropertyBag("bag", {IID_IHelixPropertyBag}));
  } else if (iid == IID_IHelixJob) {
    *object = static_cast<IHelixJob*>(new Job);
  } else if (iid == IID_IHelixSampleAllocator) {
    *object = static_cast<IHelixSampleAllocator*>(new SampleAllocator);
  } else if (iid == IID_IHelixAudienceManager) {
    *object = static_cast<IHelixAudienceManager*>(new AudienceManager);
  } else {
    return E_NOINTERFACE;
  }
  return S_OK;
}

// Inputs and file destinations are chosen by the bag's pluginType and must match the IID; the two
// profile kinds require a null bag.
STDMETHODIMP JobFactory::CreatePlugin(REFIID iid, IHelixPropertyBag* bag, void** object, ULONG, ULONG) {
  if (!object) return E_POINTER;
  *object = nullptr;
  auto* own = dynamic_cast<PropertyBag*>(bag);
  // A null or foreign bag gives no type, so a match on "fileDestination" below also proves that
  // own can be dereferenced.
  const std::string type = own ? own->Text("pluginType") : std::string();
  if (iid == IID_IHelixInput && type == "mediaSinkInput") {
    auto* input = new Input;
    // Recording pauses while the library names the plugin and resumes for the client's own
    // settings.
    input->SetRecorded(false);
    input->SetString("pluginName", "rn-input-mediasink");
    input->SetRecorded(true);
    *object = static_cast<IHelixInput*>(input);
  } else if (iid == IID_IHelixFileDestination && type == "fileDestination" &&
             own->Text("pluginName") == "rn-file-realmedia") {
    auto* destination = new PropertyBag("destination", {IID_IHelixFileDestination});
    // Takes the values only: the destination keeps its own kind and IID, and later changes to the
    // caller's bag do not reach it.
    destination->Copy(*own);
    *object = static_cast<IHelixPropertyBag*>(destination);
  } else if (iid == IID_IHelixOutputProfile && !bag) {
    *object = static_cast<IHelixOutputProfile*>(new OutputProfile);
  } else if (iid == IID_IHelixMediaProfile && !bag) {
    *object = static_cast<IHelixPropertyBag*>(new PropertyBag("media", {IID_IHelixMediaProfile}));
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

}  // namespace vs::encsession
