// The level, channel and sample-type effects in times real time on 10 minutes of 44.1 kHz stereo
// (VS_EFFECTS_BENCH_SECONDS sets the length), 16-bit and float, each in a graph without a clock
// (source -> effect -> null renderer) on one core, beside the peer tool on the same audio in the
// same run, pinned to the same core:
//   DC offset (manual)         sox dcshift
//   normalize (both runs)      sox gain -n
//   mono to stereo             sox remix 1 1           (the left channel as mono input)
//   stereo to mono             sox remix 1v0.5,2v0.5
//   16 to 8 bits               sox -b 8
//   44.1 to 48 kHz, q 8 / 64   sox rate
//   smoothing k = 1 / 10       sox fir with 2k + 1 equal coefficients
//   lo-fi (bits and samples)   ffmpeg acrusher, one filter thread; sox downsample 8 upsample 8
// The peers read and write WAV files in the temporary folder (after a free-space check, removed
// at exit); our graphs stream from memory.
#include <benchmark/benchmark.h>


#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "effects/framework/tests/effect_harness.h"
#include "effects/framework/tests/effect_runs.h"
#include "effects/interfaces/dc_offset_params.h"
#include "effects/interfaces/lofi_params.h"
#include "effects/interfaces/mono_to_stereo_params.h"
#include "effects/interfaces/normalize_params.h"
#include "effects/interfaces/sample_type_params.h"
#include "effects/interfaces/smoothing_params.h"
#include "effects/interfaces/stereo_to_mono_params.h"

namespace {

using namespace effect_harness;
using vs::com::ComPtr;

constexpr DWORD kRate = 44100;
constexpr LONG kChunkBytes = 64 * 1024;

double Seconds() { return bench_support::SecondsFrom("VS_EFFECTS_BENCH_SECONDS", 600.0); }

using bench_support::Cpu;
using bench_support::Pin;

enum Input { kStereo16, kStereoFloat, kMono16 };

struct Audio {
  std::vector<BYTE> data[3];
  std::string files[3];
  std::string folder;
  bool ready = false;
};

Audio& TheAudio() {
  static Audio audio = [] {
    Audio a;
    const size_t frames = static_cast<size_t>(Seconds() * kRate);
    const auto stereo = bench_support::StereoTestAudio(frames, static_cast<int>(kRate));
    std::vector<float> f(stereo.size());
    std::vector<int16_t> mono(frames);
    for (size_t i = 0; i < stereo.size(); ++i) f[i] = static_cast<float>(stereo[i] / 32768.0);
    for (size_t i = 0; i < frames; ++i) mono[i] = stereo[2 * i];
    a.data[kStereo16] = BytesOf(stereo);
    a.data[kStereoFloat] = BytesOf(f);
    a.data[kMono16] = BytesOf(mono);
    a.folder = bench_support::ScratchFolder("vs-effect-plugins-bench");
    if (!bench_support::EnoughDisk(a.folder, 4 * (a.data[0].size() + a.data[1].size() + a.data[2].size()))) return a;
    const WaveFormat formats[3] = {Pcm16(2), Float32(2), Pcm16(1)};
    const char* names[3] = {"/in16.wav", "/infloat.wav", "/mono16.wav"};
    a.ready = true;
    for (int i = 0; i < 3; ++i) {
      a.files[i] = a.folder + names[i];
      a.ready = a.ready && effect_runs::WriteWav(a.files[i], formats[i], a.data[i]);
    }
    return a;
  }();
  return audio;
}

struct Cleanup {
  ~Cleanup() {
    if (!TheAudio().folder.empty()) std::filesystem::remove_all(TheAudio().folder);
  }
} gCleanup;

std::map<std::string, double> gSeconds;

void Report(benchmark::State& state, const std::string& key, double seconds) {
  gSeconds[key] = seconds;
  state.counters["x_realtime"] = Seconds() / seconds;
}

struct Effect {
  const char* plugin;
  CLSID clsid;
  std::function<void(IBaseFilter*)> configure;
  int runs;  // streaming runs a use takes: 2 for the two-pass effects
};

// source (in memory) -> the effect -> null renderer, built once; each iteration streams the whole
// audio `runs` times on one filter object.
void BM_effects(benchmark::State& state, const std::string& key, Effect effect, Input input) {
  Pin();
  Audio& audio = TheAudio();
  PluginLibrary plugin(effect.plugin);
  ComPtr<IBaseFilter> filter;
  if (!plugin.Loaded() || FAILED(plugin.Create(effect.clsid, &filter))) {
    state.SkipWithError("no filter");
    return;
  }
  effect.configure(filter.Get());
  EffectGraph graph;
  Owned<HarnessSource> source;
  source->format = input == kStereo16 ? Pcm16(2) : input == kStereoFloat ? Float32(2) : Pcm16(1);
  source->chunkBytes = source->bufferBytes = kChunkBytes;
  source->data = audio.data[input];
  ComPtr<IBaseFilter> null = MakeNullRenderer();
  if (FAILED(graph.Chain({source.Filter(), filter.Get(), null.Get()}))) {
    state.SkipWithError("the graph could not be built");
    return;
  }
  const double mean = bench_support::TimeRuns(
      state,
      [&] {
        for (int run = 0; run < effect.runs; ++run) {
          LONG code = 0;
          const bool ran = SUCCEEDED(graph.RunToEnd(&code, 1200000)) && code == EC_COMPLETE;
          graph.Stop();
          if (!ran) return false;
        }
        return true;
      },
      "the graph failed");
  Report(state, key, mean);
}

std::string Pinned() {
  const std::string pin = "taskset -c " + std::to_string(Cpu()) + " ";
  return bench_support::RunQuiet(pin + "true") ? pin : "";
}

// `command` with IN and OUT replaced by the input file and a scratch output.
void BM_effects_peer(benchmark::State& state, const std::string& key, std::string command, Input input) {
  Audio& audio = TheAudio();
  const std::string tool = command.substr(0, command.find(' '));
  if (!audio.ready || !bench_support::RunQuiet(tool + (tool == "ffmpeg" ? " -version" : " --version"))) {
    state.SkipWithError("no peer tool or no room for the files");
    return;
  }
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"IN", audio.files[input]}, {"OUT", audio.folder + "/peer.wav"}}) {
    command.replace(command.find(from), from.size(), to);
  }
  command = Pinned() + command;
  const double mean = bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet(command); }, "the peer tool failed");
  Report(state, key, mean);
}

