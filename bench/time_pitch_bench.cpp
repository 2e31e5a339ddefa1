// The time stretch and the pitch shift in times real time on one core, on a minute of music-like
// 44.1 kHz stereo audio (notes with attacks, drum hits and noise; VS_TIME_PITCH_BENCH_SECONDS sets
// the length), 16-bit and float, beside rubberband (its default engine and -3) and sox tempo and
// pitch on the same audio as WAV files, in the same run. Ours: memory source -> plug-in -> null
// renderer; every thread pinned to one core; the figures are CPU seconds.
//
// Beside each figure: on a steady two-tone chord (5 s), the duration error, the pitch error and the
// tone-to-residual ratio of each tool's output; and the memory one channel of the engine holds.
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
#include "com/apartment.h"
#include "effects/framework/tests/effect_harness.h"
#include "effects/interfaces/effect_presets.h"
#include "effects/interfaces/pitch_shift_params.h"
#include "effects/interfaces/time_stretch_params.h"
#include "effects/timescale/tests/tone_fit.h"
#include "effects/timescale/time_scale_engine.h"

namespace {

using vs::com::ComPtr;
using namespace effect_harness;

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979;
constexpr LONG kChunkBytes = 64 * 1024;
constexpr double kChordSeconds = 5;
const std::vector<double> kChord = {440, 660};

double Seconds() { return bench_support::SecondsFrom("VS_TIME_PITCH_BENCH_SECONDS", 60.0); }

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

struct Case {
  const char* name;
  bool stretch;         // time stretch, else pitch shift
  float ratio;          // stretch ratio
  int preset;           // time stretch: the preset whose settings it takes
  int semitones;        // pitch shift
  int sameLength;
  double lengthFactor;  // output duration / input duration
  double pitchFactor;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"stretch_0.7_full_mix", true, 0.7f, 1, 0, 0, 0.7, 1},  {"stretch_1.3_full_mix", true, 1.3f, 2, 0, 0, 1.3, 1},
      {"stretch_2.0_full_mix", true, 2.0f, 2, 0, 0, 2.0, 1},  {"stretch_0.7_drums", true, 0.7f, 3, 0, 0, 0.7, 1},
      {"stretch_1.3_drums", true, 1.3f, 4, 0, 0, 1.3, 1},     {"stretch_2.0_drums", true, 2.0f, 4, 0, 0, 2.0, 1},
      {"pitch_+7_same_length", false, 1, 0, 7, 1, 1.0, std::pow(2.0, 7 / 12.0)},
      {"pitch_-12_same_length", false, 1, 0, -12, 1, 1.0, 0.5},
      {"pitch_+12_resampled", false, 1, 0, 12, 0, 0.5, 2.0},
  };
  return cases;
}

bool Configure(IBaseFilter* filter, const Case& c) {
  if (c.stretch) {
    ComPtr<IEffectPresets> presets;
    ComPtr<ITimeStretchParams> p;
    if (FAILED(filter->QueryInterface(IID_IEffectPresets, reinterpret_cast<void**>(presets.ReleaseAndGetAddressOf()))) ||
        FAILED(filter->QueryInterface(IID_ITimeStretchParams, reinterpret_cast<void**>(p.ReleaseAndGetAddressOf()))))
      return false;
    return SUCCEEDED(presets->ApplyPreset(c.preset)) && SUCCEEDED(p->SetRatio(c.ratio));
  }
  ComPtr<IPitchShiftParams> p;
  if (FAILED(filter->QueryInterface(IID_IPitchShiftParams, reinterpret_cast<void**>(p.ReleaseAndGetAddressOf())))) return false;
  const PitchShiftSettings s{c.semitones, c.sameLength};
  return SUCCEEDED(p->SetParams(&s));
}

