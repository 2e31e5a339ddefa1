// The document's mixdown and envelope apply, on one core: the mix of 32 two-minute 44.1 kHz stereo
// 16-bit tracks (VS_MIX_BENCH_SECONDS sets another length) beside `sox -m` of the same 32 files,
// and a linear fade-in over a 10-minute stereo track through the envelope edit mode
// (VS_FADE_BENCH_SECONDS) beside sox's `fade t`. Each result is dropped or undone untimed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "bench/document_bench.h"
#include "editor/document/worker_support.h"
#include "editor/kit/program_dll.h"

namespace {

using vs::com::ComPtr;

constexpr int kMixTracks = 32;
// Mean seconds per run, left by each benchmark for main to report. Zero means that the benchmark
// did not finish, and ReportBesidePeer then prints nothing for that pair.
double gMix = 0, gSoxMix = 0, gFade = 0, gSoxFade = 0;

struct BenchFiles : document_bench::ToneFolder {
  std::string mixInput, output;
  double mixSeconds = 0;
};

// Made once, at the first call from any benchmark or from main; a failure stays in `skipped`,
// which every benchmark checks first. For the default 600 s tone the 4.5 copies ask for
// 476,280,000 bytes plus 64 MiB.
const BenchFiles& Files() {
  static const BenchFiles files = [] {
    BenchFiles made{document_bench::MakeToneFolder("VS_FADE_BENCH_SECONDS", 600, "vs_document_jobs_bench", 4.5)};
    made.output = made.folder + "/out.wav";
    made.mixInput = made.folder + "/mix.wav";
    made.mixSeconds = bench_support::SecondsFrom("VS_MIX_BENCH_SECONDS", 120);
    // Tried only when the first tone succeeded, so that the earlier reason in `skipped` is not
    // overwritten.
    if (made.skipped.empty() && !bench_support::MakeTone(made.mixInput, 16, 44100, made.mixSeconds))
      made.skipped = "sox could not make the mix input";
    return made;
  }();
  return files;
}

// The base is built first, so the process is pinned and the program is running before the member
// initialisers open the documents, `fade` and then `mix`.
struct Program : document_bench::StartedProgram {
  Program() : StartedProgram(Files(), VS_BIN_DIR) {}
  std::unique_ptr<CQnMultiTrackDoc> fade = program.Open(Files());
  std::unique_ptr<CQnMultiTrackDoc> mix = OpenMix();

  // The mix input on 32 tracks: the first opened, the others imported after it.
  std::unique_ptr<CQnMultiTrackDoc> OpenMix() {
    // Open takes its path from the tone it is given, so a copy with another `input` is enough to
    // open the mix file; the copy keeps `skipped` too.
    document_bench::ToneFolder tone = Files();
    tone.input = Files().mixInput;
    std::unique_ptr<CQnMultiTrackDoc> document = program.Open(tone);
    for (int t = 1; document && t < kMixTracks; ++t) {
      IEditCommand* command = nullptr;
      if (!document->ImportFile(tone.input.c_str(), &command)) return nullptr;
      if (command) command->Release();
    }
    // Too few tracks count as a failure, as a smaller mix would look faster than it is. The move
    // is needed because a unique_ptr can't be copied out of the conditional.
    return document && document->GetTrackCount() >= kMixTracks ? std::move(document) : nullptr;
  }
};

std::unique_ptr<Program> gProgram;

// Built at first use, so a run filtered to the sox benchmarks starts no program. Building it also
// pins the process, which is why the order of registration matters: Mixdown comes before the sox
// runs.
Program& TheProgram() {
  if (!gProgram) gProgram = std::make_unique<Program>();
  return *gProgram;
}

// Must run before a mixdown or an envelope edit, since both work on the selection.
void SelectAll(CQnMultiTrackDoc* doc) {
  WaveEditTool* tool = doc->GetEditTool();
  for (LONG t = 0; t < doc->GetTrackCount(); ++t) tool->SelectTrack(t, 1);
  tool->SetSelection(0, 0, 1);
}

void Mixdown(benchmark::State& state) {
  if (!Files().skipped.empty()) return state.SkipWithError(Files().skipped.c_str());
  CQnMultiTrackDoc* doc = TheProgram().mix.get();
  if (!doc) return state.SkipWithError("the mix input could not be opened");
  SelectAll(doc);
  double total = 0;
  for (auto _ : state) {
    ComPtr<IEnumStreamInstance> list;
    WAVEFORMATEX format{};
    const auto start = std::chrono::steady_clock::now();
    const HRESULT result = doc->MixdownToStreams(list.ReleaseAndGetAddressOf(), &format, 1);
    // The clock is kept by hand around the one call, so dropping the streams stays out of `total`
    // whatever the framework counts.
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result != S_OK) return state.SkipWithError("the mixdown failed");
    state.PauseTiming();
    DeleteListFiles(list.Get());
    state.ResumeTiming();
  }
  gMix = total / static_cast<double>(state.iterations());
  state.counters["x_realtime"] = Files().mixSeconds / gMix;
}