template <typename Params>
std::function<void(IBaseFilter*)> With(std::function<void(Params*)> set) {
  return [set](IBaseFilter* filter) {
    ComPtr<Params> params;
    if (SUCCEEDED(ComPtr<IBaseFilter>(filter).As(&params))) set(params.Get());
  };
}

Effect DcOffset() {
  return {"VsFxDcOffset", CLSID_DcOffsetFilter, With<IDcOffsetParams>([](IDcOffsetParams* p) {
            p->SetMode(1);
            p->SetOffset(1000);
          }),
          1};
}
Effect Normalize() { return {"VsFxNormalize", CLSID_NormalizeFilter, With<INormalizeParams>([](INormalizeParams* p) { p->SetLevel(100); }), 2}; }
Effect Spread() { return {"VsFxMonoToStereo", CLSID_MonoToStereoFilter, [](IBaseFilter*) {}, 1}; }
Effect Mix() { return {"VsFxStereoToMono", CLSID_StereoToMonoFilter, [](IBaseFilter*) {}, 1}; }
Effect SampleType(int rate, int bits, int channels, int quality) {
  return {"VsFxSampleType", CLSID_SampleTypeFilter, With<ISampleTypeParams>([=](ISampleTypeParams* p) {
            p->SetSampleRate(rate);
            p->SetBitsPerSample(bits);
            p->SetChannels(channels);
            p->SetQuality(quality);
          }),
          1};
}
Effect Smoothing(int k) { return {"VsFxSmoothing", CLSID_SmoothingFilter, With<ISmoothingParams>([k](ISmoothingParams* p) { p->SetStrength(k); }), 1}; }
Effect LoFi() {
  return {"VsFxLoFi", CLSID_LoFiFilter, With<ILoFiParams>([](ILoFiParams* p) {
            const LoFiParamBlock block{0, 1, 1, 8};
            p->SetParams(&block);
          }),
          1};
}

std::string Fir(int k) {
  std::string command = "sox -D IN OUT fir";
  char coefficient[32];
  std::snprintf(coefficient, sizeof coefficient, " %.9f", 1.0 / (2 * k + 1));
  for (int i = 0; i < 2 * k + 1; ++i) command += coefficient;
  return command;
}

// Lo-fi at amount 8: groups of 8 samples and 9 bits kept; acrusher with the same reduction.
// sox has no sample hold: dropping 7 of 8 samples and filling the gaps again is the nearest work.
const char kHoldSox[] = "sox -D IN OUT downsample 8 upsample 8";
const char kAcrusher[] = "ffmpeg -v error -y -filter_threads 1 -i IN -af acrusher=bits=9:samples=8:mode=lin:aa=0:mix=1 OUT";

#define VS_EFFECT_BENCH(name, ...) BENCHMARK_CAPTURE(BM_effects, name, #name, __VA_ARGS__)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)
#define VS_PEER_BENCH(name, ...) BENCHMARK_CAPTURE(BM_effects_peer, name, #name, __VA_ARGS__)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)

