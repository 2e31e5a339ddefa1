/*
 * Draws the compressor's transfer curve with GDI. SetClient derives the plot from the client
 * rectangle, and the pixel positions of Knee and End follow from that plot and the current
 * threshold and ratio, so it has to run before them, as OnPaint does. Draw paints the background,
 * then the grid with its labels, then the curve clipped to the plot, and the frame last.
 */
#include "effects/compressor/compressor_graph.h"

#include <cstdio>

namespace {

constexpr COLORREF kGrid = RGB(204, 204, 204);

// Draws `text` with its rectangle's top-left corner at (x, y).
void TextAt(HDC dc, const char* text, int x, int y) {
  RECT r{0, 0, 0, 0};
  // DT_CALCRECT only measures: it sizes the rectangle and draws nothing.
  DrawText(dc, text, -1, &r, DT_CALCRECT | DT_SINGLELINE);
  OffsetRect(&r, x - r.left, y - r.top);
  DrawText(dc, text, -1, &r, DT_CENTER | DT_SINGLELINE);
}

SIZE TextSize(HDC dc, const char* text) {
  RECT r{0, 0, 0, 0};
  DrawText(dc, text, -1, &r, DT_CALCRECT | DT_SINGLELINE);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

}  // namespace

void CompressorGraph::SetClient(const RECT& client) {
  client_ = client;
  // The wide left margin and the bottom margin leave room for the dB labels.
  plot_ = RECT{client.left + 40, client.top + 10, client.right - 10, client.bottom - 20};
}

// In a plot 240 pixels wide and 121 high, a dB is 4 pixels across and 2 up, so a threshold of -20
// lies 160 pixels from the left edge and 40 below the top. The input and output levels are equal
// here.
POINT CompressorGraph::Knee() const {
  return POINT{plot_.left + static_cast<int>((threshold + 60) * ScaleX()), plot_.top + static_cast<int>(-threshold * ScaleY())};
}

POINT CompressorGraph::End() const {
  // At 0 dB in the output is threshold x (1 - 1/ratio).
  const POINT knee = Knee();
  // With a threshold of -20 and a ratio of 4 the curve rises 20 / 4 = 5 dB beyond the knee and
  // ends at -15 dB.
  return POINT{plot_.right, knee.y - static_cast<int>(-threshold / ratio * ScaleY())};
}

void CompressorGraph::Draw(HDC dc) {
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  FillRect(dc, &client_, white);
  FillRect(dc, &plot_, white);
  const double sx = ScaleX(), sy = ScaleY();
  if (HPEN grid = CreatePen(PS_SOLID, 1, kGrid)) {
    HGDIOBJ oldPen = SelectObject(dc, grid);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    for (int d = -60; d <= 0; d += 10) {
      char label[8];
      std::snprintf(label, sizeof label, "%d", d);
      const SIZE size = TextSize(dc, label);
      // The 0 dB lines fall on the plot's edges.
      const int x = static_cast<int>(plot_.left + (d + 60) * sx);
      if (x < plot_.right) {
        MoveToEx(dc, x, plot_.top, nullptr);
        LineTo(dc, x, plot_.bottom - 1);
      }
      TextAt(dc, label, x - size.cx / 2, plot_.bottom + 5);
      const int y = static_cast<int>(plot_.top + -d * sy);
      if (y > plot_.top) {
        MoveToEx(dc, plot_.left, y, nullptr);
        LineTo(dc, plot_.right, y);
      }
      TextAt(dc, label, plot_.left - size.cx - 5, y - (size.cy - 1) / 2);
    }
    // The old font and pen go back first, since a pen must not be deleted while a device context
    // has it selected.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldPen);
    DeleteObject(grid);
  }
  HRGN previous = CreateRectRgn(0, 0, 0, 0);
  // GetClipRgn returns 1 only if the context has a clip region; otherwise the guard is given null.
  // The region is deleted after the guard's block has ended.
  const bool hadClip = previous && GetClipRgn(dc, previous) == 1;
  {
    vs::fx::ClipRegionGuard guard(dc, hadClip ? previous : nullptr);
    IntersectClipRect(dc, plot_.left, plot_.top, plot_.right, plot_.bottom);
    const POINT knee = Knee(), end = End();
    if (HPEN dotted = CreatePen(PS_DOT, 1, kGrid)) {
      HGDIOBJ old = SelectObject(dc, dotted);
      // Below the knee the curve itself is the unity line, so only the part above it is dotted.
      MoveToEx(dc, knee.x, knee.y, nullptr);
      LineTo(dc, plot_.right, plot_.top);
      SelectObject(dc, old);
      DeleteObject(dotted);
    }
    if (HPEN black = CreatePen(PS_SOLID, 1, RGB(0, 0, 0))) {
      HGDIOBJ old = SelectObject(dc, black);
      MoveToEx(dc, plot_.left, plot_.bottom - 1, nullptr);
      LineTo(dc, knee.x, knee.y);
      LineTo(dc, end.x, end.y);
      SelectObject(dc, old);
      DeleteObject(black);
    }
  }
  if (previous) DeleteObject(previous);
  FrameRect(dc, &plot_, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  SetBkMode(dc, oldMode);
}

void CompressorGraph::OnPaint(HWND window) {
  PaintBuffered(window, [this](HDC dc, const RECT& client) {
    SetClient(client);
    Draw(dc);
  });
}
