// The view's panes over a 64-track document, offscreen at 1920 x 1080: one frame of the time
// ruler, the track header pane and the track scale pane, each painted through WM_PAINT; and one
// fader gesture of 1,000 and 10,000 SetVolume calls, whose time per call stays flat because the
// gesture's group holds only the latest change. There is no peer tool.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdlib>
#include <memory>

#include "editor/kit/shared_fonts.h"
#include "editor/kit/skin_images.h"
#include "editor/shell/tests/test_pane_host.h"
#include "editor/view/control_edit_session.h"
#include "editor/view/time_ruler.h"
#include "editor/view/track_header_pane.h"
#include "editor/view/track_scale_pane.h"
#include "kernel/modules.h"
#include "ui/gdiplus.h"
#include "ui/ui_start.h"

namespace {

// Measures how long three editor panes take to repaint and how long a volume gesture takes per
// call. Ready() starts the UI once for the process; each benchmark call then builds its own Scene,
// a document with its host and windows, before the timed loop. The paint benchmarks differ only in
// the window they pick and share Paint(), while the gesture drives a ControlEditSession attached
// to the same kind of host.
constexpr int kWidth = 1920, kHeight = 1080, kTracks = 64;
constexpr int kHeaderWidth = 160, kScaleWidth = 40, kRulerHeight = 40;

// The outcome is kept in a static, so a failed start is not retried and later benchmarks skip as
// well. The token, skin and fonts are static because the panes go on needing them after the lambda
// returns.
bool Ready() {
  static const bool ready = [] {
    // Must precede StartUi(): Qt reads the platform name when its application object is created.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!vs::ui::StartUi()) return false;
    static ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    if (GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return false;
    static SkinImageSet skin;
    static BitmapFont fonts;
    InitSkinColors();
    fonts.CreateSharedFonts();
    return skin.Load(vs::kernel::ProgramFolder() + "/../images/") != FALSE;
  }();
  return ready;
}

// 64 tracks, mono and stereo in turn, with their panes in a full-HD window.
struct Scene {
  // Declaration order matters: source points to doc and host refers to source, so reverse
  // destruction removes host first and doc last.
  CQnMultiTrackDoc doc;
  std::unique_ptr<panes_test::DocumentViewSource> source;
  std::unique_ptr<panes_test::TestPaneHost> host;
  HWND top = nullptr;
  TimeRuler ruler;
  TrackHeaderPane header;
  TrackScalePane scale;

  Scene() {
    doc.CreateEngine();
    for (int t = 0; t < kTracks; ++t) {
      vs::com::ComPtr<ITrack> track;
      // Track 0 gets one channel, track 1 two, and so on: 32 of each, 96 channels in all.
      doc.GetMultiTrack()->CreateTrack(nullptr, t % 2 ? 2 : 1, track.ReleaseAndGetAddressOf(), -1);
    }
    doc.GetEditTool()->SyncRowCount();
    source = std::make_unique<panes_test::DocumentViewSource>(&doc);
    // 1920 - 160 - 40 = 1720 wide and 1080 - 40 = 1040 high, the area left beside the header and
    // scale and below the ruler.
    const int paneWidth = kWidth - kHeaderWidth - kScaleWidth, paneHeight = kHeight - kRulerHeight;
    host = std::make_unique<panes_test::TestPaneHost>(*source, &doc, paneWidth, paneHeight);
    host->state.scrollOrigin = 44100 * 3600;
    const char* cls = CWnd::RegisterClassOnce(CS_DBLCLKS, nullptr, nullptr, nullptr);
    top = CreateWindowEx(0, cls, "view", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
    ruler.CreateEx(0, cls, "", WS_CHILD | WS_VISIBLE, kHeaderWidth + kScaleWidth, 0, paneWidth, kRulerHeight, top, nullptr);
    header.CreateEx(0, cls, "", WS_CHILD | WS_VISIBLE, 0, kRulerHeight, kHeaderWidth, paneHeight, top, nullptr);
    scale.CreateEx(0, cls, "", WS_CHILD | WS_VISIBLE, kHeaderWidth, kRulerHeight, kScaleWidth, paneHeight, top, nullptr);
    // Attached after the windows exist; the host is owned by the scene, whose destructor destroys
    // the windows before the host goes.
    ruler.Attach(host.get());
    header.Attach(host.get());
    scale.Attach(host.get());
    // The windows show once the event loop has run.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  ~Scene() {
    ruler.DestroyWindow();
    header.DestroyWindow();
    scale.DestroyWindow();
    if (top) DestroyWindow(top);
  }
};

// The function pointer is called once the scene stands, since the window handles exist only from
// then on. Captureless lambdas convert to it.
void Paint(benchmark::State& state, HWND (*which)(Scene&)) {
  if (!Ready()) {
    state.SkipWithError("no UI");
    return;
  }
  Scene scene;
  HWND pane = which(scene);
  // A hidden window gets no WM_PAINT, so the loop would time empty calls.
  if (!IsWindowVisible(pane)) {
    state.SkipWithError("the pane does not show");
    return;
  }
  // The null rectangle and region invalidate the whole client area, and RDW_UPDATENOW paints
  // before the call returns, so one iteration is one full frame.
  for (auto _ : state) RedrawWindow(pane, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PaintRuler(benchmark::State& state) {
  Paint(state, [](Scene& s) { return s.ruler.m_hWnd; });
}
void BM_PaintHeader(benchmark::State& state) {
  Paint(state, [](Scene& s) { return s.header.m_hWnd; });
}
void BM_PaintScale(benchmark::State& state) {
  Paint(state, [](Scene& s) { return s.scale.m_hWnd; });
}

void BM_SetVolumeGesture(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no UI");
    return;
  }
  Scene scene;
  const int calls = static_cast<int>(state.range(0));
  ControlEditSession session;
  session.Attach(scene.host.get());
  for (auto _ : state) {
    session.BeginValueEdit(1, nullptr, nullptr);
    // The value falls evenly from 1.0 towards 0.5, so successive calls differ: with 1000 calls the
    // last one sets 1 - 0.5 * 999 / 1000 = 0.5005.
    for (int i = 0; i < calls; ++i) session.SetVolume(1, 1.0f - 0.5f * static_cast<float>(i) / calls);
    session.EndValueEdit(1);
    // Emptying the history between gestures keeps it from growing with the iteration count, and
    // the pause keeps that work out of the time.
    state.PauseTiming();
    scene.doc.GetHistory()->Clear();
    state.ResumeTiming();
  }
  // An inverted rate is elapsed seconds divided by calls: one gesture of 1000 calls in 2 ms gives
  // 2e-6 s, or 2000 ns, per call.
  state.counters["ns_per_call"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_PaintRuler)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintHeader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintScale)->Unit(benchmark::kMillisecond);
// Ten times the calls should take about ten times as long per gesture, leaving the time per call
// equal in both rows.
BENCHMARK(BM_SetVolumeGesture)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
