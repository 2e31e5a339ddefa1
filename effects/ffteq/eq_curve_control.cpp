/*
 * Draws a measured spectrum as a plot and turns mouse strokes over it into a gain in dB for each
 * bin. Painting rebuilds the axis and the pixel position of the bins from the filter's settings
 * and analyzer, so mouse handling works on the geometry of the last paint. A stroke goes through
 * Sweep, which fills the target and gain arrays; these share their index, the bin number, with the
 * points. The gains reach the filter when ButtonDown copies them into its curve, and while the
 * control is locked for a run, strokes are refused.
 */
#include "effects/ffteq/eq_curve_control.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/dsp/frequency_analyzer.h"
#include "effects/framework/skin_graph.h"
#include "kernel/resources.h"
#include "ui/cursors.h"

namespace {

constexpr COLORREF kGridColour = RGB(192, 192, 192);
constexpr COLORREF kLineColour = RGB(0, 0, 127);
constexpr COLORREF kMeasuredColour = RGB(255, 0, 0);

std::string Printf(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A polyline through `n` points, with every column's run of points cut to its first, lowest,
// highest and last: the same pixels, with thousands of bins on a few hundred columns.
void ColumnPolyline(HDC dc, const POINT* p, size_t n, std::vector<POINT>& scratch) {
  if (n < 2) return;
  scratch.clear();
  for (size_t i = 0; i < n;) {
    size_t j = i;
    POINT low = p[i], high = p[i];
    while (j + 1 < n && p[j + 1].x == p[i].x) {
      ++j;
      if (p[j].y < low.y) low = p[j];
      if (p[j].y > high.y) high = p[j];
    }
    scratch.push_back(p[i]);
    if (j > i) {
      scratch.push_back(low);
      scratch.push_back(high);
      scratch.push_back(p[j]);
    }
    i = j + 1;
  }
  Polyline(dc, scratch.data(), static_cast<int>(scratch.size()));
}

}  // namespace

// Maps a frequency to a pixel column. With a plot from 100 to 600 and a rate of 44100, 11025 Hz on
// the linear scale gives 100 + 11025 * 500 / 22050 = 350.
int EqCurveAxis::X(double f) const {
  const double lo = FMin(), hi = FMax();
  // Also keeps 0 Hz away from the logarithm below. There is no matching limit at the top: a
  // frequency above FMax lands right of the plot.
  if (f <= lo) return plot.left;
  const double width = plot.right - plot.left;
  if (linear) return plot.left + static_cast<int>((f - lo) * width / (hi - lo));
  return plot.left + static_cast<int>((std::log10(f) - std::log10(lo)) * width / (std::log10(hi) - std::log10(lo)));
}

// Maps a level to a row, levelMax being the top one. With levels -130 to 0 on rows 20 to 280, -65
// dB gives 20 + 65 * 260 / 130 = 150. Levels outside the range give rows outside the plot; callers
// clamp or clip.
int EqCurveAxis::Y(double level) const {
  const double span = std::abs(static_cast<double>(levelMin - levelMax));
  if (span == 0) return plot.top;
  return plot.top + static_cast<int>((levelMax - level) * std::abs(static_cast<double>(plot.bottom - plot.top)) / span);
}

// The inverse of Y: row 150 of that plot gives -65 dB again. Y cuts to whole pixels, so a level
// read back from a row is exact to one row at best, 0.5 dB there.
double EqCurveAxis::Level(int y) const {
  const int height = plot.bottom - plot.top;
  if (height == 0) return levelMax;
  return levelMax + static_cast<double>(y - plot.top) * (levelMin - levelMax) / height;
}

void EqCurveControl::SetLabels(HWND hz, HWND measured, HWND target) {
  labels_[0] = hz;
  labels_[1] = measured;
  labels_[2] = target;
}

// The pointer leads into the filter's own array, so what is written through it is in the filter at
// once. Null without a filter.
double* EqCurveControl::Curve() const {
  double* curve = nullptr;
  if (params_) params_->GetCurve(&curve);
  return curve;
}

void EqCurveControl::SetGeometry(const EqCurveAxis& axis, std::vector<POINT> points) {
  axis_ = axis;
  // The second test catches the state after code 0, which empties the gains while the points stay.
  // With an unchanged bin count the drawing survives repaints, and its gains are not recalculated.
  if (points.size() != points_.size() || gains_.size() != points.size()) {
    targets_.assign(points.size(), 0.0);
    gains_.assign(points.size(), 0.0);
    edited_ = false;
  }
  points_ = std::move(points);
}

void EqCurveControl::Rebuild(const RECT& client, int cw, int lh) {
  EqCurveAxis axis;
  // The margins hold the texts: six characters for the levels on the left, one line below for the
  // frequencies. A 500 by 300 client with a 6 by 14 cell gives columns 36 to 476 and rows 14 to
  // 286.
  axis.plot = RECT{client.left + 6 * cw, client.top + lh, client.right - 4 * cw, client.bottom - lh};
  // One pixel inside on the left, one up from the bottom: the axis lines stay clear.
  axis.plot.left += 1;
  axis.plot.bottom -= 1;
  std::vector<POINT> points;
  FrequencyAnalyzer* analyzer = nullptr;
  if (params_) {
    FftEqSettings s{};
    params_->GetParams(&s);
    axis.levelMin = s.levelMin;
    axis.levelMax = s.levelMax;
    axis.linear = s.linearScale != 0;
    params_->GetAnalyzer(&analyzer);
    // Without power values the points stay empty: the grid is still drawn, and Sweep refuses
    // strokes.
    const double* power = analyzer ? analyzer->GetNarrowBandPower() : nullptr;
    if (analyzer && analyzer->GetSampleRate() > 0) {
      axis.rate = analyzer->GetSampleRate();
      axis.n = analyzer->GetFftSize();
    }
    if (power) {
      const int channels = std::max(1, analyzer->GetChannels());
      // A channel the analysis did not have reads as its last one.
      const int channel = std::clamp(s.channel, 0, channels - 1);
      // From 0 Hz to half the sample rate inclusive: an FFT of 128 gives 65 bins.
      const int bins = axis.n / 2 + 1;
      points.assign(static_cast<size_t>(bins), POINT{-1, 0});
      // 0 Hz has no place on a logarithmic axis, so there bin 0 keeps x = -1, which drawing and
      // sweeping skip.
      for (int k = axis.linear ? 0 : 1; k < bins; ++k) {
        // The channels of a bin lie side by side: bin 3 of channel 1 out of 2 is at index 7.
        const double p = power[static_cast<size_t>(k) * channels + channel];
        // Power takes 10 * log10, so 0.001 is -30 dB. Zero must not reach the logarithm, as minus
        // infinity could not be turned into a row.
        const double level = p > 0 ? std::max(10 * std::log10(p), kLevelFloor) : kLevelFloor;
        // The row is left unclamped, so a bin below levelMin keeps its measured level for the
        // gain; the clip region in Paint cuts it off.
        points[static_cast<size_t>(k)] = POINT{axis.X(k * axis.rate / axis.n), axis.Y(level)};
      }
    }
  }
  SetGeometry(axis, std::move(points));
}

// The one pixel of tolerance lets a click on the axis lines count as inside.
bool EqCurveControl::Inside(POINT p) const {
  const RECT& r = axis_.plot;
  return p.x >= r.left - 1 && p.x <= r.right + 1 && p.y >= r.top - 1 && p.y <= r.bottom + 1;
}

// Walks the pixel columns of the stroke and the bins side by side, giving each bin met the level
// of the stroke at that column. `from` is not checked against the plot; `to` is.
bool EqCurveControl::Sweep(POINT from, POINT to) {
  if (locked_ || points_.empty() || !Inside(to)) return false;
  // Code 0 frees the gains; a click before the next paint starts from fresh ones.
  if (gains_.size() != points_.size()) {
    targets_.assign(points_.size(), 0.0);
    gains_.assign(points_.size(), 0.0);
  }
  int first, last;
  double slope = 0, base;
  // A longer move is interpolated, because the mouse skips columns when it moves fast. The column
  // of `from` is left out, as the step before has set it. From (104,58) to (100,50) the slope is 2
  // and columns 100 to 103 get rows 50, 52, 54 and 56.
  if (std::abs(to.x - from.x) > 1) {
    slope = static_cast<double>(to.y - from.y) / (to.x - from.x);
    if (to.x > from.x) {
      first = from.x + 1;
      last = to.x;
      base = from.y;
    } else {
      first = to.x;
      last = from.x - 1;
      base = to.y;
    }
  } else {
    first = last = to.x;
    base = to.y;
  }
  // Rows beyond the plot give the exact end of the level range instead of a level extrapolated
  // past it.
  auto targetOf = [&](int column) {
    const int row = static_cast<int>(std::lround(base + slope * (column - first)));
    if (row < axis_.plot.top) return static_cast<double>(axis_.levelMax);
    if (row > axis_.plot.bottom) return static_cast<double>(axis_.levelMin);
    return axis_.Level(row);
  };
  bool changed = false;
  size_t i = 0;
  while (i < points_.size() && (points_[i].x < 1 || points_[i].x < first)) ++i;
  // Relies on bins in ascending x, so the current bin is at or right of `column`. Bins that share
  // a column get the same target. A column without a bin sets the next bin to the right: with bins
  // at 10 and 14, a click on column 12 sets the one at 14, the same bin BinAt finds.
  for (int column = first; i < points_.size() && column <= last;) {
    const double target = targetOf(column);
    // In dB: a target of -48 over a measured -60 is +12. A target on the measured row gives 0,
    // which Paint and LabelsOf treat as not edited.
    const double gain = target - axis_.Level(points_[i].y);
    if (targets_[i] != target || gains_[i] != gain) changed = true;
    targets_[i] = target;
    gains_[i] = gain;
    if (points_[i].x == column)
      ++i;
    else
      ++column;
  }
  return changed;
}

// With bins at x = 10, 12, 12, 15, column 12 gives bin 1, the first of its column, and column 13
// gives bin 3. Bin 0 serves just as a predecessor, and a column right of the last bin gives -1.
int EqCurveControl::BinAt(int x) const {
  for (size_t k = 1; k < points_.size(); ++k)
    if (points_[k].x >= x && points_[k - 1].x < x) return static_cast<int>(k);
  return -1;
}

EqCurveControl::Labels EqCurveControl::LabelsOf(int bin) const {
  Labels l;
  if (bin < 0 || static_cast<size_t>(bin) >= points_.size()) return l;
  const double measured = axis_.Level(points_[static_cast<size_t>(bin)].y);
  // Bin 10 at 44100 Hz and an FFT of 128 reads 3445.31Hz.
  l.hz = Printf("%5.2lfHz", bin * axis_.rate / axis_.n);
  l.measured = Printf("%7.2lfdB", measured);
  l.target = Printf("%7.2lfdB", gains_[static_cast<size_t>(bin)] != 0 ? targets_[static_cast<size_t>(bin)] : measured);
  return l;
}

void EqCurveControl::ButtonDown(int code) {
  double* curve = Curve();
  // Bounds the copies by both the bins on the plot and the length of the filter's array.
  const size_t n = std::min(points_.size(), static_cast<size_t>(kFftEqCurveLength));
  switch (code) {
    case 0:
      // Emptied rather than zeroed: the size mismatch makes the next SetGeometry or Sweep allocate
      // zeros again.
      targets_.clear();
      gains_.clear();
      edited_ = false;
      locked_ = false;
      if (curve) std::fill(curve, curve + n, 0.0);
      break;
    case 1:
      if (gains_.size() != points_.size()) {
        gains_.assign(points_.size(), 0.0);
        targets_.assign(points_.size(), 0.0);
      }
      // From here until code 0, 3 or 4, strokes and double clicks do nothing, so the drawing stays
      // the one the run was given.
      locked_ = true;
      if (curve) std::copy(gains_.begin(), gains_.begin() + static_cast<std::ptrdiff_t>(std::min(n, gains_.size())), curve);
      break;
    case 2:
      // Padded with zeros to the number of points, which is at least n, so the copy below stays in
      // range even when the gains are empty.
      lockCopy_.assign(points_.size(), 0.0);
      std::copy(gains_.begin(), gains_.begin() + static_cast<std::ptrdiff_t>(std::min(gains_.size(), lockCopy_.size())), lockCopy_.begin());
      if (curve) std::copy(lockCopy_.begin(), lockCopy_.begin() + static_cast<std::ptrdiff_t>(n), curve);
      locked_ = true;
      break;
    case 3:
      // The gains and the filter's curve stay, so the drawing can be continued after a preview.
      lockCopy_.clear();
      locked_ = false;
      break;
    case 4:
      locked_ = false;
      break;
    default:
      break;
  }
}

void EqCurveControl::DoubleClick(POINT p) {
  if (locked_) return;
  // Clears the full array, not just the bins now on the plot as code 0 does, so nothing is left
  // over from a larger FFT size.
  if (double* curve = Curve()) std::fill(curve, curve + kFftEqCurveLength, 0.0);
  if (Inside(p)) {
    edited_ = false;
    // Windows reports the first press of a double click as a plain one, so it may already have
    // drawn a point; this removes it too.
    std::fill(targets_.begin(), targets_.end(), 0.0);
    std::fill(gains_.begin(), gains_.end(), 0.0);
  }
  if (window_) InvalidateRect(window_, nullptr, TRUE);
}

void EqCurveControl::ShowLabels(POINT p) {
  const bool inside = Inside(p);
  if (!locked_) SetCursor(LoadCursor(nullptr, inside ? IDC_CROSS : IDC_ARROW));
  const int bin = inside ? BinAt(p.x) : -1;
  // Hidden as well when the pointer is inside the plot but no bin belongs to its column.
  for (HWND l : labels_)
    if (l) ShowWindow(l, bin >= 0 ? SW_SHOW : SW_HIDE);
  if (bin < 0) return;
  const Labels t = LabelsOf(bin);
  if (labels_[0]) SetWindowText(labels_[0], t.hz.c_str());
  if (labels_[1]) SetWindowText(labels_[1], t.measured.c_str());
  if (labels_[2]) SetWindowText(labels_[2], t.target.c_str());
}

void EqCurveControl::OnLeftDown(POINT p) {
  if (locked_) return;
  last_ = p;
  // A stroke from a point to itself sets one column. The capture is taken when it changed a bin,
  // and OnMouseMove draws only under that capture, so a press outside the plot starts no drag.
  if (Stroke(p, p)) {
    ShowLabels(p);
    SetCapture(window_);
    InvalidateRect(window_, nullptr, FALSE);
  }
}

void EqCurveControl::OnMouseMove(WPARAM keys, POINT p) {
  ShowLabels(p);
  if (locked_ || !(keys & MK_LBUTTON) || GetCapture() != window_) return;
  // Captured moves also arrive from outside the plot, where Sweep would refuse them. A pointer
  // past one side is brought back to it, so the drawing follows along the edge.
  const RECT& r = axis_.plot;
  if (p.x < r.left)
    p.x = r.left + 1;
  else if (p.x > r.right)
    p.x = r.right - 1;
  else if (p.y < r.top)
    p.y = r.top;
  else if (p.y > r.bottom)
    p.y = r.bottom;
  // The start point advances only when a bin changed, so the next sweep also covers the columns
  // since then.
  if (Stroke(last_, p)) {
    last_ = p;
    InvalidateRect(window_, nullptr, FALSE);
  }
}

void EqCurveControl::OnLeftUp(POINT p) {
  if (locked_) return;
  last_ = p;
  if (GetCapture() == window_) ReleaseCapture();
}

LRESULT EqCurveControl::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The casts keep the sign: during a capture a pointer left of the window reports 0xFFFF, which
  // must become -1 and not 65535.
  const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  switch (message) {
    case WM_PAINT:
      OnPaint(window);
      return 0;
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(window, &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      return 1;
    }
    case WM_MOUSEMOVE:
      OnMouseMove(wParam, p);
      return 0;
    case WM_LBUTTONDOWN:
      OnLeftDown(p);
      return 0;
    case WM_LBUTTONUP:
      OnLeftUp(p);
      return 0;
    case WM_LBUTTONDBLCLK:
      DoubleClick(p);
      return 0;
    default:
      return CallOldWndProc(window, message, wParam, lParam);
  }
}

