/*
 * Replaces a window's procedure with one that reserves, paints and tracks its scroll bars, while
 * the previous procedure still handles the rest. Initialize hangs a State on the window, and the
 * other calls look it up there and fail without it. WM_NCCALCSIZE records the area inside the
 * frame, from which painting and hit-testing derive the bar rectangles. A mouse press on a bar
 * starts a Tracking, which sends scroll messages to the window; the stored position changes only
 * when SetScrollInfo is called, so the window has to answer those messages with it.
 */
#include "editor/kit/scrollkit/scroll_kit.h"

#include <algorithm>
#include <memory>

#include "ui/monitors.h"
#include "ui/window_functions.h"

namespace scrollkit {
namespace {

// A negative arrowLength or thickness means the default, resolved at each use. Arrow() falls back
// to Thickness(), so a bar set to thickness 20 with no arrow length gets arrows 20 long.
struct Bar {
  Range range;
  UINT disabledArrows = kEnableBoth;
  int arrowLength = -1;
  int thickness = -1;
  int minThumb = kDefaultMinThumb;
  int Thickness() const { return thickness < 0 ? kDefaultWidth : thickness; }
  int Arrow() const { return arrowLength < 0 ? Thickness() : arrowLength; }
};

struct Tracking {
  bool active = false;
  int bar = SB_HORZ;
  Part part = kNone;
  bool over = false;     // the pointer is on the held part
  int grab = 0;          // offset of the pointer into the thumb
  int thumbStart = 0;    // where the dragged thumb stands
  int position = 0;      // the position it stands for
  POINT last{};          // window coordinates
};

// One per window, owned by the window property from Initialize until Uninitialize frees it. The
// bars are indexed by SB_HORZ and SB_VERT.
struct State {
  WNDPROC previous = nullptr;
  Bar bars[2];
  RECT inner{};  // inside the window's own frame, window coordinates
  int hotBar = -1;
  Part hot = kNone;
  Tracking track;
};

State* StateOf(HWND hwnd) { return static_cast<State*>(GetProp(hwnd, kStateProperty)); }

bool Shown(HWND hwnd, int bar) {
  const LONG style = static_cast<LONG>(GetWindowLongPtr(hwnd, GWL_STYLE));
  return (style & (bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL)) != 0;
}

// Runs the previous procedure without the scroll styles, so that it neither reserves nor draws bars.
LRESULT CallHidden(State* s, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const LONG_PTR style = GetWindowLongPtr(hwnd, GWL_STYLE);
  SetWindowLongPtr(hwnd, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_HSCROLL | WS_VSCROLL));
  const LRESULT result = CallWindowProc(s->previous, hwnd, message, wParam, lParam);
  // The previous procedure may have destroyed the window while handling the message, so the style
  // is put back only if the window still exists.
  if (IsWindow(hwnd)) SetWindowLongPtr(hwnd, GWL_STYLE, style);
  return result;
}

RECT BarRect(HWND hwnd, const State* s, int bar) {
  RECT r{};
  if (!Shown(hwnd, bar)) return r;
  const bool both = Shown(hwnd, SB_HORZ) && Shown(hwnd, SB_VERT);
  // With both bars shown, each stops short of the other's thickness. For an inner area of 200 by
  // 100 at the origin and 16-pixel bars, the vertical bar is (184, 0, 200, 84) and the horizontal
  // one (0, 84, 184, 100), which leaves (184, 84, 200, 100) to the size box.
  const int v = both || bar == SB_VERT ? s->bars[SB_VERT].Thickness() : 0;
  const int h = both || bar == SB_HORZ ? s->bars[SB_HORZ].Thickness() : 0;
  const RECT& in = s->inner;
  if (bar == SB_VERT) {
    r = RECT{std::max(in.left, in.right - v), in.top, in.right, std::max(in.top, in.bottom - (both ? h : 0))};
  } else {
    r = RECT{in.left, std::max(in.top, in.bottom - h), std::max(in.left, in.right - (both ? v : 0)), in.bottom};
  }
  return r;
}

RECT SizeBoxRect(HWND hwnd, const State* s) {
  if (!Shown(hwnd, SB_HORZ) || !Shown(hwnd, SB_VERT)) return RECT{};
  const RECT v = BarRect(hwnd, s, SB_VERT), h = BarRect(hwnd, s, SB_HORZ);
  return RECT{v.left, h.top, v.right, h.bottom};
}

int Length(const RECT& r, int bar) { return bar == SB_HORZ ? r.right - r.left : r.bottom - r.top; }

Layout LayoutOf(HWND hwnd, const State* s, int bar) {
  const RECT r = BarRect(hwnd, s, bar);
  const Bar& b = s->bars[bar];
  Layout l = LayOut(Length(r, bar), b.Arrow(), b.range, b.minThumb);
  // During a thumb drag the thumb is laid out at the dragged pixel, not at the one the stored
  // position would give. The drag may run past the ends, so the start is clamped to keep the whole
  // thumb inside the track.
  if (s->track.active && s->track.bar == bar && s->track.part == kThumb && l.hasThumb) {
    const int size = l.thumbEnd - l.thumbStart;
    l.thumbStart = std::clamp(s->track.thumbStart, l.arrowEnd, l.pageEnd - size);
    l.thumbEnd = l.thumbStart + size;
  }
  return l;
}

// Without a thumb the first page area takes the whole track and the second comes out empty, which
// Paint then leaves out.
RECT PartRect(const RECT& bar, int which, const Layout& l, Part part) {
  int from = 0, to = 0;
  switch (part) {
    case kArrowUp: to = l.arrowEnd; break;
    case kPageUp: from = l.arrowEnd; to = l.hasThumb ? l.thumbStart : l.pageEnd; break;
    case kThumb: from = l.thumbStart; to = l.thumbEnd; break;
    case kPageDown: from = l.hasThumb ? l.thumbEnd : l.pageEnd; to = l.pageEnd; break;
    case kArrowDown: from = l.pageEnd; to = l.length; break;
    default: break;
  }
  if (which == SB_HORZ) return RECT{bar.left + from, bar.top, bar.left + to, bar.bottom};
  return RECT{bar.left, bar.top + from, bar.right, bar.top + to};
}

// A disabled window, or a range with nothing to scroll, disables all parts; the arrow flags
// disable one arrow each. A held part counts as selected only while the pointer is over it, so an
// arrow pops back up when the mouse slides off and goes down again on return.
UINT StateOfPart(HWND hwnd, const State* s, int bar, Part part) {
  const Bar& b = s->bars[bar];
  UINT state = 0;
  const bool enabled = IsWindowEnabled(hwnd) && CanScroll(b.range);
  if (!enabled || (part == kArrowUp && (b.disabledArrows & kDisableUp)) ||
      (part == kArrowDown && (b.disabledArrows & kDisableDown))) {
    state |= kStateDisabled;
  }
  if (s->track.active && s->track.bar == bar && s->track.part == part && s->track.over) state |= kStateSelected;
  if (s->hotBar == bar && s->hot == part) state |= kStateHot;
  return state;
}

LRESULT Notify(HWND hwnd, CustomDraw& draw) {
  HWND parent = GetParent(hwnd);
  // With no parent to ask, the default answer makes Paint draw everything itself.
  if (!parent) return kDoDefault;
  draw.hdr.hwndFrom = hwnd;
  draw.hdr.idFrom = static_cast<UINT_PTR>(GetWindowLongPtr(hwnd, GWLP_ID));
  draw.hdr.code = kCustomDraw;
  return SendMessage(parent, WM_NOTIFY, draw.hdr.idFrom, reinterpret_cast<LPARAM>(&draw));
}

// The kit's own look when the parent leaves an item to it.
void DrawDefault(HDC dc, RECT r, UINT bar, Part part, UINT state) {
  // The size box has to be told by its bar, before the switch, because its part is kNone and would
  // draw nothing there.
  if (bar == kSizeBox) {
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    return;
  }
  const bool horizontal = bar == SB_HORZ;
  switch (part) {
    case kArrowUp:
    case kArrowDown: {
      UINT kind = part == kArrowUp ? (horizontal ? DFCS_SCROLLLEFT : DFCS_SCROLLUP)
                                   : (horizontal ? DFCS_SCROLLRIGHT : DFCS_SCROLLDOWN);
      if (state & kStateDisabled) kind |= DFCS_INACTIVE;
      if (state & kStateSelected) kind |= DFCS_PUSHED | DFCS_FLAT;
      DrawFrameControl(dc, &r, DFC_SCROLL, kind);
      break;
    }
    case kPageUp:
    case kPageDown:
      FillRect(dc, &r, GetSysColorBrush((state & kStateSelected) ? COLOR_3DDKSHADOW : COLOR_SCROLLBAR));
      break;
    case kThumb:
      DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH);
      break;
    default:
      break;
  }
}

