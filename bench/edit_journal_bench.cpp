// The edit journal: a Perform of a small clip command with the journal open, on the disk of
// $TMPDIR (every append flushed) and in memory (/dev/shm, where a flush costs nothing), beside
// dd oflag=dsync appending records of the same size, the floor for a synced append; the replay
// rate of a 10,000-command journal; and Undo plus Redo of a clip command on a one-second and a
// one-hour track, which exchange the track's content and so take the same time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "editor/document/clip_commands.h"
#include "editor/document/testing/test_document.h"

using namespace vs::editortest;

namespace {

// A command record of deleteclip and its chunk header.
constexpr int kAppendBytes = 288 + 16;

// The temporary folder the run started with: the benchmarks below point TMPDIR elsewhere.
const std::string& DiskFolder() {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp");
  }();
  return folder;
}

void SetUpFolders(const std::string& tmp) {
  DiskFolder();
  setenv("VS_TEST_ROOT", bench_support::ScratchFolder("vs-edit-journal").c_str(), 1);
  setenv("TMPDIR", tmp.c_str(), 1);
  std::filesystem::create_directories(tmp);
}

// Perform of a deleteclip of one frame, journaled; `tmp` is where the journal lives.
void PerformJournaled(benchmark::State& state, const std::string& tmp) {
  SetUpFolders(tmp);
  RegisterTestCommands();
  TestDocument doc;
  ComPtr<ITrack> track;
  doc.GetMultiTrack()->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1);
  track->InsertClip(ClipOf(MakeInstance(1 << 20).Get()).Get(), 0, 0);
  if (doc.StartJournal() < 0) {
    state.SkipWithError("no journal");
    return;
  }
  int64_t at = 0;
  double total = 0;
  for (auto _ : state) {
    ComPtr<IEditCommand> command;
    command.Attach(new DeleteClipCommand("Delete", &doc, 0, (at++ * 7919) % 100000, 1));
    const auto start = std::chrono::steady_clock::now();
    if (doc.GetHistory()->Perform(command.Get(), 1) != S_OK) state.SkipWithError("perform failed");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Untimed: the track goes back to its one segment, so every Perform copies the same content.
    state.PauseTiming();
    doc.GetHistory()->Undo();
    state.ResumeTiming();
  }
  state.counters["us_per_perform"] = total / static_cast<double>(state.iterations()) * 1e6;
}

void BM_PerformFlushedOnDisk(benchmark::State& state) { PerformJournaled(state, DiskFolder() + "/vs-edit-journal-disk"); }

void BM_PerformFlushFree(benchmark::State& state) { PerformJournaled(state, "/dev/shm/vs-edit-journal-bench"); }

// The floor: dd appending records of the same size to a new file, each synced.
void BM_DdDsyncAppend(benchmark::State& state) {
  const std::string file = DiskFolder() + "/vs-edit-journal-dd.bin";
  const int count = 200;
  const double mean = bench_support::TimeRuns(
      state,
      [&] {
        std::filesystem::remove(file);
        return bench_support::RunQuiet("dd if=/dev/zero of=" + file + " bs=" + std::to_string(kAppendBytes) +
                                       " count=" + std::to_string(count) + " oflag=append,dsync conv=notrunc");
      },
      "dd failed");
  std::filesystem::remove(file);
  state.counters["us_per_append"] = mean / count * 1e6;
}

void BM_Replay10000(benchmark::State& state) {
  SetUpFolders("/dev/shm/vs-edit-journal-bench");
  RegisterTestCommands();
  std::string journal;
  {
    TestDocument writer;
    writer.StartJournal();
    for (LONG i = 0; i < 10000; ++i) {
      ComPtr<IEditCommand> probe;
      probe.Attach(new ProbeCommand(i, "Probe"));
      writer.GetHistory()->Perform(probe.Get(), 1);
    }
    journal = writer.JournalPath() + ".kept";
    std::filesystem::copy_file(writer.JournalPath(), journal, std::filesystem::copy_options::overwrite_existing);
  }
  const double mean = bench_support::TimeRuns(
      state,
      [&] {
        ProbeCommand::Log().clear();
        TestDocument reader;
        return reader.ResumeJournal(journal) == S_OK;
      },
      "replay failed");
  std::filesystem::remove(journal);
  state.counters["commands_per_s"] = 10000 / mean;
}

// Undo then Redo of a deleteclip on a track of `seconds` one-second clips.
void UndoRedo(benchmark::State& state, int seconds) {
  SetUpFolders("/dev/shm/vs-edit-journal-bench");
  RegisterTestCommands();
  TestDocument doc;
  ComPtr<ITrack> track;
  doc.GetMultiTrack()->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1);
  ComPtr<IStreamInstance> second = MakeInstance(44100);
  for (int i = 0; i < seconds; ++i) track->InsertClip(ClipOf(second.Get()).Get(), static_cast<int64_t>(i) * 44100, 0);
  ComPtr<IEditCommand> command;
  command.Attach(new DeleteClipCommand("Delete", &doc, 0, 100, 10));
  doc.GetHistory()->Perform(command.Get(), 1);
  const double mean = bench_support::TimeRuns(
      state, [&] { return doc.GetHistory()->Undo() == S_OK && doc.GetHistory()->Redo() == S_OK; }, "undo failed");
  state.counters["us_per_undo_redo"] = mean * 1e6;
}

void BM_UndoRedoOneSecondTrack(benchmark::State& state) { UndoRedo(state, 1); }
void BM_UndoRedoOneHourTrack(benchmark::State& state) { UndoRedo(state, 3600); }

BENCHMARK(BM_PerformFlushedOnDisk)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_PerformFlushFree)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_DdDsyncAppend)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Replay10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UndoRedoOneSecondTrack)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_UndoRedoOneHourTrack)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
