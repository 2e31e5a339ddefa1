/*
 * Computes a waveform as vertical offsets from a middle line and paints it over a white ground
 * with three guide lines. Layout caches the client rectangle and the middle line; Points and Draw
 * work from that cache, so it has to run before them, and painting refreshes it first. A paint is
 * composed in a memory bitmap and copied out in one step, or drawn straight to the window when
 * there is no bitmap. Kind 5 also needs BuildDemoWave to have run for the current width.
 */
#include "effects/framework/wave_preview.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <numbers>

namespace vs::fx {

namespace {

constexpr COLORREF kGuide = RGB(169, 145, 221);
constexpr COLORREF kWave = RGB(45, 45, 45);
constexpr int kDemoPad = 10;

}  // namespace

// A kind out of range leaves kind and seed as they were. The seed is fixed here and not while
// drawing, so the noise of kind 3 keeps its shape from one repaint to the next.
BOOL WavePreview::SetKind(int kind) {
  if (kind < 0 || kind > 5) return FALSE;
  kind_ = kind;
  seed_ = static_cast<long>(std::time(nullptr));
  return TRUE;
}

void WavePreview::Layout(HWND window) {
  if (!window || !IsWindow(window)) return;
  GetClientRect(window, &client_);
  middle_ = (client_.bottom - 2) / 2;
}

void WavePreview::Invalidate() {
  if (window_) InvalidateRect(window_, nullptr, TRUE);
}

BOOL WavePreview::BuildDemoWave() {
  demo_.clear();
  const int n = PointCount();
  if (n <= 0) return FALSE;
  const double height = middle_ - 2;
  // Ten padding samples, 2n signal samples and eleven more behind them; Points relies on this
  // size.
  demo_.assign(2 * static_cast<size_t>(n) + 21, 0.0);
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  for (int i = 0; i < 2 * n; ++i) {
    const int r1 = std::rand();
    const int r2 = std::rand();
    // Adds a whole number from 0 to 19; the + 1 keeps the divisor from being zero.
    demo_[kDemoPad + i] = -(0.8 * height) * std::sin(2 * std::numbers::pi * i / n) + (r1 % (r2 % 20 + 1));
  }
  // Both margins repeat the nearest signal sample, so smoothing at the ends does not pull toward
  // zero.
  std::fill(demo_.begin(), demo_.begin() + kDemoPad, demo_[kDemoPad]);
  std::fill(demo_.begin() + 2 * n + kDemoPad, demo_.end(), demo_[2 * n + kDemoPad - 1]);
  return TRUE;
}

std::vector<double> WavePreview::Points() const {
  const int n = PointCount();
  if (n <= 0) return {};
  std::vector<double> v(2 * static_cast<size_t>(n) + 1, 0.0);
  // std::clamp needs its limits in order, hence the min and max around the two public fields.
  const double clamped = std::clamp(value, std::min(minimum, maximum), std::max(minimum, maximum));
  if (kind_ == 5) {
    // A demo signal built for a narrower window is too short, and no wave is returned.
    if (demo_.size() < v.size() + 20) return {};
    // The window never reaches outside the demo signal, and never divides by zero.
    const int window = std::max(1, static_cast<int>(clamped));
    const int half = window / 2;
    const auto at = [&](long i) { return demo_[static_cast<size_t>(std::clamp<long>(i, 0, demo_.size() - 1))]; };
    double sum = 0;
    for (int i = kDemoPad - half; i <= kDemoPad + half; ++i) sum += at(i);
    v[0] = sum / (2 * half + 1);
    // A running average: add the sample that enters, drop the one that leaves. With a window of 5,
    // v[1] is v[0] plus a fifth of demo_[13] - demo_[8].
    for (int k = 1; k < 2 * n; ++k) v[k] = v[k - 1] + (at(kDemoPad + k + half) - at(kDemoPad + k - half - 1)) / window;
    return v;
  }
  // A value of 100 peaks two pixels short of the middle line's height; a negative one flips the
  // wave. With middle_ 50, 400 gives 192, which Draw cuts off.
  const double a = clamped / 100.0 * (middle_ - 2);
  const auto phase = [n](int i) { return 2 * std::numbers::pi * i / n; };
  const auto triangle = [&](int i, double amplitude) { return -amplitude * (2 / std::numbers::pi) * std::asin(std::sin(phase(i))); };
  long long state = seed_;
  for (int i = 0; i < 2 * n; ++i) {
    switch (kind_) {
      case 0:
        v[i] = -a * std::sin(phase(i));
        break;
      case 1: {
        const double s = std::sin(phase(i));
        v[i] = s > 0 ? -a : s < 0 ? a : 0;
        break;
      }
      case 2:
        v[i] = triangle(i, a);
        break;
      case 3:
        // The 64-bit state holds the product before the modulo, and the same seed repeats the same
        // noise.
        state = state * 16807 % 2147483647;
        v[i] = a * static_cast<double>(state) / 2147483647.0;
        break;
      case 4:
        v[i] = triangle(i, (i >= n && i < 1.5 * n) ? a : a / 2);
        break;
      default:
        break;
    }
  }
  if (kind_ == 1) v[2 * n - 1] = 0;
  return v;
}

void WavePreview::Draw(HDC dc) const {
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  FillRect(dc, &client_, white);
  HBRUSH guide = CreateSolidBrush(kGuide);
  const RECT lines[] = {{client_.left, middle_, client_.right, middle_ + 2},
                        {client_.left, client_.top, client_.right, client_.top + 2},
                        {client_.left, 2 * middle_ - 1, client_.right, 2 * middle_ + 1}};
  for (const RECT& r : lines) FillRect(dc, &r, guide);
  DeleteObject(guide);
  const std::vector<double> v = Points();
  if (v.empty()) return;
  HPEN pen = CreatePen(PS_SOLID, 1, kWave);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, client_.left, middle_, nullptr);
  for (size_t i = 0; i < v.size(); ++i) {
    // Screen y grows downward, so a negative offset lies above the middle line.
    const int y = std::clamp(middle_ + static_cast<int>(std::round(v[i])), static_cast<int>(client_.top), 2 * middle_);
    LineTo(dc, client_.left + static_cast<int>(i), y);
  }
  // The pen has to leave the device context before it can be deleted.
  SelectObject(dc, old);
  DeleteObject(pen);
}

void WavePreview::OnPaint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (!dc) return;
  Layout(window);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = memory ? CreateCompatibleBitmap(dc, client_.right, client_.bottom) : nullptr;
  if (memory && bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    FillRect(memory, &ps.rcPaint, GetSysColorBrush(COLOR_BTNFACE));
    Draw(memory);
    BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left, ps.rcPaint.bottom - ps.rcPaint.top,
           memory, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
    SelectObject(memory, old);
  } else {
    Draw(dc);
  }
  if (bitmap) DeleteObject(bitmap);
  if (memory) DeleteDC(memory);
  EndPaint(window, &ps);
}

LRESULT WavePreview::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      OnPaint(window);
      return CallOldWndProc(window, message, wParam, lParam);
    case WM_SIZE:
      // The former procedure handles the new size before the client rectangle is read again.
      CallOldWndProc(window, message, wParam, lParam);
      Layout(window);
      return 0;
    default:
      return CallOldWndProc(window, message, wParam, lParam);
  }
}

}  // namespace vs::fx