// Asks the parent at two levels. Answering kSkipDefault to the pre-paint notice only opts in to
// one notice per item; answering it again for an item suppresses DrawDefault for that item alone.
// The post-paint notice is sent whatever the answers were.
void Paint(HWND hwnd, State* s, HDC dc) {
  CustomDraw draw{};
  draw.hdc = dc;
  draw.stage = kStagePrePaint;
  const bool perItem = Notify(hwnd, draw) == kSkipDefault;
  auto item = [&](UINT bar, Part part, RECT r, UINT state) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    if (perItem) {
      CustomDraw one{};
      one.stage = kStageItemPrePaint;
      one.hdc = dc;
      one.rect = r;
      one.item = static_cast<UINT>(part);
      one.state = state;
      one.bar = bar;
      if (Notify(hwnd, one) == kSkipDefault) return;
    }
    DrawDefault(dc, r, bar, part, state);
  };
  for (int bar : {SB_HORZ, SB_VERT}) {
    if (!Shown(hwnd, bar)) continue;
    const RECT r = BarRect(hwnd, s, bar);
    const Layout l = LayoutOf(hwnd, s, bar);
    for (Part part : {kArrowUp, kPageUp, kThumb, kPageDown, kArrowDown}) {
      if (part == kThumb && !l.hasThumb) continue;
      item(static_cast<UINT>(bar), part, PartRect(r, bar, l, part), StateOfPart(hwnd, s, bar, part));
    }
  }
  // The part kNone reaches the parent as item 0xFFFFFFFF, so a parent recognises the size box by
  // its bar value.
  item(kSizeBox, kNone, SizeBoxRect(hwnd, s), 0);
  draw.stage = kStagePostPaint;
  Notify(hwnd, draw);
}

