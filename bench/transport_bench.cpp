// The transport controller offscreen: one 33 ms tick's work during a take (position and time
// display) and one redraw of the remaining-time counter with its disk query. There is no peer tool.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "editor/shell/skin_images.h"
#include "editor/tools/transport/control_view.h"
#include "kernel/modules.h"
#include "ui/gdiplus.h"
#include "ui/ui_start.h"

namespace {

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
  std::string LoadText(UINT) override { return {}; }
};

CQnControlView* Controller() {
  static CQnControlView* controller = []() -> CQnControlView* {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("VS_AUDIO", "null", 1);
    if (!vs::ui::StartUi()) return nullptr;
    static ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    if (GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return nullptr;
    static SkinImageSet skin;
    if (!skin.Load(vs::kernel::ProgramFolder() + "/../images/")) return nullptr;
    static BenchShell shell;
    static CQnControlView view(&shell);
    if (!view.CreateEx(0, nullptr, "Controller", WS_POPUP | WS_VISIBLE, 0, 0, 300, 90, nullptr, nullptr)) return nullptr;
    view.CreateSoundCtrl(0);
    return &view;
  }();
  return controller;
}

void BM_TakeTick(benchmark::State& state) {
  CQnControlView* controller = Controller();
  if (!controller) {
    state.SkipWithError("no UI");
    return;
  }
  for (auto _ : state) controller->UpdatePosition(false);
  state.counters["us_per_tick"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CounterRedraw(benchmark::State& state) {
  CQnControlView* controller = Controller();
  if (!controller) {
    state.SkipWithError("no UI");
    return;
  }
  for (auto _ : state) controller->DrawCounter(nullptr);
}

}  // namespace

BENCHMARK(BM_TakeTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CounterRedraw)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
