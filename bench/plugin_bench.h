// Effect plug-ins in times real time on one core beside a peer tool on the same audio in the same
// run. Ours: source (16-bit stereo 44.1 kHz audio in memory) -> plug-in -> null renderer without a
// clock, through the plug-in's Receive path. The peer reads the audio as a WAV file in the scratch
// folder (after a free-disk check) and writes to its null output. Every process and thread is pinned
// to one core, and the figures are CPU seconds, so that other load on the machine does not count.
//
// A program defines plugin_bench::TheSuite() with its scenarios, registers BM_plugin_ours and
// BM_plugin_peer for them, and returns plugin_bench::Main from main.
#pragma once

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "effects/framework/tests/effect_harness.h"

namespace plugin_bench {

using vs::com::ComPtr;

inline constexpr int kRate = 44100;
inline constexpr double kPi = 3.14159265358979;
inline constexpr LONG kChunkBytes = 64 * 1024;

struct Scenario {
  const char* name;
  const char* library;
  const CLSID* clsid;
  std::function<bool(IBaseFilter*)> configure;
  std::function<double(size_t frame, int channel)> sample;
  std::string peer;  // the peer's command, "%s" standing for the input file
  const char* peerName;
};

struct Suite {
  const char* secondsVariable;  // overrides the 600 s of audio
  const char* folder;           // the scratch folder's name
  std::vector<Scenario> scenarios;
};

Suite& TheSuite();

inline double Seconds() { return bench_support::SecondsFrom(TheSuite().secondsVariable, 600.0); }

using bench_support::ChildrenCpu;
using bench_support::ProcessCpu;

inline uint32_t gSeed = 1;
inline double Noise() {
  gSeed = gSeed * 1664525u + 1013904223u;
  return static_cast<int32_t>(gSeed) / 2147483648.0;
}

inline int16_t Clip(double v) { return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

// Two tones and a little noise, as music stands in here.
inline double Music(size_t i) {
  return 9000 * std::sin(2 * kPi * 440 * i / kRate) + 4000 * std::sin(2 * kPi * 3100 * i / kRate) + 300 * Noise();
}

// The parameter interface `Params` of `filter`, given to `set`.
template <typename Params>
bool Configure(IBaseFilter* filter, const std::function<HRESULT(Params*)>& set) {
  ComPtr<Params> p;
  if (FAILED(filter->QueryInterface(vs::com::IidOf<Params>(), reinterpret_cast<void**>(p.ReleaseAndGetAddressOf())))) return false;
  return SUCCEEDED(set(p.Get()));
}

// A scenario's audio, and its WAV file for the peer.
struct Material {
  std::vector<BYTE> pcm;
  std::string wav;
};

inline const std::string& Folder() {
  static const std::string folder = bench_support::ScratchFolder(TheSuite().folder);
  return folder;
}

struct Cleanup {
  ~Cleanup() { std::filesystem::remove_all(Folder()); }
};

// The scenario's audio, made on first use; its WAV file only for the peer.
inline Material& Prepare(size_t index, bool file) {
  static std::map<size_t, Material> made;
  const Scenario& s = TheSuite().scenarios[index];
  Material& m = made[index];
  const size_t frames = static_cast<size_t>(Seconds() * kRate);
  if (m.pcm.empty()) {
    gSeed = 1;
    std::vector<int16_t> samples(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
      samples[2 * i] = Clip(s.sample(i, 0));
      samples[2 * i + 1] = Clip(-s.sample(i, 1));
    }
    m.pcm = effect_harness::BytesOf(samples);
  }
  if (file && m.wav.empty()) {
    static Cleanup cleanup;
    if (bench_support::EnoughDisk(Folder(), 2 * m.pcm.size())) {
      const std::string path = Folder() + "/" + s.name + ".wav";
      if (bench_support::WriteWav(path, 1, 2, kRate, 16, m.pcm.data(), m.pcm.size())) m.wav = path;
    }
  }
  return m;
}

inline std::map<std::string, double> gCpu;

inline void Report(benchmark::State& state, const std::string& key, double cpu) {
  gCpu[key] = cpu;
  state.counters["x_realtime"] = Seconds() / cpu;
  state.counters["cpu_s"] = cpu;
}

inline void BM_plugin_ours(benchmark::State& state, size_t index) {
  using namespace effect_harness;
  bench_support::Pin();
  const Scenario& s = TheSuite().scenarios[index];
  const Material& m = Prepare(index, false);
  PluginLibrary plugin(s.library);
  EffectGraph graph;
  Owned<HarnessSource> source;
  source->format = Pcm16(2);
  source->chunkBytes = source->bufferBytes = kChunkBytes;
  source->data = m.pcm;
  ComPtr<IBaseFilter> filter;
  if (!plugin.Loaded() || FAILED(plugin.Create(*s.clsid, &filter)) || !s.configure(filter.Get())) {
    state.SkipWithError("no plug-in");
    return;
  }
  ComPtr<IBaseFilter> null = MakeNullRenderer();
  if (FAILED(graph.Chain({source.Filter(), filter.Get(), null.Get()}))) {
    state.SkipWithError("the graph could not be built");
    return;
  }
  double cpu = 0;
  for (auto _ : state) {
    const double before = ProcessCpu();
    const int delivered = source->delivered.load();
    LONG code = 0;
    const bool ran = SUCCEEDED(graph.RunToEnd(&code, 1800000)) && code == EC_COMPLETE;
    graph.Stop();
    cpu += ProcessCpu() - before;
    const bool whole = static_cast<size_t>(source->delivered.load() - delivered) == (m.pcm.size() + kChunkBytes - 1) / kChunkBytes;
    if (!ran || !whole) return state.SkipWithError("the graph failed");
  }
  Report(state, std::string(s.name) + " ours", cpu / static_cast<double>(state.iterations()));
}

inline void BM_plugin_peer(benchmark::State& state, size_t index) {
  const Scenario& s = TheSuite().scenarios[index];
  const Material& m = Prepare(index, true);
  const std::string tool = s.peer.substr(0, s.peer.find(' '));
  if (m.wav.empty() || !bench_support::RunQuiet(tool + (tool == "sox" ? " --version" : " -version"))) {
    state.SkipWithError("no peer tool or no room for the file");
    return;
  }
  std::string command = "taskset -c " + std::to_string(bench_support::Cpu()) + " " + s.peer;
  command.replace(command.find("%s"), 2, m.wav);
  double cpu = 0;
  for (auto _ : state) {
    const double before = ChildrenCpu();
    // A failed run gives no figure.
    if (!bench_support::RunQuiet(command)) return state.SkipWithError("the peer failed");
    cpu += ChildrenCpu() - before;
  }
  Report(state, std::string(s.name) + " peer", cpu / static_cast<double>(state.iterations()));
}

// Runs the registered benchmarks, then prints each scenario's figure beside its peer's.
inline int Main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const Scenario& s : TheSuite().scenarios) {
    const std::string name = s.name;
    if (!gCpu.count(name + " ours")) continue;
    const double ours = Seconds() / gCpu[name + " ours"];
    if (gCpu.count(name + " peer")) {
      std::printf("%s: %.0fx real time against %s's %.0fx (%.1f times its speed)\n", s.name, ours, s.peerName,
                  Seconds() / gCpu[name + " peer"], gCpu[name + " peer"] / gCpu[name + " ours"]);
    } else {
      std::printf("%s: %.0fx real time\n", s.name, ours);
    }
  }
  return 0;
}

}  // namespace plugin_bench