void PaintNow(HWND hwnd, State* s) {
  if (!IsWindowVisible(hwnd)) return;
  // The bars lie outside the client area, so the DC must cover the whole window; its origin is the
  // window's top-left corner, the same as that of the bar rectangles.
  HDC dc = GetWindowDC(hwnd);
  if (!dc) return;
  Paint(hwnd, s, dc);
  ReleaseDC(hwnd, dc);
}

POINT WindowPoint(HWND hwnd, POINT screen) {
  RECT w{};
  GetWindowRect(hwnd, &w);
  return POINT{screen.x - w.left, screen.y - w.top};
}

// Uses the layout for the stored position even during a drag, unlike LayoutOf. The bar is written
// only when the point lies on one, so callers preset it to the value they want for a miss.
Part PartAtPoint(HWND hwnd, State* s, POINT p, int* which) {
  for (int bar : {SB_HORZ, SB_VERT}) {
    if (!Shown(hwnd, bar)) continue;
    const RECT r = BarRect(hwnd, s, bar);
    if (p.x < r.left || p.x >= r.right || p.y < r.top || p.y >= r.bottom) continue;
    if (which) *which = bar;
    const Layout l = LayOut(Length(r, bar), s->bars[bar].Arrow(), s->bars[bar].range, s->bars[bar].minThumb);
    return PartAt(l, bar == SB_HORZ ? p.x - r.left : p.y - r.top);
  }
  return kNone;
}

void SendScroll(HWND hwnd, int bar, UINT code, int position = 0) {
  // The message has room for 16 bits of position: 70000 arrives as 4464. While a thumb drag is
  // active, GetScrollInfo with SIF_TRACKPOS gives the full value.
  SendMessage(hwnd, bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(code, static_cast<WORD>(position)), 0);
}

