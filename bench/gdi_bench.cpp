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
BENCHMARK(BM_GdiWindowLines)->Unit(benchmark::kMillisecond)->UseRealTime();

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
