// The noise gate, crackle, hum and hiss plug-ins in times real time on one core, each on 10 minutes
// of generated 16-bit stereo 44.1 kHz audio (VS_RESTORATION_BENCH_SECONDS sets the length), beside
// a peer tool on the same audio in the same run:
//   gate: ffmpeg agate; crackle (a click every 20 ms): ffmpeg adeclick; hum: sox, nine bandreject
//   effects and a lowpass; hiss: sox lowpass.
// Ours: source (audio in memory) -> plug-in -> null renderer without a clock. The peers read the
// WAV file and write to their null outputs. Every process and thread is pinned to one core, and the
// figures are CPU seconds, so that other load on the machine does not count.
#include <benchmark/benchmark.h>

#include <sched.h>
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
#include "effects/interfaces/crackle_params.h"
#include "effects/interfaces/hiss_params.h"
#include "effects/interfaces/hum_params.h"
#include "effects/interfaces/noise_gate_params.h"

namespace {

using namespace effect_harness;
using vs::com::ComPtr;

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979;
constexpr LONG kChunkBytes = 64 * 1024;

double Seconds() { return bench_support::SecondsFrom("VS_RESTORATION_BENCH_SECONDS", 600.0); }

using bench_support::Cpu;
using bench_support::Pin;

double ProcessCpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

double ChildrenCpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6;
}

uint32_t gSeed = 1;
double Noise() {
  gSeed = gSeed * 1664525u + 1013904223u;
  return static_cast<int32_t>(gSeed) / 2147483648.0;
}

