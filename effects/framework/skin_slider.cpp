/*
 * Turns a window into a slider that its parent hears about through scroll messages. The thumb's
 * place is a pixel offset, pos_, from 0 to maxPos_; value_ holds the number, and exact_ says
 * whether GetValue returns that number or works it out from the pixel. Layout derives the track,
 * the range and the tick spacing from the client size and the thumb, and drawing, hit tests and
 * conversions all rest on its results. Input changes the position or value, then Paint shows it at
 * once and Post queues the notice to the parent.
 */
#include "effects/framework/skin_slider.h"

#include <algorithm>
#include <cmath>

#include "effects/framework/page_skin.h"
#include "effects/skin/skin_images.h"
#include "ui/controls.h"
#include "kernel/resources.h"
#include "ui/cursors.h"
#include "ui/geometry.h"

namespace vs::fx {

namespace {

// One line of a mark from `from` to `to` (both included), vertical (x = at) or horizontal (y = at).
void Line(HDC dc, bool vertical, int at, int from, int to) {
  // BrokenLine can pass an empty piece when the middle lies close to an end; it draws nothing.
  if (to < from) return;
  if (vertical) {
    MoveToEx(dc, at, from, nullptr);
    // LineTo leaves out its end point, hence the extra pixel.
    LineTo(dc, at, to + 1);
  } else {
    MoveToEx(dc, from, at, nullptr);
    LineTo(dc, to + 1, at);
  }
}

// The same, leaving the five pixels around the middle line free.
void BrokenLine(HDC dc, bool vertical, int at, int from, int to, int middle) {
  // With from 10, to 30 and middle 20 the pieces are 10 to 17 and 23 to 30, which leaves 18 to 22
  // free.
  Line(dc, vertical, at, from, std::min(to, middle - 3));
  Line(dc, vertical, at, std::max(from, middle + 3), to);
}

// The macros read signed coordinates, which matters while the mouse is captured: a point left of
// or above the window is negative, not a huge number.
POINT PointOf(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

}  // namespace

SkinSlider::SkinSlider()
    : thumbH_(LoadSkinImage(SKIN_THUMB_H)),
      thumbV_(LoadSkinImage(SKIN_THUMB_V)),
      thumbHDim_(LoadSkinImage(SKIN_THUMB_H_DIM)),
      thumbVDim_(LoadSkinImage(SKIN_THUMB_V_DIM)),
      trackH_(LoadSkinImage(SKIN_TRACK_H)),
      trackV_(LoadSkinImage(SKIN_TRACK_V)) {
  const SIZE thumb = GetBitmapSize(thumbH_.get());
  thumbWidth_ = thumb.cx;
  thumbHeight_ = thumb.cy;
}

// Called here because the base destructor no longer reaches this class's Detach, and a held mouse
// capture would then not be released.
SkinSlider::~SkinSlider() { SkinSlider::Detach(); }

BOOL SkinSlider::Attach(HWND window) {
  if (!SkinControl::Attach(window)) return FALSE;
  Layout();
  return TRUE;
}

void SkinSlider::Detach() {
  // Must come before the base call, which clears window_.
  if (window_ && GetCapture() == window_) ReleaseCapture();
  SkinControl::Detach();
}

void SkinSlider::SetVertical(bool vertical) {
  horizontal_ = !vertical;
  const SIZE thumb = GetBitmapSize(vertical ? thumbV_.get() : thumbH_.get());
  thumbWidth_ = thumb.cx;
  thumbHeight_ = thumb.cy;
  Layout();
}

// Stores the bits without a new layout or repaint; the track follows at the next Layout, which
// WM_PAINT also runs.
BOOL SkinSlider::SetStyle(DWORD bits) {
  style_ = bits;
  return TRUE;
}

BOOL SkinSlider::SetTickCount(int count) {
  if (count < 2) return FALSE;
  tickCount_ = count;
  // Works from the range of the last layout. A range of 103 with 11 ticks gives 103 / 10 = 10, so
  // a spacing of 10.5; Layout uses its whole part, 10, and shortens the range to 100 so that the
  // last tick falls on the track's end.
  tickSpacing_ = maxPos_ / (count - 1) + 0.5;
  Layout();
  return TRUE;
}

// Without ticks the track fills the window less half a thumb at each end: a width of 200 and a
// thumb of 11 give a track from 6 to 193 and a range of 186, so offset 186 is the track's last
// pixel, 192. With ticks the length is the whole spacing times the gaps between them, whatever the
// window's width. Does nothing until a window is attached.
void SkinSlider::Layout() {
  if (!window_) return;
  RECT client{};
  GetClientRect(window_, &client);
  const int w = client.right, h = client.bottom;
  const SIZE bar = GetBitmapSize(horizontal_ ? trackH_.get() : trackV_.get());
  const int tw = thumbWidth_, th = thumbHeight_;
  const int step = static_cast<int>(tickSpacing_);
  if (horizontal_) {
    middle_ = (style_ & kSliderTrackAtBottom) ? h - th / 2 - 2 : h / 2;
    track_.left = tw / 2 + 1;
    track_.top = middle_ - bar.cy / 2 - 2;
    track_.bottom = track_.top + bar.cy;
    leftMark_ = track_.left - 3;
    if (tickCount_ >= 2) {
      track_.right = track_.left + (tickCount_ - 1) * step + 1;
      maxPos_ = (tickCount_ - 1) * step;
      rightMark_ = track_.right + 3;
    } else {
      track_.right = w - tw / 2 - 2;
      maxPos_ = track_.right - track_.left - 1;
      tickSpacing_ = maxPos_;
      rightMark_ = w - tw / 2 + 1;
    }
  } else {
    middle_ = w / 2;
    track_.left = middle_ - bar.cx / 2 - 2;
    track_.right = track_.left + bar.cx;
    track_.top = th / 2 + 1;
    leftMark_ = track_.top - 3;
    if (tickCount_ >= 2) {
      track_.bottom = track_.top + (tickCount_ - 1) * step + 1;
      maxPos_ = (tickCount_ - 1) * step;
      rightMark_ = track_.bottom + 3;
    } else {
      track_.bottom = h - th / 2 - 2;
      maxPos_ = track_.bottom - track_.top - 1;
      tickSpacing_ = maxPos_;
      rightMark_ = h - th / 2 + 1;
    }
  }
  // A window smaller than the thumb would give a negative range; zero keeps the clamp below valid,
  // and GetValue and SetValue check for it before dividing.
  maxPos_ = std::max(maxPos_, 0);
  pos_ = std::clamp(pos_, 0, maxPos_);
}

// Centres the thumb on its offset: track left 6, offset 50 and width 11 give 51 to 62, whose
// middle pixel is 56. Across the track it uses the same two-pixel shift as Layout, so that thumb
// and track stay in line.
RECT SkinSlider::ThumbRect() const {
  RECT r;
  if (horizontal_) {
    r.left = track_.left + pos_ - thumbWidth_ / 2;
    r.top = middle_ - thumbHeight_ / 2 - 2;
  } else {
    r.left = middle_ - thumbWidth_ / 2 - 2;
    r.top = track_.top + pos_ - thumbHeight_ / 2;
  }
  r.right = r.left + thumbWidth_;
  r.bottom = r.top + thumbHeight_;
  return r;
}

int SkinSlider::HitTest(POINT p) const {
  const RECT thumb = ThumbRect();
  // The thumb lies over the track, so it is tested first. The results 1 for the thumb, 2 for the
  // track and 0 for neither also choose the cursor through hover_.
  if (PtInRect(&thumb, p)) return 1;
  if (PtInRect(&track_, p)) return 2;
  return 0;
}

double SkinSlider::GetValue() {
  if (maxPos_ == 0 || minimum == maximum) return 0;
  if (exact_) return value_;
  // A vertical slider has its maximum at the top: with a range of 100 and values 0 to 10, offset
  // 25 counts as 75 and gives 7.5. The clamp orders its bounds itself, so minimum may be greater
  // than maximum.
  const double p = horizontal_ ? pos_ : maxPos_ - pos_;
  value_ = std::clamp(minimum + p / maxPos_ * (maximum - minimum), std::min(minimum, maximum),
                      std::max(minimum, maximum));
  return value_;
}

// Moves the thumb without painting or telling the parent; callers do both. The offset is cut to a
// whole pixel: 3.3 on a scale of 0 to 10 over 186 pixels is 61.38, so 61. FALSE means there is no
// range to place the value in, and nothing has changed.
BOOL SkinSlider::SetValue(double value) {
  if (maxPos_ == 0 || minimum == maximum) return FALSE;
  value_ = std::clamp(value, std::min(minimum, maximum), std::max(minimum, maximum));
  // The value stands as set, not as the thumb's pixel rounds it: an arrow key steps from it.
  exact_ = true;
  double p = (value_ - minimum) / (maximum - minimum) * maxPos_;
  if (!horizontal_) p = maxPos_ - p;
  pos_ = static_cast<int>(std::clamp(p, 0.0, static_cast<double>(maxPos_)));
  return TRUE;
}

double SkinSlider::GetResetValue() const {
  return std::clamp(resetValue, std::min(minimum, maximum), std::max(minimum, maximum));
}

void SkinSlider::Invalidate() {
  if (window_) InvalidateRect(window_, nullptr, FALSE);
}

bool SkinSlider::Snaps() const {
  return (style_ & kSliderTicks) && !(style_ & kSliderNoSnap) && tickCount_ >= 2;
}

int SkinSlider::Snap(int b) const {
  // A spacing of 10.5 counts as 10, in step with the ticks as drawn: offset 47 goes to 50 and 44
  // to 40. Without a whole pixel of spacing the offset stays as it is.
  const double step = std::floor(tickSpacing_);
  if (step <= 0) return b;
  return static_cast<int>(std::trunc(b / step + 0.5)) * static_cast<int>(tickSpacing_);
}

void SkinSlider::Post(int code) {
  if (!window_) return;
  // WM_HSCROLL serves vertical sliders too, and the window handle tells the parent which slider
  // spoke. The message is queued, so the caller goes on before the parent has reacted.
  PostMessage(GetParent(window_), WM_HSCROLL, MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(pos_)),
              reinterpret_cast<LPARAM>(window_));
}

void SkinSlider::DrawMarks(HDC dc) {
  HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
  HPEN dark = CreatePen(PS_SOLID, 1, GetSysColor(enabled_ ? COLOR_3DDKSHADOW : COLOR_BTNSHADOW));
  HGDIOBJ old = SelectObject(dc, dark);
  const int step = static_cast<int>(tickSpacing_);
  const bool ticks = (style_ & kSliderTicks) && tickCount_ >= 2;
  // Each mark is a dark line with a light one just after it, which makes it look engraved.
  auto pair = [&](int at, auto draw) {
    SelectObject(dc, dark);
    draw(at - 1);
    SelectObject(dc, light);
    draw(at);
  };
  if (horizontal_) {
    if (style_ & kSliderEndMarks) {
      // The right edge is exclusive, so the last pixel of the track is one less.
      for (int x : {static_cast<int>(track_.left), static_cast<int>(track_.right) - 1}) {
        pair(x, [&](int at) { BrokenLine(dc, true, at, track_.top, track_.bottom, middle_ - 2); });
      }
    }
    for (int i = 0; ticks && i < tickCount_; ++i) {
      // Tick 3 at a spacing of 10 on a track starting at 6 stands at 36, the middle of the thumb
      // when its offset is 30.
      const int x = track_.left + i * step;
      if (tickStyle == 0) {
        pair(x, [&](int at) { Line(dc, true, at, track_.top - 2, track_.top); });
      } else {
        pair(x, [&](int at) { BrokenLine(dc, true, at, track_.top, track_.bottom, middle_ - 2); });
      }
    }
  } else {
    if (style_ & kSliderEndMarks) {
      for (int y : {static_cast<int>(track_.top), static_cast<int>(track_.bottom) - 1}) {
        pair(y, [&](int at) { BrokenLine(dc, false, at, track_.left, track_.right, middle_ - 2); });
      }
    }
    for (int i = 0; ticks && i < tickCount_; ++i) {
      const int y = track_.top + i * step;
      pair(y, [&](int at) {
        Line(dc, false, at, track_.left, track_.left + 2);
        Line(dc, false, at, track_.right - 2, track_.right);
      });
    }
  }
  SelectObject(dc, old);
  DeleteObject(light);
  DeleteObject(dark);
}

// Builds the picture in a memory bitmap, from page background through track and marks to the thumb
// on top, and copies it over in one step so that no half-drawn state shows. A null target means
// the window's own context, which is fetched and released here.
void SkinSlider::Paint(HDC target) {
  if (!window_) return;
  HDC own = target ? nullptr : GetDC(window_);
  HDC dc = target ? target : own;
  if (!dc) return;
  RECT client{};
  GetClientRect(window_, &client);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
  if (memory && bitmap) {
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    // The page's background behind the slider, from where the slider lies in its parent.
    if (HBITMAP background = PageSkin().currentBitmap) {
      POINT origin{0, 0};
      MapWindowPoints(window_, GetParent(window_), &origin, 1);
      HDC source = CreateCompatibleDC(dc);
      HGDIOBJ oldSource = SelectObject(source, background);
      BitBlt(memory, 0, 0, client.right, client.bottom, source, origin.x, origin.y, SRCCOPY);
      SelectObject(source, oldSource);
      DeleteDC(source);
    }
    DrawImageTiled(memory, horizontal_ ? trackH_.get() : trackV_.get(), track_.left, track_.top, track_.right,
                   track_.bottom);
    DrawMarks(memory);
    const Gdiplus::Bitmap* thumb = horizontal_ ? (enabled_ ? thumbH_.get() : thumbHDim_.get())
                                               : (enabled_ ? thumbV_.get() : thumbVDim_.get());
    const RECT t = ThumbRect();
    DrawImagePart(memory, thumb, t.left, t.top, t.right, t.bottom, 0, 0);
    // DrawFocusRect inverts pixels, so a second call on the same picture would erase the frame;
    // the buffer is new at each paint, so the frame is drawn once.
    if (GetFocus() == window_ && (GetWindowLongPtr(window_, GWL_STYLE) & WS_TABSTOP)) DrawFocusRect(memory, &client);
    BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    SelectObject(memory, oldBitmap);
  }
  if (bitmap) DeleteObject(bitmap);
  if (memory) DeleteDC(memory);
  if (own) ReleaseDC(window_, own);
}

// Keys that do nothing here return false without painting or posting. The others paint and notify
// even at the end of the range, with the key itself as the notice's code.
bool SkinSlider::HandleKey(WPARAM key) {
  const bool arrow = key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN;
  if (key == VK_HOME) {
    SetValue(GetResetValue());
    exact_ = true;
  } else if (arrow && keyStep != 0) {
    // Steps from the exact value, so small steps add up even when the thumb stays on the same
    // pixel: 5.0 with a step of 0.1 becomes 5.1, then 5.2.
    const double v = GetValue();
    const bool down = key == VK_LEFT || key == VK_DOWN;
    SetValue(down ? std::max(minimum, v - keyStep) : std::min(maximum, v + keyStep));
    exact_ = true;
  } else if (arrow) {
    const bool forward = key == VK_RIGHT || key == VK_DOWN;
    pos_ = forward ? std::min(pos_ + 1, maxPos_) : std::max(pos_ - 1, 0);
  } else {
    return false;
  }
  Paint();
  Post(static_cast<int>(key));
  return true;
}

void SkinSlider::OnMouseMove(WPARAM keys, POINT p) {
  // Follows the mouse only during a drag. A track starting at 6 and a mouse at 56 give offset 50,
  // and points beyond the ends stop at 0 or maxPos_.
  if (GetCapture() == window_ && (keys & MK_LBUTTON)) {
    const int along = horizontal_ ? p.x - track_.left : p.y - track_.top;
    const int position = std::clamp(along, 0, maxPos_);
    if (position != pos_) {
      pos_ = position;
      // From here the pixel decides the value again, not the number last set.
      exact_ = false;
      Paint();
      Post(SB_THUMBTRACK);
    }
  }
  hover_ = HitTest(p);
}

// Runs its own message loop until the button is released, Escape is pressed, the capture is lost
// or the program quits. Mouse moves reach OnMouseMove through the dispatch, so the parent and
// other windows keep working meanwhile.
void SkinSlider::Drag() {
  HWND self = window_;
  const int start = pos_;
  RECT window{};
  GetWindowRect(self, &window);
  RECT confine;
  if (horizontal_) {
    const int y = window.top + (middle_ - 1) + thumbHeight_ / 4;
    SetCursorPos(window.left + track_.left + pos_, y);
    // A strip one pixel high lets the cursor move only along the track. Its exclusive right edge
    // makes the last reachable pixel the one at offset maxPos_.
    confine = RECT{window.left + track_.left, y, window.left + track_.right, y + 1};
  } else {
    const int x = window.left + (middle_ - 1) + thumbWidth_ / 2;
    SetCursorPos(x, window.top + track_.top + pos_);
    confine = RECT{x, window.top + track_.top, x + 1, window.top + track_.bottom};
  }
  ClipCursor(&confine);
  SetCapture(self);
  bool cancelled = false;
  MSG msg;
  while (IsWindow(self) && GetCapture() == self) {
    if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // Nothing waiting: let the input arrive instead of spinning.
      WaitMessage();
      continue;
    }
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
      cancelled = true;
      break;
    }
    if (msg.message == WM_QUIT) {
      // The quit message was taken from the queue here, so it is posted again for the outer loop
      // to end on.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
    // Tested after the dispatch, so OnLeftUp has already set the final position.
    if (msg.message == WM_LBUTTONUP) break;
  }
  ClipCursor(nullptr);
  if (IsWindow(self) && GetCapture() == self) ReleaseCapture();
  if (cancelled && window_ == self) {
    pos_ = start;
    exact_ = false;
    Paint();
    Post(SB_THUMBTRACK);
    POINT cursor;
    GetCursorPos(&cursor);
    ScreenToClient(self, &cursor);
    hover_ = HitTest(cursor);
  }
}