void FadeIn(benchmark::State& state) {
  if (!Files().skipped.empty()) return state.SkipWithError(Files().skipped.c_str());
  CQnMultiTrackDoc* doc = TheProgram().fade.get();
  if (!doc) return state.SkipWithError("the input could not be opened");
  double total = 0;
  for (auto _ : state) {
    // Selected again in each pass, because an apply and an undo have come between. The envelope
    // mode must be entered before EndEnvelopeEdit, and only the latter is timed.
    SelectAll(doc);
    doc->SetHandleCommands(1132, 1135);
    doc->OnEnvelopeMode(2012);
    const auto start = std::chrono::steady_clock::now();
    doc->EndEnvelopeEdit(1);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    // EndEnvelopeEdit's outcome isn't looked at here; a negative result from Undo is what reveals
    // that nothing was applied. A successful undo also gives the next pass the unfaded track.
    const bool applied = doc->GetHistory()->Undo() >= 0;
    state.ResumeTiming();
    if (!applied) return state.SkipWithError("the apply failed");
  }
  gFade = total / static_cast<double>(state.iterations());
  state.counters["x_realtime"] = Files().seconds / gFade;
}

void SoxMix(benchmark::State& state) {
  if (!Files().skipped.empty()) return state.SkipWithError(Files().skipped.c_str());
  // -D turns off sox's dither, which would be extra work on its side.
  std::string command = "sox -D -m";
  for (int t = 0; t < kMixTracks; ++t) command += " " + Files().mixInput;
  command += " " + Files().output;
  gSoxMix = bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet(command); }, "the peer failed");
  state.counters["x_realtime"] = Files().mixSeconds / gSoxMix;
}

void SoxFade(benchmark::State& state) {
  if (!Files().skipped.empty()) return state.SkipWithError(Files().skipped.c_str());
  // The fade is as long as the tone, so every sample is scaled. The cast drops a fraction: a 90.5
  // s tone gets a 90 s fade.
  const std::string command = "sox -D " + Files().input + " " + Files().output + " fade t " +
                              std::to_string(static_cast<int>(Files().seconds));
  gSoxFade = bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet(command); }, "the peer failed");
  state.counters["x_realtime"] = Files().seconds / gSoxFade;
}

#define VS_JOBS_BENCH(function, name) \
  BENCHMARK(function)->Name("document/" name)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime()
VS_JOBS_BENCH(Mixdown, "MixTracks32");
VS_JOBS_BENCH(SoxMix, "SoxMix32");
VS_JOBS_BENCH(FadeIn, "FadeInApply");
VS_JOBS_BENCH(SoxFade, "SoxFade");

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // With 120 s of audio, 3 s here and 6 s for sox would print 40.0x against 20.0x, 2.00 of its
  // speed.
  document_bench::ReportBesidePeer("mix of 32 tracks", Files().mixSeconds, gMix, "sox -m", gSoxMix);
  document_bench::ReportBesidePeer("fade-in apply", Files().seconds, gFade, "sox fade", gSoxFade);
  // The documents first, then the program.
  if (gProgram) {
    gProgram->mix.reset();
    gProgram->fade.reset();
  }
  gProgram.reset();
  benchmark::Shutdown();
  // Last, because the stream cache and the documents' temporary files live in this folder and must
  // have been let go.
  std::filesystem::remove_all(Files().folder);
  return 0;
}
