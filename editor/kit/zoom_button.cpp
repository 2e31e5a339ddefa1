/*
 * Runs a two-half button that posts one command per half and repeats it while the half is held. A
 * press records the half under the cursor, posts its command at once and starts the timer; mouse
 * moves then raise or sink that half, and the timer posts only while it is sunk. Releasing the
 * button or a cancelled mode ends the press through the same cleanup. The recorded half stays
 * fixed for the whole press, while the two pressed flags say what is drawn as sunk.
 */
#include "editor/kit/zoom_button.h"

#include "editor/kit/offscreen_dc.h"
#include "editor/kit/skin_images.h"

BEGIN_MESSAGE_MAP(ZoomButton, OwnerDrawWnd)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_TIMER()
END_MESSAGE_MAP()

namespace {

void Line(HDC dc, COLORREF color, int x0, int y0, int x1, int y1) {
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
  SelectObject(dc, old);
  DeleteObject(pen);
}

// Top and left edges in one colour, bottom and right in another, `inset` pixels inside `r`.
void Border(HDC dc, const RECT& r, int inset, COLORREF topLeft, COLORREF bottomRight) {
  // LineTo leaves out its end point, hence the +1 on the horizontal lines: in a cell from 0 to 16
  // the last column is 15 and the line runs to 16. The bottom and right lines come last, so their
  // colour takes the two corners shared with the top and left.
  const int l = r.left + inset, t = r.top + inset, rr = r.right - 1 - inset, b = r.bottom - 1 - inset;
  Line(dc, topLeft, l, b, l, t);
  Line(dc, topLeft, l, t, rr + 1, t);
  Line(dc, bottomRight, l, b, rr + 1, b);
  Line(dc, bottomRight, rr, t, rr, b);
}

}  // namespace

LRESULT ZoomButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CANCELMODE) {
    // A cancelled mode may bring no button-up message, so the press and its timer must end here.
    Release();
    return CWnd::WindowProc(message, wParam, lParam);
  }
  return OwnerDrawWnd::WindowProc(message, wParam, lParam);
}

char ZoomButton::HalfAt(POINT p, RECT* half) const {
  RECT c{};
  ::GetClientRect(m_hWnd, &c);
  RECT first = c, second = c;
  if (horizontal_) {
    // PtInRect excludes the right and bottom edges, so the middle pixel belongs to the second
    // half: at width 32 the first covers 0 to 15, the second 16 to 31.
    first.right = second.left = (c.left + c.right) / 2;
  } else {
    first.bottom = second.top = (c.top + c.bottom) / 2;
  }
  if (PtInRect(&first, p)) {
    if (half) *half = first;
    return 'I';
  }
  if (PtInRect(&second, p)) {
    if (half) *half = second;
    return 'O';
  }
  return ' ';
}

void ZoomButton::RepaintHalf() {
  ::InvalidateRect(m_hWnd, &half_, FALSE);
  ::UpdateWindow(m_hWnd);
}

void ZoomButton::Press(POINT p) {
  pressed_ = HalfAt(p, &half_);
  if (pressed_ == ' ') return;
  // The owner view gets the commands when one is set, otherwise the parent. Posting lets the mouse
  // handler finish before the command runs.
  HWND target = owner_ ? owner_ : parent_;
  ::PostMessage(target, WM_COMMAND, pressed_ == 'I' ? InCommand() : OutCommand(), 0);
  (pressed_ == 'I' ? inPressed_ : outPressed_) = true;
  // Comes after the flag is set, because the immediate repaint reads it.
  RepaintHalf();
}

void ZoomButton::StartRepeat() {
  // A timer already running is kept, so a second press does not start another. It also starts when
  // the press hit neither half; its ticks then post nothing.
  if (!timer_) timer_ = SetTimer(kRepeatTimer, kRepeatMs);
}

void ZoomButton::Release() {
  // Cleared before the repaint, so that the half is drawn raised again.
  inPressed_ = outPressed_ = false;
  pressed_ = ' ';
  RepaintHalf();
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  captured_ = false;
  if (timer_) KillTimer(kRepeatTimer);
  timer_ = 0;
}

