// The editor's start-up and exit with the build's stream modules and the engine on null devices,
// offscreen: the time from InitInstance to the first idle turn of the message loop, and the time
// of ExitInstance, in milliseconds; the same with eight test tool windows created and placed; and
// painting the skinned caption of a 400 x 300 tool window. There is no peer tool: the first
// figures are the baseline the others stand beside.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "editor/kit/caption_skin.h"
#include "editor/shell/main_frame.h"
#include "editor/kit/qn_mini_frame.h"
#include "editor/kit/shared_fonts.h"
#include "editor/kit/skin_images.h"
#include "editor/shell/tests/tool_window_test_hosts.h"
#include "kernel/modules.h"
#include "ui/gdiplus.h"
#include "editor/shell/qn_app.h"
#include "ui/ui_start.h"

namespace {

using Clock = std::chrono::steady_clock;

// The application with clocks on its first idle turn and its exit.
class TimedApp : public CQnApp {
 public:
  Clock::time_point idle{}, exitStart{}, exitEnd{};
  BOOL OnIdle(LONG count) override {
    if (idle == Clock::time_point{}) {
      idle = Clock::now();
      if (m_pMainWnd) m_pMainWnd->PostMessage(WM_CLOSE);
    }
    return CQnApp::OnIdle(count);
  }
  int ExitInstance() override {
    exitStart = Clock::now();
    const int code = CQnApp::ExitInstance();
    exitEnd = Clock::now();
    return code;
  }
};

// A private registry, configuration, data and object namespace for the runs.
void Isolate() { bench_support::IsolateEditor("editor-startup"); }

void StartupAndExit(benchmark::State& state, bool toolWindows) {
  Isolate();
  if (!vs::ui::StartUi()) {
    state.SkipWithError("no UI");
    return;
  }
  double startup = 0, exit = 0;
  for (auto _ : state) {
    tool_test::TestHosts hosts;
    if (toolWindows) hosts.Register();
    TimedApp app;
    // The program's libraries (the file helper) are in the program folder, beside the benchmarks'.
    app.SetProgramFolder(vs::kernel::ProgramFolder() + "/../bin");
    const auto start = Clock::now();
    if (!app.InitInstance()) {
      state.SkipWithError("start-up failed");
      break;
    }
    app.Run();
    startup += std::chrono::duration<double, std::milli>(app.idle - start).count();
    exit += std::chrono::duration<double, std::milli>(app.exitEnd - app.exitStart).count();
    tool_test::TestHosts::Unregister();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["startup_ms"] = startup / runs;
  state.counters["exit_ms"] = exit / runs;
}

void BM_EditorStartupAndExit(benchmark::State& state) { StartupAndExit(state, false); }
BENCHMARK(BM_EditorStartupAndExit)->Unit(benchmark::kMillisecond)->Iterations(5);

// Start-up with the eight tool windows created through their hooks and placed at their spots.
void BM_EditorStartupWithToolWindows(benchmark::State& state) { StartupAndExit(state, true); }
BENCHMARK(BM_EditorStartupWithToolWindows)->Unit(benchmark::kMillisecond)->Iterations(5);

// One paint of the caption, borders and buttons of a shown 400 x 300 frame.
void BM_CaptionSkinPaint(benchmark::State& state) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!vs::ui::StartUi()) {
    state.SkipWithError("no UI");
    return;
  }
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  GdiplusStartup(&token, &input, nullptr);
  InitSkinColors();
  BitmapFont fonts;
  fonts.CreateSharedFonts();
  auto* frame = new CQnMiniFrame;
  frame->EnableCaptionSkin(CaptionSkin::kCloseButton | CaptionSkin::kRollUpButton | CaptionSkin::kModeAButton);
  if (!frame->Create(nullptr, "Marker List", WS_POPUP | MFS_SYNCACTIVE | MFS_THICKFRAME, CRect(50, 50, 450, 350), nullptr) ||
      !frame->Caption().PartImage(CaptionSkin::kTopEdge)) {
    state.SkipWithError("no skinned frame");
    return;
  }
  frame->SetWindowPos(nullptr, 50, 50, 400, 300, SWP_NOZORDER | SWP_SHOWWINDOW);
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    frame->Caption().Paint(0);
    total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  state.counters["paint_ms"] = total / static_cast<double>(state.iterations());
  frame->DestroyWindow();
  BitmapFont::DeleteSharedFonts();
  GdiplusShutdown(token);
}
BENCHMARK(BM_CaptionSkinPaint)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
