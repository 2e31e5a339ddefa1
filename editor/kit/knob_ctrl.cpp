/*
 * Draws a linear slider over an existing window and moves it by mouse and keyboard. Layout derives
 * the track, groove and travel length from the client rectangle; position_ is a pixel offset
 * within that travel, which GetValue and SetValue convert to and from the owner's range.
 * WindowProc routes input to handlers that set the position, repaint at once through MoveThumb and
 * post a notice to the parent. While pinned_ is set, GetValue returns the value stored by the last
 * SetValue instead of deriving it from the rounded pixel.
 */
#include "editor/kit/knob_ctrl.h"

#include <algorithm>
#include <cmath>

#include "editor/kit/offscreen_dc.h"
#include "kernel/resources.h"
#include "ui/controls.h"
#include "ui/cursors.h"
#include "ui/window_functions.h"

namespace {

constexpr COLORREF kGrooveInner = RGB(88, 88, 88);

// A colour part of the way from `a` to `b`, in fifths.
COLORREF Blend(COLORREF a, COLORREF b, int fifths) {
  // With fifths at 2, a channel going from 200 to 100 becomes 200 - 100 * 2 / 5 = 160.
  auto mix = [&](int ca, int cb) { return std::clamp(ca + (cb - ca) * fifths / 5, 0, 255); };
  return RGB(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)), mix(GetBValue(a), GetBValue(b)));
}

// Selects a one-pixel pen for the object's lifetime. The destructor puts the old pen back first,
// because a pen must not be deleted while it is selected into a DC.
class Pen {
 public:
  Pen(HDC dc, COLORREF color) : dc_(dc), pen_(CreatePen(PS_SOLID, 1, color)), old_(SelectObject(dc, pen_)) {}
  ~Pen() {
    SelectObject(dc_, old_);
    DeleteObject(pen_);
  }
  Pen(const Pen&) = delete;
  Pen& operator=(const Pen&) = delete;

 private:
  HDC dc_;
  HPEN pen_;
  HGDIOBJ old_;
};