void ZoomButton::OnLButtonDown(UINT flags, CPoint point) {
  OwnerDrawWnd::OnLButtonDown(flags, point);
  // Capture keeps moves and the button-up coming when the cursor leaves the button.
  SetCapture();
  captured_ = true;
  Press(POINT{point.x, point.y});
  StartRepeat();
}

void ZoomButton::OnLButtonDblClk(UINT, CPoint point) {
  // The second of two quick clicks arrives as a double click, so it has to press as well.
  Press(POINT{point.x, point.y});
  StartRepeat();
}

void ZoomButton::OnLButtonUp(UINT, CPoint) { Release(); }

void ZoomButton::OnMouseMove(UINT, CPoint point) {
  if (pressed_ == ' ') return;
  bool& flag = pressed_ == 'I' ? inPressed_ : outPressed_;
  // Tested against the half first pressed: sliding onto the other half raises this one but does
  // not press the other.
  const bool inside = PtInRect(&half_, POINT{point.x, point.y}) != FALSE;
  if (inside != flag) {
    flag = inside;
    RepaintHalf();
  }
}

void ZoomButton::OnTimer(UINT_PTR id) {
  if (id != kRepeatTimer) return;
  HWND target = owner_ ? owner_ : parent_;
  // Off the pressed half the repeats pause; the timer keeps running.
  if (inPressed_) ::PostMessage(target, WM_COMMAND, InCommand(), 0);
  else if (outPressed_) ::PostMessage(target, WM_COMMAND, OutCommand(), 0);
}

void ZoomButton::DrawCell(HDC dc, const RECT& cell, bool pressed) {
  if (pressed) {
    Border(dc, cell, 0, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
  } else {
    Border(dc, cell, 0, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW));
    Border(dc, cell, 1, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
  }
}

void ZoomButton::OnPaint() {
  PAINTSTRUCT paint;
  HDC target = BeginPaint(m_hWnd, &paint);
  RECT c{};
  GetClientRect(&c);
  OffscreenDC offscreen;
  if (HDC dc = offscreen.Create(target, c)) {
    FillRect(dc, &c, GetSysColorBrush(COLOR_BTNFACE));
    RECT in = c, out = c;
    if (horizontal_) {
      in.right = in.left + kCell;
      out.left = in.right;
      out.right = out.left + kCell;
    } else {
      in.bottom = in.top + kCell;
      out.top = in.bottom;
      out.bottom = out.top + kCell;
    }
    DrawCell(dc, in, inPressed_);
    DrawCell(dc, out, outPressed_);
    const SIZE g1 = GetSkinImageSize(1), g2 = GetSkinImageSize(2);
    const int w = c.right - c.left, h = c.bottom - c.top;
    int x1, y1, x2, y2;
    if (horizontal_) {
      x1 = c.left + (w / 2 - g1.cx) / 2;
      y1 = c.top + (h - g1.cy) / 2;
      // In a 32-pixel-wide button a glyph 10 wide starts at (16 - 10) / 2 = 3 in the first cell
      // and at 3 + 16 = 19 in the second.
      x2 = c.left + (w / 2 - g2.cx) / 2 + kCell;
      y2 = c.top + (h - g2.cy) / 2;
    } else {
      x1 = c.left + (w - g1.cx) / 2;
      y1 = c.top + (h / 2 - g1.cy) / 2;
      x2 = c.left + (w - g2.cx) / 2;
      y2 = c.top + (h / 2 - g2.cy) / 2 + kCell;
    }
    // A pressed glyph sinks by a pixel.
    DrawSkinImage(dc, 1, x1 + (inPressed_ ? 1 : 0), y1 + (inPressed_ ? 1 : 0));
    DrawSkinImage(dc, 2, x2 + (outPressed_ ? 1 : 0), y2 + (outPressed_ ? 1 : 0));
    BitBlt(target, 0, 0, w, h, dc, 0, 0, SRCCOPY);
  }
  // Runs even when no offscreen bitmap could be made, since BeginPaint must be matched.
  EndPaint(m_hWnd, &paint);
}
