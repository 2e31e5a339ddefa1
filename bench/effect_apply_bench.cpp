// Applying effects to a 10-minute 44.1 kHz stereo 16-bit track (VS_APPLY_BENCH_SECONDS sets
// another length), on one core: the one-pass apply with gain (source, gain, tracks writer with its
// peak file) beside sox's `gain`; the two-pass apply with normalize beside sox's `--norm`; reverse
// beside sox's `reverse`; the one-pass apply through the VST host with the test gain plug-in
// beside the program's own gain, which shows the host's overhead; and the gain's OK in the plug-in
// host dialog up to the recorded command, beside the bare job. Each apply is undone untimed.
// The effects that a whole-process check found slowest, applied the same way beside sox file to
// file: the FFT EQ at N = 4096 and 65536 (sox fir with the same taps), the compressor (compand
// with its attack, release and 2:1 above -20 dB), the noise gate at -40 dB (compand with a step
// to silence below it) and lo-fi at amount 8 (sox has no sample hold: downsample 8, upsample 8).
// Their rows give the CPU seconds beside the wall time: ours flushes the result to the disk before
// the apply ends, as the edit journal needs, and sox doesn't, so that under a busy disk the wall
// times tell of the disk more than of the effects.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "bench/document_bench.h"
#include "bench/fft_eq_taps.h"
#include "com/apartment.h"
#include "editor/document/job_progress_pump.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/document/testing/test_document.h"
#include "editor/effecthost/effect_table.h"
#include "editor/effecthost/graph_worker.h"
#include "editor/effecthost/plugin_host_dialog.h"
#include "editor/effecthost/reverse_mute.h"
#include "editor/effecthost/vst_plugin.h"
#include "editor/kit/program_dll.h"
#include "effects/interfaces/compressor_params.h"
#include "effects/interfaces/fft_eq_params.h"
#include "effects/interfaces/gain_params.h"
#include "effects/interfaces/lofi_params.h"
#include "effects/interfaces/noise_gate_params.h"
#include "effects/interfaces/normalize_params.h"
#include "fileio/file_helper.h"
#include "modules/wav_reader/tests/wave_chain_support.h"
#include "ui/ui_start.h"

namespace {

using vs::com::ComPtr;

double gGain = 0, gSoxGain = 0, gNormalize = 0, gSoxNorm = 0, gReverse = 0, gSoxReverse = 0, gVst = 0, gDialog = 0;
// The one-pass applies of the effects beside sox, by name: seconds, and CPU seconds.
std::map<std::string, double> gEffects, gSox, gEffectsCpu, gSoxCpu;

// The input, the document's data and peaks, one apply's result with its peaks, the peer's output.
struct BenchFiles : document_bench::ToneFolder {
  std::string output;
};

const BenchFiles& Files() {
  static const BenchFiles files = [] {
    BenchFiles made{document_bench::MakeToneFolder("VS_APPLY_BENCH_SECONDS", 600, "vs_effect_apply_bench", 5.2)};
    made.output = made.folder + "/out.wav";
    return made;
  }();
  return files;
}

struct Program {
  document_bench::PinnedStart start{VS_BIN_DIR};
  document_bench::DocumentProgram program{Files(), VS_BIN_DIR};
  std::unique_ptr<CQnMultiTrackDoc> document = program.Open(Files());
};

Program* gProgram = nullptr;

Program& TheProgram() {
  if (!gProgram) gProgram = new Program;
  return *gProgram;
}

CQnMultiTrackDoc* Ready(benchmark::State& state) {
  if (!Files().skipped.empty()) {
    state.SkipWithError(Files().skipped.c_str());
    return nullptr;
  }
  if (!TheProgram().document) {
    state.SkipWithError("the input could not be opened");
    return nullptr;
  }
  CQnMultiTrackDoc* doc = TheProgram().document.get();
  document_bench::SelectFirstTrack(doc);
  return doc;
}

ComPtr<IBaseFilter> TableEffect(int row) {
  const EffectTableEntry* entry = EffectTable::GetEntry(row);
  ComPtr<IBaseFilter> filter;
  if (!entry || CreateProgramDllObject(entry->dll, entry->clsid, IID_IBaseFilter, filter.ReleaseAndGetVoidAddressOf()) < 0)
    return nullptr;
  return filter;
}

// Times `apply` once per iteration and undoes it untimed: the mean seconds, and in `cpu` the mean
// CPU seconds of the process (the worker's threads included).
template <class Apply>
double TimeApplies(benchmark::State& state, CQnMultiTrackDoc* doc, Apply apply, double* cpu = nullptr) {
  double total = 0, cpuTotal = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = bench_support::ProcessCpu();
    const HRESULT result = apply();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpuTotal += bench_support::ProcessCpu() - cpuStart;
    if (result != S_OK) {
      std::fprintf(stderr, "apply result 0x%08x\n", static_cast<unsigned>(result));
      state.SkipWithError("the apply failed");
      break;
    }
    state.PauseTiming();
    doc->GetHistory()->Undo();
    state.ResumeTiming();
  }
  if (cpu) *cpu = cpuTotal / static_cast<double>(state.iterations());
  return total / static_cast<double>(state.iterations());
}