// LineTo leaves out its end point, so the pixel at (x1, y1) is not drawn.
void Line(HDC dc, COLORREF color, int x0, int y0, int x1, int y1) {
  Pen pen(dc, color);
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

void Fill(HDC dc, const RECT& r, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

}  // namespace

KnobCtrl::~KnobCtrl() { Detach(); }

BOOL KnobCtrl::Attach(HWND hwnd) {
  if (!WindowSubclass::Attach(hwnd)) return FALSE;
  // Read from the window here, because WM_ENABLE reports just the later changes.
  enabled_ = IsWindowEnabled(hwnd) ? 1 : 0;
  Layout();
  return TRUE;
}

BOOL KnobCtrl::SetStyle(unsigned style) {
  style_ = style;
  return TRUE;
}

// In both modes the thumb's longer side, 18 pixels, lies along the travel.
void KnobCtrl::SetMode(int vertical) {
  horizontal_ = vertical ? 0 : 1;
  thumbWidth_ = vertical ? 15 : 18;
  thumbHeight_ = vertical ? 18 : 15;
  Layout();
}

BOOL KnobCtrl::SetTickCount(int count) {
  if (count < 2) return FALSE;
  tickCount_ = count;
  // The spacing is fixed from the travel length at this moment, so the window should be attached
  // and the mode chosen first. A travel of 100 with 4 ticks gives trunc(33.33) + 0.5 = 33.5, and
  // Layout then shortens the travel to 33 * 3 = 99.
  spacing_ = std::trunc(static_cast<double>(length_) / (count - 1)) + 0.5;
  Layout();
  return TRUE;
}

void KnobCtrl::Layout() {
  RECT client{};
  if (Window()) GetClientRect(Window(), &client);
  Layout(client);
}

void KnobCtrl::Layout(const RECT& c) {
  const int w = thumbWidth_, h = thumbHeight_;
  if (horizontal_) {
    const int y = (style_ & kAlignBottom) ? c.bottom - h / 2 - 2 : (c.bottom - c.top) / 2;
    // The track stops about half a thumb inside the client edges, so the thumb stays in the window
    // at both ends. A client 200 wide with the 18-wide thumb gives left 10, right 189 and a travel
    // of 178.
    track_ = RECT{c.left + w / 2 + 1, y - h / 2 - 2, c.right - w / 2 - 2, y + h / 2 + 2};
    groove_ = RECT{track_.left - 3, y - 1, track_.right + 3, y + 1};
    length_ = track_.right - track_.left - 1;
  } else {
    const int x = (c.right - c.left) / 2;
    track_ = RECT{x - w / 2 - 2, c.top + h / 2 + 1, x + w / 2 + 2, c.bottom - h / 2 - 2};
    groove_ = RECT{x - 1, track_.top - 3, x + 1, track_.bottom + 3};
    length_ = track_.bottom - track_.top - 1;
  }
  if (tickCount_ > 1) {
    // Once ticks are set the travel keeps their length whatever the window's size.
    length_ = static_cast<int>(std::trunc(spacing_)) * (tickCount_ - 1);
    // The start stays put and the far end moves, so offsets counted from the start keep their
    // meaning.
    if (horizontal_) {
      track_.right = track_.left + length_ + 1;
      groove_.right = track_.right + 3;
    } else {
      track_.bottom = track_.top + length_ + 1;
      groove_.bottom = track_.bottom + 3;
    }
  } else {
    spacing_ = length_;
  }
}

// The rectangle includes its right and bottom edges: with the track's left at 10, position 0 and
// width 18, it runs from 1 to 18.
RECT KnobCtrl::ThumbRect() const {
  RECT r{};
  if (horizontal_) {
    r.left = track_.left + position_ - thumbWidth_ / 2;
    r.top = groove_.top - thumbHeight_ / 2 + 1;
  } else {
    r.left = groove_.left - thumbWidth_ / 2 + 1;
    r.top = track_.top + position_ - thumbHeight_ / 2;
  }
  r.right = r.left + thumbWidth_ - 1;
  r.bottom = r.top + thumbHeight_ - 1;
  return r;
}

int KnobCtrl::HitTest(POINT p) const {
  const RECT t = ThumbRect();
  // The thumb is tested first because it lies over the track. Its right and bottom edges count as
  // hits, whereas PtInRect leaves those edges out for the track.
  if (p.x >= t.left && p.x <= t.right && p.y >= t.top && p.y <= t.bottom) return kHitThumb;
  if (PtInRect(&track_, p)) return kHitTrack;
  return kHitNone;
}

int KnobCtrl::Snap(int offset) const {
  if (!horizontal_ || !(style_ & kTickMarks) || (style_ & kNoSnap) || tickCount_ < 2) return offset;
  const int s = static_cast<int>(std::trunc(spacing_));
  if (s <= 0) return offset;
  // The step is the whole part of the spacing. With 33.5 it is 33, so offset 49 goes to 33 and
  // offset 50 goes to 66.
  return static_cast<int>(std::trunc(static_cast<double>(offset) / s + 0.5)) * s;
}

double KnobCtrl::GetValue() const {
  if (pinned_) return value_;
  if (length_ == 0 || minimum == maximum) return 0;
  // A vertical position counts from the top while the value grows upward, so it is turned round.
  // With a travel of 200, position 50 and a range of 0 to 10, the value is 150 / 200 * 10 = 7.5.
  const int p = horizontal_ ? position_ : length_ - position_;
  const double v = minimum + static_cast<double>(p) / length_ * (maximum - minimum);
  // The bounds are sorted because the owner may set a minimum above the maximum, and std::clamp
  // needs them in order.
  return std::clamp(v, std::min(minimum, maximum), std::max(minimum, maximum));
}

// Stores the exact value and cuts the position to a whole pixel; it neither repaints nor pins.
// With a range of 0 to 1 over 100 pixels, a horizontal slider given 0.375 stands at 37, and
// GetValue reads 0.37 unless the value is pinned.
int KnobCtrl::SetValue(double x) {
  if (length_ == 0 || minimum == maximum) return 0;
  x = std::clamp(x, std::min(minimum, maximum), std::max(minimum, maximum));
  value_ = x;
  double p = length_ * (x - minimum) / (maximum - minimum);
  if (!horizontal_) p = length_ - p;
  if (p == position_) return 1;
  int result = 1;
  if (p < 0 || p > length_) {
    p = std::clamp(p, 0.0, static_cast<double>(length_));
    result = 0;
  }
  position_ = static_cast<int>(p);
  return result;
}

void KnobCtrl::Redraw() {
  // No background erase is asked for, because Paint fills the whole client area itself.
  if (Window()) InvalidateRect(Window(), nullptr, FALSE);
}

int KnobCtrl::OffsetOf(POINT p) const { return horizontal_ ? p.x - track_.left : p.y - track_.top; }

void KnobCtrl::Notify(WORD code) {
  HWND hwnd = Window();
  if (HWND parent = GetParent(hwnd)) {
    // Posted, not sent, so the parent handles it later from the queue. The position may have
    // changed by then, so the message carries the one that belongs to this notice.
    PostMessage(parent, WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(position_)), reinterpret_cast<LPARAM>(hwnd));
  }
}

