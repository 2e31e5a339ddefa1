// Chains of stream objects outside the chain manager, for the WAV modules' tests and benchmark: the
// stream manager loaded from a program folder with its modules, a chain owner, and a source stream
// whose packets the caller delivers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/stream/audio_packet.h"
#include "common/stream/host_info.h"
#include "common/stream/stream_attributes.h"
#include "common/stream/stream_functions_interface.h"
#include "common/stream/stream_manager_interface.h"
#include "common/stream/stream_node.h"
#include "common/stream/stream_node_forwarder.h"
#include "common/stream/stream_profile.h"
#include "common/stream/stream_reader.h"
#include "common/stream/stream_worker.h"
#include "common/stream/stream_writer.h"
#include "common/wave/wave_format.h"
#include "kernel/modules.h"

namespace wave_test {

// A profile held in memory, binary values included.
class Profile final : public IStreamProfile {
 public:
  // The count is kept but never acted on: the profile is a plain member of ChainStreams, so a
  // Release down to zero must not delete it.
  LONG AddRef() override { return ++count; }
  LONG Release() override { return --count; }
  HRESULT QueryInterface(DWORD, DWORD, void**) override { return E_NOINTERFACE; }
  uint64_t GetClassId() override { return StreamId().Value(); }
  void Destroy(DWORD) override {}
  HRESULT OpenSection(const char* name, DWORD) override {
    section = name;
    return S_OK;
  }
  HRESULT CloseSection() override { return section.clear(), S_OK; }
  BOOL WriteString(const char* name, const char* text) override {
    strings[Key(name)] = text;
    return TRUE;
  }
  BOOL WriteInt(const char* name, LONG value) override {
    ints[Key(name)] = value;
    return TRUE;
  }
  BOOL WriteBinary(const char* name, const void* data, DWORD size) override {
    // The bytes are copied, so the caller's buffer need not outlive the call; a second write under
    // the same key replaces the first.
    binaries[Key(name)].assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
    return TRUE;
  }
  DWORD GetString(const char* name, const char* fallback, char* buffer, DWORD size) override {
    auto found = strings.find(Key(name));
    const std::string text = found != strings.end() ? found->second : (fallback ? fallback : "");
    // The size includes the terminator and must be at least 1: with size 4, "abcdef" comes back as
    // "abc" and 3 is returned.
    const size_t copied = std::min<size_t>(text.size(), size - 1);
    text.copy(buffer, copied);
    buffer[copied] = '\0';
    return static_cast<DWORD>(copied);
  }
  LONG GetInt(const char* name, LONG fallback) override {
    auto found = ints.find(Key(name));
    return found != ints.end() ? found->second : fallback;
  }
  // Works in two steps: a null buffer asks for the stored size, and a second call copies at most
  // the size passed in. Both return the number they leave in the size argument, which may be null
  // only when the value is absent.
  DWORD GetBinary(const char* name, void* buffer, DWORD* size) override {
    auto found = binaries.find(Key(name));
    if (found == binaries.end()) {
      if (size) *size = 0;
      return 0;
    }
    if (!buffer) {
      *size = static_cast<DWORD>(found->second.size());
      return *size;
    }
    const DWORD copied = std::min<DWORD>(*size, static_cast<DWORD>(found->second.size()));
    std::memcpy(buffer, found->second.data(), copied);
    *size = copied;
    return copied;
  }
  LONG SetKey(const char*) override { return 0; }

  // With no section open the key starts with the slash, so "PlugInPath" is found under
  // "/PlugInPath". The ChainStreams constructor writes that form straight into the map, so a
  // change here must be made there too.
  std::string Key(const char* name) const { return section + "/" + name; }

