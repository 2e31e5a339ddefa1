// The parametric, graphic and FFT equalizer plug-ins in times real time on one core, on a minute
// (VS_EQ_BENCH_SECONDS sets the length) of generated stereo 44.1 kHz audio, 16-bit and float,
// beside sox on the same audio as WAV files in the same run:
//   parametric, 9 bands on the "Rock" values: sox bass, treble and nine equalizer effects;
//   graphic IIR on "Rock": twenty sox equalizer effects at Q 3;
//   graphic FIR on "Rock" and the FFT EQ at N = 4096 and 65536 with a drawn curve: sox fir with
//   the same taps, and the twenty-band chain beside them.
// Ours: source -> plug-in -> null renderer without a clock, after one untimed run (the FFT plans
// are made once per process); the figures are CPU seconds of the process (ours) or of the child
// (sox), everything pinned to one core. Also: the FFT EQ's design
// time at N = 65536, and the allocations a running equalizer makes per block (operator new).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "bench_support.h"
#include "fft_eq_taps.h"
#include "effects/ffteq/fft_eq_processor.h"
#include "effects/framework/tests/effect_harness.h"
#include "effects/graphiceq/graphic_eq_effect.h"
#include "effects/interfaces/effect_presets.h"
#include "effects/interfaces/fft_eq_params.h"
#include "effects/interfaces/graphic_eq_params.h"
#include "effects/interfaces/param_eq_params.h"
#include "effects/parameq/param_eq_effect.h"

namespace {
// Atomic because allocations can come from several threads at once. It is constant-initialised, so
// operator new may already count while other globals are being constructed.
std::atomic<long> gNews{0};
}

// This replaces the global operator new, and the default array form forwards to it as well. A size
// of zero asks for one byte, because malloc(0) may return null and that would be taken for a
// failure. Direct malloc calls are not counted.
void* operator new(size_t size) {
  gNews.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Both forms of delete must use free, since the memory above comes from malloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using vs::com::ComPtr;
using namespace effect_harness;

constexpr int kRate = 44100;
constexpr LONG kChunkFrames = 16384;
const double kPi = std::acos(-1.0);

double Seconds() { return bench_support::SecondsFrom("VS_EQ_BENCH_SECONDS", 60.0); }

// This clock adds up the CPU time of all threads in the process, so work on streaming threads
// counts as well, and time spent waiting does not.
double ProcessCpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// User plus system time of the children that have ended and been waited for. A child still running
// adds nothing, so a difference of two readings is meaningful only once the command has finished.
double ChildrenCpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6;
}

const std::string& Folder() {
  static const std::string folder = bench_support::ScratchFolder("vs-eq-bench");
  return folder;
}

struct Cleanup {
  ~Cleanup() { std::filesystem::remove_all(Folder()); }
} gCleanup;

// Two tones and a little noise per channel, as music stands in here; in both sample forms.
struct Audio {
  std::vector<BYTE> pcm16, float32;
  std::string wav16, wavFloat;
};

// The samples are made on the first call and shared by later ones. The WAV files are written only
// when a caller asks for them, so the rows that run our plug-ins need no disk for them. An empty
// wav16 tells the caller that the files could not be made.
Audio& TheAudio(bool files) {
  static Audio a;
  const size_t frames = static_cast<size_t>(Seconds() * kRate);
  if (a.pcm16.empty()) {
    uint32_t seed = 1;
    std::vector<int16_t> s(frames * 2);
    std::vector<float> f(frames * 2);
    for (size_t i = 0; i < frames * 2; ++i) {
      // The generator wraps at 32 bits and starts from a fixed seed, so each run of the program
      // processes the same samples.
      seed = seed * 1664525u + 1013904223u;
      // Samples are interleaved, so i / 2 is the frame: samples 0 and 1 share time 0, samples 2
      // and 3 share 1/44100 s. The remainder i % 2 picks the channel's tone, 550 Hz for even
      // samples and 440 Hz for odd ones.
      const double t = static_cast<double>(i / 2) / kRate;
      // The amplitudes add up to at most 0.43, so the conversion to 16 bits below cannot overflow.
      const double v = 0.3 * std::sin(2 * kPi * (i % 2 ? 440 : 550) * t) + 0.12 * std::sin(2 * kPi * 3100 * t) +
                       0.01 * (static_cast<int32_t>(seed) / 2147483648.0);
      s[i] = static_cast<int16_t>(v * 32767);
      f[i] = static_cast<float>(v);
    }
    a.pcm16 = BytesOf(s);
    a.float32 = BytesOf(f);
  }
  // The float file needs one times the float size and the 16-bit file half of that, so asking for
  // three times leaves as much again free.
  if (files && a.wav16.empty() && bench_support::EnoughDisk(Folder(), 3 * a.float32.size())) {
    a.wav16 = Folder() + "/audio16.wav";
    a.wavFloat = Folder() + "/audiofloat.wav";
    // The second argument is the WAV format tag: 1 is integer PCM and 3 is IEEE float. If either
    // file fails, wav16 is cleared, which marks both as missing and lets a later call try again.
    if (!bench_support::WriteWav(a.wav16, 1, 2, kRate, 16, a.pcm16.data(), a.pcm16.size()) ||
        !bench_support::WriteWav(a.wavFloat, 3, 2, kRate, 32, a.float32.data(), a.float32.size()))
      a.wav16.clear();
  }
  return a;
}