// Reads the axis that Rebuild has just set, and must run before Paint narrows the clip region,
// since its texts lie outside the plot.
void EqCurveControl::DrawGrid(HDC dc, const RECT& client, int cw, int lh) {
  const RECT& plot = axis_.plot;
  HPEN solid = CreatePen(PS_SOLID, 1, kGridColour);
  HPEN dotted = CreatePen(PS_DOT, 1, kGridColour);
  HPEN black = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  HGDIOBJ oldPen = SelectObject(dc, black);
  // The axis lines: down the left side, then along the bottom.
  MoveToEx(dc, plot.left - 1, client.top + lh, nullptr);
  LineTo(dc, plot.left - 1, plot.bottom);
  LineTo(dc, plot.right, plot.bottom);
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  auto text = [&](const std::string& s, RECT r, UINT format) { DrawText(dc, s.c_str(), -1, &r, format | DT_SINGLELINE); };
  const int right = plot.left - cw / 2;
  text("dB", RECT{client.left, (plot.top + plot.bottom) / 2 - lh, right, (plot.top + plot.bottom) / 2 + lh}, DT_RIGHT | DT_VCENTER);
  text(Printf("%.0f", axis_.levelMax), RECT{client.left, plot.top - lh, right, plot.top + lh}, DT_RIGHT | DT_VCENTER);
  text(Printf("%.0f", axis_.levelMin), RECT{client.left, plot.bottom - lh, right, plot.bottom + lh}, DT_RIGHT | DT_VCENTER);
  const std::string lo = Printf("%.2f", axis_.FMin()), hi = Printf("%.2f", axis_.FMax());
  SIZE hiSize{};
  GetTextExtentPoint32(dc, hi.c_str(), static_cast<int>(hi.size()), &hiSize);
  text(lo, RECT{plot.left, plot.bottom + 1, plot.left + 20 * cw, client.bottom}, DT_LEFT | DT_TOP);
  // The text ends a third of its width beyond the plot's right edge: a 60 pixel text reaches 20
  // pixels past it.
  text(hi, RECT{plot.right - hiSize.cx * 2 / 3 - 20 * cw, plot.bottom + 1, plot.right - hiSize.cx * 2 / 3 + hiSize.cx, client.bottom},
       DT_RIGHT | DT_TOP);
  text("Hz", RECT{plot.left, plot.bottom + 1, plot.right, client.bottom}, DT_CENTER | DT_TOP);
  SetBkMode(dc, oldMode);
  const double nyquist = axis_.FMax();
  auto vertical = [&](double f, bool strong) {
    const int x = axis_.X(f);
    SelectObject(dc, strong ? solid : dotted);
    MoveToEx(dc, x, plot.top, nullptr);
    LineTo(dc, x, plot.bottom);
  };
  if (axis_.linear) {
    for (int f = 0; f < nyquist; f += 1000) vertical(f, f % 5000 == 0);
  } else {
    // Lines at 1 to 9 times each power of ten, the power itself solid. Those below FMin are
    // skipped, as X would pile them up on the left edge: with FMin at 344.5 the first is 400 Hz.
    for (double decade = 1; decade < nyquist; decade *= 10)
      for (int i = 1; i <= 9 && i * decade < nyquist; ++i)
        if (i * decade >= axis_.FMin()) vertical(i * decade, i == 1);
  }
  const int top = axis_.levelMax / 10 * 10;
  // For levels 0 to -130 the lines run from 0 to -120, solid at 0, -50 and -100; the bottom axis
  // stands for levelMin.
  for (int level = top; level > axis_.levelMin; level -= 10) {
    const int y = axis_.Y(level);
    SelectObject(dc, level % 50 == 0 ? solid : dotted);
    MoveToEx(dc, plot.left, y, nullptr);
    LineTo(dc, plot.right, y);
  }
  // The pens must be out of the device context before they can be deleted.
  SelectObject(dc, oldPen);
  DeleteObject(solid);
  DeleteObject(dotted);
  DeleteObject(black);
}