  LONG count = 1;
  std::string section;
  std::map<std::string, std::string> strings;
  std::map<std::string, LONG> ints;
  std::map<std::string, std::vector<BYTE>> binaries;
};

// VsStreams with the modules of the program folder (or of `plugInFolder`), initialised for the
// editor (host kind 400).
class ChainStreams {
 public:
  // A failure on the way is not reported here: a library that does not load leaves the entry
  // points null, and the manager then stays null. Create returns null in that case, and tests
  // check the manager before going on.
  ChainStreams(const std::string& programDir, const std::string& cache, DWORD hostFlags,
               const std::string& plugInFolder = std::string())
      : module_(LoadLibraryA((programDir + "/VsStreams.so").c_str())) {
    initialize_ = Entry<decltype(initialize_)>("VLSInitialize");
    uninitialize_ = Entry<decltype(uninitialize_)>("VLSUninitialize");
    getInstance_ = Entry<decltype(getInstance_)>("VLSGetInstance");
    std::filesystem::create_directories(cache);
    // The values have to be in the profile before the initialise call below, which is handed the
    // profile.
    profile.strings["/VLSTRMChahePath"] = cache;
    if (!plugInFolder.empty()) profile.strings["/PlugInPath"] = plugInFolder;
    HostInfo host{};
    host.size = sizeof(host);
    host.hostKind = 400;
    host.flags = hostFlags;
    // The instance is asked for only after a successful initialise, so a non-null manager also
    // tells the destructor that there is something to uninitialise.
    if (initialize_ && initialize_(nullptr, &profile, 0, 1, &host) == S_OK) manager = getInstance_();
  }
  ~ChainStreams() {
    if (manager) uninitialize_();
  }
  ChainStreams(const ChainStreams&) = delete;
  ChainStreams& operator=(const ChainStreams&) = delete;

  // The array parameter accepts only ids of exactly eight characters plus the terminator, so short
  // ids are padded with spaces. The object comes back through a void pointer, and nothing checks
  // that T is the interface the id names.
  template <class T>
  T* Create(const char (&id)[9]) {
    const StreamId sid = StreamId::FromText(id);
    void* out = nullptr;
    return manager && SUCCEEDED(manager->CreateObject(sid.lo, sid.hi, &out)) ? static_cast<T*>(out) : nullptr;
  }
  IStreamFunctions* Functions() { return Create<IStreamFunctions>("V FUNC  "); }

  Profile profile;
  IStreamManager* manager = nullptr;

 private:
  template <typename T>
  T Entry(const char* name) {
    // The detour through void* lets the generic function pointer take the exact signature of the
    // member it is stored in.
    return module_ ? reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module_, name))) : nullptr;
  }
  HMODULE module_;
  HRESULT (*initialize_)(HINSTANCE, IStreamProfile*, DWORD, DWORD, const HostInfo*) = nullptr;
  HRESULT (*uninitialize_)() = nullptr;
  IStreamManager* (*getInstance_)() = nullptr;
};

// Accepts a null object and returns null when the interface is absent. On success the caller holds
// a reference and must release it. As with Create, T has to match the id because the cast is
// unchecked.
template <class T>
T* Query(IStreamObject* object, const char (&id)[9]) {
  const StreamId sid = StreamId::FromText(id);
  void* out = nullptr;
  return object && SUCCEEDED(object->QueryInterface(sid.lo, sid.hi, &out)) ? static_cast<T*>(out) : nullptr;
}

