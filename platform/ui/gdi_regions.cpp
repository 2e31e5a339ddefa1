// Regions and the clip of device contexts.
#include <QPainterPath>
#include <QPolygon>
#include <algorithm>
#include <utility>

#include "kernel/errors.h"
#include "ui/dc.h"

using vs::kernel::Fail;
using vs::ui::DcOf;
using vs::ui::GdiAs;
using vs::ui::GdiRegion;

namespace {

// Either corner order; right and bottom are outside.
QRect FromRect(int left, int top, int right, int bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  return QRect(left, top, right - left, bottom - top);
}

// The region kind that the calls below report. NULLREGION means a valid but empty region and
// differs from 0, which they return for a bad handle.
int Complexity(const QRegion& region) {
  if (region.isEmpty()) return NULLREGION;
  return region.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// The clip a context draws within when it has none selected.
QRegion CurrentClip(vs::ui::DeviceContext& dc) { return dc.clip ? *dc.clip : QRegion(dc.Bounds()); }

}  // namespace

VS_API HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  return static_cast<HRGN>(
      vs::ui::InsertGdiObject(std::make_shared<GdiRegion>(QRegion(FromRect(left, top, right, bottom)))));
}

VS_API HRGN CreateRectRgnIndirect(const RECT* rect) {
  if (!rect) return Fail(ERROR_INVALID_PARAMETER, nullptr);
  return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

// Replaces the region held by dest, which must exist already. Each operator builds a new region
// before the assignment, so dest may be the same handle as a or b.
VS_API int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
  auto target = GdiAs<GdiRegion>(dest);
  auto first = GdiAs<GdiRegion>(a);
  if (!target || !first) return 0;
  // A copy takes one source only, so b is not looked up here and may be null.
  if (mode == RGN_COPY) {
    target->region = first->region;
    return Complexity(target->region);
  }
  auto second = GdiAs<GdiRegion>(b);
  if (!second) return 0;
  switch (mode) {
    case RGN_AND:
      target->region = first->region & second->region;
      break;
    case RGN_OR:
      target->region = first->region | second->region;
      break;
    case RGN_XOR:
      target->region = first->region ^ second->region;
      break;
    case RGN_DIFF:
      target->region = first->region - second->region;
      break;
    default:
      return Fail(ERROR_INVALID_PARAMETER, 0);
  }
  return Complexity(target->region);
}

VS_API BOOL PtInRegion(HRGN region, int x, int y) {
  auto r = GdiAs<GdiRegion>(region);
  return r && r->region.contains(QPoint(x, y));
}

VS_API int GetRgnBox(HRGN region, LPRECT rect) {
  auto r = GdiAs<GdiRegion>(region);
  if (!r) return 0;
  if (!rect) return Fail(ERROR_INVALID_PARAMETER, 0);
  // QRect's right() and bottom() are the last pixels inside, while a RECT's are one past them: a
  // region from x 4 to 10 has right() 9 and is reported as 10.
  QRect box = r->region.boundingRect();
  *rect = box.isEmpty() ? RECT{0, 0, 0, 0} : RECT{box.left(), box.top(), box.right() + 1, box.bottom() + 1};
  return Complexity(r->region);
}

VS_API BOOL FillRgn(HDC hdc, HRGN region, HBRUSH brush) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  auto r = GdiAs<GdiRegion>(region);
  if (!r) return FALSE;
  auto fill = vs::ui::BrushOf(brush);
  if (!fill) return FALSE;
  if (fill->hollow) return TRUE;
  vs::ui::DeviceContext::Painter painter(*dc);
  if (!painter) return TRUE;
  painter->setCompositionMode(QPainter::CompositionMode_Source);
  QPainterPath area;
  // MM_TEXT maps one unit to one pixel, so moving the region by the device position of logical (0,
  // 0) is enough: with that at (5, 7), a square from 0 to 10 fills x 5 to 15 and y 7 to 17.
  area.addRegion(dc->mapMode == MM_TEXT ? r->region.translated(dc->ToDevice(QPoint(0, 0))) : dc->Mapping().map(r->region));
  vs::ui::FillDevice(*painter, *dc, *fill, area);
  return TRUE;
}

VS_API BOOL FrameRgn(HDC hdc, HRGN region, HBRUSH brush, int width, int height) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  auto r = GdiAs<GdiRegion>(region);
  if (!r) return FALSE;
  auto fill = vs::ui::BrushOf(brush);
  if (!fill) return FALSE;
  if (width <= 0 || height <= 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // The border is what the region loses when every side moves in.
  const QRegion& whole = r->region;
  // A pixel stays in the inner part only if the pixels width to its left and right and height
  // above and below it are in the region too. For a square from 0 to 10 with width 2 and height 1
  // that leaves x 2 to 8 and y 1 to 9.
  QRegion inner = whole & whole.translated(width, 0) & whole.translated(-width, 0) & whole.translated(0, height) &
                  whole.translated(0, -height);
  QRegion border = whole - inner;
  if (fill->hollow || border.isEmpty()) return TRUE;
  vs::ui::DeviceContext::Painter painter(*dc);
  if (!painter) return TRUE;
  painter->setCompositionMode(QPainter::CompositionMode_Source);
  QPainterPath area;
  area.addRegion(dc->mapMode == MM_TEXT ? border.translated(dc->ToDevice(QPoint(0, 0))) : dc->Mapping().map(border));
  vs::ui::FillDevice(*painter, *dc, *fill, area);
  return TRUE;
}

