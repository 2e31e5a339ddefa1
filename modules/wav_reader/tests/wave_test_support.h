// Helpers of the WAV modules' tests: the stream manager loaded from the program folder with its
// modules, a chain owner that runs a reader into a writer, files made by sox and ffmpeg, samples.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "common/stream/audio_packet.h"
#include "common/stream/host_info.h"
#include "common/stream/stream_attributes.h"
#include "common/stream/stream_functions.h"
#include "common/stream/stream_manager.h"
#include "common/stream/stream_profile.h"
#include <map>
#include "common/stream/stream_reader.h"
#include "common/stream/stream_worker.h"
#include "common/stream/stream_writer.h"
#include "common/wave/wave_format.h"
#include "kernel/modules.h"
#include "testing/test_support.h"

namespace wave_test {

// A profile held in memory, binary values included.
class Profile final : public IStreamProfile {
 public:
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
    binaries[Key(name)].assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
    return TRUE;
  }
  DWORD GetString(const char* name, const char* fallback, char* buffer, DWORD size) override {
    auto found = strings.find(Key(name));
    const std::string text = found != strings.end() ? found->second : (fallback ? fallback : "");
    const size_t copied = std::min<size_t>(text.size(), size - 1);
    text.copy(buffer, copied);
    buffer[copied] = '\0';
    return static_cast<DWORD>(copied);
  }
  LONG GetInt(const char* name, LONG fallback) override {
    auto found = ints.find(Key(name));
    return found != ints.end() ? found->second : fallback;
  }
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

  std::string Key(const char* name) const { return section + "/" + name; }

  LONG count = 1;
  std::string section;
  std::map<std::string, std::string> strings;
  std::map<std::string, LONG> ints;
  std::map<std::string, std::vector<BYTE>> binaries;
};

// VsStreams with the modules of the program folder, initialised for the editor (host kind 400).
class Streams {
 public:
  explicit Streams(DWORD hostFlags = 0x333) : module_(LoadLibraryA((vs::testing::ProgramDir() + "/VsStreams.so").c_str())) {
    initialize_ = Entry<decltype(initialize_)>("VLSInitialize");
    uninitialize_ = Entry<decltype(uninitialize_)>("VLSUninitialize");
    getInstance_ = Entry<decltype(getInstance_)>("VLSGetInstance");
    const std::string cache = vs::testing::TestPath("cache");
    std::filesystem::create_directories(cache);
    profile.strings["/VLSTRMChahePath"] = cache;
    HostInfo host{};
    host.size = sizeof(host);
    host.hostKind = 400;
    host.flags = hostFlags;
    if (initialize_ && initialize_(nullptr, &profile, 0, 1, &host) == S_OK) manager = getInstance_();
  }
  ~Streams() {
    if (manager) uninitialize_();
  }
  Streams(const Streams&) = delete;
  Streams& operator=(const Streams&) = delete;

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
    return module_ ? reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module_, name))) : nullptr;
  }
  HMODULE module_;
  HRESULT (*initialize_)(HINSTANCE, IStreamProfile*, DWORD, DWORD, const HostInfo*) = nullptr;
  HRESULT (*uninitialize_)() = nullptr;
  IStreamManager* (*getInstance_)() = nullptr;
};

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
  explicit ChainOwner(Streams& streams) : worker_(streams.Create<IStreamWorker>("V WORK  ")) {
    worker_->SetCallback(this);
    worker_->SetIdlePeriod(kWorkerNoIdle);
    worker_->Start(0, 0);
  }
  ~ChainOwner() {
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
    const bool got = done_.wait_for(hold, std::chrono::seconds(seconds), [&] { return reported_; });
    *result = result_;
    return got;
  }

 private:
  LONG OnWorkerMessage(DWORD code, LONG value, LONG) override {
    if (code == kWorkerLinked || code == kWorkerLinkedEnd || code == kWorkerLinkedFailure) {
      std::lock_guard<std::mutex> hold(lock_);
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
  bool reported_ = false;
  LONG result_ = 0;
};

inline int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

inline std::vector<BYTE> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<BYTE>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Everything a reader delivers in its current output format, pulled through ISyncReader.
inline std::vector<BYTE> ReadAll(Streams& streams, IStreamReader* reader, HRESULT* result = nullptr) {
  std::vector<BYTE> all;
  ISyncReader* sync = Query<ISyncReader>(reader, "VNSYNCR ");
  IAudioPacket* packet = streams.Create<IAudioPacket>("VNPACA  ");
  if (!sync || !packet) return all;
  StreamPosition size{kUnitMilliseconds, 200};
  packet->SetFormat(sync->GetOutputFormat(), &size);
  HRESULT code = sync->StartReading();
  for (int guard = 0; SUCCEEDED(code) && guard < 100000; ++guard) {
    code = sync->ReadPacket(packet);
    if (FAILED(code) || packet->IsEndOfStream()) break;
    StreamPosition length{kUnitBytes, 0};
    packet->GetLength(&length);
    const BYTE* data = static_cast<const BYTE*>(packet->GetData());
    all.insert(all.end(), data, data + length.value);
  }
  sync->StopReading();
  if (result) *result = code;
  packet->Release();
  sync->Release();
  return all;
}

inline std::vector<int16_t> Samples16(const std::vector<BYTE>& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Signal-to-error ratio in dB of `test` against `reference`, at the best lag within +-maxLag frames.
inline double BestSnr(const std::vector<int16_t>& reference, const std::vector<int16_t>& test, int channels,
                      int maxLag = 0, int* lagOut = nullptr) {
  double best = -1e9;
  for (int lag = -maxLag; lag <= maxLag; ++lag) {
    double signal = 0, noise = 0;
    const long frames = static_cast<long>(std::min(reference.size(), test.size()) / channels);
    for (long f = 2000; f + 2000 < frames; ++f) {
      const long g = f + lag;
      if (g < 0 || g >= frames) continue;
      for (int c = 0; c < channels; ++c) {
        const double r = reference[f * channels + c];
        const double t = test[g * channels + c];
        signal += r * r;
        noise += (r - t) * (r - t);
      }
    }
    const double snr = noise > 0 ? 10 * std::log10(signal / noise) : 200;
    if (snr > best) {
      best = snr;
      if (lagOut) *lagOut = lag;
    }
  }
  return best;
}

}  // namespace wave_test