// Notes of three harmonics with sharp attacks and decays, a noise hit every half second and a
// little noise throughout, as music stands in here; the right channel a fifth above the left.
std::vector<float> Music(size_t frames) {
  static const double scale[] = {220, 247, 262, 294, 330, 349, 392, 440};
  std::vector<float> x(frames * 2);
  uint32_t seed = 1;
  const size_t note = kRate * 3 / 10, hit = kRate / 2;
  for (size_t i = 0; i < frames; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double noise = static_cast<int32_t>(seed) / 2147483648.0;
    const double t = static_cast<double>(i % note) / kRate;
    const double env = (t < 0.005 ? t / 0.005 : 1.0) * std::exp(-4.0 * t);
    const double hitEnv = std::exp(-60.0 * static_cast<double>(i % hit) / kRate);
    for (int c = 0; c < 2; ++c) {
      const double f = scale[(i / note + 3 * c) % 8] * (c ? 1.5 : 1.0);
      const double phase = 2 * kPi * f * static_cast<double>(i) / kRate;
      const double tone = 0.3 * std::sin(phase) + 0.12 * std::sin(2 * phase) + 0.06 * std::sin(3 * phase);
      x[2 * i + c] = static_cast<float>(env * tone + 0.25 * hitEnv * noise + 0.01 * noise);
    }
  }
  return x;
}

std::vector<float> Chord() {
  const auto frames = static_cast<size_t>(kChordSeconds * kRate);
  std::vector<float> x(frames * 2);
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < 2; ++c)
      x[2 * i + c] = static_cast<float>(0.3 * std::sin(2 * kPi * kChord[0] * i / kRate) + 0.3 * std::sin(2 * kPi * kChord[1] * i / kRate));
  return x;
}

std::vector<BYTE> Pcm16Of(const std::vector<float>& x) {
  std::vector<int16_t> s(x.size());
  for (size_t i = 0; i < x.size(); ++i) s[i] = static_cast<int16_t>(std::max(-32768.0f, std::min(32767.0f, x[i] * 32767.0f)));
  return BytesOf(s);
}

struct Material {
  std::vector<BYTE> pcm, flt;
  std::string wav, chordWav, out;
  std::vector<BYTE> chordPcm;
};

const std::string& Folder() {
  static const std::string folder = bench_support::ScratchFolder("vs-time-pitch-bench");
  return folder;
}

struct Cleanup {
  ~Cleanup() { std::filesystem::remove_all(Folder()); }
};

Material& Audio() {
  static Material m = [] {
    static Cleanup cleanup;
    Material a;
    const auto frames = static_cast<size_t>(Seconds() * kRate);
    const auto music = Music(frames);
    a.pcm = Pcm16Of(music);
    a.flt = BytesOf(music);
    a.chordPcm = Pcm16Of(Chord());
    // The files for the peers, and room for their outputs (up to twice as long).
    if (bench_support::EnoughDisk(Folder(), 4 * a.pcm.size() + 8 * a.chordPcm.size())) {
      a.wav = Folder() + "/music.wav";
      a.chordWav = Folder() + "/chord.wav";
      a.out = Folder() + "/out.wav";
      if (!bench_support::WriteWav(a.wav, 1, 2, kRate, 16, a.pcm.data(), a.pcm.size()) ||
          !bench_support::WriteWav(a.chordWav, 1, 2, kRate, 16, a.chordPcm.data(), a.chordPcm.size()))
        a.wav.clear();
    }
    return a;
  }();
  return m;
}

struct Quality {
  double durationErrorMs = 0, pitchErrorPercent = 0, toneToResidualDb = 0;
  bool measured = false;
};

// The chord's left channel from interleaved stereo floats, judged against what the case asks.
Quality Judge(const std::vector<float>& stereo, const Case& c) {
  Quality q;
  const auto left = tone_fit::Slice(stereo, 2, 0, 0, stereo.size() / 2);
  q.durationErrorMs = (static_cast<double>(left.size()) / kRate - kChordSeconds * c.lengthFactor) * 1000;
  const size_t edge = kRate / 2;
  if (left.size() < 3 * edge) return q;
  std::vector<double> want;
  for (const double hz : kChord) want.push_back(hz * c.pitchFactor);
  const auto fit = tone_fit::Measure(left.data() + edge, left.size() - 2 * edge, kRate, want, 0.01);
  for (size_t t = 0; t < want.size(); ++t) q.pitchErrorPercent = std::max(q.pitchErrorPercent, std::fabs(fit.frequencies[t] / want[t] - 1) * 100);
  q.toneToResidualDb = fit.ToneToResidualDb();
  q.measured = true;
  return q;
}

