/*
 * Computes and paints an equalizer's frequency response. The page fills the public fields and
 * calls Invalidate; the paint that follows lays out the plot from the client rectangle, draws the
 * grid and labels, and computes the curve anew with one value per plot column. Frequency maps to x
 * on a logarithmic scale from 10 Hz to half of sampleRate, and LevelRow maps decibels to y. Layout
 * or SetClient must have run before Draw, since both rectangles start out empty.
 */
#include "effects/parameq/eq_response_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "effects/parameq/eq_sections.h"

namespace {

const double kPi = std::acos(-1.0);
constexpr COLORREF kGrid = RGB(204, 204, 204);

// 20 log10 of a section's gain at angle w, from its unnormalised coefficients.
double SectionDb(const Biquad& s, double w) {
  // Evaluates b0 + b1 e^-jw + b2 e^-2jw over 1 + a1 e^-jw + a2 e^-2jw, with real and imaginary
  // parts kept apart. The constant 1 stands for a0, so the coefficients must already be divided by
  // it.
  const double c1 = std::cos(w), s1 = std::sin(w), c2 = std::cos(2 * w), s2 = std::sin(2 * w);
  const double nr = s.b0 + s.b1 * c1 + s.b2 * c2, ni = -s.b1 * s1 - s.b2 * s2;
  const double dr = 1 + s.a1 * c1 + s.a2 * c2, di = -s.a1 * s1 - s.a2 * s2;
  return 20 * std::log10(std::sqrt(nr * nr + ni * ni) / std::sqrt(dr * dr + di * di));
}

}  // namespace

void EqResponseView::Invalidate() {
  // No background erase is requested, because Draw fills the whole client itself.
  if (window_) InvalidateRect(window_, nullptr, FALSE);
}

void EqResponseView::SetClient(const RECT& client) {
  client_ = client;
  // The left margin holds the level numbers and the bottom margin the frequency labels.
  plot_ = RECT{client.left + 30, client.top + 10, client.right - 10, client.bottom - 20};
}

void EqResponseView::Layout(HWND window) {
  if (!window || !IsWindow(window)) return;
  RECT r;
  GetClientRect(window, &r);
  SetClient(r);
}

double EqResponseView::ColumnFrequency(int column, int columns, double nyquist) {
  // Column 0 is 10 Hz, and Nyquist would be column `columns`, one past the last. With Nyquist at
  // 24000 the middle column is 10^(1 + 3.38 / 2), about 490 Hz.
  return std::pow(10.0, 1 + column * (std::log10(nyquist) - 1) / columns);
}

std::vector<double> EqResponseView::ComputeCurve(int columns) const {
  // A plot without width gives an empty curve, which Draw tests before it reads curve_[0].
  if (columns < 1) return {};
  std::vector<double> curve(static_cast<size_t>(columns), 0.0);
  const double fs = sampleRate, nyquist = fs / 2;
  std::vector<double> w(curve.size());
  // The angles are the same for every section, so they are worked out once.
  for (int j = 0; j < columns; ++j) w[static_cast<size_t>(j)] = 2 * kPi * ColumnFrequency(j, columns, nyquist) / fs;
  // Sections in series multiply their gains, which in decibels is a sum.
  auto add = [&](const Biquad& s) {
    for (size_t j = 0; j < curve.size(); ++j) curve[j] += SectionDb(s, w[j]);
  };
  for (int k = 0; k < std::min(bandCount, kBands); ++k)
    add(PeakingBand(fs, bandFrequency[k], bandQ[k], std::pow(10.0, bandGain[k] / 20)));
  // A shelf of 0 dB has a gain of 1 at every frequency and would add nothing.
  if (lowShelfGain != 0) add(LowShelf(fs, lowShelfFrequency, std::pow(10.0, lowShelfGain / 20)));
  if (highShelfGain != 0) add(HighShelf(fs, highShelfFrequency, std::pow(10.0, highShelfGain / 20)));
  for (double& v : curve) v += outputGain;
  return curve;
}

int EqResponseView::LevelRow(double dB) const {
  // The -1 puts -18 dB on the plot's last row instead of one below it. With a plot 181 rows high h
  // is 180, or 5 rows per dB: 18 dB is the top row, 0 dB is 90 rows down and -18 dB 180. Levels
  // beyond the scale give rows outside the plot.
  const int h = plot_.bottom - plot_.top - 1;
  return plot_.top + static_cast<int>((18 - dB) * h / 36);
}

int EqResponseView::Decades() const {
  const double n = sampleRate * 0.5;
  // 48000 Hz gives n = 24000 and 4 decades, up to the 10k label; 8000 Hz gives n = 4000 and 3.
  return n < 100 ? 1 : n < 1000 ? 2 : n < 10000 ? 3 : 4;
}

