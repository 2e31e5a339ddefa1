// The equalizer displays' paints, offscreen, in milliseconds per paint: the FFT EQ curve editor
// over a 65536-point analysis (32769 bins) with a target drawn across it, and the parametric
// response view at a wide plot with nine bands and both shelves. One frame is 16 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/dsp/frequency_analyzer.h"
#include "effects/ffteq/eq_curve_control.h"
#include "effects/ffteq/fft_eq_effect.h"
#include "effects/parameq/eq_response_view.h"
#include "ui/gdi.h"
#include "ui/ui_start.h"

// The page libraries name the plug-in's help file.
extern const char g_effectHelpFile[];
// This is the definition behind the extern declaration above. A const object at namespace scope
// has internal linkage unless an earlier declaration says extern, so without that line the
// libraries could not link to this name.
const char g_effectHelpFile[] = "VSFFTEQ.HLP";

namespace {

using Clock = std::chrono::steady_clock;

bool Ready() {
  // The static runs this once, and later calls return the stored result. The variable is set
  // before StartUi because Qt reads its platform name when the application starts, and the final 1
  // replaces a value already in the environment.
  static const bool ready = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return vs::ui::StartUi();
  }();
  return ready;
}

// A memory context of the given size.
struct Surface {
  Surface(int w, int h) : dc(CreateCompatibleDC(nullptr)) {
    // The bitmap is made from the screen's context, not from dc: a new memory context holds a
    // one-pixel monochrome bitmap, and a bitmap compatible with that would be monochrome too.
    HDC screen = GetDC(nullptr);
    bitmap = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(nullptr, screen);
    old = SelectObject(dc, bitmap);
  }
  ~Surface() {
    // The first bitmap goes back before the delete, since GDI does not delete a bitmap that is
    // still selected into a context.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
};

void BM_FftEqCurvePaint(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no UI");
    return;
  }
  // Integer arithmetic keeps the plot's proportions: a width of 366 gives a height of 352, and
  // 1400 gives 1346.
  const int n = 65536, width = static_cast<int>(state.range(0)), height = width * 176 / 183;
  FftEqParams params;
  FftEqSettings s{};
  // The current settings are read first, so the fields not assigned below keep their values when
  // the whole structure is written back.
  params.GetParams(&s);
  s.fftSize = n;
  s.levelMin = -130;
  s.levelMax = 0;
  s.linearScale = static_cast<int32_t>(state.range(1));
  params.SetParams(&s);
  FrequencyAnalyzer* a = nullptr;
  params.GetAnalyzer(&a);
  a->SetBytesPerSample(2);
  a->SetSigned(1);
  a->SetChannels(2);
  a->SetSampleRate(44100);
  a->SetFftSize(n);
  a->SetOverlap(0);
  a->SetWindowType(0);
  // This holds 2 * n stereo frames, two whole transforms with no overlap, which is why Feed is
  // given 2 * n and not the vector's size.
  std::vector<int16_t> noise(static_cast<size_t>(n) * 2 * 2);
  unsigned seed = 1;
  for (int16_t& v : noise) v = static_cast<int16_t>((seed = seed * 1103515245u + 12345u) >> 17) - 8192;
  if (a->Begin() != 1 || a->Feed(noise.data(), 2 * n) != 1 || a->End() != 1) {
    state.SkipWithError("the analysis failed");
    return;
  }
  EqCurveControl control;
  control.SetParams(&params);
  Surface surface(width, height);
  const RECT client{0, 0, width, height};
  // One paint stays outside the timed loop, so work done only the first time is not counted.
  control.Paint(surface.dc, client);
  // A target drawn across the whole plot.
  const RECT plot = control.Axis().plot;
  control.Stroke(POINT{plot.left, plot.top + 20}, POINT{plot.right, plot.bottom - 20});
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    control.Paint(surface.dc, client);
    total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  state.counters["ms_per_paint"] = total / static_cast<double>(state.iterations());
  state.counters["bins"] = static_cast<double>(control.Points().size());
  state.counters["edited"] = control.Edited() ? 1 : 0;
}
BENCHMARK(BM_FftEqCurvePaint)->Args({366, 1})->Args({366, 0})->Args({1400, 1})->Args({1400, 0})->Unit(benchmark::kMillisecond);

void BM_EqResponseViewPaint(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no UI");
    return;
  }
  const int width = static_cast<int>(state.range(0)), height = width / 3;
  EqResponseView view;
  view.bandCount = 9;
  view.sampleRate = 44100;
  for (int b = 0; b < 9; ++b) {
    // The bands lie an octave apart, from 40 Hz for band 0 to 10240 Hz for band 8. The gains
    // alternate in sign and grow: 3, -4, 5 and so on up to 11.
    view.bandFrequency[b] = 40 * std::pow(2.0, b);
    view.bandGain[b] = (b % 2 ? -1 : 1) * (3 + b);
    view.bandQ[b] = 1.5;
  }
  view.lowShelfFrequency = 100;
  view.lowShelfGain = 6;
  view.highShelfFrequency = 8000;
  view.highShelfGain = -6;
  view.outputGain = -3;
  Surface surface(width, height);
  view.SetClient(RECT{0, 0, width, height});
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    view.Draw(surface.dc);
    total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  state.counters["ms_per_paint"] = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EqResponseViewPaint)->Arg(600)->Arg(3840)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