void SkinSlider::OnLeftDown(POINT p) {
  const int part = HitTest(p);
  if (part == 1) {
    SetFocus(window_);
    Drag();
  } else if (part == 2) {
    // A press on the track jumps there at once, to the nearest tick if snapping is on, and starts
    // no drag.
    SetFocus(window_);
    int b = horizontal_ ? p.x - track_.left : p.y - track_.top;
    if (Snaps()) b = Snap(b);
    if (b != pos_) {
      pos_ = std::min(b, maxPos_);
      exact_ = false;
      Paint();
      Post(SB_THUMBPOSITION);
    }
  }
}

void SkinSlider::OnLeftUp(POINT p) {
  // A press on the track takes no capture, so its release ends here without a second move.
  if (GetCapture() != window_) return;
  exact_ = false;
  const bool onSpan = horizontal_ ? (p.x >= track_.left && p.x < track_.right) : (p.y >= track_.top && p.y < track_.bottom);
  if (onSpan) {
    int b = horizontal_ ? p.x - track_.left : p.y - track_.top;
    // A drag moves freely and a horizontal slider lands on the nearest tick at release. The parent
    // hears of it only if this shifts the thumb.
    if (horizontal_ && Snaps()) b = Snap(b);
    b = std::clamp(b, 0, maxPos_);
    if (b != pos_) {
      pos_ = b;
      Paint();
      Post(SB_THUMBPOSITION);
    }
  }
  ReleaseCapture();
}

