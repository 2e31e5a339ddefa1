// The compressor, filter, reverb, delay and modulator plug-ins in times real time on one core, each
// on 10 minutes of generated 16-bit stereo 44.1 kHz audio (VS_DYNAMICS_BENCH_SECONDS sets the
// length), beside a peer tool on the same audio in the same run:
//   compressor: sox compand with the same attack and release and a 2:1 transfer function above
//   -20 dB; filter: sox lowpass and highpass; reverb: sox reverb; delay: sox echo with the same
//   taps; modulator: sox tremolo, and its vibrato beside ffmpeg's vibrato.
// How they are run and measured: plugin_bench.h.
#include "effects/interfaces/compressor_params.h"
#include "effects/interfaces/delay_params.h"
#include "effects/interfaces/filter_params.h"
#include "effects/interfaces/modulator_params.h"
#include "effects/interfaces/reverb_params.h"
#include "plugin_bench.h"

plugin_bench::Suite& plugin_bench::TheSuite() {
  static Suite suite = [] {
    std::vector<Scenario> s;
    const auto music = [](size_t i, int) { return Music(i); };
    // Loud and quiet passages in turn, so that the compressor works.
    const auto dynamic = [](size_t i, int) { return ((i / 22050) % 2 ? 0.1 : 1.0) * Music(i) * 2.5; };
    s.push_back({"compressor", "VsFxCompressor", &CLSID_CompressorFilter,
                 [](IBaseFilter* f) {
                   return Configure<ICompressorParams>(f, [](ICompressorParams* p) {
                     p->SetThreshold(-20);
                     p->SetRatio(2);
                     p->SetGain(0);
                     p->SetAttack(10);
                     return p->SetRelease(300);
                   });
                 },
                 dynamic, "sox %s -n compand 0.01,0.3 -90,-90,-20,-20,0,-10", "sox compand"});
    s.push_back({"lowpass", "VsFxFilter", &CLSID_FilterEffect,
                 [](IBaseFilter* f) {
                   return Configure<IFilterParams>(f, [](IFilterParams* p) {
                     const FilterParamBlock b = {1000, 0, 1};
                     return p->SetParams(&b);
                   });
                 },
                 music, "sox %s -n lowpass 1000", "sox lowpass"});
    s.push_back({"highpass", "VsFxFilter", &CLSID_FilterEffect,
                 [](IBaseFilter* f) {
                   return Configure<IFilterParams>(f, [](IFilterParams* p) {
                     const FilterParamBlock b = {1000, 1, 1};
                     return p->SetParams(&b);
                   });
                 },
                 music, "sox %s -n highpass 1000", "sox highpass"});
    s.push_back({"reverb", "VsFxReverb", &CLSID_ReverbFilter, [](IBaseFilter*) { return true; }, music, "sox %s -n reverb",
                 "sox reverb"});
    s.push_back({"delay", "VsFxDelay", &CLSID_DelayFilter, [](IBaseFilter*) { return true; }, music,
                 "sox %s -n echo 1 1 200 0.7 400 0.49 600 0.343", "sox echo"});
    s.push_back({"tremolo", "VsFxModulator", &CLSID_ModulatorFilter,
                 [](IBaseFilter* f) {
                   return Configure<IModulatorParams>(f, [](IModulatorParams* p) {
                     const ModulatorParamBlock b = {4444, 10000, 0, 0};  // 5 Hz, full depth, sine
                     return p->SetParams(&b);
                   });
                 },
                 music, "sox %s -n tremolo 5 100", "sox tremolo"});
    s.push_back({"vibrato", "VsFxModulator", &CLSID_ModulatorFilter,
                 [](IBaseFilter* f) {
                   return Configure<IModulatorParams>(f, [](IModulatorParams* p) {
                     const ModulatorParamBlock b = {1026, 5000, 2, 0};  // 5 Hz, half the line, sine
                     return p->SetParams(&b);
                   });
                 },
                 music, "ffmpeg -v error -nostdin -y -threads 1 -filter_threads 1 -i %s -af vibrato=f=5:d=0.5 -f null -",
                 "ffmpeg vibrato"});
    return Suite{"VS_DYNAMICS_BENCH_SECONDS", "vs-dynamics-bench", s};
  }();
  return suite;
}

namespace {

using plugin_bench::BM_plugin_ours;
using plugin_bench::BM_plugin_peer;

#define VS_PLUGIN_BENCH(name, index, peer)                                                                             \
  BENCHMARK_CAPTURE(BM_plugin_ours, name, index)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2); \
  BENCHMARK_CAPTURE(BM_plugin_peer, peer, index)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)

VS_PLUGIN_BENCH(compressor, 0, compressor_sox_compand);
VS_PLUGIN_BENCH(lowpass, 1, lowpass_sox);
VS_PLUGIN_BENCH(highpass, 2, highpass_sox);
VS_PLUGIN_BENCH(reverb, 3, reverb_sox);
VS_PLUGIN_BENCH(delay, 4, delay_sox_echo);
VS_PLUGIN_BENCH(tremolo, 5, tremolo_sox);
VS_PLUGIN_BENCH(vibrato, 6, vibrato_ffmpeg);

}  // namespace

int main(int argc, char** argv) { return plugin_bench::Main(argc, argv); }
