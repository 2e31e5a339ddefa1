// Drawing speed: a 1920 x 200 window painted with 4,000 vertical lines into a
// memory bitmap and copied to the window, through WM_PAINT, in frames per
// second; beside it the same picture drawn with Qt alone (QPainter on a QImage
// shown on a widget), the floor the layer builds on.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <cstdlib>

#include "ui/gdi.h"
#include "ui/ui_start.h"
#include "ui/window_functions.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 200;
constexpr int kLines = 4000;

// The pen's raster operation: copying takes the direct path into the bitmap,
// XOR goes through the painter as every other operation does.
int g_rop = R2_COPYPEN;

// The line heights, fixed so both sides draw the same picture.
int LineTop(int i) { return (i * 37) % (kHeight / 2); }

LRESULT CALLBACK LinesProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) return 1;
  if (message != WM_PAINT) return DefWindowProc(hwnd, message, wParam, lParam);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, kWidth, kHeight);
  HGDIOBJ old = SelectObject(memory, bitmap);
  RECT all{0, 0, kWidth, kHeight};
  FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 64, 160));
  HGDIOBJ oldPen = SelectObject(memory, pen);
  SetROP2(memory, g_rop);
  for (int i = 0; i < kLines; ++i) {
    const int x = i * kWidth / kLines;
    MoveToEx(memory, x, LineTop(i), nullptr);
    LineTo(memory, x, kHeight - LineTop(i));
  }
  BitBlt(dc, 0, 0, kWidth, kHeight, memory, 0, 0, SRCCOPY);
  SelectObject(memory, oldPen);
  DeleteObject(pen);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  EndPaint(hwnd, &ps);
  return 0;
}

void BM_GdiWindowLines(benchmark::State& state) {
  g_rop = state.range(0) ? R2_XORPEN : R2_COPYPEN;
  state.SetLabel(state.range(0) ? "xor pen" : "copy pen");
  vs::ui::StartUi();
  WNDCLASS wc{};
  wc.lpfnWndProc = &LinesProc;
  wc.lpszClassName = "VsBenchLines";
  RegisterClass(&wc);
  HWND hwnd = CreateWindowEx(0, "VsBenchLines", "lines", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                             nullptr, nullptr, nullptr);
  QCoreApplication::processEvents();
  for (auto _ : state) {
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  DestroyWindow(hwnd);
  vs::ui::StopUi();
}
BENCHMARK(BM_GdiWindowLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Inverting the whole picture, as selections and drag feedback do.
void BM_GdiInvertRect(benchmark::State& state) {
  vs::ui::StartUi();
  HDC memory = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(memory, kWidth, kHeight);
  HGDIOBJ old = SelectObject(memory, bitmap);
  RECT all{0, 0, kWidth, kHeight};
  for (auto _ : state) InvertRect(memory, &all);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  vs::ui::StopUi();
}
BENCHMARK(BM_GdiInvertRect)->Unit(benchmark::kMillisecond);

// Small inverted boxes, as envelope handles are drawn while dragged.
void BM_GdiXorHandles(benchmark::State& state) {
  vs::ui::StartUi();
  HDC memory = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(memory, kWidth, kHeight);
  HGDIOBJ old = SelectObject(memory, bitmap);
  SetROP2(memory, R2_NOT);
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) Rectangle(memory, i * 19, 50, i * 19 + 5, 55);
  }
  state.SetItemsProcessed(state.iterations() * 100);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  vs::ui::StopUi();
}
BENCHMARK(BM_GdiXorHandles)->Unit(benchmark::kMillisecond);

// The peer: the same frame straight through Qt.
class QtLines : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    {
      QPainter p(&image);
      p.fillRect(image.rect(), Qt::white);
      p.setPen(QPen(QColor(0, 64, 160), 0));
      for (int i = 0; i < kLines; ++i) {
        const int x = i * kWidth / kLines;
        p.drawLine(x, LineTop(i), x, kHeight - LineTop(i) - 1);
      }
    }
    QPainter(this).drawImage(0, 0, image);
  }
};

void BM_QtWidgetLines(benchmark::State& state) {
  vs::ui::StartUi();
  QtLines widget;
  widget.setAttribute(Qt::WA_OpaquePaintEvent);
  widget.resize(kWidth, kHeight);
  widget.show();
  QCoreApplication::processEvents();
  for (auto _ : state) widget.repaint();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  vs::ui::StopUi();
}
BENCHMARK(BM_QtWidgetLines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
