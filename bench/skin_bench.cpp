// The skin, offscreen: loading it whole (the 132 pictures, the pattern brushes and the 14 scroll-bar
// bitmaps) in milliseconds, and painting a 1920 x 1080 offscreen context with tiled pictures and
// with the scroll-bar painter in frames per second. There is no peer tool: the figures stand beside
// the editor's start-up figure.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "editor/kit/offscreen_dc.h"
#include "editor/kit/scroll_bar_skins.h"
#include "editor/kit/skin_images.h"
#include "kernel/modules.h"
#include "ui/gdiplus.h"
#include "ui/ui_start.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string ImagesFolder() { return vs::kernel::ProgramFolder() + "/../images/"; }

// The UI, the image library and the skin, once for the whole run.
bool Ready() {
  static const bool ready = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!vs::ui::StartUi()) return false;
    static ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    return GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  }();
  return ready;
}

void BM_SkinLoad(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no UI");
    return;
  }
  SkinImageSet set;
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!set.Load(ImagesFolder()) || !LoadScrollBarSkins()) {
      state.SkipWithError("the skin did not load");
      break;
    }
    total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    state.PauseTiming();
    set.Unload();
    state.ResumeTiming();
  }
  state.counters["load_ms"] = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SkinLoad)->Unit(benchmark::kMillisecond)->Iterations(10);

// A full-HD offscreen context over a memory context, with the skin loaded.
class Screen {
 public:
  Screen() : memory_(CreateCompatibleDC(nullptr)) {
    ok_ = set_.Load(ImagesFolder()) && LoadScrollBarSkins() && offscreen_.Create(memory_, RECT{0, 0, 1920, 1080});
  }
  ~Screen() {
    set_.Unload();
    DeleteDC(memory_);
  }
  bool ok() const { return ok_; }
  HDC dc() const { return offscreen_.Dc(); }

 private:
  HDC memory_;
  SkinImageSet set_;
  OffscreenDC offscreen_;
  bool ok_ = false;
};

void Frames(benchmark::State& state, void (*paint)(HDC)) {
  if (!Ready()) {
    state.SkipWithError("no UI");
    return;
  }
  Screen screen;
  if (!screen.ok()) {
    state.SkipWithError("the skin did not load");
    return;
  }
  const auto start = Clock::now();
  for (auto _ : state) paint(screen.dc());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  state.counters["fps"] = static_cast<double>(state.iterations()) / seconds;
}

void BM_PaintTiled1080(benchmark::State& state) {
  // The track header's row picture over the whole screen.
  Frames(state, [](HDC dc) { DrawSkinImageTiled(dc, 23, 0, 0, 1920, 1080); });
}
BENCHMARK(BM_PaintTiled1080)->Unit(benchmark::kMillisecond);

void BM_PaintScrollBars1080(benchmark::State& state) {
  // Horizontal bars of 16 pixels stacked over the screen, each with its arrows, pages and thumb.
  Frames(state, [](HDC dc) {
    for (int y = 0; y + 16 <= 1080; y += 16) {
      DrawSkinScrollBarPart(dc, RECT{0, y, 16, y + 16}, skin::kBarHorizontal, skin::kPartLeftUp, 0);
      DrawSkinScrollBarPart(dc, RECT{16, y, 600, y + 16}, skin::kBarHorizontal, skin::kPartPageLeftUp, 0);
      DrawSkinScrollBarPart(dc, RECT{600, y, 900, y + 16}, skin::kBarHorizontal, skin::kPartThumb, 0);
      DrawSkinScrollBarPart(dc, RECT{900, y, 1904, y + 16}, skin::kBarHorizontal, skin::kPartPageRightDown, 0);
      DrawSkinScrollBarPart(dc, RECT{1904, y, 1920, y + 16}, skin::kBarHorizontal, skin::kPartRightDown, 0);
    }
  });
}
BENCHMARK(BM_PaintScrollBars1080)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