VS_EFFECT_BENCH(dc_offset_pcm16, DcOffset(), kStereo16);
VS_EFFECT_BENCH(dc_offset_float, DcOffset(), kStereoFloat);
VS_PEER_BENCH(dc_offset_sox_pcm16, "sox -D IN OUT dcshift 0.0305", kStereo16);
VS_PEER_BENCH(dc_offset_sox_float, "sox -D IN OUT dcshift 0.0305", kStereoFloat);
VS_EFFECT_BENCH(normalize_pcm16, Normalize(), kStereo16);
VS_EFFECT_BENCH(normalize_float, Normalize(), kStereoFloat);
VS_PEER_BENCH(normalize_sox_pcm16, "sox -D IN OUT gain -n", kStereo16);
VS_PEER_BENCH(normalize_sox_float, "sox -D IN OUT gain -n", kStereoFloat);
VS_EFFECT_BENCH(mono_to_stereo_pcm16, Spread(), kMono16);
VS_PEER_BENCH(mono_to_stereo_sox_pcm16, "sox -D IN OUT remix 1 1", kMono16);
VS_EFFECT_BENCH(stereo_to_mono_pcm16, Mix(), kStereo16);
VS_EFFECT_BENCH(stereo_to_mono_float, Mix(), kStereoFloat);
VS_PEER_BENCH(stereo_to_mono_sox_pcm16, "sox -D IN OUT remix 1v0.5,2v0.5", kStereo16);
VS_PEER_BENCH(stereo_to_mono_sox_float, "sox -D IN OUT remix 1v0.5,2v0.5", kStereoFloat);
VS_EFFECT_BENCH(to_8_bits_pcm16, SampleType(44100, 8, 2, 8), kStereo16);
VS_PEER_BENCH(to_8_bits_sox_pcm16, "sox -D IN -b 8 OUT", kStereo16);
VS_EFFECT_BENCH(resample_48k_q8_pcm16, SampleType(48000, 16, 2, 8), kStereo16);
VS_EFFECT_BENCH(resample_48k_q64_pcm16, SampleType(48000, 16, 2, 64), kStereo16);
VS_EFFECT_BENCH(resample_48k_q8_float, SampleType(48000, 32, 2, 8), kStereoFloat);
VS_PEER_BENCH(resample_48k_sox_pcm16, "sox -D IN -r 48000 OUT rate", kStereo16);
VS_PEER_BENCH(resample_48k_sox_float, "sox -D IN -r 48000 OUT rate", kStereoFloat);
VS_EFFECT_BENCH(smoothing_k1_pcm16, Smoothing(1), kStereo16);
VS_EFFECT_BENCH(smoothing_k10_pcm16, Smoothing(10), kStereo16);
VS_EFFECT_BENCH(smoothing_k1_float, Smoothing(1), kStereoFloat);
VS_EFFECT_BENCH(smoothing_k10_float, Smoothing(10), kStereoFloat);
VS_PEER_BENCH(smoothing_k1_sox_pcm16, Fir(1), kStereo16);
VS_PEER_BENCH(smoothing_k10_sox_pcm16, Fir(10), kStereo16);
VS_PEER_BENCH(smoothing_k1_sox_float, Fir(1), kStereoFloat);
VS_PEER_BENCH(smoothing_k10_sox_float, Fir(10), kStereoFloat);
VS_EFFECT_BENCH(lofi_pcm16, LoFi(), kStereo16);
VS_EFFECT_BENCH(lofi_float, LoFi(), kStereoFloat);
VS_PEER_BENCH(lofi_ffmpeg_pcm16, kAcrusher, kStereo16);
VS_PEER_BENCH(lofi_ffmpeg_float, kAcrusher, kStereoFloat);
VS_PEER_BENCH(lofi_sox_pcm16, kHoldSox, kStereo16);
VS_PEER_BENCH(lofi_sox_float, kHoldSox, kStereoFloat);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Each of ours beside its peer: the key with "_sox"/"_ffmpeg" before the sample kind.
  for (const auto& [key, seconds] : gSeconds) {
    const size_t kind = key.rfind('_');
    const std::string base = key.substr(0, kind), suffix = key.substr(kind);
    if (base.find("_sox") != std::string::npos || base.find("_ffmpeg") != std::string::npos) continue;
    std::string family = base;
    for (const char* drop : {"_k1", "_k10", "_q8", "_q64"}) {
      const size_t at = family.rfind(drop);
      if (at != std::string::npos && at + std::strlen(drop) == family.size()) family.erase(at);
    }
    std::string peers;
    for (const std::string& tool : {std::string("_sox"), std::string("_ffmpeg")}) {
      for (const std::string& candidate : {base + tool + suffix, family + tool + suffix}) {
        if (!gSeconds.count(candidate)) continue;
        char figure[160];
        std::snprintf(figure, sizeof figure, " against %s %.1fx (%.2f)", candidate.c_str(), Seconds() / gSeconds[candidate],
                      gSeconds[candidate] / seconds);
        peers += figure;
        break;
      }
    }
    std::printf("effects %s: %.1fx real time%s\n", key.c_str(), Seconds() / seconds, peers.c_str());
  }
  return 0;
}