void RunWorker(benchmark::State& state, double* seconds, IBaseFilter* effect,
               const std::shared_ptr<VstPlugin>& plugin, bool twoPass, double* cpu = nullptr) {
  CQnMultiTrackDoc* doc = Ready(state);
  if (!doc) return;
  GraphWorker worker(nullptr);
  if (worker.Start() < 0 || worker.SetMultiTrack(doc->GetMultiTrack()) < 0 ||
      (effect ? worker.AddEffectFilter(effect, 0) : worker.AddVstEffect(plugin)) < 0) {
    state.SkipWithError("the worker could not be set up");
    return;
  }
  worker.SetDocument(doc);
  worker.SetEditHistory(doc->GetHistory());
  *seconds = TimeApplies(state, doc, [&] {
    if (twoPass) {
      worker.SendTwoPassRenderTracks(nullptr);
    } else {
      worker.SendRenderTracks(nullptr);
    }
    worker.WaitReady();
    return worker.Result();
  }, cpu);
  state.counters["x_realtime"] = Files().seconds / *seconds;
}

void Gain(benchmark::State& state) {
  if (!Ready(state)) return;
  ComPtr<IBaseFilter> gain = TableEffect(0);
  ComPtr<IGainParams> params;
  if (!gain || gain.As(&params) < 0) return state.SkipWithError("no gain plug-in");
  params->SetGain(50.0f);
  RunWorker(state, &gGain, gain.Get(), nullptr, false, &gEffectsCpu["gain"]);
}

void Normalize(benchmark::State& state) {
  if (!Ready(state)) return;
  ComPtr<IBaseFilter> normalize = TableEffect(2);
  ComPtr<INormalizeParams> params;
  if (!normalize || normalize.As(&params) < 0) return state.SkipWithError("no normalize plug-in");
  params->SetLevel(100.0);
  RunWorker(state, &gNormalize, normalize.Get(), nullptr, true);
}

void VstGain(benchmark::State& state) {
  std::shared_ptr<VstPlugin> plugin;
  if (VstPlugin::Load(VS_TEST_DIR "/VsTestVst_gain.so", VS_TEST_DIR, &plugin, nullptr) < 0)
    return state.SkipWithError("no test VST plug-in");
  plugin->Open();
  plugin->SetParameter(0, 0.25f);  // half gain
  plugin->SetParameter(1, 0.5f);   // no offset
  RunWorker(state, &gVst, nullptr, plugin, false);
}

// The host dialog as the effect runner shows it, pressing OK once it runs: the time of OK's handler,
// from the press to the recorded command.
class TimedOk final : public PluginHostDialog {
 public:
  double seconds = 0;

 protected:
  static constexpr UINT kPress = WM_APP + 1;
  BOOL OnInitDialog() override {
    const BOOL result = PluginHostDialog::OnInitDialog();
    PostMessage(kPress, 0, 0);
    return result;
  }
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    if (message != kPress) return PluginHostDialog::OnWndMsg(message, wParam, lParam, result);
    const auto start = std::chrono::steady_clock::now();
    SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EndDialog(IDCANCEL);  // a failed OK leaves the dialog open; the undo below tells
    *result = 0;
    return TRUE;
  }
};