// Holds a chain of streams as the chain manager would: lets every delivery through and hears the
// results its members' workers report.
class ChainOwner final : public IStreamRunLock, private IWorkerCallback {
 public:
  explicit ChainOwner(ChainStreams& streams) : worker_(streams.Create<IStreamWorker>("V WORK  ")) {
    // The callback is set before the start, so a result reported early is not lost.
    worker_->SetCallback(this);
    worker_->SetIdlePeriod(kWorkerNoIdle);
    worker_->Start(0, 0);
  }
  ~ChainOwner() {
    // Stopped before anything is torn down, because the worker holds this object as its callback
    // and would otherwise report into a dying lock and condition.
    worker_->Stop();
    worker_->Release();
  }
  LONG AddRef() override { return 1; }
  LONG Release() override { return 1; }
  HRESULT QueryInterface(DWORD lo, DWORD hi, void** out) override {
    const StreamId id(lo, hi);
    if (id == StreamId("V SRLK  ")) {
      *out = static_cast<IStreamRunLock*>(this);
      return S_OK;
    }
    if (id == StreamId("V WORK  ")) {
      // The caller will release what it receives, so the worker needs a reference of its own here.
      // The run lock above needs none, since this object's counts are fixed.
      worker_->AddRef();
      *out = worker_;
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  uint64_t GetClassId() override { return StreamId("TSCHAIN ").Value(); }
  void Destroy(DWORD) override {}
  HRESULT Lock(LONG) override { return S_OK; }
  HRESULT Unlock() override { return S_OK; }
  DWORD GetValue() override { return 0; }

  // The first result other than the end of a stream, or the end; false on time-out.
  bool WaitForResult(LONG* result, int seconds = 60) {
    std::unique_lock<std::mutex> hold(lock_);
    // Testing the flag covers a report that came before the wait began as well as spurious
    // wake-ups. On a time-out the result handed back is still the initial 0.
    const bool got = done_.wait_for(hold, std::chrono::seconds(seconds), [&] { return reported_; });
    *result = result_;
    return got;
  }

 private:
  LONG OnWorkerMessage(DWORD code, LONG value, LONG) override {
    if (code == kWorkerLinked || code == kWorkerLinkedEnd || code == kWorkerLinkedFailure) {
      std::lock_guard<std::mutex> hold(lock_);
      // The first report wins and later ones are dropped, so a failure that follows the end does
      // not replace it. An end is stored as the fixed code 0x03EA00CB, a success value because its
      // top bit is clear, whatever value came with it.
      if (!reported_) {
        reported_ = true;
        result_ = code == kWorkerLinkedEnd ? static_cast<LONG>(0x03EA00CB) : value;
        done_.notify_all();
      }
    }
    return 0;
  }

  IStreamWorker* worker_;
  std::mutex lock_;
  std::condition_variable done_;
  // Guarded by lock_ together with result_, since the reporting and waiting threads both touch
  // them.
  bool reported_ = false;
  LONG result_ = 0;
};

}  // namespace wave_test

namespace wave_test {

// A stream with one output pin and one format of its own, whose packets a test delivers itself.
// It records the format the stream after it asks it to convert to.
class TestSource final : public StreamNodeForwarder<IStreamNode>, public IStreamAttributes {
 public:
  TestSource(ChainStreams& streams, const WaveFormat& format, DWORD flags = 0) : wave_(format) {
    header_.flags = flags;
    header_.size = WaveFormat::kSize;
    // The header points into this same object, so the source must stay where it was built while
    // the base stream holds the header.
    header_.format = &wave_;
    base_ = streams.Create<IBaseStream>("VNBSTM  ");
    base_->SetOuter(this);
    base_->AddPin(kPinOutput);
    base_->SetOwnFormat(&header_);
  }
  ~TestSource() {
    // The format pointer is withdrawn first: it refers to a member of this object, which is about
    // to vanish, while others may still hold the base stream.
    base_->SetOwnFormat(nullptr);
    base_->Release();
  }
  LONG AddRef() override { return 1; }
  LONG Release() override { return 1; }
  HRESULT QueryInterface(DWORD lo, DWORD hi, void** out) override {
    const StreamId id(lo, hi);
    if (id == StreamId("VNSTRM  ")) {
      *out = static_cast<IStreamNode*>(this);
      return S_OK;
    }
    if (id == StreamId("VNATTR  ")) {
      *out = static_cast<IStreamAttributes*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  uint64_t GetClassId() override { return StreamId("TSSOURCE").Value(); }
  void Destroy(DWORD) override {}

  const StreamFormat* GetOutputFormat(IStreamPin*) override { return &header_; }
  // Only the value is written; the unit the caller put in the position stays as it was.
  HRESULT GetDuration(IStreamPin*, StreamPosition* d) override { return d->value = 0, S_OK; }
  HRESULT GetPosition(IStreamPin*, StreamPosition* p) override { return p->value = 0, S_OK; }
  HRESULT SetPosition(IStreamPin*, StreamPosition*) override { return S_OK; }

  HRESULT SetAttribute(const char* key, DWORD, const void* value, LONG size) override {
    // The request is recorded and counted before the answer is given, so a test that sets a
    // failing answer can still see which format was asked for. Other keys leave the record
    // untouched.
    if (std::string(key) != "SetDstFormat") return E_FAIL;
    requested = WaveFormat::FromBytes(value, static_cast<size_t>(size));
    ++requests;
    return answer;
  }
  HRESULT GetAttribute(const char*, DWORD, void*, LONG*) override { return E_FAIL; }

  // Connects the output pin to the stream's input pin.
  HRESULT ConnectTo(IStreamNode* next) {
    // Both pins are references that are released once the connection has been tried, whether or
    // not it succeeded.
    IStreamPin* out = base_->GetOutputPin(0);
    IStreamPin* in = next->GetInputPin(0);
    const HRESULT connected = out->Connect(in);
    out->Release();
    in->Release();
    return connected;
  }

  WaveFormat requested;
  int requests = 0;
  HRESULT answer = S_OK;

 private:
  IStreamNode* BaseNode() const override { return base_; }

  WaveFormat wave_;
  StreamFormat header_;
  IBaseStream* base_ = nullptr;
};

}  // namespace wave_test

namespace wave_test {

// A stream with one input pin that takes the first format offered and keeps what arrives. It can
// refuse the end of the stream a number of times, and call back on the first delivery.
class TestSink final : public StreamNodeForwarder<IStreamNode> {
 public:
  // One accepted delivery: its start in frames, a copy of its bytes, and whether it was flagged as
  // the end of the stream.
  struct Arrival {
    int64_t start = 0;
    std::vector<BYTE> bytes;
    bool end = false;
  };