// Gains in tenths of a decibel, so 45 means 4.5 dB; the users below divide by 10.
const int32_t kRockGraphic[20] = {40, 45, 50, 40, 30, 20, -10, -20, -30, -25, -20, -16, -10, 6, 20, 40, 60, 56, 50, 40};

// Each band is frequency, Q and gain in dB; the q suffix tells sox how to read the width. A band
// of {1000, 3, 4} becomes " equalizer 1000 3q 4". The leading space lets the pieces be appended to
// one another and to the command.
std::string SoxPeakChain(const std::vector<std::array<double, 3>>& bands) {
  std::string s;
  char buffer[96];
  for (const auto& b : bands) {
    std::snprintf(buffer, sizeof buffer, " equalizer %g %gq %g", b[0], b[1], b[2]);
    s += buffer;
  }
  return s;
}

std::string TwentyBandChain() {
  std::vector<std::array<double, 3>> bands;
  for (int i = 0; i < 20; ++i) bands.push_back({kGraphicEqCentres[i], 3.0, kRockGraphic[i] / 10.0});
  return SoxPeakChain(bands);
}

// Writes the settings out in sox's units. Gains are stored in tenths of a decibel and widths in
// thousandths of an octave, so 60 becomes 6 dB and 2000 becomes "2o", where o stands for octaves.
std::string RockChain() {
  const ParamEqSettings r{{32, 520, 8200, 20, 100, 60, 80, 610, 700}, {60, -16, 60, -10, 20, 8, 15, 4, -10},
                          {2000, 800, 2000, 800, 1050, 2000, 1000, 100, 400}, -30, 140, 15, 16384, 180, 3};
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, " bass %g %d 1s treble %g %d 1s", r.lowShelfGain / 10.0, r.lowShelfFrequency,
                r.highShelfGain / 10.0, r.highShelfFrequency);
  std::string s = buffer;
  for (int k = 0; k < 9; ++k) {
    std::snprintf(buffer, sizeof buffer, " equalizer %d %go %g", r.frequency[k], r.width[k] / 1000.0, r.gain[k] / 10.0);
    s += buffer;
  }
  return s;
}

// A coefficients file for sox fir.
std::string TapsFile(const std::string& name, const std::vector<double>& taps) {
  return fft_eq_taps::WriteFile(Folder() + "/" + name + ".txt", taps);
}

// Takes the taps from the processor itself, so that sox fir runs the same filter. The Process call
// has no frames to work on; it comes after the settings and before the taps are read, and the
// small buffer only gives it valid pointers.
std::vector<double> GraphicFirTaps() {
  const WaveFormat format = Float32(2);
  GraphicEqProcessor eq;
  eq.SetInputFormat(&format);
  eq.SetMode(1);
  float dB[20];
  for (int i = 0; i < 20; ++i) dB[i] = kRockGraphic[i] / 10.0f;
  eq.SetBandGains(dB);
  int frames = 0, written = 0;
  BYTE none[8];
  eq.Process(none, &frames, none, &written);
  return eq.Convolver().Taps();
}

