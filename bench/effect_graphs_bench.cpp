// One repaint of the filter's response graph over a 1024-column plot and of the compressor's
// transfer curve at its page size, offscreen into a memory bitmap, in microseconds. Both repaint
// on every step of a control, so each should stay at 2 ms or less.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "effects/compressor/compressor_graph.h"
#include "effects/filter/filter_response_graph.h"
#include "ui/gdi.h"
#include "ui/ui_start.h"

namespace {

using Clock = std::chrono::steady_clock;

bool Ready() {
  static const bool ready = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return vs::ui::StartUi();
  }();
  return ready;
}

struct Surface {
  Surface(int w, int h) : dc(CreateCompatibleDC(nullptr)) {
    HDC screen = GetDC(nullptr);
    bitmap = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(nullptr, screen);
    old = SelectObject(dc, bitmap);
  }
  ~Surface() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
};

template <typename Graph>
void Time(benchmark::State& state, Graph& graph, int width, int height) {
  Surface surface(width, height);
  graph.SetClient(RECT{0, 0, width, height});
  graph.Draw(surface.dc);
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    graph.Draw(surface.dc);
    total += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  }
  state.counters["us_per_paint"] = total / static_cast<double>(state.iterations());
}

void BM_FilterResponsePaint(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no UI");
    return;
  }
  FilterResponseGraph graph;
  graph.type = 0;
  graph.slope = 1;
  graph.cutoff = 1000;
  graph.sampleRate = 44100;
  // The plot is the client less 40 pixels across: 1024 columns.
  Time(state, graph, 1024 + 40, 300);
}
BENCHMARK(BM_FilterResponsePaint)->Unit(benchmark::kMicrosecond);

void BM_CompressorCurvePaint(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no UI");
    return;
  }
  CompressorGraph graph;
  graph.threshold = -24;
  graph.ratio = 3;
  // The page's curve: 146 x 123 dialog units.
  Time(state, graph, 256, 200);
}
BENCHMARK(BM_CompressorCurvePaint)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