std::vector<EqResponseView::Label> EqResponseView::FrequencyLabels() const {
  std::vector<Label> labels;
  const double n = sampleRate * 0.5;
  const int w = plot_.right - plot_.left;
  for (int q = 1; q <= Decades(); ++q) {
    const double f = std::pow(10.0, q);
    if (f > n) break;
    char text[16];
    if (f < 1000)
      std::snprintf(text, sizeof text, "%d", static_cast<int>(f));
    else
      std::snprintf(text, sizeof text, "%dk", static_cast<int>(f / 1000));
    labels.push_back({plot_.left + static_cast<int>((std::log10(f) - 1) * w / (std::log10(n) - 1)), text});
  }
  return labels;
}

void EqResponseView::Draw(HDC dc) {
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  FillRect(dc, &client_, white);
  FillRect(dc, &plot_, white);
  const double n = sampleRate * 0.5;
  const int w = plot_.right - plot_.left;
  if (HPEN grid = CreatePen(PS_SOLID, 1, kGrid)) {
    HGDIOBJ oldPen = SelectObject(dc, grid);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    for (int q = 1; q <= Decades(); ++q) {
      for (int i = 1; i <= 9; ++i) {
        const double f = i * std::pow(10.0, q);
        // Ends the decade at Nyquist: with n = 24000 the last decade draws 10k and 20k and stops
        // at 30k.
        if (f > n) break;
        const int x = plot_.left + static_cast<int>((std::log10(f) - 1) * w / (std::log10(n) - 1));
        // plot_.right is already outside the plot, so a line falling there is left out, though its
        // label is still drawn.
        if (x < plot_.right) {
          MoveToEx(dc, x, plot_.top, nullptr);
          LineTo(dc, x, plot_.bottom - 1);
        }
        if (i == 1) {
          char text[16];
          if (f < 1000)
            std::snprintf(text, sizeof text, "%d", static_cast<int>(f));
          else
            std::snprintf(text, sizeof text, "%dk", static_cast<int>(f / 1000));
          RECT r{x - 30, plot_.bottom + 5, x + 30, client_.bottom};
          DrawText(dc, text, -1, &r, DT_CENTER | DT_TOP | DT_SINGLELINE);
        }
      }
    }
    for (int v = -18; v <= 18; v += 6) {
      const int y = LevelRow(v);
      // The +18 line would coincide with the frame's top edge; only its number is drawn.
      if (y > plot_.top) {
        MoveToEx(dc, plot_.left, y, nullptr);
        LineTo(dc, plot_.right, y);
      }
      char text[8];
      std::snprintf(text, sizeof text, "%d", v);
      RECT r{client_.left, y - 10, plot_.left - 5, y + 10};
      DrawText(dc, text, -1, &r, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    }
    // The old pen goes back first, as a GDI object must not be deleted while it is selected into a
    // device context.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldPen);
    DeleteObject(grid);
  }
  HRGN previous = CreateRectRgn(0, 0, 0, 0);
  // GetClipRgn returns 1 only if the context has a clip region; 0 means none and -1 an error.
  const bool hadClip = previous && GetClipRgn(dc, previous) == 1;
  {
    // The enclosing block ends the guard's life before `previous` is deleted below.
    vs::fx::ClipRegionGuard guard(dc, hadClip ? previous : nullptr);
    IntersectClipRect(dc, plot_.left, plot_.top, plot_.right, plot_.bottom);
    // The store follows the plot's width, however wide the window is.
    curve_ = ComputeCurve(w);
    if (!curve_.empty()) {
      HPEN black = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
      HGDIOBJ oldPen = SelectObject(dc, black);
      MoveToEx(dc, plot_.left, LevelRow(curve_[0]), nullptr);
      // A curve that is not empty has exactly w values, so j stays in range.
      for (int j = 1; j < w; ++j) LineTo(dc, plot_.left + j, LevelRow(curve_[static_cast<size_t>(j)]));
      SelectObject(dc, oldPen);
      DeleteObject(black);
    }
  }
  if (previous) DeleteObject(previous);
  FrameRect(dc, &plot_, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  SetBkMode(dc, oldMode);
}

void EqResponseView::OnPaint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (!dc) return;
  HDC memory = CreateCompatibleDC(dc);
  Layout(window);
  // Made from the window's context: a new memory context holds a monochrome bitmap, and one
  // compatible with it would be monochrome too.
  HBITMAP bitmap = memory ? CreateCompatibleBitmap(dc, client_.right, client_.bottom) : nullptr;
  if (memory && bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    SetBkColor(memory, GetSysColor(COLOR_BTNFACE));
    ExtTextOut(memory, 0, 0, ETO_OPAQUE, &ps.rcPaint, nullptr, 0, nullptr);
    Draw(memory);
    BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, client_.right, client_.bottom, memory, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
    SelectObject(memory, old);
    DeleteObject(bitmap);
  } else {
    // Without a memory context or bitmap the view is painted straight to the window.
    Draw(dc);
    if (bitmap) DeleteObject(bitmap);
  }
  if (memory) DeleteDC(memory);
  EndPaint(window, &ps);
}