// One step of a held arrow or page area; a page area stops once the thumb reaches the pointer.
void Step(HWND hwnd, State* s) {
  Tracking& t = s->track;
  if (!t.over) return;
  const Bar& b = s->bars[t.bar];
  if (!CanScroll(b.range)) return;
  if (t.part == kArrowUp && !(b.disabledArrows & kDisableUp)) SendScroll(hwnd, t.bar, SB_LINEUP);
  if (t.part == kArrowDown && !(b.disabledArrows & kDisableDown)) SendScroll(hwnd, t.bar, SB_LINEDOWN);
  if (t.part == kPageUp || t.part == kPageDown) {
    const RECT r = BarRect(hwnd, s, t.bar);
    // The layout is taken anew for each step because the window's answer to the last one may have
    // moved the thumb. Once the thumb lies under the pointer, PartAt no longer returns the held
    // page area and the steps stop, though the timer runs on.
    const Layout l = LayoutOf(hwnd, s, t.bar);
    const int at = t.bar == SB_HORZ ? t.last.x - r.left : t.last.y - r.top;
    if (PartAt(l, at) == t.part) SendScroll(hwnd, t.bar, t.part == kPageUp ? SB_PAGEUP : SB_PAGEDOWN);
  }
}

void EndTracking(HWND hwnd, State* s, bool finished) {
  Tracking& t = s->track;
  if (!t.active) return;
  KillTimer(hwnd, kRepeatTimer);
  // Cleared before anything is sent, so that a nested call finds no active tracking and returns.
  // It also ends the drag override in LayoutOf: the final paint shows the thumb where the stored
  // position puts it, so it springs back if the window did not take the new position.
  t.active = false;
  if (finished && t.part == kThumb) SendScroll(hwnd, t.bar, SB_THUMBPOSITION, t.position);
  SendScroll(hwnd, t.bar, SB_ENDSCROLL);
  if (IsWindow(hwnd)) PaintNow(hwnd, s);
}

void BeginTracking(HWND hwnd, State* s, POINT p) {
  int bar = SB_HORZ;
  const Part part = PartAtPoint(hwnd, s, p, &bar);
  if (part == kNone || !IsWindowEnabled(hwnd) || !CanScroll(s->bars[bar].range)) return;
  Tracking& t = s->track;
  t = Tracking{};
  t.active = true;
  t.bar = bar;
  t.part = part;
  t.over = true;
  // Must be set before Step, which tests this point against the page area.
  t.last = p;
  // With the capture, moves and the button release arrive as client mouse messages even when the
  // pointer has left the bar or the window.
  SetCapture(hwnd);
  if (part == kThumb) {
    const RECT r = BarRect(hwnd, s, bar);
    const Layout l = LayoutOf(hwnd, s, bar);
    t.thumbStart = l.thumbStart;
    t.grab = (bar == SB_HORZ ? p.x - r.left : p.y - r.top) - l.thumbStart;
    // A press and release with no move between them thus ends in SB_THUMBPOSITION with the current
    // position.
    t.position = s->bars[bar].range.pos;
    PaintNow(hwnd, s);
    return;
  }
  Step(hwnd, s);
  // The first step has already been sent; the next comes after 300 ms, and WM_TIMER then sets the
  // same timer again at 80 ms.
  SetTimer(hwnd, kRepeatTimer, kFirstRepeatMs, nullptr);
  PaintNow(hwnd, s);
}

void Track(HWND hwnd, State* s, POINT p) {
  Tracking& t = s->track;
  t.last = p;
  const RECT r = BarRect(hwnd, s, t.bar);
  if (t.part == kThumb) {
    const Layout plain = LayOut(Length(r, t.bar), s->bars[t.bar].Arrow(), s->bars[t.bar].range, s->bars[t.bar].minThumb);
    t.thumbStart = (t.bar == SB_HORZ ? p.x - r.left : p.y - r.top) - t.grab;
    // The dragged start may lie outside the track here; PositionForThumb clamps it for the
    // position, as LayoutOf does for drawing.
    const int position = PositionForThumb(plain, s->bars[t.bar].range, t.thumbStart);
    PaintNow(hwnd, s);
    // The thumb is repainted on each move, but the window hears of it only when the position
    // changes, since several pixels can stand for one position.
    if (position != t.position) {
      t.position = position;
      SendScroll(hwnd, t.bar, SB_THUMBTRACK, position);
    }
    return;
  }
  int bar = -1;
  // The bar is compared too, because both bars have parts with the same numbers. Step does nothing
  // while this is false, so repeating pauses off the part and resumes on return.
  const bool over = PartAtPoint(hwnd, s, p, &bar) == t.part && bar == t.bar;
  if (over != t.over) {
    t.over = over;
    PaintNow(hwnd, s);
  }
}

