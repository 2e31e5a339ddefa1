// Test helpers for the generator plug-ins: a generator made from its library in build/bin, run
// straight into a capturing sink (or the null renderer) with or without the graph's clock, and the
// samples of what came out.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dshow/audio_clock.h"
#include "effects/framework/tests/effect_harness.h"
#include "effects/framework/tests/effect_runs.h"

namespace generator_runs {

struct Output {
  HRESULT connected = E_FAIL;
  HRESULT ran = E_FAIL;
  LONG code = 0;
  std::vector<BYTE> bytes;
  std::vector<effect_harness::SampleRecord> records;
  WaveFormat format;
  int ends = 0;
};

// A reference clock that runs with the system's time, as a renderer's clock does while its device
// is not playing.
class SystemTimeClock final : public IReferenceClock {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IReferenceClock) return E_NOINTERFACE;
    *object = static_cast<IReferenceClock*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  STDMETHODIMP GetTime(REFERENCE_TIME* time) override {
    if (!time) return E_POINTER;
    *time = clock_.Now();
    return S_OK;
  }
  STDMETHODIMP AdviseTime(REFERENCE_TIME base, REFERENCE_TIME stream, HANDLE event, DWORD_PTR* cookie) override {
    return clock_.AdviseTime(base, stream, event, cookie);
  }
  STDMETHODIMP AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, HANDLE semaphore, DWORD_PTR* cookie) override {
    return clock_.AdvisePeriodic(start, period, semaphore, cookie);
  }
  STDMETHODIMP Unadvise(DWORD_PTR cookie) override { return clock_.Unadvise(cookie); }

 private:
  std::atomic<ULONG> refs_{1};
  vs::dshow::AudioClock clock_{[](REFERENCE_TIME*) { return false; }};
};

// Runs the graph on a clock of the system's time, so that the sink takes each sample at its time.
inline HRESULT RunWithClock(effect_harness::EffectGraph& graph, LONG* code, LONG timeoutMs = 10000) {
  vs::com::ComPtr<IMediaControl> control;
  vs::com::ComPtr<IMediaEvent> events;
  vs::com::ComPtr<IMediaFilter> media;
  HRESULT hr = graph.Graph()->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.ReleaseAndGetAddressOf()));
  if (SUCCEEDED(hr)) hr = graph.Graph()->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.ReleaseAndGetAddressOf()));
  if (SUCCEEDED(hr)) hr = graph.Graph()->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(media.ReleaseAndGetAddressOf()));
  if (FAILED(hr)) return hr;
  auto* clock = new SystemTimeClock;
  hr = media->SetSyncSource(clock);
  clock->Release();
  if (SUCCEEDED(hr)) hr = control->Run();
  if (FAILED(hr)) return hr;
  return events->WaitForCompletion(timeoutMs, code);
}

// `generator` connected directly to a capturing sink and run to its end.
inline Output RunInto(IBaseFilter* generator, bool withClock = false) {
  Output r;
  effect_harness::EffectGraph graph;
  effect_harness::Owned<effect_harness::CapturingSink> sink;
  r.connected = graph.Chain({generator, sink.Filter()});
  if (FAILED(r.connected)) return r;
  r.ran = withClock ? RunWithClock(graph, &r.code) : graph.RunToEnd(&r.code);
  graph.Stop();
  r.bytes = sink->Bytes();
  r.records = sink->Records();
  r.format = sink->Format();
  r.ends = sink->EndsOfStream();
  return r;
}

// `generator` into the null renderer.
inline Output RunIntoNull(IBaseFilter* generator, bool withClock = false) {
  Output r;
  effect_harness::EffectGraph graph;
  auto renderer = effect_harness::MakeNullRenderer();
  r.connected = graph.Chain({generator, renderer.Get()});
  if (FAILED(r.connected)) return r;
  r.ran = withClock ? RunWithClock(graph, &r.code) : graph.RunToEnd(&r.code);
  graph.Stop();
  return r;
}

template <typename T>
std::vector<T> SamplesOf(const std::vector<BYTE>& bytes) {
  std::vector<T> v(bytes.size() / sizeof(T));
  if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
  return v;
}

// The format setters every generator interface shares.
template <typename Params>
void SetFormat(Params* p, int rate, int bits, int channels, LONGLONG length) {
  ASSERT_EQ(p->SetSampleRate(rate), S_OK);
  ASSERT_EQ(p->SetBitsPerSample(bits), S_OK);
  ASSERT_EQ(p->SetChannels(channels), S_OK);
  ASSERT_EQ(p->SetLength(length), S_OK);
}

// A generator made from its library with the parameter interface `Params`.
template <typename Params>
class GeneratorFixture : public ::testing::Test {
 protected:
  GeneratorFixture(const char* library, const CLSID& clsid) : plugin(library), clsid_(clsid) {}
  void SetUp() override {
    ASSERT_TRUE(plugin.Loaded()) << plugin.Path();
    ASSERT_EQ(plugin.Create(clsid_, &filter), S_OK);
    ASSERT_EQ(filter.As(&params), S_OK);
  }
  // Another generator of the same kind, for loading a record into.
  vs::com::ComPtr<Params> Another(vs::com::ComPtr<IPersistStream>* persist) {
    vs::com::ComPtr<IBaseFilter> other;
    vs::com::ComPtr<Params> p;
    EXPECT_EQ(plugin.Create(clsid_, &other), S_OK);
    if (other) {
      other.As(&p);
      other.As(persist);
    }
    return p;
  }

  effect_harness::PluginLibrary plugin;
  vs::com::ComPtr<IBaseFilter> filter;
  vs::com::ComPtr<Params> params;

 private:
  CLSID clsid_;
};

// The bytes of a record: the version header as 12 UTF-16 characters, then the fields put in.
class ExpectedRecord {
 public:
  explicit ExpectedRecord(const char* header = "00000000001 ") {
    for (int i = 0; i < 12; ++i) bytes_.insert(bytes_.end(), {static_cast<BYTE>(header[i]), 0});
  }
  template <typename T>
  ExpectedRecord& operator<<(T value) {
    const auto* p = reinterpret_cast<const BYTE*>(&value);
    bytes_.insert(bytes_.end(), p, p + sizeof value);
    return *this;
  }
  const std::vector<BYTE>& Bytes() const { return bytes_; }

 private:
  std::vector<BYTE> bytes_;
};

// One figure of `sox <file> -n stats`, e.g. "RMS lev dB"; NaN when missing.
inline double SoxStat(const std::string& file, const std::string& name) {
  // sox writes its statistics to stderr.
  FILE* pipe = popen((effect_runs::kSox + " '" + file + "' -n stats 2>&1").c_str(), "r");
  if (!pipe) return std::nan("");
  std::string out;
  char chunk[512];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  pclose(pipe);
  const size_t at = out.find(name);
  if (at == std::string::npos) return std::nan("");
  return std::strtod(out.c_str() + at + name.size(), nullptr);
}

}  // namespace generator_runs
