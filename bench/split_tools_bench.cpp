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
#include "bench/document_bench.h"
#include "com/apartment.h"
#include "editor/document/job_progress_pump.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/document/testing/test_document.h"
#include "editor/effecthost/silence_settings_dialog.h"
#include "editor/effecthost/sink_job.h"
#include "editor/kit/program_dll.h"
#include "fileio/file_helper.h"
#include "filters/divide_file/divide_file_interface.h"
#include "modules/wav_reader/tests/wave_chain_support.h"
#include "ui/ui_start.h"

namespace {

using vs::com::ComPtr;

// Results of the four benchmarks in seconds per run, which main reads once they have finished. A
// value stays 0 when its benchmark was filtered out or returned early.
double gSplit = 0, gSoxSplit = 0, gSilence = 0, gSoxSilence = 0;
// CPU seconds of the splits: on a loaded machine the one core they share is not theirs alone.
double gSplitCpu = 0, gSoxSplitCpu = 0;

// The input, the document's data and peaks, and one split's files (ours or the peer's).
struct BenchFiles : document_bench::ToneFolder {
  // Lies inside the tone folder, so removing that folder at the end takes it along.
  std::string output;
};

const BenchFiles& Files() {
  static const BenchFiles files = [] {
    BenchFiles made{document_bench::MakeToneFolder("VS_SPLIT_BENCH_SECONDS", 3600, "vs_split_bench", 3.2)};
    made.output = made.folder + "/out";
    return made;
  }();
  return files;
}

// The folder is passed as a function, so evaluating this initialiser does not itself make the hour
// of input.
document_bench::ToneDocument gDocument([]() -> const document_bench::ToneFolder& { return Files(); }, VS_BIN_DIR);

// Counts regular files directly in the folder; subfolders are neither counted nor entered.
size_t FilesIn(const std::string& folder) {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) n += entry.is_regular_file() ? 1 : 0;
  return n;
}

// Rounds up to whole minutes, since a shorter last piece still gets its own file: 3600 s gives
// 3659 / 60 = 60 files, 90 s gives 149 / 60 = 2.
size_t ExpectedFiles() { return static_cast<size_t>((Files().seconds + 59) / 60); }

void SplitEveryMinute(benchmark::State& state) {
  CQnMultiTrackDoc* doc = gDocument.Ready(state);
  if (!doc) return;
  const std::string folder = Files().output + "/";
  // Read after Ready, so the CPU time spent preparing the document is not charged to the split.
  const double cpu = bench_support::ProcessCpu();
  gSplit = bench_support::TimeRuns(state, [&] {
    // The folder is emptied before every run, because the run is judged by its file count and
    // leftovers would be counted too.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    WaveEditTool* tool = doc->GetEditTool();
    tool->SelectTrack(-1, 1);
    tool->SetSelection(0, doc->GetTotalLength(), 1);
    SinkJob job;
    // Declared after the job, so on an early return this reference is released before the job is
    // destroyed.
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
    // Points fall every 2,646,000 samples. The strict comparison leaves out a point at the very
    // end: an hour of 158,760,000 samples gets 59 points and so 60 pieces, the number
    // ExpectedFiles gives.
    for (int64_t p = 60 * 44100; p < doc->GetTotalLength(); p += 60 * 44100) divide->AddDividePoint(p);
    if (divide->SetOutputType(kDivideWav) < 0 || job.AddFilter(doc->GetMultiTrack()) < 0) return false;
    // The settings are complete, so this function drops its own reference to the filter before the
    // job runs.
    divide.Reset();
    // A run that reports success but leaves the wrong number of files still counts as failed.
    return job.Run(nullptr) >= 0 && FilesIn(folder) == ExpectedFiles();
  }, "the split failed");
  gSplitCpu = (bench_support::ProcessCpu() - cpu) / static_cast<double>(state.iterations());
  std::filesystem::remove_all(folder);
  state.counters["x_realtime"] = Files().seconds / gSplit;
  state.counters["cpu_s"] = gSplitCpu;
}