std::vector<float> FloatsOfPcm(const std::vector<BYTE>& bytes) {
  std::vector<float> out;
  for (const int16_t s : Int16Of(bytes)) out.push_back(s / 32768.0f);
  return out;
}

struct Row {
  double cpu = 0;
  Quality quality;
};
std::map<std::string, std::map<std::string, Row>> gRows;  // case -> tool -> row

// The plug-in outlives the graph, which still calls its filter when it goes.
struct Graph {
  PluginLibrary plugin;
  EffectGraph graph;
  Owned<HarnessSource> source;
  ComPtr<IBaseFilter> filter;
  bool ok = false;
  Graph(const Case& c, const WaveFormat& format, const std::vector<BYTE>& data, IBaseFilter* sink)
      : plugin(c.stretch ? "VsFxTimeStretch" : "VsFxPitchShift") {
    source->format = format;
    source->chunkBytes = source->bufferBytes = kChunkBytes;
    source->data = data;
    ok = plugin.Loaded() && SUCCEEDED(plugin.Create(c.stretch ? CLSID_TimeStretchFilter : CLSID_PitchShiftFilter, &filter)) &&
         Configure(filter.Get(), c) && SUCCEEDED(graph.Chain({source.Filter(), filter.Get(), sink}));
  }
  bool Run() {
    LONG code = 0;
    const bool ran = SUCCEEDED(graph.RunToEnd(&code, 1800000)) && code == EC_COMPLETE;
    graph.Stop();
    return ran;
  }
};

void BM_ours(benchmark::State& state, size_t index, bool pcm16) {
  bench_support::Pin();
  const Case& c = Cases()[index];
  const Material& m = Audio();
  ComPtr<IBaseFilter> null = MakeNullRenderer();
  Graph g(c, pcm16 ? Pcm16(2) : Float32(2), pcm16 ? m.pcm : m.flt, null.Get());
  if (!g.ok) {
    state.SkipWithError("the graph could not be built");
    return;
  }
  double cpu = 0;
  for (auto _ : state) {
    const double before = ProcessCpu();
    if (!g.Run()) state.SkipWithError("the graph failed");
    cpu += ProcessCpu() - before;
  }
  Row& row = gRows[c.name][pcm16 ? "ours 16-bit" : "ours float"];
  row.cpu = cpu / static_cast<double>(state.iterations());
  state.counters["x_realtime"] = Seconds() / row.cpu;
  // Quality on the chord, through a capturing sink.
  Owned<CapturingSink> sink;
  Graph q(c, Pcm16(2), m.chordPcm, sink.Filter());
  if (q.ok && q.Run()) row.quality = Judge(FloatsOfPcm(sink->Bytes()), c);
}

// A peer's command for a case: `in` and `out` are WAV files.
std::string PeerCommand(const std::string& tool, const Case& c, const std::string& in, const std::string& out) {
  const std::string files = " " + in + " " + out;
  if (tool == "rubberband" || tool == "rubberband -3") {
    const std::string engine = tool == "rubberband -3" ? " -3" : "";
    if (c.stretch) return "rubberband -q --no-threads" + engine + " -t " + std::to_string(c.ratio) + files;
    const std::string shift = " -p " + std::to_string(c.semitones);
    // Resampling alone changes the length with the pitch, as a tempo of the same factor does.
    return "rubberband -q --no-threads" + engine + shift + (c.sameLength ? "" : " -t 0.5") + files;
  }
  if (c.stretch) return "sox -D" + files + " tempo " + std::to_string(1.0 / c.ratio);
  return "sox -D" + files + " pitch " + std::to_string(100 * c.semitones) + (c.sameLength ? "" : " tempo 2");
}