  explicit TestSink(ChainStreams& streams) {
    base_ = streams.Create<IBaseStream>("VNBSTM  ");
    base_->SetOuter(this);
    base_->AddPin(kPinInput);
  }
  ~TestSink() { base_->Release(); }
  LONG AddRef() override { return 1; }
  LONG Release() override { return 1; }
  HRESULT QueryInterface(DWORD lo, DWORD hi, void** out) override {
    if (StreamId(lo, hi) == StreamId("VNSTRM  ")) {
      *out = static_cast<IStreamNode*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  uint64_t GetClassId() override { return StreamId("TSSINK  ").Value(); }
  void Destroy(DWORD) override {}

  // Refusals are decided before anything is recorded, so a packet offered again appears once in
  // the arrivals. Accepted packets are then either counted or copied, depending on the keep flag.
  HRESULT Deliver(IStreamPin*, IAudioPacket* packet) override {
    std::unique_lock<std::mutex> hold(lock_);
    const bool end = packet->IsEndOfStream() != 0;
    // The alternating flag flips only when the earlier conditions have not already refused the
    // packet. It starts false, so the first delivery turns it true and is refused, the second is
    // taken, the third refused, and so on.
    if (refuseAll || (end && refuseEnd > 0) || (refuseEveryOther && (alternate_ = !alternate_))) {
      // With refuseEnd at 3 the end is refused three times and taken on the fourth offer.
      if (end && refuseEnd > 0) --refuseEnd;
      ++refused;
      return static_cast<HRESULT>(0x83EA006B);
    }
    // In counting mode ordinary packets leave no arrival and onFirst is not called. The end is
    // still stored, because WaitForEnd looks for it in the arrivals.
    if (!keep) {
      StreamPosition length{kUnitBytes, 0};
      packet->GetLength(&length);
      bytesSeen += static_cast<uint64_t>(length.value);
      if (end) {
        arrivals.push_back({0, {}, true});
        ended_.notify_all();
      }
      return S_OK;
    }
    Arrival arrival;
    StreamPosition start{kUnitFrames, 0};
    packet->GetStartPosition(&start);
    arrival.start = start.value;
    StreamPosition length{kUnitBytes, 0};
    packet->GetLength(&length);
    const BYTE* data = static_cast<const BYTE*>(packet->GetData());
    arrival.bytes.assign(data, data + length.value);
    arrival.end = end;
    arrivals.push_back(std::move(arrival));
    if (arrivals.size() == 1 && onFirst) {
      // The mutex is not recursive, so it is dropped while the callback runs; a callback that asks
      // for the refusals would otherwise deadlock. The arrival was stored beforehand, so the
      // callback sees it and the size test does not hold again as the list grows.
      hold.unlock();
      onFirst();
      hold.lock();
    }
    if (end) ended_.notify_all();
    return S_OK;
  }

  // The refusals so far, while deliveries may still come.
  int Refused() {
    std::lock_guard<std::mutex> hold(lock_);
    return refused;
  }

  bool WaitForEnd(int seconds = 60) {
    std::unique_lock<std::mutex> hold(lock_);
    // The end must be the last arrival; a packet accepted after it would make the condition false
    // again.
    return ended_.wait_for(hold, std::chrono::seconds(seconds),
                           [&] { return !arrivals.empty() && arrivals.back().end; });
  }

  // Public and read without the lock, so a test looks at it after WaitForEnd or once deliveries
  // have stopped.
  std::vector<Arrival> arrivals;
  int refuseEnd = 0;
  bool refuseEveryOther = false;  // every other delivery is refused, the first one included
  // Atomic so that a test can switch it while another thread delivers; the plain switches beside
  // it are meant to be set before the run.
  std::atomic<bool> refuseAll{false};
  int refused = 0;
  bool keep = true;        // false: only the bytes are counted and the end kept
  uint64_t bytesSeen = 0;
  std::function<void()> onFirst;

 private:
  IStreamNode* BaseNode() const override { return base_; }

  IBaseStream* base_ = nullptr;
  std::mutex lock_;
  std::condition_variable ended_;
  bool alternate_ = false;
};

}  // namespace wave_test

namespace wave_test {

// Sets one attribute of the container behind `writer`'s settings page.
inline HRESULT SetWriterAttribute(IStreamWriter* writer, const char* key, DWORD type, const void* value, LONG size) {
  // Goes from the writer to its settings page, from there to the settings object, and then to that
  // object's attributes. Each step yields a reference, released in reverse order once the result
  // is known. A writer without these interfaces is not catered for.
  IWriterSettingsPage* page = Query<IWriterSettingsPage>(writer, "VNSTNG  ");
  IStreamObject* settings = nullptr;
  page->GetSettings(&settings);
  IStreamAttributes* attributes = Query<IStreamAttributes>(settings, "VNATTR  ");
  const HRESULT set = attributes->SetAttribute(key, type, value, size);
  attributes->Release();
  settings->Release();
  page->Release();
  return set;
}

// Connects the first output pin of `from` to the first input pin of `to`.
inline HRESULT ConnectFirstPins(IStreamNode* from, IStreamNode* to) {
  IStreamPin* out = from->GetOutputPin(0);
  IStreamPin* in = to->GetInputPin(0);
  const HRESULT connected = out->Connect(in);
  out->Release();
  in->Release();
  return connected;
}

// Pulls `sync` in 200 ms packets and delivers each into `writer`, which a test source of `source`
// feeds, from run to stop: false when a step failed.
inline bool DeliverAll(ChainStreams& streams, ISyncReader* sync, IStreamWriter* writer, const WaveFormat& source) {
  // The feed and the owner live only in this function, so the writer must let go of the owner
  // before the return.
  TestSource feed(streams, source);
  ChainOwner owner(streams);
  bool ok = SUCCEEDED(feed.ConnectTo(writer));
  writer->SetOwner(&owner);
  // Each later step is guarded by the outcome so far, so after a failure no more work is started
  // while the clean-up below still runs.
  ok = ok && SUCCEEDED(writer->SetState(nullptr, kStreamRun));
  IAudioPacket* packet = streams.Create<IAudioPacket>("VNPACA  ");
  StreamPosition size{kUnitMilliseconds, 200};
  // The packet takes the reader's chosen output format: at 44100 Hz, 16-bit stereo, 200 ms is 8820
  // frames or 35280 bytes. A format has to be selected before this function is called.
  packet->SetFormat(sync->GetOutputFormat(), &size);
  ok = ok && SUCCEEDED(sync->StartReading());
  while (ok) {
    ok = SUCCEEDED(sync->ReadPacket(packet));
    if (!ok) break;
    // The flag is taken before delivery but acted on after it, so the writer receives the end
    // packet too and can finish its file.
    const bool end = packet->IsEndOfStream() != 0;
    ok = SUCCEEDED(writer->Deliver(nullptr, packet));
    if (end) break;
  }
  sync->StopReading();
  // The stop stands to the left of the condition on purpose: with the operands swapped, a failed
  // delivery would skip it and leave the writer running.
  ok = SUCCEEDED(writer->SetState(nullptr, kStreamStop)) && ok;
  writer->SetState(nullptr, kStreamClose);
  writer->SetOwner(nullptr);
  packet->Release();
  return ok;
}

}  // namespace wave_test
