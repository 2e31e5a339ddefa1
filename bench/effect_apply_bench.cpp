// Applying effects to a 10-minute 44.1 kHz stereo 16-bit track (VS_APPLY_BENCH_SECONDS sets
// another length), on one core: the one-pass apply with gain (source, gain, tracks writer with its
// peak file) beside sox's `gain`; the two-pass apply with normalize beside sox's `--norm`; reverse
// beside sox's `reverse`; and the one-pass apply through the VST host with the test gain plug-in
// beside the program's own gain, which shows the host's overhead. Each apply is undone untimed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "com/apartment.h"
#include "editor/document/job_progress_pump.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/document/testing/test_document.h"
#include "editor/effecthost/effect_table.h"
#include "editor/effecthost/graph_worker.h"
#include "editor/effecthost/reverse_mute.h"
#include "editor/effecthost/vst_plugin.h"
#include "editor/shell/program_dll.h"
#include "effects/interfaces/gain_params.h"
#include "effects/interfaces/normalize_params.h"
#include "fileio/file_helper.h"
#include "modules/wav_reader/tests/wave_chain_support.h"
#include "ui/ui_start.h"

namespace {

using vs::com::ComPtr;

struct BenchFiles {
  std::string folder, input, output;
  double seconds = 600;
  std::string skipped;
};

double gGain = 0, gSoxGain = 0, gNormalize = 0, gSoxNorm = 0, gReverse = 0, gSoxReverse = 0, gVst = 0;

class BenchApp final : public DocumentAppLink {
 public:
  EditHost* GetEditHost() override { return &host; }
  MainFrameLink* GetMainFrame() override { return nullptr; }
  BYTE* GetDefaultHeader() override { return nullptr; }
  BOOL GetCommandLogging() override { return FALSE; }
  BOOL IsAsioEnabled() override { return FALSE; }
  BOOL IsBusy() override { return FALSE; }
  void SetBusy(BOOL) override {}
  DWORD GetSkinColor(int) override { return 0; }
  void RefreshAnalysisWnd(LPARAM) override {}
  void RefreshMarkerList(int) override {}
  void UpdateAllDocuments() override {}
  IFileHelper* GetFileHelper() override { return helper; }
  IFileHelper* helper = nullptr;
  vs::editortest::TestHost host;
};

BenchFiles MakeFiles() {
  BenchFiles files;
  files.seconds = bench_support::SecondsFrom("VS_APPLY_BENCH_SECONDS", 600);
  files.folder = bench_support::ScratchFolder("vs_effect_apply_bench");
  files.input = files.folder + "/in.wav";
  files.output = files.folder + "/out.wav";
  // The input, the document's data and peaks, one apply's result with its peaks, the peer's output.
  const uint64_t needed = static_cast<uint64_t>(files.seconds * 44100 * 4 * 5.2) + (64ull << 20);
  if (!bench_support::EnoughDisk(files.folder, needed)) {
    files.skipped = "not enough free disk for " + std::to_string(needed) + " bytes";
    return files;
  }
  if (!bench_support::MakeTone(files.input, 16, 44100, files.seconds)) files.skipped = "sox could not make the input";
  setenv("TMPDIR", files.folder.c_str(), 1);
  return files;
}

const BenchFiles& Files() {
  static BenchFiles files = MakeFiles();
  return files;
}

struct Program {
  wave_test::ChainStreams streams{VS_BIN_DIR, Files().folder + "/cache", 0x333};
  ComPtr<IFileHelper> helper;
  BenchApp app;
  bool ui = false;
  std::unique_ptr<CQnMultiTrackDoc> document;
  Program() {
    bench_support::Pin();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("VS_AUDIO", "null-fast", 0);
    CoInitialize(nullptr);
    ui = vs::ui::StartUi();
    helper.Attach(new fileio::FileHelper);
    app.helper = helper.Get();
    app.host.mainWindow = DefaultJobProgressPump().Window();
    SetDocumentAppLink(&app);
    SetProgramDllFolder(VS_BIN_DIR);
    if (!Files().skipped.empty() || !streams.manager || !ui) return;
    document = std::make_unique<CQnMultiTrackDoc>();
    if (!document->OnOpenDocument(Files().input.c_str()) || document->GetTotalLength() <= 0) document.reset();
  }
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
  WaveEditTool* tool = doc->GetEditTool();
  tool->SelectTrack(-1, 0);
  tool->SelectTrack(0, 1);
  tool->SetSelection(0, 0, 1);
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
  if (gProgram) gProgram->document.reset();
  benchmark::Shutdown();
  std::filesystem::remove_all(Files().folder);
  return 0;
}