POINT ClientToWindow(HWND hwnd, LPARAM lParam) {
  // The coordinates are read as signed: during capture the pointer can be left of or above the
  // client area.
  POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ClientToScreen(hwnd, &p);
  return WindowPoint(hwnd, p);
}

LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  State* s = StateOf(hwnd);
  // Uninitialize leaves this procedure in place when a later subclass sits on top of it, so
  // messages can still arrive after the state is gone.
  if (!s) return DefWindowProc(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_NCCALCSIZE: {
      // lParam points to a RECT or to an NCCALCSIZE_PARAMS, whose first member is that rectangle,
      // so one cast serves both forms.
      auto* rect = reinterpret_cast<RECT*>(lParam);
      // Copied first because the previous procedure overwrites the window rectangle with the
      // client one. A window (100, 100, 300, 200) turned into (102, 102, 298, 198) gives the inner
      // area (2, 2, 198, 98); a 16-pixel vertical bar then moves the client's right edge from 298
      // to 282.
      const RECT window = rect ? *rect : RECT{};
      const LRESULT result = CallHidden(s, hwnd, message, wParam, lParam);
      if (!rect) return result;
      s->inner = RECT{rect->left - window.left, rect->top - window.top, rect->right - window.left,
                      rect->bottom - window.top};
      if (Shown(hwnd, SB_VERT)) rect->right = std::max(rect->left, rect->right - s->bars[SB_VERT].Thickness());
      if (Shown(hwnd, SB_HORZ)) rect->bottom = std::max(rect->top, rect->bottom - s->bars[SB_HORZ].Thickness());
      return result;
    }
    case WM_NCPAINT: {
      const LRESULT result = CallHidden(s, hwnd, message, wParam, lParam);
      // The bars go on after the previous procedure has painted the frame, so that it cannot cover
      // them.
      PaintNow(hwnd, s);
      return result;
    }
    case WM_NCHITTEST: {
      const POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      int bar = SB_HORZ;
      const POINT p = WindowPoint(hwnd, screen);
      // These codes come back as wParam of the button messages below, which is how a press finds
      // its way to BeginTracking.
      if (PartAtPoint(hwnd, s, p, &bar) != kNone) return bar == SB_HORZ ? HTHSCROLL : HTVSCROLL;
      const RECT box = SizeBoxRect(hwnd, s);
      // Keeps the size box apart from the bars and the client area, so a press on it starts no
      // tracking.
      if (p.x >= box.left && p.x < box.right && p.y >= box.top && p.y < box.bottom) return HTBORDER;
      return CallHidden(s, hwnd, message, wParam, lParam);
    }
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      // Returning 0 keeps the system from starting its own scroll tracking. A double click counts
      // as another press, so fast clicking loses no steps.
      if (wParam == HTHSCROLL || wParam == HTVSCROLL) {
        BeginTracking(hwnd, s, WindowPoint(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}));
        return 0;
      }
      break;
    case WM_NCMOUSEMOVE: {
      int bar = -1;
      const Part part = PartAtPoint(hwnd, s, WindowPoint(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}), &bar);
      if (part != s->hot || bar != s->hotBar) {
        s->hot = part;
        s->hotBar = part == kNone ? -1 : bar;
        PaintNow(hwnd, s);
      }
      break;
    }
    case WM_MOUSEMOVE:
      if (s->track.active) {
        Track(hwnd, s, ClientToWindow(hwnd, lParam));
        return 0;
      }
      // A client move means the pointer has left the bars, so the highlight is taken off.
      if (s->hot != kNone) {
        s->hot = kNone;
        s->hotBar = -1;
        PaintNow(hwnd, s);
      }
      break;
    case WM_LBUTTONUP:
      if (s->track.active) {
        s->track.last = ClientToWindow(hwnd, lParam);
        // ReleaseCapture sends WM_CAPTURECHANGED at once, and tracking already ends there; the
        // EndTracking call after it then finds nothing active and returns.
        ReleaseCapture();
        EndTracking(hwnd, s, true);
        return 0;
      }
      break;
    case WM_CAPTURECHANGED:
      if (s->track.active && reinterpret_cast<HWND>(lParam) != hwnd) EndTracking(hwnd, s, true);
      break;
    case WM_TIMER:
      if (wParam == kRepeatTimer) {
        if (s->track.active) {
          Step(hwnd, s);
          SetTimer(hwnd, kRepeatTimer, kRepeatMs, nullptr);
        } else {
          // A timer message already queued when the timer was killed can still arrive after
          // tracking has ended.
          KillTimer(hwnd, kRepeatTimer);
        }
        return 0;
      }
      break;
    case WM_ENABLE:
    case WM_SIZE: {
      const LRESULT result = CallWindowProc(s->previous, hwnd, message, wParam, lParam);
      if (IsWindow(hwnd)) PaintNow(hwnd, s);
      return result;
    }
    case WM_NCDESTROY: {
      // Saved first because Uninitialize frees the state, while the previous procedure still needs
      // this last message for its own cleanup.
      WNDPROC previous = s->previous;
      Uninitialize(hwnd);
      return CallWindowProc(previous, hwnd, message, wParam, lParam);
    }
    default:
      break;
  }
  return CallWindowProc(s->previous, hwnd, message, wParam, lParam);
}

