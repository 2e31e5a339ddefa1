/*
 * Computes on rectangles held as left, top, right and bottom edges, where right and bottom lie
 * just outside the area. Null pointers answer FALSE, except in IsRectEmpty, which counts null as
 * empty.
 */
#include "ui/geometry.h"

#include <algorithm>

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom) {
  if (!rect) return FALSE;
  *rect = RECT{left, top, right, bottom};
  return TRUE;
}

BOOL SetRectEmpty(LPRECT rect) { return SetRect(rect, 0, 0, 0, 0); }

BOOL CopyRect(LPRECT to, LPCRECT from) {
  if (!to || !from) return FALSE;
  *to = *from;
  return TRUE;
}

// Inverted edges count as empty too, so a rectangle shrunk past its middle by InflateRect is
// empty.
BOOL IsRectEmpty(LPCRECT rect) { return !rect || rect->right <= rect->left || rect->bottom <= rect->top; }

BOOL EqualRect(LPCRECT a, LPCRECT b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

BOOL PtInRect(LPCRECT rect, POINT pt) {
  // For {0, 0, 10, 10} the point (9, 9) is inside and (10, 9) is not, so adjoining rectangles
  // share no point.
  return rect && pt.x >= rect->left && pt.x < rect->right && pt.y >= rect->top && pt.y < rect->bottom;
}

BOOL OffsetRect(LPRECT rect, int dx, int dy) {
  if (!rect) return FALSE;
  *rect = RECT{rect->left + dx, rect->top + dy, rect->right + dx, rect->bottom + dy};
  return TRUE;
}

BOOL InflateRect(LPRECT rect, int dx, int dy) {
  if (!rect) return FALSE;
  *rect = RECT{rect->left - dx, rect->top - dy, rect->right + dx, rect->bottom + dy};
  return TRUE;
}

BOOL IntersectRect(LPRECT out, LPCRECT a, LPCRECT b) {
  if (!out || !a || !b) return FALSE;
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  // {0, 0, 10, 10} and {10, 0, 20, 10} only touch: left and right both become 10. The `&& FALSE`
  // empties `out` and still answers FALSE.
  if (IsRectEmpty(&r)) return SetRectEmpty(out) && FALSE;
  *out = r;
  return TRUE;
}

BOOL UnionRect(LPRECT out, LPCRECT a, LPCRECT b) {
  if (!out || !a || !b) return FALSE;
  if (IsRectEmpty(a) && IsRectEmpty(b)) return SetRectEmpty(out) && FALSE;
  // An empty rectangle must not stretch the union: {0, 0, 0, 0} with {10, 10, 20, 20} gives the
  // second one, not {0, 0, 20, 20}.
  if (IsRectEmpty(a)) return CopyRect(out, b);
  if (IsRectEmpty(b)) return CopyRect(out, a);
  *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
              std::max(a->bottom, b->bottom)};
  return TRUE;
}