void EqCurveControl::Paint(HDC dc, const RECT& client) {
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  RECT edge = client;
  DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  // Measured with the selected font, because the plot's margins are multiples of its cell.
  const int cw = std::max<int>(1, tm.tmAveCharWidth), lh = std::max<int>(1, tm.tmHeight + tm.tmExternalLeading);
  Rebuild(client, cw, lh);
  DrawGrid(dc, client, cw, lh);
  SelectObject(dc, oldFont);
  HRGN previous = CreateRectRgn(0, 0, 0, 0);
  const bool hadClip = previous && GetClipRgn(dc, previous) == 1;
  {
    vs::fx::ClipRegionGuard guard(dc, hadClip ? previous : nullptr);
    // A clip rectangle leaves out its right and bottom edges, so the + 1 keeps the row of levelMin
    // visible.
    IntersectClipRect(dc, axis_.plot.left, axis_.plot.top, axis_.plot.right, axis_.plot.bottom + 1);
    HPEN line = CreatePen(PS_SOLID, 1, kLineColour);
    HGDIOBJ oldPen = SelectObject(dc, line);
    // The spectrum, then the drawn overlay: blue where the result goes, red where it was measured.
    std::vector<POINT> drawn, scratch;
    drawn.reserve(points_.size());
    for (const POINT& p : points_)
      if (p.x >= 1) drawn.push_back(p);
    ColumnPolyline(dc, drawn.data(), drawn.size(), scratch);
    // Rebuild has just matched the gains to the points, so both can be indexed by the same k.
    if (edited_ && !points_.empty()) {
      drawn.clear();
      for (size_t k = 0; k < points_.size(); ++k) {
        if (points_[k].x < 1) continue;
        const int y = gains_[k] != 0 ? std::clamp(axis_.Y(targets_[k]), static_cast<int>(axis_.plot.top), static_cast<int>(axis_.plot.bottom))
                                     : points_[k].y;
        drawn.push_back(POINT{points_[k].x, y});
      }
      ColumnPolyline(dc, drawn.data(), drawn.size(), scratch);
      HPEN red = CreatePen(PS_SOLID, 1, kMeasuredColour);
      SelectObject(dc, red);
      // Each run of edited bins as one line from the bin before it to the bin after it: the
      // segments on both sides of every edited bin, joined.
      const size_t count = points_.size();
      for (size_t k = 0; k < count;) {
        if (gains_[k] == 0 || points_[k].x < 1) {
          ++k;
          continue;
        }
        size_t end = k;
        while (end + 1 < count && gains_[end + 1] != 0 && points_[end + 1].x >= 1) ++end;
        // Edits on bins 5 to 7 give a line from 4 to 8. A run that touches the last bin ends
        // there, and a predecessor without a position is left out.
        const size_t first = k > 0 && points_[k - 1].x >= 1 ? k - 1 : k;
        const size_t last = end + 1 < count ? end + 1 : end;
        ColumnPolyline(dc, points_.data() + first, last - first + 1, scratch);
        k = end + 1;
      }
      SelectObject(dc, line);
      DeleteObject(red);
    }
    SelectObject(dc, oldPen);
    DeleteObject(line);
  }
  if (previous) DeleteObject(previous);
}

void EqCurveControl::OnPaint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (!dc) return;
  RECT client;
  GetClientRect(window, &client);
  HDC memory = CreateCompatibleDC(dc);
  // Made from the window's context: a fresh memory context holds a monochrome bitmap, and one
  // compatible with that would lose the colours.
  HBITMAP bitmap = memory ? CreateCompatibleBitmap(dc, client.right, client.bottom) : nullptr;
  if (memory && bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    Paint(memory, client);
    BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteObject(bitmap);
  } else {
    // Without the off-screen bitmap the same picture is drawn straight to the window.
    Paint(dc, client);
    if (bitmap) DeleteObject(bitmap);
  }
  if (memory) DeleteDC(memory);
  EndPaint(window, &ps);
}