Bar* BarOf(HWND hwnd, int bar) {
  State* s = StateOf(hwnd);
  if (!s || (bar != SB_HORZ && bar != SB_VERT)) return nullptr;
  return &s->bars[bar];
}

void Refresh(HWND hwnd) {
  // Nothing moves or changes size; SWP_FRAMECHANGED makes the system send WM_NCCALCSIZE, which
  // recomputes the inner area and the room kept for the bars.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  if (State* s = StateOf(hwnd)) PaintNow(hwnd, s);
}

}  // namespace

BOOL Initialize(HWND hwnd) {
  // Taking a window twice would store Procedure as its own previous procedure, and each message
  // would then recurse without end.
  if (!IsWindow(hwnd) || StateOf(hwnd)) return FALSE;
  auto state = std::make_unique<State>();
  if (!SetProp(hwnd, kStateProperty, state.get())) return FALSE;
  state->previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Procedure)));
  if (!state->previous) {
    RemoveProp(hwnd, kStateProperty);
    return FALSE;
  }
  // From here the window property owns the state. Refresh comes last because the messages it
  // causes go through Procedure, which needs the previous procedure stored.
  state.release();
  Refresh(hwnd);
  return TRUE;
}

BOOL Uninitialize(HWND hwnd) {
  State* s = StateOf(hwnd);
  if (!s) return FALSE;
  std::unique_ptr<State> owned(s);
  KillTimer(hwnd, kRepeatTimer);
  // Done while the property is still set, so that the resulting WM_CAPTURECHANGED can end the
  // tracking and send the closing scroll messages.
  if (GetCapture() == hwnd && s->track.active) ReleaseCapture();
  // Restored only when Procedure is still on top; otherwise this would cut out a subclass
  // installed later.
  if (reinterpret_cast<WNDPROC>(GetWindowLongPtr(hwnd, GWLP_WNDPROC)) == &Procedure) {
    SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s->previous));
  }
  RemoveProp(hwnd, kStateProperty);
  return TRUE;
}

bool IsInitialized(HWND hwnd) { return StateOf(hwnd) != nullptr; }

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw) {
  if (!info) return 0;
  if (bar == SB_BOTH) {
    // The qualified name keeps argument-dependent lookup from also finding the global Win32
    // function, which takes the same parameters.
    scrollkit::SetScrollInfo(hwnd, SB_HORZ, info, redraw);
    return scrollkit::SetScrollInfo(hwnd, SB_VERT, info, redraw);
  }
  Bar* b = BarOf(hwnd, bar);
  if (!b) return 0;
  Range& r = b->range;
  // Range, page and position are applied in this order because each is limited by the ones before:
  // with range 0..99, a page of 500 becomes 100.
  if (info->fMask & SIF_RANGE) {
    r.min = info->nMin;
    r.max = std::max(info->nMin, info->nMax);
  }
  if (info->fMask & SIF_PAGE) {
    const long long span = static_cast<long long>(r.max) - r.min + 1;
    r.page = static_cast<UINT>(std::min<long long>(info->nPage, span));
  }
  if (info->fMask & SIF_POS) r.pos = info->nPos;
  // Runs even when no position was given, so a smaller range or larger page pulls the old position
  // back in: with range 0..99 and page 10, position 95 becomes 90.
  r.pos = std::clamp(r.pos, r.min, MaxPosition(r));
  if (redraw) {
    if (State* s = StateOf(hwnd)) PaintNow(hwnd, s);
  }
  return r.pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) {
  State* s = StateOf(hwnd);
  Bar* b = BarOf(hwnd, bar);
  if (!b || !info) return FALSE;
  if (info->fMask & SIF_RANGE) {
    info->nMin = b->range.min;
    info->nMax = b->range.max;
  }
  if (info->fMask & SIF_PAGE) info->nPage = b->range.page;
  if (info->fMask & SIF_POS) info->nPos = b->range.pos;
  if (info->fMask & SIF_TRACKPOS) {
    // Only the bar whose thumb is being dragged has a separate track position; otherwise the
    // stored one is returned.
    info->nTrackPos = s->track.active && s->track.bar == bar && s->track.part == kThumb ? s->track.position : b->range.pos;
  }
  return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, int* min, int* max) {
  Bar* b = BarOf(hwnd, bar);
  if (!b || !min || !max) return FALSE;
  *min = b->range.min;
  *max = b->range.max;
  return TRUE;
}

