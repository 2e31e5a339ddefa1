// The noise gate, crackle, hum and hiss plug-ins in times real time on one core, each on 10 minutes
// of generated 16-bit stereo 44.1 kHz audio (VS_RESTORATION_BENCH_SECONDS sets the length), beside
// a peer tool on the same audio in the same run:
//   gate: ffmpeg agate, and sox compand with a step to silence; crackle (a click every 20 ms): ffmpeg adeclick; hum: sox, nine bandreject
//   effects and a lowpass; hiss: sox lowpass.
// How they are run and measured: plugin_bench.h.
#include "effects/interfaces/crackle_params.h"
#include "effects/interfaces/hiss_params.h"
#include "effects/interfaces/hum_params.h"
#include "effects/interfaces/noise_gate_params.h"
#include "plugin_bench.h"

plugin_bench::Suite& plugin_bench::TheSuite() {
  static Suite suite = [] {
    std::vector<Scenario> s;
    const std::string ffmpeg = "ffmpeg -v error -nostdin -y -threads 1 -filter_threads 1 -i %s -af ";
    const auto gateParams = [](IBaseFilter* f) {
      ComPtr<INoiseGateParams> p;
      if (FAILED(f->QueryInterface(IID_INoiseGateParams, reinterpret_cast<void**>(p.ReleaseAndGetAddressOf())))) return false;
      const NoiseGateParamBlock block = {-40.0, 1, 30};
      return SUCCEEDED(p->SetParams(&block));
    };
    // 350 ms of music, then 350 ms of noise at -54 dB.
    const auto gateInput = [](size_t i, int) { return (i / 15435) % 2 ? 65 * Noise() : Music(i); };
    s.push_back({"gate", "VsFxNoiseGate", &CLSID_NoiseGateFilter, gateParams, gateInput,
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
    // The same gate beside sox: compand with a step to silence under -40 dB and the same times.
    s.push_back({"gate_beside_sox", "VsFxNoiseGate", &CLSID_NoiseGateFilter, gateParams, gateInput,
                 "sox %s -n compand 0.001,0.03 -90,-90,-40.1,-90,-40,-40,0,0", "sox compand"});
    return Suite{"VS_RESTORATION_BENCH_SECONDS", "vs-restoration-bench", s};
  }();
  return suite;
}

namespace {

using plugin_bench::BM_plugin_ours;
using plugin_bench::BM_plugin_peer;

BENCHMARK_CAPTURE(BM_plugin_ours, gate, 0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_plugin_peer, gate_ffmpeg_agate, 0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_plugin_ours, crackle, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_plugin_peer, crackle_ffmpeg_adeclick, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_plugin_ours, hum, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_plugin_peer, hum_sox_bandreject, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_plugin_ours, hiss, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_plugin_peer, hiss_sox_lowpass, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_plugin_ours, gate_beside_sox, 4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_plugin_peer, gate_sox_compand, 4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) { return plugin_bench::Main(argc, argv); }