// Paints straight to the window instead of waiting for WM_PAINT, so the thumb keeps up with the
// pointer. The position is taken as given; callers keep it between 0 and length_.
void KnobCtrl::MoveThumb(int position) {
  position_ = position;
  if (HDC dc = GetDC(Window())) {
    Paint(dc);
    ReleaseDC(Window(), dc);
  }
}

void KnobCtrl::OnLButtonDown(POINT p) {
  switch (HitTest(p)) {
    case kHitThumb:
      SetFocus(Window());
      // This returns when the drag is over, and the window may have been destroyed by then.
      RunDrag();
      break;
    case kHitTrack: {
      SetFocus(Window());
      const int offset = horizontal_ ? Snap(OffsetOf(p)) : OffsetOf(p);
      if (offset != position_) {
        // A mouse move makes the pixel the source of the value again, so the exact value left by a
        // key is dropped.
        pinned_ = FALSE;
        MoveThumb(std::min(offset, length_));
        Notify(kCodeSet);
      }
      break;
    }
    default:
      break;
  }
}

void KnobCtrl::OnMouseMove(WPARAM keys, POINT p) {
  // RunDrag takes the capture, so a button pressed elsewhere and moved across the slider doesn't
  // drag it.
  if (GetCapture() == Window() && (keys & MK_LBUTTON)) {
    const int offset = std::clamp(OffsetOf(p), 0, length_);
    if (offset != position_) {
      pinned_ = FALSE;
      MoveThumb(offset);
      Notify(kCodeTracking);
    }
  }
  // Kept for OnSetCursor, whose message carries no pointer position.
  hover_ = HitTest(p);
}

void KnobCtrl::OnLButtonUp(POINT p) {
  if (GetCapture() != Window()) return;
  pinned_ = FALSE;
  const bool along = horizontal_ ? (p.x >= track_.left && p.x <= track_.right - 1)
                                 : (p.y >= track_.top && p.y <= track_.bottom - 1);
  // During a drag the thumb follows the pointer pixel by pixel; a horizontal slider snaps to a
  // tick here, on release. If the thumb already stands at the resulting offset, no set notice is
  // posted.
  const int offset = horizontal_ ? Snap(OffsetOf(p)) : OffsetOf(p);
  if (along && offset != position_) {
    MoveThumb(std::clamp(offset, 0, length_));
    Notify(kCodeSet);
  }
  // This also ends the loop in RunDrag, which runs while the window holds the capture.
  ReleaseCapture();
}