VS_API BOOL InvertRgn(HDC hdc, HRGN region) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  auto r = GdiAs<GdiRegion>(region);
  if (!r) return FALSE;
  vs::ui::DeviceContext::Painter painter(*dc);
  if (!painter) return TRUE;
  // This raster operation reads only the destination, so the colour given to fillRect has no
  // effect.
  painter->setCompositionMode(QPainter::RasterOp_NotDestination);
  QRegion device = dc->mapMode == MM_TEXT ? r->region.translated(dc->ToDevice(QPoint(0, 0))) : dc->Mapping().map(r->region);
  // A QRegion's rectangles do not overlap, so each pixel is inverted once; inverting one twice
  // would restore it.
  for (const QRect& part : device) painter->fillRect(part, Qt::black);
  return TRUE;
}

VS_API HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode) {
  if (!points || count < 0 || (fillMode != ALTERNATE && fillMode != WINDING)) {
    return Fail(ERROR_INVALID_PARAMETER, nullptr);
  }
  QPolygon polygon;
  for (int i = 0; i < count; ++i) polygon << QPoint(points[i].x, points[i].y);
  // Fewer than three points enclose nothing, yet the caller still gets a handle, to an empty
  // region.
  QRegion region = count < 3 ? QRegion() : QRegion(polygon, fillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
  return static_cast<HRGN>(vs::ui::InsertGdiObject(std::make_shared<GdiRegion>(region)));
}

VS_API HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
  return static_cast<HRGN>(
      vs::ui::InsertGdiObject(std::make_shared<GdiRegion>(QRegion(FromRect(left, top, right, bottom), QRegion::Ellipse))));
}

VS_API int OffsetRgn(HRGN region, int dx, int dy) {
  auto r = GdiAs<GdiRegion>(region);
  if (!r) return 0;
  r->region.translate(dx, dy);
  return Complexity(r->region);
}

VS_API BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
  auto r = GdiAs<GdiRegion>(region);
  if (!r) return FALSE;
  r->region = QRegion(FromRect(left, top, right, bottom));
  return TRUE;
}

VS_API BOOL EqualRgn(HRGN a, HRGN b) {
  auto first = GdiAs<GdiRegion>(a);
  auto second = GdiAs<GdiRegion>(b);
  if (!first || !second) return FALSE;
  return first->region == second->region;
}

// Answers in three ways: -1 for a bad handle, 0 when the context has no clip, with region left
// untouched, and 1 when the clip was copied into it.
VS_API int GetClipRgn(HDC hdc, HRGN region) {
  auto dc = DcOf(hdc);
  if (!dc) return -1;
  auto r = GdiAs<GdiRegion>(region);
  if (!r) return -1;
  if (!dc->clip) return 0;
  r->region = *dc->clip;
  return 1;
}

VS_API int SelectClipRgn(HDC hdc, HRGN region) {
  auto dc = DcOf(hdc);
  if (!dc) return 0;
  // A null handle removes the clip. An empty region is different: it is selected like any other
  // and lets nothing through.
  if (!region) {
    dc->clip.reset();
    return SIMPLEREGION;
  }
  auto r = GdiAs<GdiRegion>(region);
  if (!r) return 0;
  // The context keeps its own copy, taken in device units without mapping; later changes to the
  // region do not reach it.
  dc->clip = r->region;
  return Complexity(*dc->clip);
}

// Can only shrink the clip. Without one selected it starts from the context's bounds, and the
// result is selected as a clip, so GetClipRgn then answers 1. The rectangle is in logical units
// and is mapped first.
VS_API int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  auto dc = DcOf(hdc);
  if (!dc) return 0;
  dc->clip = CurrentClip(*dc) & QRegion(dc->ToDevice(FromRect(left, top, right, bottom)));
  return Complexity(*dc->clip);
}

// Taking a rectangle out of the middle leaves a ring, which reports COMPLEXREGION; taking out
// everything leaves an empty clip, not an absent one.
VS_API int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  auto dc = DcOf(hdc);
  if (!dc) return 0;
  dc->clip = CurrentClip(*dc) - QRegion(dc->ToDevice(FromRect(left, top, right, bottom)));
  return Complexity(*dc->clip);
}

VS_API int GetClipBox(HDC hdc, LPRECT rect) {
  auto dc = DcOf(hdc);
  if (!dc) return 0;
  if (!rect) return Fail(ERROR_INVALID_PARAMETER, 0);
  QRegion clip = CurrentClip(*dc);
  QRect box = clip.boundingRect();
  if (box.isEmpty()) {
    *rect = RECT{0, 0, 0, 0};
  } else {
    // In logical units, either way up.
    QPoint a = dc->ToLogical(box.topLeft()), b = dc->ToLogical(QPoint(box.right() + 1, box.bottom() + 1));
    *rect = RECT{std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()), std::max(a.y(), b.y())};
  }
  return Complexity(clip);
}
