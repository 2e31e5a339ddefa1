// What the tests of the dynamics, filter, reverb, delay and modulator plug-ins check alike: a run
// through a real graph with the sink's records, the notifications a registered window receives,
// persistence round trips, and the six formats every effect must take.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dshow/results.h"
#include "effects/framework/tests/effect_harness.h"

namespace plugin_checks {

using effect_harness::CapturingSink;
using effect_harness::EffectGraph;
using effect_harness::HarnessSource;
using effect_harness::Owned;

// A plug-in loaded from the program folder as the host loads it, its filter made by CLSID and its
// parameter interface `Params`.
template <typename Params>
class PluginFixture : public ::testing::Test {
 protected:
  PluginFixture(const char* library, const CLSID& clsid) : plugin(library), clsid_(clsid) {}
  void SetUp() override { ASSERT_TRUE(plugin.Loaded()) << plugin.Path(); }

  vs::com::ComPtr<IBaseFilter> MakeFilter() {
    vs::com::ComPtr<IBaseFilter> filter;
    EXPECT_EQ(plugin.Create(clsid_, &filter), S_OK);
    return filter;
  }
  static vs::com::ComPtr<Params> ParamsOf(const vs::com::ComPtr<IBaseFilter>& filter) {
    vs::com::ComPtr<Params> params;
    EXPECT_EQ(filter.As(&params), S_OK);
    return params;
  }

  effect_harness::PluginLibrary plugin;

 private:
  CLSID clsid_;
};

// `entries` windows register through `registerNotify`; one more is refused with E_OUTOFMEMORY.
inline void ExpectNotifyEntries(const std::function<HRESULT(HWND, int)>& registerNotify, int entries) {
  for (int w = 1; w <= entries; ++w) EXPECT_EQ(registerNotify(reinterpret_cast<HWND>(static_cast<uintptr_t>(w)), 5), S_OK) << w;
  EXPECT_EQ(registerNotify(reinterpret_cast<HWND>(static_cast<uintptr_t>(entries + 1)), 5), E_OUTOFMEMORY);
}

struct Run {
  HRESULT connected = E_FAIL;
  HRESULT ran = E_FAIL;
  LONG code = 0;
  std::vector<BYTE> bytes;
  std::vector<effect_harness::SampleRecord> records;
  int ends = 0;
};

// source (`format`, `input` in samples of `chunkFrames` frames) -> `filter` -> capturing sink.
inline Run RunGraph(IBaseFilter* filter, const WaveFormat& format, const std::vector<BYTE>& input, int chunkFrames = 1024) {
  Run r;
  EffectGraph graph;
  Owned<HarnessSource> source;
  Owned<CapturingSink> sink;
  source->format = format;
  source->data = input;
  source->chunkBytes = source->bufferBytes = chunkFrames * format.BlockAlign();
  r.connected = graph.Chain({source.Filter(), filter, sink.Filter()});
  if (FAILED(r.connected)) return r;
  r.ran = graph.RunToEnd(&r.code);
  graph.Stop();
  r.bytes = sink->Bytes();
  r.records = sink->Records();
  r.ends = sink->EndsOfStream();
  return r;
}

// The formats every effect connects: 16-bit PCM and 32-bit float, 1, 2 and 6 channels.
inline std::vector<WaveFormat> AllFormats(DWORD rate = 44100) {
  std::vector<WaveFormat> all;
  for (WORD channels : {1, 2, 6}) {
    all.push_back(effect_harness::Pcm16(channels, rate));
    all.push_back(effect_harness::Float32(channels, rate));
  }
  return all;
}

inline std::string Describe(const WaveFormat& f) {
  return std::to_string(f.Channels()) + (f.BitsPerSample() == 16 ? " x 16-bit" : " x float");
}

// `frames` frames of a test signal in `format`: a tone per channel with a little of a second one,
// at `level` of full scale.
inline std::vector<BYTE> Signal(const WaveFormat& format, size_t frames, double level = 0.5) {
  const int channels = format.Channels();
  std::vector<BYTE> bytes(frames * format.BlockAlign());
  for (size_t f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      const double t = static_cast<double>(f);
      const double v = level * (0.8 * std::sin(0.031 * (c + 1) * t) + 0.2 * std::sin(0.37 * t + c));
      BYTE* at = bytes.data() + (f * channels + static_cast<size_t>(c)) * (format.BitsPerSample() / 8);
      if (format.BitsPerSample() == 16) {
        const auto s = static_cast<int16_t>(v * 32767);
        std::memcpy(at, &s, 2);
      } else {
        const auto s = static_cast<float>(v);
        std::memcpy(at, &s, 4);
      }
    }
  }
  return bytes;
}