void KnobCtrl::RunDrag() {
  HWND hwnd = Window();
  const int saved = position_;
  POINT at = horizontal_ ? POINT{track_.left + position_, groove_.top + thumbHeight_ / 4}
                         : POINT{groove_.left + thumbWidth_ / 2, track_.top + position_};
  POINT from = horizontal_ ? POINT{track_.left, at.y} : POINT{at.x, track_.top};
  POINT to = horizontal_ ? POINT{track_.right, at.y} : POINT{at.x, track_.bottom};
  ClientToScreen(hwnd, &at);
  ClientToScreen(hwnd, &from);
  ClientToScreen(hwnd, &to);
  // The pointer is put at the thumb's own position, so the first mouse move doesn't make the thumb
  // jump by the distance between the click and that point.
  SetCursorPos(at.x, at.y);
  // The region is one pixel thick across the travel, so the pointer can move just along the
  // slider. ClipCursor leaves out the right and bottom edges, hence the added pixel.
  const RECT clip{from.x, from.y, to.x + 1, to.y + 1};
  ClipCursor(&clip);
  SetCapture(hwnd);
  bool escaped = false;
  // A nested loop that sleeps between messages; it ends with the capture, the button's release or
  // Escape.
  while (IsWindow(hwnd) && GetCapture() == hwnd) {
    MSG msg;
    if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      WaitMessage();
      continue;
    }
    if (msg.message == WM_QUIT) {
      // This loop has taken the quit message out of the queue, so it is posted again for the outer
      // message loop to end on.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
      escaped = true;
      break;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
    // Tested after the dispatch, so that OnLButtonUp has run while the capture was still held.
    if (msg.message == WM_LBUTTONUP) break;
  }
  // Done before the window test, because the clip applies to the whole screen and would outlast a
  // destroyed window.
  ClipCursor(nullptr);
  if (!IsWindow(hwnd)) return;
  if (GetCapture() == hwnd) ReleaseCapture();
  if (escaped) {
    // The parent has been told of the positions passed during the drag, so it gets one more
    // tracking notice for the return to the old one.
    MoveThumb(saved);
    Notify(kCodeTracking);
    POINT cursor{};
    GetCursorPos(&cursor);
    ScreenToClient(hwnd, &cursor);
    hover_ = HitTest(cursor);
  }
}

void KnobCtrl::OnKey(UINT key) {
  if (key != VK_LEFT && key != VK_UP && key != VK_RIGHT && key != VK_DOWN) return;
  const bool up = key == VK_UP || key == VK_RIGHT;
  if (keyStep != 0) {
    const double v = GetValue();
    SetValue(up ? std::min(v + keyStep, maximum) : std::max(v - keyStep, minimum));
    // Pinning lets steps smaller than a pixel add up. With a range of 0 to 10 over 100 horizontal
    // pixels and a step of 0.05, one key press leaves the thumb at 0 and the second moves it to 1;
    // from the pixel alone it would stay at 0.
    pinned_ = TRUE;
  } else if (key == VK_LEFT || key == VK_UP) {
    position_ = std::max(position_ - 1, 0);
  } else {
    position_ = std::min(position_ + 1, length_);
  }
  MoveThumb(position_);
  Notify(static_cast<WORD>(key));
}

BOOL KnobCtrl::OnSetCursor(LPARAM lParam) {
  if (LOWORD(lParam) != HTCLIENT) return FALSE;
  HCURSOR cursor = nullptr;
  if (hover_ == kHitThumb) cursor = LoadCursor(cursorModule, horizontal_ ? "CUR_SLIDE_HD_H" : "CUR_SLIDE_HD_V");
  else if (hover_ == kHitTrack) cursor = LoadCursor(cursorModule, horizontal_ ? "CUR_SLIDE_AR" : "CUR_SLIDE_AV");
  // The arrow also serves when a slider cursor can't be loaded.
  SetCursor(cursor ? cursor : LoadCursor(nullptr, IDC_ARROW));
  return TRUE;
}

void KnobCtrl::DrawFocus(HDC dc) {
  HWND hwnd = Window();
  if (GetFocus() != hwnd || !(GetWindowLongPtr(hwnd, GWL_STYLE) & WS_TABSTOP)) return;
  RECT client{};
  GetClientRect(hwnd, &client);
  DrawFocusRect(dc, &client);
}