int16_t Clip(double v) { return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

// Two tones and a little noise, as music stands in here.
double Music(size_t i) {
  return 9000 * std::sin(2 * kPi * 440 * i / kRate) + 4000 * std::sin(2 * kPi * 3100 * i / kRate) + 300 * Noise();
}

struct Scenario {
  const char* name;
  const char* library;
  const CLSID* clsid;
  std::function<bool(IBaseFilter*)> configure;
  std::function<double(size_t frame, int channel)> sample;
  std::string peer;  // the peer's command, "%s" standing for the input file
  const char* peerName;
};

// A scenario's audio, and its WAV file for the peer.
struct Material {
  std::vector<BYTE> pcm;
  std::string wav;
};

std::vector<Scenario>& Scenarios() {
  static std::vector<Scenario> all = [] {
    std::vector<Scenario> s;
    const std::string ffmpeg = "ffmpeg -v error -nostdin -y -threads 1 -filter_threads 1 -i %s -af ";
    s.push_back({"gate", "VsFxNoiseGate", &CLSID_NoiseGateFilter,
                 [](IBaseFilter* f) {
                   ComPtr<INoiseGateParams> p;
                   if (FAILED(f->QueryInterface(IID_INoiseGateParams, reinterpret_cast<void**>(p.ReleaseAndGetAddressOf())))) return false;
                   const NoiseGateParamBlock block = {-40.0, 1, 30};
                   return SUCCEEDED(p->SetParams(&block));
                 },
                 // 350 ms of music, then 350 ms of noise at -54 dB.
                 [](size_t i, int) { return (i / 15435) % 2 ? 65 * Noise() : Music(i); },
                 ffmpeg + "agate=threshold=0.01:attack=1:release=30 -f null -", "ffmpeg agate"});
    s.push_back({"crackle", "VsFxCrackle", &CLSID_CrackleReductionFilter,
                 [](IBaseFilter*) { return true; },
                 // A click of one to three samples every 20 ms.
                 [](size_t i, int) {
                   const size_t at = i % 882;
                   return Music(i) + (at < 1 + (i / 882) % 3 ? 12000 * (((i / 882) % 2) ? 1 : -1) : 0.0);
                 },
                 ffmpeg + "adeclick -f null -", "ffmpeg adeclick"});
    std::string bands;
    for (int k = 1; k <= 9; ++k) bands += " bandreject " + std::to_string(60 * k) + " 1.19h";
    s.push_back({"hum", "VsFxHum", &CLSID_HumReductionFilter,
                 [](IBaseFilter* f) {
                   ComPtr<IHumReductionParams> p;
                   if (FAILED(f->QueryInterface(IID_IHumReductionParams, reinterpret_cast<void**>(p.ReleaseAndGetAddressOf())))) return false;
                   const HumReductionParamBlock block = {kHumMode60, 500};
                   return SUCCEEDED(p->SetParams(&block));
                 },
                 [](size_t i, int) {
                   double hum = 0;
                   for (int k = 1; k <= 9; ++k) hum += 2000.0 / k * std::sin(2 * kPi * 60 * k * i / kRate);
                   return Music(i) + hum;
                 },
                 "sox -D %s -n" + bands + " lowpass 15435", "sox bandreject x9 + lowpass"});
    s.push_back({"hiss", "VsFxHiss", &CLSID_HissReductionFilter,
                 [](IBaseFilter* f) {
                   ComPtr<IHissReductionParams> p;
                   if (FAILED(f->QueryInterface(IID_IHissReductionParams, reinterpret_cast<void**>(p.ReleaseAndGetAddressOf())))) return false;
                   return SUCCEEDED(p->SetStrength(50));
                 },
                 [](size_t i, int) { return Music(i) + 1500 * Noise(); }, "sox -D %s -n lowpass 5733", "sox lowpass"});
    return s;
  }();
  return all;
}

const std::string& Folder() {
  static const std::string folder = bench_support::ScratchFolder("vs-restoration-bench");
  return folder;
}

struct Cleanup {
  ~Cleanup() { std::filesystem::remove_all(Folder()); }
} gCleanup;

// The scenario's audio, made on first use; its WAV file only for the peer.
Material& Prepare(size_t index, bool file) {
  static std::map<size_t, Material> made;
  const Scenario& s = Scenarios()[index];
  Material& m = made[index];
  const size_t frames = static_cast<size_t>(Seconds() * kRate);
  if (m.pcm.empty()) {
    gSeed = 1;
    std::vector<int16_t> samples(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
      samples[2 * i] = Clip(s.sample(i, 0));
      samples[2 * i + 1] = Clip(-s.sample(i, 1));
    }
    m.pcm = BytesOf(samples);
  }
  if (file && m.wav.empty() && bench_support::EnoughDisk(Folder(), 2 * m.pcm.size())) {
    const std::string path = Folder() + "/" + s.name + ".wav";
    if (bench_support::WriteWav(path, 1, 2, kRate, 16, m.pcm.data(), m.pcm.size())) m.wav = path;
  }
  return m;
}

std::map<std::string, double> gCpu;

void Report(benchmark::State& state, const std::string& key, double cpu) {
  gCpu[key] = cpu;
  state.counters["x_realtime"] = Seconds() / cpu;
  state.counters["cpu_s"] = cpu;
}

void BM_restoration_ours(benchmark::State& state, size_t index) {
  Pin();
  const Scenario& s = Scenarios()[index];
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
    if (!ran || !whole) state.SkipWithError("the graph failed");
  }
  Report(state, std::string(s.name) + " ours", cpu / static_cast<double>(state.iterations()));
}

void BM_restoration_peer(benchmark::State& state, size_t index) {
  const Scenario& s = Scenarios()[index];
  const Material& m = Prepare(index, true);
  const std::string tool = s.peer.substr(0, s.peer.find(' '));
  if (m.wav.empty() || !bench_support::RunQuiet(tool + (tool == "sox" ? " --version" : " -version"))) {
    state.SkipWithError("no peer tool or no room for the file");
    return;
  }
  std::string command = "taskset -c " + std::to_string(Cpu()) + " " + s.peer;
  command.replace(command.find("%s"), 2, m.wav);
  double cpu = 0;
  for (auto _ : state) {
    const double before = ChildrenCpu();
    if (!bench_support::RunQuiet(command)) state.SkipWithError("the peer failed");
    cpu += ChildrenCpu() - before;
  }
  Report(state, std::string(s.name) + " peer", cpu / static_cast<double>(state.iterations()));
}

BENCHMARK_CAPTURE(BM_restoration_ours, gate, 0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_restoration_peer, gate_ffmpeg_agate, 0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_restoration_ours, crackle, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_restoration_peer, crackle_ffmpeg_adeclick, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_restoration_ours, hum, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_restoration_peer, hum_sox_bandreject, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_restoration_ours, hiss, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_restoration_peer, hiss_sox_lowpass, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const Scenario& s : Scenarios()) {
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