// The peer is a function, not a finished string, so that designing taps and writing their file
// happens only when a sox row runs.
struct Case {
  const char* name;
  const char* library;
  const CLSID* clsid;
  std::function<bool(IBaseFilter*)> configure;
  std::function<std::string()> peer;  // sox's effects
  const char* peerName;
};

// The position in this list is an identifier: the registrations below pass it as a number, Key
// uses it to find the name, and main treats positions from 2 up as the FIR cases. A new case in
// the middle would shift them all.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"parametric 9 bands Rock", "VsFxParamEq", &CLSID_ParamEqFilter,
       [](IBaseFilter* f) {
         // The conditions run from left to right and stop at the first failure, so each interface
         // pointer is used only after its QueryInterface has succeeded. The band mode is set after
         // the preset is applied.
         ComPtr<IEffectPresets> presets;
         ComPtr<IParametricEqParams> p;
         return SUCCEEDED(f->QueryInterface(IID_IEffectPresets, reinterpret_cast<void**>(presets.ReleaseAndGetAddressOf()))) &&
                SUCCEEDED(presets->ApplyPreset(1)) &&
                SUCCEEDED(f->QueryInterface(IID_IParametricEqParams, reinterpret_cast<void**>(p.ReleaseAndGetAddressOf()))) &&
                SUCCEEDED(p->SetBandMode(3));
       },
       [] { return RockChain(); }, "sox bass, treble, 9 x equalizer"},
      {"graphic IIR Rock", "VsFxGraphicEq", &CLSID_GraphicEqFilter,
       [](IBaseFilter* f) {
         ComPtr<IEffectPresets> presets;
         return SUCCEEDED(f->QueryInterface(IID_IEffectPresets, reinterpret_cast<void**>(presets.ReleaseAndGetAddressOf()))) &&
                SUCCEEDED(presets->ApplyPreset(1));
       },
       [] { return TwentyBandChain(); }, "sox 20 x equalizer"},
      {"graphic FIR Rock", "VsFxGraphicEq", &CLSID_GraphicEqFilter,
       [](IBaseFilter* f) {
         ComPtr<IEffectPresets> presets;
         ComPtr<IGraphicEqParams> p;
         return SUCCEEDED(f->QueryInterface(IID_IEffectPresets, reinterpret_cast<void**>(presets.ReleaseAndGetAddressOf()))) &&
                SUCCEEDED(presets->ApplyPreset(1)) &&
                SUCCEEDED(f->QueryInterface(IID_IGraphicEqParams, reinterpret_cast<void**>(p.ReleaseAndGetAddressOf()))) &&
                SUCCEEDED(p->SetFirMode(1));
       },
       [] { return " fir " + TapsFile("graphic", GraphicFirTaps()); }, "sox fir, 8192 taps"},
      {"FFT EQ N 4096", "VsFxFftEq", &CLSID_FftEqFilter,
       [](IBaseFilter* f) {
         ComPtr<IFftEqParams> p;
         // GetCurve hands out a pointer that is written through directly. CurveFor returns
         // kFftEqCurveLength values whatever its argument, with zeros above bin n / 2, so the copy
         // also replaces values beyond the bins of this size.
         double* curve = nullptr;
         if (FAILED(f->QueryInterface(IID_IFftEqParams, reinterpret_cast<void**>(p.ReleaseAndGetAddressOf()))) ||
             FAILED(p->GetCurve(&curve)))
           return false;
         const auto c = fft_eq_taps::CurveFor(4096);
         std::copy(c.begin(), c.end(), curve);
         return SUCCEEDED(p->SetFftSize(4096));
       },
       [] { return " fir " + TapsFile("fft4096", fft_eq_taps::Taps(4096)); }, "sox fir, 4096 taps"},
      {"FFT EQ N 65536", "VsFxFftEq", &CLSID_FftEqFilter,
       [](IBaseFilter* f) {
         ComPtr<IFftEqParams> p;
         double* curve = nullptr;
         if (FAILED(f->QueryInterface(IID_IFftEqParams, reinterpret_cast<void**>(p.ReleaseAndGetAddressOf()))) ||
             FAILED(p->GetCurve(&curve)))
           return false;
         const auto c = fft_eq_taps::CurveFor(65536);
         std::copy(c.begin(), c.end(), curve);
         return SUCCEEDED(p->SetFftSize(65536));
       },
       [] { return " fir " + TapsFile("fft65536", fft_eq_taps::Taps(65536)); }, "sox fir, 65536 taps"},
  };
  return cases;
}