void SoxSplitEveryMinute(benchmark::State& state) {
  if (!Files().skipped.empty()) return state.SkipWithError(Files().skipped.c_str());
  const std::string folder = Files().output + "/";
  // sox runs as a child process, so its CPU time is in the children's account and not in this
  // process's own.
  const double cpu = bench_support::ChildrenCpu();
  gSoxSplit = bench_support::TimeRuns(state, [&] {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // newfile starts the next output file and restart begins the effect chain again, so the single
    // trim repeats until the input ends. sox numbers the outputs itself, and the check is the same
    // file count as for our split.
    return bench_support::RunQuiet("sox " + Files().input + " " + folder + "out.wav trim 0 60 : newfile : restart") &&
           FilesIn(folder) == ExpectedFiles();
  }, "sox failed");
  gSoxSplitCpu = (bench_support::ChildrenCpu() - cpu) / static_cast<double>(state.iterations());
  std::filesystem::remove_all(folder);
  state.counters["x_realtime"] = Files().seconds / gSoxSplit;
  state.counters["cpu_s"] = gSoxSplitCpu;
}

void SilenceSearch(benchmark::State& state) {
  CQnMultiTrackDoc* doc = gDocument.Ready(state);
  if (!doc) return;
  gSilence = bench_support::TimeRuns(state, [&] {
    SilenceSettingsDialog search;
    search.SetSearch(200, 3000, 2000, 0, FALSE);
    // Local to the run, so each search starts with an empty list. Only the result code is checked,
    // not how many places were found.
    std::vector<int64_t> found;
    search.output = &found;
    return search.FindSilence(doc, nullptr) >= 0;
  }, "the search failed");
  state.counters["x_realtime"] = Files().seconds / gSilence;
}

void SoxSilence(benchmark::State& state) {
  if (!Files().skipped.empty()) return state.SkipWithError(Files().skipped.c_str());
  gSoxSilence = bench_support::TimeRuns(state, [&] {
    // The negative count makes sox look for silence throughout the song instead of stopping at the
    // first one, so it has to read the whole file as our search does. With -n no output file is
    // written.
    return bench_support::RunQuiet("sox " + Files().input + " -n silence 1 0.1 0.1% -1 2.0 0.1%");
  }, "sox failed");
  state.counters["x_realtime"] = Files().seconds / gSoxSilence;
}

// Real time is used because the work happens largely outside the benchmark's own thread, in sox's
// case in another process. The name must be a string literal, as it is joined to the prefix at
// compile time.
#define VS_SPLIT_BENCH(function, name) \
  BENCHMARK(function)->Name("split/" name)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime()
VS_SPLIT_BENCH(SplitEveryMinute, "IntoWavEvery60s");
VS_SPLIT_BENCH(SoxSplitEveryMinute, "SoxTrimNewfile");
VS_SPLIT_BENCH(SilenceSearch, "SilenceSearch");
VS_SPLIT_BENCH(SoxSilence, "SoxSilence");

void Report(const char* what, double ours, const char* peer, double theirs) {
  // Files() makes the input on first use, so this call creates it if no benchmark has done so.
  document_bench::ReportBesidePeer(std::string("split ") + what, Files().seconds, ours, peer, theirs);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Report("into WAV files every 60 s", gSplit, "sox trim with newfile", gSoxSplit);
  // Both figures are needed: a split that did not run leaves 0, which would make the ratio
  // meaningless or divide by zero. The ratio is sox's time over ours, so 2 s against sox's 3 s
  // prints 1.50, and above 1 means ours used less CPU.
  if (gSplitCpu > 0 && gSoxSplitCpu > 0) {
    std::printf("split into WAV files every 60 s, CPU: %.3f s against sox's %.3f s (%.2f of its speed)\n", gSplitCpu,
                gSoxSplitCpu, gSoxSplitCpu / gSplitCpu);
  }
  Report("silence search", gSilence, "sox silence", gSoxSilence);
  // The document's data and peaks live in the folder removed below, so it is closed first.
  gDocument.Close();
  benchmark::Shutdown();
  std::filesystem::remove_all(Files().folder);
  return 0;
}
