// Three-dimensional edges and focus rectangles.
#include <algorithm>

#include "kernel/errors.h"
#include "ui/dc.h"

using vs::kernel::Fail;
using vs::ui::DcOf;
using vs::ui::DeviceContext;
using vs::ui::SystemColor;
using vs::ui::ToQColor;

namespace {

// One ring of an edge: the top and left sides in one colour, the bottom and right in another. A
// null painter only shrinks the rectangle.
void DrawRing(QPainter* painter, QRect& r, UINT sides, int topLeft, int bottomRight) {
  if (r.isEmpty()) return;
  const QColor light = ToQColor(SystemColor(topLeft)), dark = ToQColor(SystemColor(bottomRight));
  if (painter) {
    if (sides & BF_TOP) painter->fillRect(QRect(r.left(), r.top(), r.width(), 1), light);
    if (sides & BF_LEFT) painter->fillRect(QRect(r.left(), r.top(), 1, r.height()), light);
    if (sides & BF_BOTTOM) painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), dark);
    if (sides & BF_RIGHT) painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), dark);
  }
  r.adjust(sides & BF_LEFT ? 1 : 0, sides & BF_TOP ? 1 : 0, sides & BF_RIGHT ? -1 : 0, sides & BF_BOTTOM ? -1 : 0);
}

}  // namespace

VS_API BOOL DrawEdge(HDC hdc, LPRECT rect, UINT edge, UINT flags) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  if (!rect) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // Edges are drawn in device pixels; BF_ADJUST answers in logical units.
  QRect r = dc->ToDevice(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top));
  {
    DeviceContext::Painter painter(*dc);
    if (painter) painter->setCompositionMode(QPainter::CompositionMode_Source);
    QPainter* p = painter ? &*painter : nullptr;
    const UINT sides = flags & BF_RECT;
    // Outer ring first, then the inner one inside it.
    if (edge & BDR_RAISEDOUTER)
      DrawRing(p, r, sides, COLOR_3DLIGHT, COLOR_3DDKSHADOW);
    else if (edge & BDR_SUNKENOUTER)
      DrawRing(p, r, sides, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
    if (edge & BDR_RAISEDINNER)
      DrawRing(p, r, sides, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
    else if (edge & BDR_SUNKENINNER)
      DrawRing(p, r, sides, COLOR_3DDKSHADOW, COLOR_3DLIGHT);
    if ((flags & BF_MIDDLE) && p && !r.isEmpty()) p->fillRect(r, ToQColor(SystemColor(COLOR_BTNFACE)));
  }
  if (flags & BF_ADJUST) {
    QPoint a = dc->ToLogical(r.topLeft()), b = dc->ToLogical(QPoint(r.left() + r.width(), r.top() + r.height()));
    *rect = RECT{std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()), std::max(a.y(), b.y())};
  }
  return TRUE;
}

VS_API BOOL DrawFocusRect(HDC hdc, const RECT* rect) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  if (!rect) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  QRect r = dc->ToDevice(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top));
  if (rect->right <= rect->left || rect->bottom <= rect->top || r.isEmpty()) return TRUE;
  // Every other pixel of the border, each once, so a second call restores the screen.
  QPolygon points;
  for (int x = r.left(); x <= r.right(); x += 2) {
    points << QPoint(x, r.top());
    if (r.bottom() != r.top()) points << QPoint(x, r.bottom());
  }
  for (int y = r.top() + 2; y < r.bottom(); y += 2) {
    points << QPoint(r.left(), y);
    if (r.right() != r.left()) points << QPoint(r.right(), y);
  }
  DeviceContext::Painter painter(*dc);
  if (!painter) return TRUE;
  painter->setCompositionMode(QPainter::RasterOp_NotDestination);
  painter->setPen(QPen(Qt::black, 0));
  painter->drawPoints(points);
  return TRUE;
}
