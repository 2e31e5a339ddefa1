// Applying effects to a 10-minute 44.1 kHz stereo 16-bit track (VS_APPLY_BENCH_SECONDS sets
// another length), on one core: the one-pass apply with gain (source, gain, tracks writer with its
// peak file) beside sox's `gain`; the two-pass apply with normalize beside sox's `--norm`; reverse
// beside sox's `reverse`; the one-pass apply through the VST host with the test gain plug-in
// beside the program's own gain, which shows the host's overhead; and the gain's OK in the plug-in
// host dialog up to the recorded command, beside the bare job. Each apply is undone untimed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "bench/document_bench.h"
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
#include "effects/interfaces/gain_params.h"
#include "effects/interfaces/normalize_params.h"
#include "fileio/file_helper.h"
#include "modules/wav_reader/tests/wave_chain_support.h"
#include "ui/ui_start.h"

namespace {

using vs::com::ComPtr;

double gGain = 0, gSoxGain = 0, gNormalize = 0, gSoxNorm = 0, gReverse = 0, gSoxReverse = 0, gVst = 0, gDialog = 0;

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

// Times `apply` once per iteration and undoes it untimed: the mean seconds.
template <class Apply>
double TimeApplies(benchmark::State& state, CQnMultiTrackDoc* doc, Apply apply) {
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const HRESULT result = apply();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result != S_OK) {
      std::fprintf(stderr, "apply result 0x%08x\n", static_cast<unsigned>(result));
      state.SkipWithError("the apply failed");
      break;
    }
    state.PauseTiming();
    doc->GetHistory()->Undo();
    state.ResumeTiming();
  }
  return total / static_cast<double>(state.iterations());
}

void RunWorker(benchmark::State& state, double* seconds, IBaseFilter* effect,
               const std::shared_ptr<VstPlugin>& plugin, bool twoPass) {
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
  });
  state.counters["x_realtime"] = Files().seconds / *seconds;
}

void Gain(benchmark::State& state) {
  if (!Ready(state)) return;
  ComPtr<IBaseFilter> gain = TableEffect(0);
  ComPtr<IGainParams> params;
  if (!gain || gain.As(&params) < 0) return state.SkipWithError("no gain plug-in");
  params->SetGain(50.0f);
  RunWorker(state, &gGain, gain.Get(), nullptr, false);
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

// sox file to file: `options` before the input, `effect` after the output.
void Peer(benchmark::State& state, double* seconds, const std::string& options, const std::string& effect) {
  if (!Files().skipped.empty()) return state.SkipWithError(Files().skipped.c_str());
  const std::string command = "sox -D " + options + " " + Files().input + " " + Files().output + " " + effect;
  *seconds = bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet(command); }, "the peer failed");
  state.counters["x_realtime"] = Files().seconds / *seconds;
}

void SoxGain(benchmark::State& state) { Peer(state, &gSoxGain, "", "gain -6"); }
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
  if (gDialog > 0 && gGain > 0)
    std::printf("host dialog's OK to the recorded command: %.3f s against the bare job's %.3f s\n", gDialog, gGain);
  if (gProgram) gProgram->document.reset();
  benchmark::Shutdown();
  std::filesystem::remove_all(Files().folder);
  return 0;
}
