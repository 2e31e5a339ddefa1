// The document's main road on a 1-hour 44.1 kHz stereo 16-bit WAV (VS_DOCUMENT_BENCH_SECONDS sets
// another length), made by sox in the temporary folder after a free-space check: opening it into
// a new document from the examine to the last command, beside `sox in.wav out.raw`; saving the
// document as WAV, beside `sox in.raw out.wav`; and cutting and undoing a 10-minute range, which
// edits clips and so does not grow with the range. All of it is removed at exit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "bench/document_bench.h"
#include "editor/document/job_progress_pump.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/document/testing/test_document.h"
#include "fileio/file_helper.h"
#include "modules/wav_reader/tests/wave_chain_support.h"
#include "ui/ui_start.h"

namespace {

// The input and its raw copy, the document's data and peak files, the saved file with the
// temporary file of the next save, the peers' two outputs, and some room.
struct BenchFiles : document_bench::ToneFolder {
  std::string raw, soxRaw, soxWave, saved;
};

double gOpen = 0, gSoxRead = 0, gSave = 0, gSoxWrite = 0;

const BenchFiles& Files() {
  static const BenchFiles files = [] {
    BenchFiles made{document_bench::MakeToneFolder("VS_DOCUMENT_BENCH_SECONDS", 3600, "vs_document_roads_bench", 8.2)};
    made.raw = made.folder + "/in.raw";
    made.soxRaw = made.folder + "/sox.raw";
    made.soxWave = made.folder + "/sox.wav";
    made.saved = made.folder + "/saved.wav";
    if (made.skipped.empty() && !bench_support::RunQuiet("sox " + made.input + " -t raw " + made.raw))
      made.skipped = "sox could not make the input";
    return made;
  }();
  return files;
}

using Program = document_bench::DocumentProgram;

Program& TheProgram() {
  static Program* program = new Program(Files(), VS_BIN_DIR);
  return *program;
}

std::unique_ptr<CQnMultiTrackDoc> gDocument;

bool Ready(benchmark::State& state) {
  if (!Files().skipped.empty()) {
    state.SkipWithError(Files().skipped.c_str());
    return false;
  }
  if (!TheProgram().streams.manager || !TheProgram().ui) {
    state.SkipWithError("VsStreams or the user interface could not be started");
    return false;
  }
  return true;
}

bool OpenOnce() {
  gDocument = std::make_unique<CQnMultiTrackDoc>();
  return gDocument->OnOpenDocument(Files().input.c_str()) && gDocument->GetTotalLength() > 0;
}

bool SaveOnce() {
  if (!gDocument) return false;
  // The document's own file, through the save protocol; from the second run on its rename
  // replaces the file of the run before.
  gDocument->SetPathName(Files().saved.c_str(), FALSE);
  return gDocument->OnSaveDocument(Files().saved.c_str());
}

void Open(benchmark::State& state) {
  if (!Ready(state)) return;
  gOpen = bench_support::TimeRuns(state, OpenOnce, "the open failed");
  state.counters["x_realtime"] = Files().seconds / gOpen;
}

void Save(benchmark::State& state) {
  if (!Ready(state)) return;
  if (!gDocument && !OpenOnce()) {
    state.SkipWithError("the open failed");
    return;
  }
  gSave = bench_support::TimeRuns(state, SaveOnce, "the save failed");
  state.counters["x_realtime"] = Files().seconds / gSave;
}

// Cut and undo of a range of `minutes`: the time stays flat as the range grows.
void CutUndo(benchmark::State& state) {
  if (!Ready(state)) return;
  if (!gDocument && !OpenOnce()) {
    state.SkipWithError("the open failed");
    return;
  }
  const int64_t frames = static_cast<int64_t>(state.range(0)) * 60 * 44100;
  if (frames >= gDocument->GetTotalLength()) {
    state.SkipWithError("the input is shorter than the range");
    return;
  }
  WaveEditTool* tool = gDocument->GetEditTool();
  for (auto _ : state) {
    tool->SelectChannelRows(0, 1, 0);
    tool->SetSelection(44100, 44100 + frames, 1);
    gDocument->OnEditCut();
    gDocument->OnEditUndo();
  }
  if (gDocument->GetTotalLength() != static_cast<int64_t>(Files().seconds * 44100))
    state.SkipWithError("the undo did not restore the length");
}

void Peer(benchmark::State& state, double* seconds, const std::string& command) {
  if (!Ready(state)) return;
  *seconds = bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet(command); }, "the peer failed");
  state.counters["x_realtime"] = Files().seconds / *seconds;
}

void SoxRead(benchmark::State& state) { Peer(state, &gSoxRead, "sox " + Files().input + " -t raw " + Files().soxRaw); }
void SoxWrite(benchmark::State& state) {
  Peer(state, &gSoxWrite, "sox -t raw -r 44100 -e signed -b 16 -c 2 " + Files().raw + " " + Files().soxWave);
}

BENCHMARK(Open)->Name("DocumentRoads/Open")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(SoxRead)->Name("DocumentRoads/SoxWavToRaw")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(Save)->Name("DocumentRoads/SaveWav")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(SoxWrite)->Name("DocumentRoads/SoxRawToWav")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(CutUndo)->Name("DocumentRoads/CutUndoMinutes")->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond)->UseRealTime();

void Report(const char* what, double ours, const char* peer, double theirs) {
  if (ours <= 0 || theirs <= 0) return;
  const double seconds = Files().seconds;
  std::printf("DocumentRoads %s: %.1fx real time against %s's %.1fx (%.2f of its time)\n", what, seconds / ours, peer,
              seconds / theirs, ours / theirs);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Report("open", gOpen, "sox in.wav out.raw", gSoxRead);
  Report("save as WAV", gSave, "sox in.raw out.wav", gSoxWrite);
  gDocument.reset();
  benchmark::Shutdown();
  std::filesystem::remove_all(Files().folder);
  return 0;
}