// CPU seconds per run, filled in by the benchmark rows and read by main after the last one. A row
// that was filtered out or stopped during its set-up leaves no entry or a zero.
std::map<std::string, double> gCpu;

// Both the rows and main build their keys here, so the two must match exactly: index 2 with 16-bit
// audio gives "graphic FIR Rock 16-bit ours".
std::string Key(size_t index, bool pcm16, const char* who) {
  return std::string(Cases()[index].name) + (pcm16 ? " 16-bit " : " float ") + who;
}

void BM_ours(benchmark::State& state, size_t index, bool pcm16) {
  bench_support::Pin();
  const Case& c = Cases()[index];
  const Audio& audio = TheAudio(false);
  // Declared before the graph and the filter and so destroyed after them: the library has to
  // outlive the objects whose code it holds.
  PluginLibrary plugin(c.library);
  EffectGraph graph;
  Owned<HarnessSource> source;
  source->format = pcm16 ? Pcm16(2) : Float32(2);
  // The chunk is set in frames, so both sample forms get the same number of blocks: 65536 bytes
  // for 16-bit stereo and 131072 for float.
  source->chunkBytes = source->bufferBytes = kChunkFrames * source->format.BlockAlign();
  source->data = pcm16 ? audio.pcm16 : audio.float32;
  ComPtr<IBaseFilter> filter;
  if (!plugin.Loaded() || FAILED(plugin.Create(*c.clsid, &filter)) || !c.configure(filter.Get())) {
    state.SkipWithError("no plug-in");
    return;
  }
  ComPtr<IBaseFilter> null = MakeNullRenderer();
  if (FAILED(graph.Chain({source.Filter(), filter.Get(), null.Get()}))) {
    state.SkipWithError("the graph could not be built");
    return;
  }
  // One run first: the transforms' plans are made once per process, as in the editor.
  LONG warm = 0;
  // A successful call is not enough. The event must also be EC_COMPLETE, because the graph can end
  // with another event.
  if (FAILED(graph.RunToEnd(&warm, 1800000)) || warm != EC_COMPLETE) {
    state.SkipWithError("the graph failed");
    return;
  }
  graph.Stop();
  double cpu = 0;
  for (auto _ : state) {
    // The reading spans the run and the Stop after it, so the CPU time of stopping is part of our
    // figure.
    const double before = ProcessCpu();
    LONG code = 0;
    const bool ran = SUCCEEDED(graph.RunToEnd(&code, 1800000)) && code == EC_COMPLETE;
    graph.Stop();
    cpu += ProcessCpu() - before;
    if (!ran) state.SkipWithError("the graph failed");
  }
  cpu /= static_cast<double>(state.iterations());
  gCpu[Key(index, pcm16, "ours")] = cpu;
  // Seconds of audio per CPU second: 60 s of audio in 0.5 s of CPU time is 120 times real time.
  state.counters["x_realtime"] = Seconds() / cpu;
}

// `effects` run by sox on the audio, into its null output.
double SoxCpu(benchmark::State& state, bool pcm16, const std::string& effects) {
  // Any WAV files still to be written are made here, outside the timed loop.
  const Audio& audio = TheAudio(true);
  if (audio.wav16.empty() || !bench_support::RunQuiet("sox --version")) {
    state.SkipWithError("no sox or no room for the files");
    // Zero means no measurement, and main checks for it before dividing.
    return 0;
  }
  // taskset keeps the child on one core, -D turns off sox's dither, and -n as the output discards
  // the result, so no file writing is measured. There is no space after -n because the effects
  // string begins with one.
  const std::string command =
      "taskset -c " + std::to_string(bench_support::Cpu()) + " sox -D " + (pcm16 ? audio.wav16 : audio.wavFloat) + " -n" + effects;
  double cpu = 0;
  for (auto _ : state) {
    // The difference covers the whole command, so sox's start and its reading of the WAV file
    // count towards the figure too.
    const double before = ChildrenCpu();
    if (!bench_support::RunQuiet(command)) state.SkipWithError("sox failed");
    cpu += ChildrenCpu() - before;
  }
  cpu /= static_cast<double>(state.iterations());
  state.counters["x_realtime"] = Seconds() / cpu;
  return cpu;
}

