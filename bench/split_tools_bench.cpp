// Split Waveform over an hour of 44.1 kHz stereo 16-bit audio (VS_SPLIT_BENCH_SECONDS sets another
// length), on one core: the split into WAV files every 60 s (job 4 of the graph worker into the
// divide-file filter) beside sox's `trim 0 60 : newfile : restart`, and the silence search (job 4
// into the find-space filter) beside sox's `silence` effect into its null output. Both are bound
// by reading the song.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "com/apartment.h"
#include "editor/document/job_progress_pump.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/document/testing/test_document.h"
#include "editor/effecthost/silence_settings_dialog.h"
#include "editor/effecthost/sink_job.h"
#include "editor/shell/program_dll.h"
#include "fileio/file_helper.h"
#include "filters/divide_file/divide_file_interface.h"
#include "modules/wav_reader/tests/wave_chain_support.h"
#include "ui/ui_start.h"

namespace {

using vs::com::ComPtr;

struct BenchFiles {
  std::string folder, input, output;
  double seconds = 3600;
  std::string skipped;
};

double gSplit = 0, gSoxSplit = 0, gSilence = 0, gSoxSilence = 0;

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
  files.seconds = bench_support::SecondsFrom("VS_SPLIT_BENCH_SECONDS", 3600);
  files.folder = bench_support::ScratchFolder("vs_split_bench");
  files.input = files.folder + "/in.wav";
  files.output = files.folder + "/out";
  // The input, the document's data and peaks, and one split's files (ours or the peer's).
  const uint64_t needed = static_cast<uint64_t>(files.seconds * 44100 * 4 * 3.2) + (64ull << 20);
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

CQnMultiTrackDoc* Ready(benchmark::State& state) {
  if (!Files().skipped.empty()) {
    state.SkipWithError(Files().skipped.c_str());
    return nullptr;
  }
  if (!gProgram) gProgram = new Program;
  if (!gProgram->document) {
    state.SkipWithError("the input could not be opened");
    return nullptr;
  }
  return gProgram->document.get();
}

size_t FilesIn(const std::string& folder) {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) n += entry.is_regular_file() ? 1 : 0;
  return n;
}

size_t ExpectedFiles() { return static_cast<size_t>((Files().seconds + 59) / 60); }

void SplitEveryMinute(benchmark::State& state) {
  CQnMultiTrackDoc* doc = Ready(state);
  if (!doc) return;
  const std::string folder = Files().output + "/";
  gSplit = bench_support::TimeRuns(state, [&] {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    WaveEditTool* tool = doc->GetEditTool();
    tool->SelectTrack(-1, 1);
    tool->SetSelection(0, doc->GetTotalLength(), 1);
    SinkJob job;
    ComPtr<IDivideFile> divide;
    if (job.StartWorker() < 0 || job.CreateFilter("VsDivideFilter.dll", CLSID_DivideFile) < 0 ||
        job.Filter()->QueryInterface(IID_IDivideFile, divide.ReleaseAndGetVoidAddressOf()) < 0) {
      return false;
    }
    WaveFormat format;
    format.SetPcm(44100, 16, 2);
    divide->SetBits(16);
    divide->SetFolder((folder + "Sound_").c_str());
    divide->SetFormat(&format);
    for (int64_t p = 60 * 44100; p < doc->GetTotalLength(); p += 60 * 44100) divide->AddDividePoint(p);
    if (divide->SetOutputType(kDivideWav) < 0 || job.AddFilter(doc->GetMultiTrack()) < 0) return false;
    divide.Reset();
    return job.Run(nullptr) >= 0 && FilesIn(folder) == ExpectedFiles();
  }, "the split failed");
  std::filesystem::remove_all(folder);
  state.counters["x_realtime"] = Files().seconds / gSplit;
}

void SoxSplitEveryMinute(benchmark::State& state) {
  if (!Files().skipped.empty()) return state.SkipWithError(Files().skipped.c_str());
  const std::string folder = Files().output + "/";
  gSoxSplit = bench_support::TimeRuns(state, [&] {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return bench_support::RunQuiet("sox " + Files().input + " " + folder + "out.wav trim 0 60 : newfile : restart") &&
           FilesIn(folder) == ExpectedFiles();
  }, "sox failed");
  std::filesystem::remove_all(folder);
  state.counters["x_realtime"] = Files().seconds / gSoxSplit;
}

void SilenceSearch(benchmark::State& state) {
  CQnMultiTrackDoc* doc = Ready(state);
  if (!doc) return;
  gSilence = bench_support::TimeRuns(state, [&] {
    SilenceSettingsDialog search;
    search.SetSearch(200, 3000, 2000, 0, FALSE);
    std::vector<int64_t> found;
    search.output = &found;
    return search.FindSilence(doc, nullptr) >= 0;
  }, "the search failed");
  state.counters["x_realtime"] = Files().seconds / gSilence;
}

void SoxSilence(benchmark::State& state) {
  if (!Files().skipped.empty()) return state.SkipWithError(Files().skipped.c_str());
  gSoxSilence = bench_support::TimeRuns(state, [&] {
    return bench_support::RunQuiet("sox " + Files().input + " -n silence 1 0.1 0.1% -1 2.0 0.1%");
  }, "sox failed");
  state.counters["x_realtime"] = Files().seconds / gSoxSilence;
}

#define VS_SPLIT_BENCH(function, name) \
  BENCHMARK(function)->Name("split/" name)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime()
VS_SPLIT_BENCH(SplitEveryMinute, "IntoWavEvery60s");
VS_SPLIT_BENCH(SoxSplitEveryMinute, "SoxTrimNewfile");
VS_SPLIT_BENCH(SilenceSearch, "SilenceSearch");
VS_SPLIT_BENCH(SoxSilence, "SoxSilence");

void Report(const char* what, double ours, const char* peer, double theirs) {
  if (ours <= 0 || theirs <= 0) return;
  const double seconds = Files().seconds;
  std::printf("split %s: %.1fx real time against %s's %.1fx (%.2f of its speed)\n", what, seconds / ours, peer,
              seconds / theirs, theirs / ours);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Report("into WAV files every 60 s", gSplit, "sox trim with newfile", gSoxSplit);
  Report("silence search", gSilence, "sox silence", gSoxSilence);
  if (gProgram) gProgram->document.reset();
  benchmark::Shutdown();
  std::filesystem::remove_all(Files().folder);
  return 0;
}