BOOL EnableScrollBar(HWND hwnd, int bar, UINT arrows) {
  if (bar == SB_BOTH) return EnableScrollBar(hwnd, SB_HORZ, arrows) && EnableScrollBar(hwnd, SB_VERT, arrows);
  Bar* b = BarOf(hwnd, bar);
  if (!b) return FALSE;
  // The flags stop only the arrows; page areas and the thumb go on working.
  b->disabledArrows = arrows & kDisableBoth;
  PaintNow(hwnd, StateOf(hwnd));
  return TRUE;
}

BOOL SetMinThumbSize(HWND hwnd, int bar, int size) {
  if (bar == SB_BOTH) return SetMinThumbSize(hwnd, SB_HORZ, size) && SetMinThumbSize(hwnd, SB_VERT, size);
  Bar* b = BarOf(hwnd, bar);
  if (!b) return FALSE;
  // Zero is accepted, but LayOut still makes the thumb at least one pixel long.
  b->minThumb = size < 0 ? kDefaultMinThumb : size;
  PaintNow(hwnd, StateOf(hwnd));
  return TRUE;
}

BOOL SetSize(HWND hwnd, int bar, int arrowLength, int thickness) {
  if (bar == SB_BOTH) return SetSize(hwnd, SB_HORZ, arrowLength, thickness) && SetSize(hwnd, SB_VERT, arrowLength, thickness);
  Bar* b = BarOf(hwnd, bar);
  if (!b) return FALSE;
  // All negative sizes are folded to -1, so that asking for the default again counts as no change
  // and skips the frame recalculation.
  const int arrow = arrowLength < 0 ? -1 : arrowLength, thick = thickness < 0 ? -1 : thickness;
  if (b->arrowLength == arrow && b->thickness == thick) return TRUE;
  b->arrowLength = arrow;
  b->thickness = thick;
  Refresh(hwnd);
  return TRUE;
}

BOOL GetSize(HWND hwnd, int bar, int* arrowLength, int* thickness) {
  Bar* b = BarOf(hwnd, bar);
  if (!b) return FALSE;
  if (arrowLength) *arrowLength = b->Arrow();
  if (thickness) *thickness = b->Thickness();
  return TRUE;
}

BOOL GetBarRect(HWND hwnd, int bar, RECT* rect) {
  State* s = StateOf(hwnd);
  if (!s || !rect || (bar != SB_HORZ && bar != SB_VERT)) return FALSE;
  *rect = BarRect(hwnd, s, bar);
  return TRUE;
}

BOOL GetLayout(HWND hwnd, int bar, Layout* layout) {
  State* s = StateOf(hwnd);
  // A hidden bar still succeeds, with a layout of length 0 and no thumb.
  if (!s || !layout || (bar != SB_HORZ && bar != SB_VERT)) return FALSE;
  *layout = LayoutOf(hwnd, s, bar);
  return TRUE;
}

Part HitTest(HWND hwnd, POINT p, int* bar) {
  State* s = StateOf(hwnd);
  return s ? PartAtPoint(hwnd, s, p, bar) : kNone;
}

}  // namespace scrollkit
