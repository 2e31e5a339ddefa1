// Opening a long file in the editor, to its waveform on screen: the real application offscreen
// opens a 1-hour 48 kHz stereo 24-bit WAV and a 1-hour 128 kbit/s MP3 through File Open, up to the
// first paint of the track pane after the open, beside `sox file -n stat` and `mpg123 -t` on the
// same files (VS_OPEN_BENCH_SECONDS sets another length). Each opened document is closed untimed.
// The files are made by sox and lame in the temporary folder after a free-space check, and removed
// at exit.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_support.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/shell/qn_app.h"
#include "editor/view/multitrack_view.h"
#include "kernel/modules.h"
#include "ui/ui_start.h"

namespace {

struct BenchFiles {
  std::string folder, wav, mp3;
  double seconds = 3600;
  std::string skipped;
};

const BenchFiles& Files() {
  static const BenchFiles files = [] {
    BenchFiles made;
    made.seconds = bench_support::SecondsFrom("VS_OPEN_BENCH_SECONDS", 3600);
    made.folder = bench_support::ScratchFolder("vs_open_road_bench");
    made.wav = made.folder + "/hour24.wav";
    made.mp3 = made.folder + "/hour.mp3";
    // The WAV, the MP3, and the document's float data of the WAV with its peaks.
    const uint64_t needed = static_cast<uint64_t>(made.seconds * 48000 * (6 + 8 * 1.1) + made.seconds * 16000) + (64ull << 20);
    if (!bench_support::EnoughDisk(made.folder, needed)) {
      made.skipped = "not enough free disk for " + std::to_string(needed) + " bytes";
      return made;
    }
    if (!bench_support::MakeTone(made.wav, 24, 48000, made.seconds)) {
      made.skipped = "sox could not make the WAV input";
      return made;
    }
    // A minute of MPEG frames without a tag, repeated: frames follow each other as in one long file.
    const std::string minute = made.folder + "/minute.wav";
    const std::string piece = made.folder + "/minute.mp3";
    const int copies = std::max(1, static_cast<int>(made.seconds / 60 + 0.5));
    if (!bench_support::MakeTone(minute, 16, 44100, 60) ||
        !bench_support::RunQuiet("lame --quiet -t -b 128 " + minute + " " + piece)) {
      made.skipped = "sox or lame could not make the MP3 input";
      return made;
    }
    std::string cat = "cat";
    for (int i = 0; i < copies; ++i) cat += " " + piece;
    if (!bench_support::RunQuiet(cat + " > " + made.mp3)) made.skipped = "the MP3 input could not be made";
    std::filesystem::remove(minute);
    std::filesystem::remove(piece);
    return made;
  }();
  return files;
}

struct Editor {
  std::unique_ptr<CQnApp> app;
  std::string error;
};

Editor& TheEditor() {
  static Editor editor = [] {
    Editor made;
    const BenchFiles& files = Files();
    bench_support::IsolateEditor("open-road");
    if (!files.skipped.empty()) {
      made.error = files.skipped;
      return made;
    }
    if (!vs::ui::StartUi()) {
      made.error = "no UI";
      return made;
    }
    InstallMultiTrackView();
    made.app = std::make_unique<CQnApp>();
    made.app->SetProgramFolder(vs::kernel::ProgramFolder() + "/../bin");
    if (!made.app->InitInstance()) {
      made.error = "start-up failed";
      return made;
    }
    // The start-up's empty document goes first, so that every open is the same.
    for (CDocument* document : made.app->m_pDocManager->Templates().front()->Documents()) document->OnCloseDocument();
    made.app->m_pMainWnd->MoveWindow(0, 0, 1600, 900);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    return made;
  }();
  return editor;
}

// Opens `path` and waits for the track pane's paint of it; the document is closed afterwards,
// outside the time. False when the open failed or nothing was painted.
bool OpenToWaveform(Editor& editor, const std::string& path, double* seconds) {
  const auto start = std::chrono::steady_clock::now();
  auto* document = dynamic_cast<CQnMultiTrackDoc*>(editor.app->OpenDocumentFile(path.c_str()));
  auto* view = document ? dynamic_cast<CQnMultiTrackView*>(document->GetMultiTrackView()) : nullptr;
  bool painted = false;
  if (view && document->GetTotalLength() > 0) {
    HWND pane = view->Pane().m_hWnd;
    // The pane's pending paint, whether the open left it invalid or the system has yet to expose it.
    for (int turn = 0; turn < 200 && !painted; ++turn) {
      QCoreApplication::processEvents();
      ::UpdateWindow(pane);
      const RECT& last = view->Pane().LastPaint();
      RECT left{};
      painted = last.right > last.left && !::GetUpdateRect(pane, &left, FALSE);
    }
  }
  *seconds = bench_support::Seconds(start);
  if (document) {
    document->SetModifiedFlag(FALSE);
    document->OnCloseDocument();
  }
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  return painted;
}

double gWav = 0, gSox = 0, gMp3 = 0, gMpg123 = 0;

void Ours(benchmark::State& state, const std::string& path, double* mean) {
  Editor& editor = TheEditor();
  if (!editor.error.empty()) {
    state.SkipWithError(editor.error.c_str());
    return;
  }
  double total = 0;
  for (auto _ : state) {
    double seconds = 0;
    if (!OpenToWaveform(editor, path, &seconds)) {
      state.SkipWithError("the open failed or painted nothing");
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
  }
  *mean = total / static_cast<double>(state.iterations());
  state.counters["x_realtime"] = Files().seconds / *mean;
}

void Peer(benchmark::State& state, const std::string& command, double* mean) {
  if (!Files().skipped.empty()) {
    state.SkipWithError(Files().skipped.c_str());
    return;
  }
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!bench_support::RunQuiet(command)) {
      state.SkipWithError("the peer failed");
      return;
    }
    const double seconds = bench_support::Seconds(start);
    state.SetIterationTime(seconds);
    total += seconds;
  }
  *mean = total / static_cast<double>(state.iterations());
  state.counters["x_realtime"] = Files().seconds / *mean;
}

void OpenWav(benchmark::State& state) { Ours(state, Files().wav, &gWav); }
void SoxStat(benchmark::State& state) { Peer(state, "sox " + Files().wav + " -n stat", &gSox); }
void OpenMp3(benchmark::State& state) { Ours(state, Files().mp3, &gMp3); }
void Mpg123(benchmark::State& state) { Peer(state, "mpg123 -q -t " + Files().mp3, &gMpg123); }

#define VS_OPEN_BENCH(function, name) \
  BENCHMARK(function)->Name("OpenRoad/" name)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime()
VS_OPEN_BENCH(OpenWav, "Wav24ToWaveform");
VS_OPEN_BENCH(SoxStat, "SoxStat");
VS_OPEN_BENCH(OpenMp3, "Mp3ToWaveform");
VS_OPEN_BENCH(Mpg123, "Mpg123Test");

void Report(const char* what, double ours, const char* peer, double theirs) {
  if (ours <= 0 || theirs <= 0) return;
  std::printf("OpenRoad %s: %.2f s against %s's %.2f s (%.2f of its time: ratio %.2f)\n", what, ours, peer, theirs,
              ours / theirs, theirs / ours);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Report("1-hour 24-bit WAV to its waveform", gWav, "sox -n stat", gSox);
  Report("1-hour MP3 to its waveform", gMp3, "mpg123 -t", gMpg123);
  benchmark::Shutdown();
  std::filesystem::remove_all(Files().folder);
  return 0;
}