void GainDialog(benchmark::State& state) {
  CQnMultiTrackDoc* doc = Ready(state);
  if (!doc) return;
  const EffectTableEntry* entry = EffectTable::GetEntry(0);
  DxPluginInfo info(entry->dll, entry->clsid);
  info.name = "Gain";
  double total = 0;
  for (auto _ : state) {
    TimedOk dialog;
    dialog.ownEffectCaption = dialog.presetsEditable = true;
    const HRESULT result = dialog.Run(info, doc, nullptr);
    state.PauseTiming();
    if (result < 0 || doc->GetHistory()->Undo() != S_OK) {
      state.SkipWithError("the dialog did not apply");
      break;
    }
    total += dialog.seconds;
    state.ResumeTiming();
  }
  gDialog = total / static_cast<double>(state.iterations());
  state.counters["x_realtime"] = Files().seconds / gDialog;
}

void Reverse(benchmark::State& state) {
  CQnMultiTrackDoc* doc = Ready(state);
  if (!doc) return;
  gReverse = TimeApplies(state, doc, [&] {
    ReverseJob job;
    job.SetMultiTrack(doc->GetMultiTrack());
    job.SetHistory(doc->GetHistory());
    job.SetDocument(doc);
    return job.Run();
  });
  state.counters["x_realtime"] = Files().seconds / gReverse;
}

// sox file to file: `options` before the input, `effect` after the output; in `cpu` its mean CPU
// seconds.
void Peer(benchmark::State& state, double* seconds, const std::string& options, const std::string& effect,
          double* cpu = nullptr) {
  if (!Files().skipped.empty()) return state.SkipWithError(Files().skipped.c_str());
  const std::string command = "sox -D " + options + " " + Files().input + " " + Files().output + " " + effect;
  const double cpuStart = bench_support::ChildrenCpu();
  *seconds = bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet(command); }, "the peer failed");
  if (cpu) *cpu = (bench_support::ChildrenCpu() - cpuStart) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["x_realtime"] = Files().seconds / *seconds;
}

// The effect of the table's row for `dll`, configured by `configure`, applied in one pass.
template <class Params>
void ApplyEffect(benchmark::State& state, const std::string& key, const char* dll, std::function<bool(Params*)> configure) {
  if (!Ready(state)) return;
  ComPtr<IBaseFilter> effect;
  for (int row = 0; row < EffectTable::GetCount() && !effect; ++row)
    if (std::string(EffectTable::GetEntry(row)->dll) == dll) effect = TableEffect(row);
  ComPtr<Params> params;
  if (!effect || effect.As(&params) < 0 || !configure(params.Get())) return state.SkipWithError("no plug-in");
  RunWorker(state, &gEffects[key], effect.Get(), nullptr, false, &gEffectsCpu[key]);
}

bool FftEqAt(IFftEqParams* p, int n) {
  double* curve = nullptr;
  if (p->SetAnalysisMode(0) < 0 || p->SetFftSize(n) < 0 || p->GetCurve(&curve) < 0) return false;
  const auto gains = fft_eq_taps::CurveFor(n);
  std::copy(gains.begin(), gains.end(), curve);
  return true;
}

void FftEq4096(benchmark::State& state) {
  ApplyEffect<IFftEqParams>(state, "FFT EQ N 4096", "VsFxFftEq.dll", [](IFftEqParams* p) { return FftEqAt(p, 4096); });
}
void FftEq65536(benchmark::State& state) {
  ApplyEffect<IFftEqParams>(state, "FFT EQ N 65536", "VsFxFftEq.dll", [](IFftEqParams* p) { return FftEqAt(p, 65536); });
}
void Compressor(benchmark::State& state) {
  ApplyEffect<ICompressorParams>(state, "compressor", "VsFxCompressor.dll", [](ICompressorParams* p) {
    return p->SetThreshold(-20) >= 0 && p->SetRatio(2) >= 0 && p->SetGain(0) >= 0 && p->SetAttack(10) >= 0 &&
           p->SetRelease(300) >= 0;
  });
}
void NoiseGate(benchmark::State& state) {
  ApplyEffect<INoiseGateParams>(state, "noise gate", "VsFxNoiseGate.dll", [](INoiseGateParams* p) {
    const NoiseGateParamBlock block = {-40.0, 1, 30};
    return p->SetParams(&block) >= 0;
  });
}
void LoFi(benchmark::State& state) {
  ApplyEffect<ILoFiParams>(state, "lo-fi", "VsFxLoFi.dll", [](ILoFiParams* p) {
    const LoFiParamBlock block{0, 1, 1, 8};
    return p->SetParams(&block) >= 0;
  });
}

