// The four generators in times real time: each makes 10 minutes of 44.1 kHz stereo 16-bit
// (VS_GENERATORS_BENCH_SECONDS sets the length) straight into the null renderer without a clock,
// on one core, beside sox making the same length into its null output in the same run, pinned to
// the same core:
//   tone (sine 440)           sox synth sine 440
//   FM tone (defaults)        sox synth sine 440
//   noise                     sox synth whitenoise
//   silence                   sox trim 0 <length> of the null input
// Nothing touches the disk.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "bench_support.h"
#include "effects/framework/tests/effect_harness.h"
#include "effects/interfaces/fm_tone_params.h"
#include "effects/interfaces/noise_generator_params.h"
#include "effects/interfaces/silence_generator_params.h"
#include "effects/interfaces/tone_generator_params.h"

namespace {

using namespace effect_harness;
using vs::com::ComPtr;

double Seconds() { return bench_support::SecondsFrom("VS_GENERATORS_BENCH_SECONDS", 600.0); }
LONGLONG Frames() { return static_cast<LONGLONG>(Seconds() * 44100); }

std::map<std::string, double> gSeconds;

void Report(benchmark::State& state, const std::string& key, double seconds) {
  gSeconds[key] = seconds;
  state.counters["x_realtime"] = Seconds() / seconds;
}

template <typename Params>
bool SetUp(IBaseFilter* filter) {
  ComPtr<Params> p;
  if (FAILED(ComPtr<IBaseFilter>(filter).As(&p))) return false;
  return p->SetSampleRate(44100) == S_OK && p->SetBitsPerSample(16) == S_OK && p->SetChannels(2) == S_OK &&
         p->SetLength(Frames()) == S_OK;
}

struct Generator {
  const char* plugin;
  CLSID clsid;
  bool (*setUp)(IBaseFilter*);
};

// The generator -> null renderer, built once; each iteration makes the whole length.
void BM_generators(benchmark::State& state, const std::string& key, Generator g) {
  bench_support::Pin();
  PluginLibrary plugin(g.plugin);
  ComPtr<IBaseFilter> filter;
  if (!plugin.Loaded() || FAILED(plugin.Create(g.clsid, &filter)) || !g.setUp(filter.Get())) {
    state.SkipWithError("no generator");
    return;
  }
  EffectGraph graph;
  ComPtr<IBaseFilter> null = MakeNullRenderer();
  if (FAILED(graph.Chain({filter.Get(), null.Get()}))) {
    state.SkipWithError("the graph could not be built");
    return;
  }
  const double mean = bench_support::TimeRuns(
      state,
      [&] {
        LONG code = 0;
        const bool ran = SUCCEEDED(graph.RunToEnd(&code, 1200000)) && code == EC_COMPLETE;
        graph.Stop();
        return ran;
      },
      "the graph failed");
  Report(state, key, mean);
}

// sox -n -> the null output running `effect`, whose LENGTH becomes the length in seconds.
void BM_generators_sox(benchmark::State& state, const std::string& key, std::string effect) {
  if (!bench_support::RunQuiet("sox --version")) {
    state.SkipWithError("no sox");
    return;
  }
  effect.replace(effect.find("LENGTH"), 6, std::to_string(Seconds()));
  const std::string pin = "taskset -c " + std::to_string(bench_support::Cpu()) + " ";
  const std::string command = (bench_support::RunQuiet(pin + "true") ? pin : "") + "sox -D -r 44100 -c 2 -b 16 -n -b 16 -n " + effect;
  const double mean = bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet(command); }, "sox failed");
  Report(state, key, mean);
}

#define VS_GENERATOR_BENCH(name, ...) \
  BENCHMARK_CAPTURE(BM_generators, name, #name, __VA_ARGS__)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)
#define VS_GENERATOR_SOX_BENCH(name, ...) \
  BENCHMARK_CAPTURE(BM_generators_sox, name, #name, __VA_ARGS__)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)

VS_GENERATOR_BENCH(tone, Generator{"VsFxTone", CLSID_ToneGenerator, &SetUp<IToneGeneratorParams>});
VS_GENERATOR_BENCH(fm_tone, Generator{"VsFxFmTone", CLSID_FmToneGenerator, &SetUp<IFmToneParams>});
VS_GENERATOR_SOX_BENCH(sine_sox, std::string("synth LENGTH sine 440"));
VS_GENERATOR_BENCH(noise, Generator{"VsFxNoise", CLSID_NoiseGenerator, &SetUp<INoiseGeneratorParams>});
VS_GENERATOR_SOX_BENCH(whitenoise_sox, std::string("synth LENGTH whitenoise"));
VS_GENERATOR_BENCH(silence, Generator{"VsFxSilence", CLSID_SilenceGenerator, &SetUp<ISilenceGeneratorParams>});
VS_GENERATOR_SOX_BENCH(trim_sox, std::string("trim 0 LENGTH"));

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const std::pair<const char*, const char*> pairs[] = {
      {"tone", "sine_sox"}, {"fm_tone", "sine_sox"}, {"noise", "whitenoise_sox"}, {"silence", "trim_sox"}};
  for (const auto& [ours, peer] : pairs) {
    if (!gSeconds.count(ours)) continue;
    if (gSeconds.count(peer)) {
      std::printf("generators %s: %.1fx real time against %s %.1fx\n", ours, Seconds() / gSeconds[ours], peer,
                  Seconds() / gSeconds[peer]);
    } else {
      std::printf("generators %s: %.1fx real time\n", ours, Seconds() / gSeconds[ours]);
    }
  }
  return 0;
}