void BM_sox(benchmark::State& state, size_t index, bool pcm16) {
  // The effects string is complete before SoxCpu starts, so designing the taps is not part of the
  // time.
  gCpu[Key(index, pcm16, "peer")] = SoxCpu(state, pcm16, Cases()[index].peer());
}

void BM_sox_twenty(benchmark::State& state, bool pcm16) {
  gCpu[std::string("twenty") + (pcm16 ? " 16-bit" : " float")] = SoxCpu(state, pcm16, TwentyBandChain());
}

// Stays at zero when the design row did not run, and main then prints no line for it.
double gDesignMs = 0;

void BM_fft_design_65536(benchmark::State& state) {
  // One magnitude per bin from 0 to half the transform, both ends included: 32769 values.
  std::vector<double> magnitude(65536 / 2 + 1);
  const auto curve = fft_eq_taps::CurveFor(65536);
  // Converts decibels to a factor: 6 dB becomes 10^0.3, about 1.995.
  for (size_t k = 0; k < magnitude.size(); ++k) magnitude[k] = std::pow(10.0, curve[k] / 20);
  FirConvolver fir;
  fir.Design(65536, magnitude.data());  // plans and buffers exist from here on, as in a run
  double total = 0;
  for (auto _ : state) {
    // A new curve: the gains to magnitudes and the design, as the processor does it.
    const auto start = std::chrono::steady_clock::now();
    for (size_t k = 0; k < magnitude.size(); ++k) magnitude[k] = std::pow(10.0, curve[k] / 20 + 1e-9 * state.iterations());
    if (!fir.Design(65536, magnitude.data())) state.SkipWithError("no design");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  gDesignMs = 1000 * total / static_cast<double>(state.iterations());
  state.counters["design_ms"] = gDesignMs;
}

std::map<std::string, long> gAllocations;

// Operator new calls over 200 blocks of 4096 frames after 20 blocks of warming up.
template <typename Step>
long AllocationsWhile(Step step) {
  for (int i = 0; i < 20; ++i) step();
  const long before = gNews.load();
  for (int i = 0; i < 200; ++i) step();
  return gNews.load() - before;
}

void BM_allocations_per_block(benchmark::State& state) {
  const WaveFormat format = Pcm16(2);
  const auto& audio = TheAudio(false);
  // Room for 393216 frames of 16-bit stereo, far more than the 4096 fed in one step.
  std::vector<BYTE> out(65536 * 2 * 4 * 3);
  const int block = 4096;
  for (auto _ : state) {
    size_t at = 0;
    // Hands out successive blocks of 16384 bytes. The remainder keeps the offset below the size
    // minus one block, so a whole block always fits behind it, and as both numbers are multiples
    // of 4 it stays on a frame boundary. The audio must be longer than one block.
    auto next = [&] {
      const BYTE* in = audio.pcm16.data() + at;
      at = (at + block * 4) % (audio.pcm16.size() - block * 4);
      return in;
    };
    {
      ParamEqProcessor eq;
      eq.SetFormat(&format);
      const ParamEqSettings rock{{32, 520, 8200, 20, 100, 60, 80, 610, 700}, {60, -16, 60, -10, 20, 8, 15, 4, -10},
                                 {2000, 800, 2000, 800, 1050, 2000, 1000, 100, 400}, -30, 140, 15, 16384, 180, 3};
      // The settings are applied again before each block, so allocations made by setting unchanged
      // values are counted too.
      gAllocations["parametric"] = AllocationsWhile([&] {
        ParamEqParams::Configure(eq, rock);
        int written = 0;
        eq.Process(next(), block, out.data(), &written);
      });
    }
    // Mode 0 is the IIR form and mode 1 the FIR form. Each gets a new processor, so nothing
    // allocated for one is already there for the other.
    for (int mode : {0, 1}) {
      GraphicEqProcessor eq;
      eq.SetInputFormat(&format);
      eq.SetOutputFormat(&format);
      float dB[20];
      for (int i = 0; i < 20; ++i) dB[i] = kRockGraphic[i] / 10.0f;
      gAllocations[mode ? "graphic FIR" : "graphic IIR"] = AllocationsWhile([&] {
        eq.SetMode(mode);
        eq.SetBandGains(dB);
        eq.SetOutputGain(-3);
        // Both counts are passed by pointer, so they are set afresh in each step. The output count
        // goes in as the room available, in frames of 4 bytes.
        int frames = block, written = static_cast<int>(out.size() / 4);
        eq.Process(next(), &frames, out.data(), &written);
      });
    }
    for (int n : {4096, 65536}) {
      FftEqProcessor eq;
      eq.SetInputFormat(&format);
      eq.SetOutputFormat(&format);
      // Made outside the step, so the curve's own vector is not counted.
      const auto curve = fft_eq_taps::CurveFor(n);
      gAllocations["FFT EQ N " + std::to_string(n)] = AllocationsWhile([&] {
        eq.SetFftSize(n);
        eq.SetCurve(curve.data());
        eq.SetDrain(0);
        int written = static_cast<int>(out.size() / 4);
        eq.Process(next(), block, out.data(), &written);
      });
    }
  }
}

// Registers four rows for one case, ours and sox's in each sample form. The last line has no
// semicolon because the use supplies it. Real time is the reported time, since sox works in a
// child process; the x_realtime counters still rest on CPU time.
#define VS_EQ_BENCH(tag, index)                                                                                          \
  BENCHMARK_CAPTURE(BM_ours, tag##_16, index, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);  \
  BENCHMARK_CAPTURE(BM_sox, tag##_16, index, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);   \
  BENCHMARK_CAPTURE(BM_ours, tag##_float, index, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2); \
  BENCHMARK_CAPTURE(BM_sox, tag##_float, index, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)

// The numbers are positions in Cases() and have to follow its order.
VS_EQ_BENCH(parametric_rock, 0);
VS_EQ_BENCH(graphic_iir_rock, 1);
VS_EQ_BENCH(graphic_fir_rock, 2);
VS_EQ_BENCH(fft_eq_4096, 3);
VS_EQ_BENCH(fft_eq_65536, 4);
BENCHMARK_CAPTURE(BM_sox_twenty, 16, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
// Here float is only text for the row's name, which the macro turns into a string, so a keyword is
// allowed.
BENCHMARK_CAPTURE(BM_sox_twenty, float, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_fft_design_65536)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_allocations_per_block)->Iterations(1);

}  // namespace

// Written out in place of BENCHMARK_MAIN so that the summary can be printed after all rows have
// run, when both sides of each comparison are known.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (size_t i = 0; i < Cases().size(); ++i) {
    for (bool pcm16 : {true, false}) {
      const std::string ours = Key(i, pcm16, "ours"), peer = Key(i, pcm16, "peer");
      // Looked up with count first, because operator[] would insert a zero for a row that did not
      // run.
      if (!gCpu.count(ours)) continue;
      std::printf("%s%s: %.0fx real time", Cases()[i].name, pcm16 ? " 16-bit" : " float", Seconds() / gCpu[ours]);
      // The ratio is the peer's CPU time over ours: 1.2 s against 0.4 s prints as 3.0 times its
      // speed.
      if (gCpu.count(peer) && gCpu[peer] > 0)
        std::printf(" against %s's %.0fx (%.1f times its speed)", Cases()[i].peerName, Seconds() / gCpu[peer], gCpu[peer] / gCpu[ours]);
      const std::string twenty = std::string("twenty") + (pcm16 ? " 16-bit" : " float");
      // Only the FIR cases get this addition. The graphic IIR case already has the twenty-band
      // chain as its own peer.
      if (i >= 2 && gCpu.count(twenty) && gCpu[twenty] > 0) std::printf("; sox 20 x equalizer %.0fx", Seconds() / gCpu[twenty]);
      std::printf("\n");
    }
  }
  if (gDesignMs > 0) std::printf("FFT EQ design at N = 65536: %.2f ms\n", gDesignMs);
  for (const auto& [name, count] : gAllocations) std::printf("%s: %ld allocations in 200 blocks\n", name.c_str(), count);
  return 0;
}
