/*
 * Computes the filter's response from its parameters and paints it over a grid. On each paint
 * SetClient derives the plot rectangle, which Draw, Row and FrequencyGrid then rely on, so it has
 * to run first. Draw fills the background, adds grid and labels, evaluates ResponseAt at the
 * frequency of each curve column, joins the levels through Row and frames the plot last.
 */
#include "effects/filter/filter_response_graph.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

namespace {

const double kPi = std::acos(-1.0);
constexpr COLORREF kGrid = RGB(204, 204, 204);

// DT_CALCRECT measures without drawing, using the font selected in the DC, so the label font must
// be selected first.
SIZE TextSize(HDC dc, const char* text) {
  RECT r{0, 0, 0, 0};
  DrawText(dc, text, -1, &r, DT_CALCRECT | DT_SINGLELINE);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

void TextAt(HDC dc, const char* text, int x, int y) {
  const SIZE size = TextSize(dc, text);
  RECT r{x, y, x + size.cx, y + size.cy};
  DrawText(dc, text, -1, &r, DT_CENTER | DT_SINGLELINE);
}

}  // namespace

void FilterResponseGraph::SetClient(const RECT& client) {
  client_ = client;
  plot_ = RECT{client.left + 30, client.top + 10, client.right - 10, client.bottom - 20};
}

double FilterResponseGraph::ColumnFrequency(int i, int columns) const {
  // Equal column steps are equal frequency ratios. At 44100 Hz column 0 is 10 Hz and the middle
  // column about 470 Hz; half the rate belongs to i == columns, one past the last column drawn.
  return std::pow(10.0, 1 + i * (std::log10(sampleRate * 0.5) - 1) / columns);
}

// Evaluates the transfer function on the unit circle. Leaving out the division by a0 changes
// nothing, as it would cancel between numerator and denominator. With cutoff and hz both a quarter
// of the rate, w is 1 and the first-order low-pass gives sqrt(2) / 2, or -3.01 dB.
double FilterResponseGraph::ResponseAt(double hz) const {
  // The bilinear design before its division by a0, with the damping of the second order.
  const double w = std::tan(kPi * cutoff / sampleRate);
  double b0, b1, b2 = 0, a0, a1, a2 = 0;
  if (slope == 0) {
    a0 = 1 + w;
    a1 = w - 1;
    b0 = type == 0 ? w : 1;
    b1 = type == 0 ? w : -1;
  } else {
    const double d = std::sqrt(2.0), ww = w * w;
    a0 = 1 + d * w + ww;
    a1 = 2 * ww - 2;
    a2 = 1 - d * w + ww;
    b0 = type == 0 ? ww : 1;
    b1 = type == 0 ? 2 * ww : -2;
    b2 = type == 0 ? ww : 1;
  }
  const double omega = 2 * kPi * hz / sampleRate;
  const std::complex<double> z1 = std::polar(1.0, -omega), z2 = std::polar(1.0, -2 * omega);
  return 20 * std::log10(std::abs(b0 + b1 * z1 + b2 * z2) / std::abs(a0 + a1 * z1 + a2 * z2));
}

// The nine decibels span the plot's height less one row. For a plot from row 10 to 140, one
// decibel is 129 / 9 = 14.33 rows, so -1 dB lands on row 24.
int FilterResponseGraph::Row(double dB) const {
  const double sy = (plot_.bottom - plot_.top - 1) / 9.0;
  // Far stop-band levels would overflow the row's integer; they leave the plot at its bottom anyway.
  const double offset = std::clamp(-dB * sy, -1e6, 1e6);
  return plot_.top + static_cast<int>(std::isnan(offset) ? 1e6 : offset);
}

std::vector<FilterResponseGraph::GridLine> FilterResponseGraph::FrequencyGrid() const {
  std::vector<GridLine> lines;
  if (!Drawable()) return lines;
  const double half = sampleRate * 0.5;
  // Keeps the outer loop to decades that start at or below half the rate, because the break below
  // leaves only the inner loop. With half at 22050 the fourth decade yields 10000 and 20000.
  const int decades = half < 100 ? 1 : half < 1000 ? 2 : half < 10000 ? 3 : 4;
  const int width = plot_.right - plot_.left;
  for (int k = 1; k <= decades; ++k) {
    for (int i = 1; i <= 9; ++i) {
      const double f = std::pow(10.0, k) * i;
      if (f > half) break;
      // The inverse of ColumnFrequency, so that grid and curve share one axis. At 44100 Hz and a
      // width of 260, 100 Hz lies 260 / 3.343, truncated to 77, pixels from the left.
      GridLine line{f, plot_.left + static_cast<int>((std::log10(f) - 1) * width / (std::log10(half) - 1)), {}};
      if (i == 1) {
        char text[16];
        if (f > 999)
          std::snprintf(text, sizeof text, "%dk", static_cast<int>(f / 1000));
        else
          std::snprintf(text, sizeof text, "%d", static_cast<int>(f));
        line.label = text;
      }
      lines.push_back(line);
    }
  }
  return lines;
}

void FilterResponseGraph::Draw(HDC dc) {
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  FillRect(dc, &client_, white);
  FillRect(dc, &plot_, white);
  if (HPEN grid = CreatePen(PS_SOLID, 1, kGrid)) {
    HGDIOBJ oldPen = SelectObject(dc, grid);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    for (const GridLine& line : FrequencyGrid()) {
      if (line.x < plot_.right) {
        MoveToEx(dc, line.x, plot_.top, nullptr);
        LineTo(dc, line.x, plot_.bottom - 1);
      }
      if (!line.label.empty()) TextAt(dc, line.label.c_str(), line.x - TextSize(dc, line.label.c_str()).cx / 2, plot_.bottom + 5);
    }
    for (int v = -9; v <= 0; v += 3) {
      const int y = Row(v);
      // The 0 dB line would coincide with the frame's top edge, so only its label is drawn.
      if (y > plot_.top) {
        MoveToEx(dc, plot_.left, y, nullptr);
        LineTo(dc, plot_.right, y);
      }
      char label[8];
      std::snprintf(label, sizeof label, "%d", v);
      const SIZE size = TextSize(dc, label);
      TextAt(dc, label, plot_.left - size.cx - 5, y - (size.cy - 1) / 2);
    }
    // The pen must be out of the DC before it is deleted.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldPen);
    DeleteObject(grid);
  }
  // response_ holds kColumns values, which caps the count.
  const int columns = std::min(kColumns, static_cast<int>(plot_.right - plot_.left));
  if (Drawable() && columns > 0) {
    for (int i = 0; i < columns; ++i) response_[static_cast<size_t>(i)] = ResponseAt(ColumnFrequency(i, columns));
    HRGN previous = CreateRectRgn(0, 0, 0, 0);
    // GetClipRgn returns 1 only if the DC has a clip region; otherwise the guard gets nullptr. The
    // inner block ends the guard before the region it was given is deleted.
    const bool hadClip = previous && GetClipRgn(dc, previous) == 1;
    {
      vs::fx::ClipRegionGuard guard(dc, hadClip ? previous : nullptr);
      // Row can return positions far outside the plot, and this keeps the curve from running over
      // the labels.
      IntersectClipRect(dc, plot_.left, plot_.top, plot_.right, plot_.bottom);
      if (HPEN black = CreatePen(PS_SOLID, 1, RGB(0, 0, 0))) {
        HGDIOBJ old = SelectObject(dc, black);
        MoveToEx(dc, plot_.left, Row(response_[0]), nullptr);
        for (int i = 1; i < columns; ++i) LineTo(dc, plot_.left + i, Row(response_[static_cast<size_t>(i)]));
        SelectObject(dc, old);
        DeleteObject(black);
      }
    }
    if (previous) DeleteObject(previous);
  }
  FrameRect(dc, &plot_, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  SetBkMode(dc, oldMode);
}

void FilterResponseGraph::OnPaint(HWND window) {
  PaintBuffered(window, [this](HDC dc, const RECT& client) {
    SetClient(client);
    Draw(dc);
  });
}