// Draws the whole slider offscreen and copies it in one go, so no half-drawn state shows. It uses
// the rectangles of the last Layout and doesn't compute them itself.
void KnobCtrl::Paint(HDC target) {
  HWND hwnd = Window();
  RECT client{};
  GetClientRect(hwnd, &client);
  OffscreenDC offscreen;
  HDC dc = offscreen.Create(target, client);
  if (!dc) return;
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
  const COLORREF dark = GetSysColor(COLOR_3DDKSHADOW);
  const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
  const COLORREF outline = enabled_ ? dark : shadow;
  Fill(dc, client, face);

  // The groove: an outlined channel with a dark inner line and a shadow under it.
  const RECT& g = groove_;
  {
    Pen pen(dc, outline);
    // The null brush leaves the inside unfilled. Rectangle leaves out its right and bottom edges,
    // so one is added to each.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, g.left, g.top, g.right + 1, g.bottom + 1);
    SelectObject(dc, oldBrush);
  }
  if (horizontal_) {
    Line(dc, kGrooveInner, g.left + 1, g.top + 1, g.right, g.top + 1);
    Line(dc, shadow, g.left + 1, g.bottom + 1, g.right + 2, g.bottom + 1);
  } else {
    Line(dc, kGrooveInner, g.left + 1, g.top + 1, g.left + 1, g.bottom);
    Line(dc, shadow, g.right + 1, g.top + 1, g.right + 1, g.bottom + 2);
  }

  const RECT& t = track_;
  if ((style_ & kTickMarks) && tickCount_ > 1) {
    for (int i = 0; i < tickCount_; ++i) {
      // The half pixel in the spacing can carry the last tick past the end: with 33.5 and a travel
      // of 99, the fourth falls at 100 and is held at 99 below.
      const int at = static_cast<int>(std::trunc(i * spacing_));
      if (horizontal_) {
        const int x = t.left + std::min(at, length_);
        if (tickStyle == 1) {
          Line(dc, outline, x, t.top, x, g.top - 1);
          Line(dc, light, x + 1, t.top, x + 1, g.top - 1);
          Line(dc, outline, x, g.bottom + 2, x, t.bottom);
          Line(dc, light, x + 1, g.bottom + 2, x + 1, t.bottom);
        } else {
          Line(dc, outline, x, t.top - 3, x, t.top);
          Line(dc, light, x + 1, t.top - 3, x + 1, t.top);
        }
      } else {
        const int y = t.top + std::min(at, length_);
        Line(dc, outline, t.left - 3, y, t.left, y);
        Line(dc, light, t.left - 3, y + 1, t.left, y + 1);
        Line(dc, outline, t.right, y, t.right + 3, y);
        Line(dc, light, t.right, y + 1, t.right + 3, y + 1);
      }
    }
  }
  if (style_ & kEndMarks) {
    for (int end = 0; end < 2; ++end) {
      // The light line lies on the inner side of both end marks, toward the middle of the travel.
      const int inward = end == 0 ? 1 : -1;
      if (horizontal_) {
        const int x = t.left + (end == 0 ? 0 : length_);
        Line(dc, outline, x, t.top, x, g.top - 1);
        Line(dc, outline, x, g.bottom + 2, x, t.bottom);
        Line(dc, light, x + inward, t.top, x + inward, g.top - 1);
        Line(dc, light, x + inward, g.bottom + 2, x + inward, t.bottom);
      } else {
        const int y = t.top + (end == 0 ? 0 : length_);
        Line(dc, outline, t.left, y, g.left - 1, y);
        Line(dc, outline, g.right + 2, y, t.right, y);
        Line(dc, light, t.left, y + inward, g.left - 1, y + inward);
        Line(dc, light, g.right + 2, y + inward, t.right, y + inward);
      }
    }
  }

  // The thumb: striped faces from the face colour toward the shadow, a light edge, shadow and
  // dark-shadow outer edges and a notch across its middle.
  const RECT r = ThumbRect();
  const int along = horizontal_ ? r.bottom - r.top : r.right - r.left;
  for (int i = 0; i <= along; ++i) {
    // The thumb measures 15 pixels across the stripes in both modes, so i * 5 / 15 gives five
    // bands of three lines, from the face colour to four fifths of the way to the shadow.
    const COLORREF stripe = Blend(face, shadow, std::min(4, i * 5 / std::max(1, along + 1)));
    if (horizontal_) Line(dc, stripe, r.left, r.top + i, r.right + 1, r.top + i);
    else Line(dc, stripe, r.left + i, r.top, r.left + i, r.bottom + 1);
  }
  const COLORREF lighter = Blend(face, RGB(255, 255, 255), 1);
  Line(dc, lighter, r.left, r.top, r.right, r.top);
  Line(dc, lighter, r.left, r.top, r.left, r.bottom);
  Line(dc, shadow, r.right - 1, r.top + 1, r.right - 1, r.bottom);
  Line(dc, shadow, r.left + 1, r.bottom - 1, r.right, r.bottom - 1);
  Line(dc, dark, r.right, r.top, r.right, r.bottom + 1);
  Line(dc, dark, r.left, r.bottom, r.right + 1, r.bottom);
  const COLORREF half = Blend(shadow, dark, 2);
  if (horizontal_) {
    const int x = (r.left + r.right) / 2;
    Line(dc, half, x, r.top + 2, x, r.bottom - 1);
    Line(dc, light, x + 1, r.top + 2, x + 1, r.bottom - 1);
  } else {
    const int y = (r.top + r.bottom) / 2;
    Line(dc, half, r.left + 2, y, r.right - 1, y);
    Line(dc, light, r.left + 2, y + 1, r.right - 1, y + 1);
  }
  // DrawFocusRect works by XOR, so it needs the freshly filled picture; a second call on the same
  // picture would remove the frame.
  DrawFocus(dc);
  BitBlt(target, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
}

LRESULT KnobCtrl::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The casts keep the sign, because a captured pointer left of or above the window has negative
  // coordinates.
  const POINT point{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
  switch (message) {
    case WM_SIZE: {
      const LRESULT result = CallOldProc(hwnd, message, wParam, lParam);
      Layout();
      return result;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      Redraw();
      return CallOldProc(hwnd, message, wParam, lParam);
    case WM_ENABLE:
      enabled_ = wParam ? 1 : 0;
      Redraw();
      return CallOldProc(hwnd, message, wParam, lParam);
    case WM_PAINT: {
      // The old procedure handles the paint first. The slider is then drawn over its result
      // through GetDC, which isn't limited to the update region.
      CallOldProc(hwnd, message, wParam, lParam);
      if (HDC dc = GetDC(hwnd)) {
        Layout();
        Paint(dc);
        ReleaseDC(hwnd, dc);
      }
      return 1;
    }
    case WM_ERASEBKGND: {
      RECT client{};
      GetClientRect(hwnd, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_SETCURSOR:
      return OnSetCursor(lParam);
    case WM_GETDLGCODE: {
      // The dialog manager passes the key message in lParam when it asks which keys the control
      // wants, and lParam may also be null. The key is acted on here, and DLGC_WANTARROWS keeps
      // the arrows from moving the focus to another control.
      const auto* msg = reinterpret_cast<const MSG*>(lParam);
      if (msg && msg->message == WM_KEYDOWN) {
        OnKey(static_cast<UINT>(msg->wParam));
        return DLGC_WANTARROWS;
      }
      return DefWindowProc(hwnd, message, wParam, lParam);
    }
    case WM_MOUSEMOVE:
      OnMouseMove(wParam, point);
      return CallOldProc(hwnd, message, wParam, lParam);
    case WM_LBUTTONDOWN:
      OnLButtonDown(point);
      // A whole drag can run inside OnLButtonDown, so the window is tested before the old
      // procedure gets the message.
      return IsWindow(hwnd) ? CallOldProc(hwnd, message, wParam, lParam) : 0;
    case WM_LBUTTONUP:
      OnLButtonUp(point);
      return CallOldProc(hwnd, message, wParam, lParam);
    default:
      return CallOldProc(hwnd, message, wParam, lParam);
  }
}