// Signal() in passages of `period` frames, loud and then 50 dB down in turn, so that level-driven
// effects (gates, compressors) open and close.
inline std::vector<BYTE> Passages(const WaveFormat& format, size_t frames, size_t period = 11025) {
  const auto loud = Signal(format, frames, 0.9);
  const auto quiet = Signal(format, frames, 0.9 * 0.00316);
  std::vector<BYTE> bytes(loud.size());
  const size_t frameBytes = format.BlockAlign();
  for (size_t f = 0; f < frames; ++f) {
    const auto& from = (f / period) % 2 ? quiet : loud;
    std::memcpy(bytes.data() + f * frameBytes, from.data() + f * frameBytes, frameBytes);
  }
  return bytes;
}

// A 64-bit FNV-1a digest of `bytes`: pins an effect's exact output, so that a faster build of the
// same arithmetic shows it gives the same samples.
inline uint64_t Fingerprint(const std::vector<BYTE>& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (BYTE b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// The distinct notification codes, in the order first heard, that a window registered through
// `registerNotify` receives while `filter` is connected in a graph and then loads its own saved
// record: 0 and 1 (an in-place filter may tell of its input twice), then 100.
inline std::vector<WORD> NotificationCodes(IBaseFilter* filter, const std::function<HRESULT(HWND, int)>& registerNotify) {
  effect_harness::NotifyCollector window;
  std::vector<WORD> codes;
  if (FAILED(registerNotify(window.Window(), 32700))) return codes;
  {
    EffectGraph graph;
    Owned<HarnessSource> source;
    Owned<CapturingSink> sink;
    source->data.assign(4096, 0);
    if (FAILED(graph.Chain({source.Filter(), filter, sink.Filter()}))) return codes;
    window.WaitFor(2);
    window.Pump();
    const size_t connected = window.Commands().size();
    vs::com::ComPtr<IPersistStream> persist;
    if (FAILED(filter->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(persist.ReleaseAndGetAddressOf())))) return codes;
    effect_harness::LoadRecord(persist.Get(), effect_harness::SavedRecord(persist.Get()));
    window.WaitFor(connected + 1);
  }
  for (const auto& c : window.Commands())
    if (c.id == 32700 && std::find(codes.begin(), codes.end(), c.code) == codes.end()) codes.push_back(c.code);
  registerNotify(window.Window(), 0);
  return codes;
}

// `from`'s record loaded into `to` and saved again: both records, which must be equal.
inline std::pair<std::vector<BYTE>, std::vector<BYTE>> RoundTrip(IBaseFilter* from, IBaseFilter* to) {
  vs::com::ComPtr<IPersistStream> a, b;
  from->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(a.ReleaseAndGetAddressOf()));
  to->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(b.ReleaseAndGetAddressOf()));
  if (!a || !b) return {};
  const auto record = effect_harness::SavedRecord(a.Get(), FALSE);
  if (FAILED(effect_harness::LoadRecord(b.Get(), record))) return {record, {}};
  return {record, effect_harness::SavedRecord(b.Get(), FALSE)};
}

// A zeroed record that begins with `size` and `iid`, as another effect's record or a wrong-sized
// one of this effect looks.
inline std::vector<BYTE> RecordOfSize(uint32_t size, const IID& iid) {
  std::vector<BYTE> record(size, 0);
  for (int i = 0; i < 4; ++i) record[static_cast<size_t>(i)] = static_cast<BYTE>(size >> (8 * i));
  if (size >= 20) std::memcpy(record.data() + 4, &iid, 16);
  return record;
}

}  // namespace plugin_checks
