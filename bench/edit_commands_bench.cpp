// Cut, then Undo, of a one-minute selection across 16 stereo 48 kHz tracks, all of them clips over
// one generated one-hour file, for one-minute and one-hour tracks side by side: the commands touch
// segment lists only, so the time does not grow with the tracks' length. Beside it, sox cutting one
// minute out of a one-minute and a one-hour file, which copies the audio. And deleteenveloperange
// with its Undo on an envelope of 100,000 points.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "editor/document/envelope_commands.h"
#include "editor/document/sample_commands.h"
#include "editor/document/testing/test_document.h"
#include "engine/core/engine_exports.h"
#include "ui/ui_start.h"
#include "ui/window_functions.h"

using namespace vs::editortest;

namespace {

constexpr DWORD kRate = 48000;
constexpr int64_t kMinute = 60 * kRate;
constexpr int64_t kHour = 60 * kMinute;
constexpr int kTracks = 16;

std::string Scratch() {
  static const std::string folder = [] {
    const std::string made = bench_support::ScratchFolder("vs-edit-commands");
    setenv("VS_TEST_ROOT", made.c_str(), 1);
    return made;
  }();
  return folder;
}

// The one generated file: an hour of stereo 16-bit audio (691 MB), made once when the disk has room.
IStreamInstance* HourOfAudio() {
  static ComPtr<IStreamInstance> instance = [] {
    ComPtr<IStreamInstance> made;
    if (!bench_support::EnoughDisk(Scratch(), 3 * static_cast<uint64_t>(kHour) * 4)) return made;
    RegisterTestCommands();
    UseStoreFolder();
    return MakeInstance(kHour, 2, kRate, 16, 5);
  }();
  return instance.Get();
}

HWND Owner() {
  static HWND owner = [] {
    vs::ui::StartUi();
    return CreateWindowEx(0, "STATIC", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  }();
  return owner;
}

void CutThenUndo(benchmark::State& state, int64_t trackLength) {
  IStreamInstance* audio = HourOfAudio();
  if (!audio || !Owner()) {
    state.SkipWithError("no room for the generated file, or no window");
    return;
  }
  TestDocument doc(kRate, 16);
  doc.host.mainWindow = Owner();
  for (int i = 0; i < kTracks; ++i) {
    ComPtr<ITrack> track;
    doc.GetMultiTrack()->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1);
    ComPtr<IClip> clip;
    VnCreateClip(clip.ReleaseAndGetAddressOf());
    ClipFormat format{kRate, 16, 2};
    clip->SetFormat(&format);
    clip->SetStreamInstance(audio, 0, trackLength);
    track->InsertClip(clip.Get(), 0, 0);
  }
  doc.SelectTrack(-1, 1);
  const int64_t start = (trackLength - kMinute) / 2;
  double cut = 0, undo = 0;
  for (auto _ : state) {
    doc.SetSelection(start, start + kMinute, 1);
    ComPtr<IEditCommand> command;
    command.Attach(new CutCommand("Cut", &doc));
    const auto t0 = std::chrono::steady_clock::now();
    if (doc.GetHistory()->Perform(command.Get(), 1) != S_OK) state.SkipWithError("cut failed");
    const auto t1 = std::chrono::steady_clock::now();
    if (doc.GetHistory()->Undo() != S_OK) state.SkipWithError("undo failed");
    const auto t2 = std::chrono::steady_clock::now();
    cut += std::chrono::duration<double>(t1 - t0).count();
    undo += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["us_per_cut"] = cut / static_cast<double>(state.iterations()) * 1e6;
  state.counters["us_per_undo"] = undo / static_cast<double>(state.iterations()) * 1e6;
}

void BM_CutUndoOneMinuteTracks(benchmark::State& state) { CutThenUndo(state, kMinute); }
void BM_CutUndoOneHourTracks(benchmark::State& state) { CutThenUndo(state, kHour); }

// The peer: sox removing the same minute (for a one-minute file: the whole of it but a sample).
void SoxCut(benchmark::State& state, double seconds) {
  const std::string in = Scratch() + "/sox-in-" + std::to_string(static_cast<int>(seconds)) + ".wav";
  const std::string out = Scratch() + "/sox-out.wav";
  if (!std::filesystem::exists(in) && !bench_support::MakeTone(in, 16, kRate, seconds)) {
    state.SkipWithError("sox could not make the input");
    return;
  }
  const double from = (seconds - 60) / 2;
  const std::string trim = seconds > 60 ? " trim 0 =" + std::to_string(from) + " =" + std::to_string(from + 60)
                                        : " trim 0 1s";
  const double mean = bench_support::TimeRuns(
      state, [&] { return bench_support::RunQuiet("sox " + in + " " + out + trim); }, "sox failed");
  state.counters["us_per_cut"] = mean * 1e6;
  std::filesystem::remove(out);
}

void BM_SoxCutOneMinuteFile(benchmark::State& state) { SoxCut(state, 60); }
void BM_SoxCutOneHourFile(benchmark::State& state) { SoxCut(state, 3600); }

void BM_DeleteEnvelopeRangeAndUndo100000Points(benchmark::State& state) {
  Scratch();
  RegisterTestCommands();
  TestDocument doc;
  ComPtr<ITrack> track;
  doc.GetMultiTrack()->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1);
  track->InsertClip(ClipOf(MakeInstance(1000000).Get()).Get(), 0, 0);
  std::vector<EnvelopePoint> points;
  for (int i = 0; i < 100000; ++i) points.push_back({static_cast<int64_t>(i) * 10, static_cast<float>(i % 100) / 100});
  WriteEnvelopePoints(doc.GetTrackEnvelope(0, 0), points, 1.0f);
  double remove = 0, undo = 0;
  for (auto _ : state) {
    // The middle half: 50,000 points saved and removed, then put back.
    ComPtr<IEditCommand> command;
    command.Attach(new DeleteEnvelopeRangeCommand(nullptr, &doc, 0, 250000, 500000));
    const auto t0 = std::chrono::steady_clock::now();
    if (doc.GetHistory()->Perform(command.Get(), 1) != S_OK) state.SkipWithError("delete failed");
    const auto t1 = std::chrono::steady_clock::now();
    if (doc.GetHistory()->Undo() != S_OK) state.SkipWithError("undo failed");
    const auto t2 = std::chrono::steady_clock::now();
    remove += std::chrono::duration<double>(t1 - t0).count();
    undo += std::chrono::duration<double>(t2 - t1).count();
  }
  DWORD count = 0;
  doc.GetTrackEnvelope(0, 0)->GetPointCount(&count);
  if (count != 100000) state.SkipWithError("Undo lost points");
  state.counters["ms_per_delete"] = remove / static_cast<double>(state.iterations()) * 1e3;
  state.counters["ms_per_undo"] = undo / static_cast<double>(state.iterations()) * 1e3;
}

BENCHMARK(BM_CutUndoOneMinuteTracks)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_CutUndoOneHourTracks)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_SoxCutOneMinuteFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SoxCutOneHourFile)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DeleteEnvelopeRangeAndUndo100000Points)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
