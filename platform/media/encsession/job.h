// A job and what it is made of: the input with its audio and video pins, output profiles with a
// file destination, a media profile and audiences, metadata, samples, and the event manager whose
// own thread reports the job's status.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audiences.h"
#include "objects.h"
#include "rm_encoder.h"

namespace vs::encsession {

class EventManager final : public RefCounted<IHelixEventManager> {
 public:
  EventManager();
  STDMETHODIMP Subscribe(IHelixEventSink* sink) override;
  STDMETHODIMP Unsubscribe(IHelixEventSink* sink) override;
  // Reported on the manager's thread, in order.
  void Post(ULONG code);

 private:
  ~EventManager() override;
  void Run();

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<ULONG> events_;
  std::vector<Ref<IHelixEventSink>> sinks_;
  bool quit_ = false;
  std::thread thread_;
};

class Sample final : public RefCounted<IHelixSample> {
 public:
  explicit Sample(size_t size) : bytes_(size) {}
  STDMETHODIMP GetBuffer(BYTE** data) override;
  STDMETHODIMP SetFlags(ULONG flags) override {
    flags_ = flags;
    return S_OK;
  }
  STDMETHODIMP SetTime(LONGLONG start, LONGLONG end) override {
    start_ = start;
    end_ = end;
    return S_OK;
  }
  const std::vector<BYTE>& Bytes() const { return bytes_; }
  ULONG Flags() const { return flags_; }
  LONGLONG Start() const { return start_; }
  LONGLONG End() const { return end_; }

 private:
  std::vector<BYTE> bytes_;
  ULONG flags_ = 0;
  LONGLONG start_ = 0, end_ = 0;
};

class SampleAllocator final : public RefCounted<IHelixSampleAllocator> {
 public:
  STDMETHODIMP GetSample(ULONG size, IHelixSample** sample) override;

 protected:
  bool Answers(REFIID iid) const override { return iid == IID_IHelixSampleAllocator; }
};

// What the input's pins feed: the formats they were told, and the encoder once the job started.
class Engine {
 public:
  HRESULT Deliver(bool video, IHelixSample* sample);
  void Start(const RmSettings& settings, Ref<EventManager> events);

  std::mutex lock;
  bool audioEnabled = false, videoEnabled = false;
  ULONG sampleRate = 0, sampleFormat = 0, channelLayout = 0;
  ULONG width = 0, height = 0, colorFormat = 0;
  double frameRate = 0;

 private:
  void Report(RmEncoder::Step step);
  RmEncoder encoder_;
  Ref<EventManager> events_;
  bool started_ = false;
  bool failed_ = false;
};

class Input final : public Bag<IHelixInput> {
 public:
  Input();
  STDMETHODIMP GetInputPin(const char* name, IUnknown** pin) override;
  const std::shared_ptr<Engine>& engine() const { return engine_; }

 private:
  std::shared_ptr<Engine> engine_ = std::make_shared<Engine>();
  Ref<IUnknown> audioPin_, videoPin_;
};

class OutputProfile final : public Bag<IHelixOutputProfile> {
 public:
  OutputProfile();
  STDMETHODIMP AddDestination(IUnknown* destination) override;
  STDMETHODIMP GetAudienceList(IHelixAudienceList** list) override;
  STDMETHODIMP SetMediaProfile(IHelixPropertyBag* profile) override;

  std::string FileName();
  Ref<PropertyBag> MediaProfile();
  Ref<AudienceList> Audiences() { return audiences_; }

 private:
  std::mutex lock_;
  std::vector<Ref<PropertyBag>> destinations_;
  Ref<AudienceList> audiences_;
  Ref<PropertyBag> media_;
};

class Job final : public Bag<IHelixJob> {
 public:
  Job();
  STDMETHODIMP StartEncoding(BOOL wait) override;
  STDMETHODIMP GetInputProperties(IHelixPropertyBag** properties) override;
  STDMETHODIMP SetInput(IHelixInput* input) override;
  STDMETHODIMP SetOutputProfile(IHelixOutputProfile* profile) override;
  STDMETHODIMP GetOutputProfile(ULONG index, IHelixOutputProfile** profile) override;
  STDMETHODIMP GetMetadata(IHelixPropertyBag** metadata) override;
  STDMETHODIMP GetEventManager(IHelixEventManager** manager) override;

 private:
  // The settings of the file from the job's parts; false with `error` said.
  bool Settings(RmSettings* settings, std::string* error);

  std::mutex lock_;
  Ref<Input> input_;
  std::vector<Ref<OutputProfile>> profiles_;
  Ref<PropertyBag> metadata_;
  Ref<EventManager> events_;
};

class JobFactory final : public RefCounted<IHelixJobFactory> {
 public:
  STDMETHODIMP CreateInstance(REFIID iid, void** object) override;
  STDMETHODIMP CreatePlugin(REFIID iid, IHelixPropertyBag* bag, void** object, ULONG, ULONG) override;
};

}  // namespace vs::encsession