// Cases that return keep the message from the window's own procedure or have called it themselves;
// those that break pass it on at the end.
LRESULT SkinSlider::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      CallOldWndProc(window, message, wParam, lParam);
      Layout();
      return 0;
    case WM_PAINT:
      // The static validates its area; the slider then draws over the whole of it.
      CallOldWndProc(window, message, wParam, lParam);
      Layout();
      Paint();
      return 1;
    case WM_ERASEBKGND:
      // Reports the background as erased, since Paint covers the whole client area and a separate
      // erase would flicker.
      return 1;
    case WM_GETDLGCODE: {
      const auto* msg = reinterpret_cast<const MSG*>(lParam);
      // The dialog manager asks about a key before using it, with the key message in lParam, which
      // may be null. The slider acts on the key right here, as WM_KEYDOWN has no case of its own.
      if (msg && msg->message == WM_KEYDOWN) {
        HandleKey(msg->wParam);
        return DLGC_WANTARROWS;
      }
      return CallOldWndProc(window, message, wParam, lParam);
    }
    case WM_SETCURSOR: {
      if (LOWORD(lParam) != HTCLIENT) return FALSE;
      const char* name = nullptr;
      // The shape comes from the last hit test, and a missing module or cursor falls back to the
      // arrow.
      if (hover_ == 1) name = horizontal_ ? "CUR_SLIDE_HD_H" : "CUR_SLIDE_HD_V";
      if (hover_ == 2) name = horizontal_ ? "CUR_SLIDE_AR" : "CUR_SLIDE_AV";
      HCURSOR cursor = name && cursorModule_ ? LoadCursor(cursorModule_, name) : nullptr;
      SetCursor(cursor ? cursor : LoadCursor(nullptr, IDC_ARROW));
      return TRUE;
    }
    case WM_MOUSEWHEEL: {
      // The distance is signed, and one message is one key step however far the wheel turned.
      const auto delta = static_cast<short>(HIWORD(wParam));
      HandleKey(delta < 0 ? VK_DOWN : VK_UP);
      return 1;
    }
    case WM_MOUSEMOVE:
      OnMouseMove(wParam, PointOf(lParam));
      break;
    case WM_LBUTTONDOWN:
      OnLeftDown(PointOf(lParam));
      break;
    case WM_LBUTTONUP:
      OnLeftUp(PointOf(lParam));
      break;
    case WM_RBUTTONDOWN:
      rightDown_ = true;
      // Captured so that the release arrives even outside the window; only a release inside resets
      // the value.
      SetCapture(window);
      break;
    case WM_RBUTTONUP: {
      if (GetCapture() == window) ReleaseCapture();
      if (!rightDown_) break;
      rightDown_ = false;
      RECT client;
      GetClientRect(window, &client);
      const POINT p = PointOf(lParam);
      if (PtInRect(&client, p)) {
        SetValue(GetResetValue());
        exact_ = true;
        Paint();
        Post(SB_THUMBPOSITION);
      }
      break;
    }
    case WM_SETFOCUS:
      if (GetWindowLongPtr(window, GWL_STYLE) & WS_TABSTOP) Paint();
      break;
    case WM_KILLFOCUS:
      // Repaints everything, which removes the focus frame.
      Invalidate();
      break;
    case WM_ENABLE:
      enabled_ = wParam != 0;
      Invalidate();
      break;
    default:
      break;
  }
  // The window may have gone meanwhile (a drag's loop dispatches everything).
  if (!IsWindow(window)) return 0;
  return CallOldWndProc(window, message, wParam, lParam);
}

}  // namespace vs::fx
