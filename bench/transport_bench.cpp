// The transport controller offscreen, during a take from the null input: one 33 ms tick's work
// (the recorded position and the time display) and one redraw of the remaining-time counter with its
// disk query. There is no peer tool.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "bench/bench_support.h"
#include "editor/document/testing/test_document.h"
#include "editor/kit/skin_images.h"
#include "editor/tools/transport/control_view.h"
#include "engine/core/track_interfaces.h"
#include "kernel/modules.h"
#include "ui/gdiplus.h"
#include "ui/ui_start.h"

namespace {

using vs::com::ComPtr;

// Times two pieces of the transport controller's work, a position update and a counter redraw,
// while a take is running. The controller talks to a shell and a view, both given here as stubs
// that mostly do nothing or report nothing to do, except for the document, the journal path and
// the transport word, which are real. Controller() builds the window, the document and the take on
// its first call and hands the same controller to both benchmarks, so they share one take and its
// state. Both call the controller directly rather than through timer or paint messages.
class BenchShell final : public TransportShell {
 public:
  bool GetAutomationRead() override { return false; }
  bool GetAutomationWrite() override { return false; }
  void ReportError(HRESULT) override {}
  void EnableEditWindows(bool) override {}
  void RefreshAllViews() override {}
  bool IsMidiInUse() override { return false; }
  void MidiSend(int, bool) override {}
  TransportMixer* Mixer() override { return nullptr; }
  bool IsAsioInUse() override { return false; }
  void RefreshAnalysis() override {}
  HWND MainWindow() override { return nullptr; }
  std::unique_ptr<RecordSourceMixer> OpenRecordMixer(HWND) override { return nullptr; }
  std::string LoadText(UINT id) override { return id == 21028 ? "Record" : std::string(); }
};

// The view a take records into: a document with one armed mono track, and nothing on screen.
class BenchView final : public TransportView {
 public:
  EditDocument* Document() override { return &doc; }
  // Hands out the word itself, not a copy, so bits the controller sets here are what
  // IsTransportIdle() tests.
  uint32_t& TransportWord() override { return word; }
  std::string DocumentPath() override { return "take.vls"; }
  std::string EditJournalPath() override { return doc.JournalPath(); }
  bool IsBusy() override { return false; }
  bool IsTransportIdle() override { return !(word & transport_word::kPlaying); }
  // Converts at a fixed 44.1 kHz into units of 0.1 ms: 44100 samples give 10000, and 22050 give
  // 5000.
  double SamplesToTime(int64_t samples) override { return static_cast<double>(samples) * 10000.0 / 44100.0; }
  void HideEditCursor() override {}
  void StartPlayDisplay() override {}
  bool IsPlayTimerRunning() override { return false; }
  void KillPlayTimer() override {}
  int64_t StoredPlayPosition() override { return -1; }
  void ClearStoredPlayPosition() override {}
  void SetPlayCursor(int64_t) override {}
  void AfterStop() override {}
  void SendCommand(UINT) override {}
  void SendKey(UINT) override {}
  void ShowCursorLine(bool) override {}
  void TakeFocus() override {}
  void RefreshCursorIfPlaying() override {}
  void InvalidateTrackPane() override {}
  void SetAutomationRead(bool) override {}
  void SetAutomationWrite(bool) override {}
  bool FirstLoopMarker(int64_t*, int64_t*) override { return false; }
  LONG FindNearestMarker(int64_t, LONG) override { return -1; }
  std::vector<int64_t> SelectedTrackBoundaries() override { return {}; }
  int64_t GetSelectionEnd() override { return 0; }
  void InvalidateSelectionArea(int64_t, int64_t) override {}
  void RebuildMixer() override {}

  vs::editortest::TestDocument doc;
  uint32_t word = 0;
};

// The controller with a running take; none when the UI or the null input cannot start.
CQnControlView* Controller() {
  // The initialiser runs once, and its result is kept even when it is null: after a failed setup
  // both benchmarks skip instead of trying again. The library may call a benchmark function
  // several times to settle its iteration count, so the setup cannot live there.
  static CQnControlView* controller = []() -> CQnControlView* {
    bench_support::IsolateEditor("transport");
    if (!vs::ui::StartUi()) return nullptr;
    static ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    if (GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return nullptr;
    static SkinImageSet skin;
    if (!skin.Load(vs::kernel::ProgramFolder() + "/../images/")) return nullptr;
    // Static, like the view and the bound document below, because the controller is given their
    // addresses and goes on using them after this initialiser has returned.
    static BenchShell shell;
    static CQnControlView view(&shell);
    if (!view.CreateEx(0, nullptr, "Controller", WS_POPUP | WS_VISIBLE, 0, 0, 300, 90, nullptr, nullptr)) return nullptr;
    if (!view.CreateSoundCtrl(0)) return nullptr;
    static BenchView bound;
    ComPtr<ITrack> track;
    // Tests for a negative HRESULT, so success codes other than S_OK, such as S_FALSE (1), pass as
    // well.
    if (bound.doc.GetMultiTrack()->CreateTrack(nullptr, 1, track.ReleaseAndGetAddressOf(), -1) < 0) return nullptr;
    // The track is armed and the journal started before the view is bound and recording begins, so
    // the take finds a track to record into.
    track->SetFlag(kTrackRecordEnabled, 1);
    if (bound.doc.StartJournal() < 0) return nullptr;
    view.SetDocument(&bound);
    // An exception leaving the initialiser would leave the static unset and pass out through the
    // benchmark; caught here, it becomes the null that makes the benchmarks skip.
    try {
      view.StartRecording();
    } catch (...) {
      return nullptr;
    }
    view.TogglePause();
    // The calls above give no result that is checked, so this is the test of whether a take really
    // started.
    return view.IsTakeStarted() ? &view : nullptr;
  }();
  return controller;
}

// The controller is fetched before the loop, so whichever benchmark comes first pays for the setup
// outside its timing.
void BM_TakeTick(benchmark::State& state) {
  CQnControlView* controller = Controller();
  if (!controller) {
    state.SkipWithError("no take");
    return;
  }
  for (auto _ : state) controller->UpdatePosition(false);
}

void BM_CounterRedraw(benchmark::State& state) {
  CQnControlView* controller = Controller();
  if (!controller) {
    state.SkipWithError("no take");
    return;
  }
  for (auto _ : state) controller->DrawCounter(nullptr);
}

}  // namespace

// The iteration count is left to the library, and the take goes on for as long as both benchmarks
// run.
BENCHMARK(BM_TakeTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CounterRedraw)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