// sox fir with the taps the FFT EQ designs for N.
void SoxFir(benchmark::State& state, int n) {
  const std::string taps = Files().folder + "/taps" + std::to_string(n) + ".txt";
  if (Files().skipped.empty()) fft_eq_taps::WriteFile(taps, fft_eq_taps::Taps(n));
  const std::string key = "FFT EQ N " + std::to_string(n);
  Peer(state, &gSox[key], "", "fir " + taps, &gSoxCpu[key]);
}
void SoxFir4096(benchmark::State& state) { SoxFir(state, 4096); }
void SoxFir65536(benchmark::State& state) { SoxFir(state, 65536); }
void SoxCompand(benchmark::State& state) {
  Peer(state, &gSox["compressor"], "", "compand 0.01,0.3 -90,-90,-20,-20,0,-10", &gSoxCpu["compressor"]);
}
void SoxGate(benchmark::State& state) {
  Peer(state, &gSox["noise gate"], "", "compand 0.001,0.03 -90,-90,-40.1,-90,-40,-40,0,0", &gSoxCpu["noise gate"]);
}
void SoxHold(benchmark::State& state) { Peer(state, &gSox["lo-fi"], "", "downsample 8 upsample 8", &gSoxCpu["lo-fi"]); }

void SoxGain(benchmark::State& state) { Peer(state, &gSoxGain, "", "gain -6", &gSoxCpu["gain"]); }
void SoxNorm(benchmark::State& state) { Peer(state, &gSoxNorm, "--norm", ""); }
void SoxReverse(benchmark::State& state) { Peer(state, &gSoxReverse, "", "reverse"); }

#define VS_APPLY_BENCH(function, name) \
  BENCHMARK(function)->Name("apply/" name)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime()
VS_APPLY_BENCH(Gain, "GainOnePass");
VS_APPLY_BENCH(GainDialog, "GainThroughHostDialog");
VS_APPLY_BENCH(SoxGain, "SoxGain");
VS_APPLY_BENCH(Normalize, "NormalizeTwoPass");
VS_APPLY_BENCH(SoxNorm, "SoxNorm");
VS_APPLY_BENCH(Reverse, "Reverse");
VS_APPLY_BENCH(SoxReverse, "SoxReverse");
VS_APPLY_BENCH(VstGain, "VstHostGainOnePass");
VS_APPLY_BENCH(FftEq4096, "FftEq4096");
VS_APPLY_BENCH(SoxFir4096, "SoxFir4096");
VS_APPLY_BENCH(FftEq65536, "FftEq65536");
VS_APPLY_BENCH(SoxFir65536, "SoxFir65536");
VS_APPLY_BENCH(Compressor, "Compressor");
VS_APPLY_BENCH(SoxCompand, "SoxCompand");
VS_APPLY_BENCH(NoiseGate, "NoiseGate");
VS_APPLY_BENCH(SoxGate, "SoxCompandGate");
VS_APPLY_BENCH(LoFi, "LoFi");
VS_APPLY_BENCH(SoxHold, "SoxDownsampleUpsample");

void Report(const char* what, double ours, const char* peer, double theirs) {
  if (ours <= 0 || theirs <= 0) return;
  const double seconds = Files().seconds;
  std::printf("apply %s: %.1fx real time against %s's %.1fx (%.2f of its speed)\n", what, seconds / ours, peer,
              seconds / theirs, theirs / ours);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Report("gain, one pass", gGain, "sox gain", gSoxGain);
  Report("normalize, two passes", gNormalize, "sox --norm", gSoxNorm);
  Report("reverse", gReverse, "sox reverse", gSoxReverse);
  Report("VST host with the test gain", gVst, "the program's gain", gGain);
  for (const auto& [what, seconds] : gEffectsCpu) {
    if (gEffects.count(what)) Report(what.c_str(), gEffects[what], "sox", gSox[what]);
    if (seconds > 0 && gSoxCpu[what] > 0)
      std::printf("apply %s in CPU seconds: %.3f against sox's %.3f (%.2f of its speed)\n", what.c_str(), seconds, gSoxCpu[what],
                  gSoxCpu[what] / seconds);
  }
  if (gDialog > 0 && gGain > 0)
    std::printf("host dialog's OK to the recorded command: %.3f s against the bare job's %.3f s\n", gDialog, gGain);
  if (gProgram) gProgram->document.reset();
  benchmark::Shutdown();
  std::filesystem::remove_all(Files().folder);
  return 0;
}