void BM_peer(benchmark::State& state, size_t index, const char* tool) {
  const Case& c = Cases()[index];
  const Material& m = Audio();
  const std::string program = std::string(tool).substr(0, std::string(tool).find(' '));
  if (m.wav.empty() || !bench_support::RunQuiet(program + " --version")) {
    state.SkipWithError("no peer tool or no room for the files");
    return;
  }
  const std::string command = "taskset -c " + std::to_string(bench_support::Cpu()) + " " + PeerCommand(tool, c, m.wav, m.out);
  double cpu = 0;
  for (auto _ : state) {
    const double before = ChildrenCpu();
    if (!bench_support::RunQuiet(command)) state.SkipWithError("the peer failed");
    cpu += ChildrenCpu() - before;
  }
  Row& row = gRows[c.name][tool];
  row.cpu = cpu / static_cast<double>(state.iterations());
  state.counters["x_realtime"] = Seconds() / row.cpu;
  if (bench_support::RunQuiet(PeerCommand(tool, c, m.chordWav, m.out))) {
    std::ifstream file(m.out, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The data chunk of the peer's 16-bit stereo WAV.
    for (size_t at = 12; at + 8 <= bytes.size();) {
      uint32_t size = 0;
      std::memcpy(&size, bytes.data() + at + 4, 4);
      if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
        std::vector<BYTE> data(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                               bytes.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(at + 8 + size, bytes.size())));
        row.quality = Judge(FloatsOfPcm(data), c);
        break;
      }
      at += 8 + size + (size & 1);
    }
  }
}

void Register() {
  for (size_t i = 0; i < Cases().size(); ++i) {
    const std::string name = Cases()[i].name;
    benchmark::RegisterBenchmark(("time_pitch/" + name + "/ours_16bit").c_str(), BM_ours, i, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark(("time_pitch/" + name + "/ours_float").c_str(), BM_ours, i, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    for (const char* tool : {"rubberband", "rubberband -3", "sox"}) {
      std::string label = tool;
      for (char& ch : label)
        if (ch == ' ') ch = '_';
      benchmark::RegisterBenchmark(("time_pitch/" + name + "/" + label).c_str(), BM_peer, i, tool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    }
  }
}

// The engine's memory for one channel at 44.1 kHz after a stretch of ten seconds.
size_t ChannelBytes() {
  WaveFormat format;
  format.SetFloat32(kRate, 2);
  TimeScaleEngine engine;
  engine.SetInputFormat(&format);
  engine.SetOutputFormat(&format);
  if (FAILED(engine.Init()) || FAILED(engine.SetRatio(1.3f))) return 0;
  const auto music = Music(10 * kRate);
  std::vector<float> out(4 * kRate * 2);
  for (size_t at = 0; at < 10 * kRate; at += kRate) {
    int32_t room = 4 * kRate;
    engine.Process(music.data() + 2 * at, kRate, out.data(), &room);
  }
  return engine.BytesPerChannel();
}

}  // namespace

int main(int argc, char** argv) {
  // The null renderer is made before any graph starts COM.
  CoInitialize(nullptr);
  Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const Case& c : Cases()) {
    if (!gRows.count(c.name)) continue;
    std::printf("%s (%.0f s of stereo audio; chord: %.0f s)\n", c.name, Seconds(), kChordSeconds);
    for (const auto& [tool, row] : gRows[c.name]) {
      std::printf("  %-14s %7.1fx real time", tool.c_str(), Seconds() / row.cpu);
      if (row.quality.measured) {
        std::printf("  duration error %+7.1f ms  pitch error %.3f %%  tone-to-residual %5.1f dB", row.quality.durationErrorMs,
                    row.quality.pitchErrorPercent, row.quality.toneToResidualDb);
      }
      std::printf("\n");
    }
  }
  if (!gRows.empty()) std::printf("memory one channel of the engine holds at 44.1 kHz: %.1f MB\n", ChannelBytes() / 1048576.0);
  return 0;
}
