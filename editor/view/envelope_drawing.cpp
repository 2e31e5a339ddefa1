/*
 * Paints an envelope curve into a device context and picks its colour. A curve without points
 * becomes one flat line; otherwise the line runs from the range start through the points, and the
 * curve itself maps positions and values to pixels. The clip region and GDI objects set up for the
 * drawing are removed again at its end.
 */
#include "editor/view/envelope_drawing.h"

#include <algorithm>

#include "editor/view/waveform_renderer.h"

int EnvelopeColour(const ViewGeometry& g, int type) {
  if (g.State().editMode != 0) return 28;
  const bool mix = g.Source().MixOption();
  switch (type) {
    case kEnvelopeVolume: return mix ? 29 : 31;
    case kEnvelopePanLeftRight: return mix ? 32 : 33;
    default: return mix ? 34 : 35;
  }
}

namespace {

// A line only where its bounding rectangle (at least one pixel high) meets the clip.
void ClippedLine(HDC dc, const ViewRect& clip, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const ViewRect bounds{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1};
  if (!bounds.Meets(clip)) return;
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
}

}  // namespace

void DrawEnvelope(HDC dc, const EnvelopeCurve& curve, const ViewRect& clip, int colour, int32_t rowsLeft) {
  if (clip.Empty()) return;
  IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
  const COLORREF rgb = ViewColour(colour);
  HPEN pen = CreatePen(PS_SOLID, 1, rgb);
  HBRUSH brush = CreateSolidBrush(rgb);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  if (curve.points.empty()) {
    int32_t y = 0;
    curve.PointsToXY(curve.rangeStart, curve.defaultValue, nullptr, &y);
    MoveToEx(dc, 0, y, nullptr);
    LineTo(dc, clip.right, y);
  } else {
    int32_t px = 0, py = 0;
    const EnvelopePoint& first = curve.points.front();
    int32_t sx = 0;
    curve.PointsToXY(curve.rangeStart, first.value, &sx, nullptr);
    curve.PointsToXY(first.position, first.value, &px, &py);
    // The start can only move left here: 12 with a rows' edge of 4 becomes 4.
    if (curve.HalfColumn() != 0) sx = std::min(sx, rowsLeft);
    // Both ends use the first point's y, since its value also holds before it.
    ClippedLine(dc, clip, sx, py, px, py);
    for (const EnvelopePoint& point : curve.points) {
      int32_t x = 0, y = 0;
      curve.PointsToXY(point.position, point.value, &x, &y);
      // The first pass runs from the first point to itself and draws no line, only the handle
      // below.
      ClippedLine(dc, clip, px, py, x, y);
      // FillRect leaves out the right and bottom edges, so x - 2 to x + 3 fills the five columns
      // up to x + 2.
      const RECT handle{x - 2, y - 2, x + 3, y + 3};
      FillRect(dc, &handle, brush);
      px = x;
      py = y;
    }
    // The last value holds to the clip's edge, but only if the range goes on after that point.
    if (curve.rangeEnd > curve.points.back().position) ClippedLine(dc, clip, px, py, clip.right, py);
  }
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  DeleteObject(brush);
  // This drops the whole clip region, including one the caller had set before the call.
  SelectClipRgn(dc, nullptr);
}
