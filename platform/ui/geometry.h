// Rectangles, sizes and the point helpers of the window functions.
#pragma once

#include "kernel/rect.h"
#include "user/messages.h"

struct SIZE {
  LONG cx;
  LONG cy;
};
using LPSIZE = SIZE*;

struct HDC__;
using HDC = HDC__*;

#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<short>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<short>(HIWORD(lp))))
#define GET_WHEEL_DELTA_WPARAM(wp) (static_cast<short>(HIWORD(wp)))
#define GET_KEYSTATE_WPARAM(wp) (LOWORD(wp))

VS_API BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);
VS_API BOOL SetRectEmpty(LPRECT rect);
VS_API BOOL CopyRect(LPRECT to, LPCRECT from);
VS_API BOOL IsRectEmpty(LPCRECT rect);
VS_API BOOL EqualRect(LPCRECT a, LPCRECT b);
VS_API BOOL PtInRect(LPCRECT rect, POINT pt);
VS_API BOOL OffsetRect(LPRECT rect, int dx, int dy);
VS_API BOOL InflateRect(LPRECT rect, int dx, int dy);
// Both return FALSE (and an empty `out`) when the result is empty.
VS_API BOOL IntersectRect(LPRECT out, LPCRECT a, LPCRECT b);
VS_API BOOL UnionRect(LPRECT out, LPCRECT a, LPCRECT b);
