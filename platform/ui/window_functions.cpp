// The flat functions of visible windows: placement, the tree, enabling, focus, capture, the cursor
// and the keyboard state.
#include "ui/window_functions.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <algorithm>
#include <functional>

#include "kernel/errors.h"
#include "ui/default_processing.h"
#include "ui/input_state.h"
#include "ui/paint.h"
#include "ui/ui_start.h"
#include "ui/window_peer.h"
#include "kernel/time.h"

using vs::kernel::Fail;
using vs::ui::InputState;
using vs::ui::PeerTable;
using vs::ui::WindowPeer;

namespace {

// Qt's right() is left + width - 1, while a RECT's right and bottom lie one past the last pixel,
// so the edges are computed from the size. QRect(10, 20, 100, 50) has right() 109 but becomes {10,
// 20, 110, 70}.
RECT ToRect(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

// Reads the whole style and writes it back with just the given bits set or cleared, so several
// bits can be passed at once, as restoring does with WS_MINIMIZE | WS_MAXIMIZE.
void SetStyleBits(HWND hwnd, LONG bits, bool on) {
  LONG style = vs::ui::StyleOf(hwnd);
  SetWindowLongPtr(hwnd, GWL_STYLE, on ? (style | bits) : (style & ~bits));
}

bool Activates(HWND hwnd) { return !vs::ui::IsChildStyle(hwnd) && !(vs::ui::ExStyleOf(hwnd) & WS_EX_NOACTIVATE); }

// The focus leaves a window that is hidden or disabled: to its parent, or nowhere.
void MoveFocusOutOf(HWND hwnd) {
  // IsChild climbs through child-style windows only, so focus inside an owned top-level window is
  // left where it is.
  HWND focus = InputState::Instance().focus;
  if (focus && (focus == hwnd || IsChild(hwnd, focus))) {
    vs::ui::ChangeFocus(vs::ui::IsChildStyle(hwnd) ? GetParent(hwnd) : nullptr);
  }
}

// Callers that place the window after showing it pass false for `activate` and activate it
// themselves at the end.
void Show(WindowPeer* peer, bool activate) {
  HWND hwnd = peer->Handle();
  SendMessage(hwnd, WM_SHOWWINDOW, TRUE, 0);
  // The window procedure may have destroyed the window while handling WM_SHOWWINDOW, so the handle
  // is looked up again before `peer` is used.
  if (!PeerTable::Instance().Peek(hwnd)) return;
  SetStyleBits(hwnd, WS_VISIBLE, true);
  peer->show();
  if (activate && Activates(hwnd)) SetActiveWindow(hwnd);
}

// Counterpart of Show: the message goes out first, while the window is still visible, then the
// style bit and the widget change. Focus, activation and capture are given up last, so the windows
// notified of that already see this one as hidden.
void Hide(WindowPeer* peer) {
  HWND hwnd = peer->Handle();
  SendMessage(hwnd, WM_SHOWWINDOW, FALSE, 0);
  if (!PeerTable::Instance().Peek(hwnd)) return;
  SetStyleBits(hwnd, WS_VISIBLE, false);
  peer->hide();
  MoveFocusOutOf(hwnd);
  if (InputState::Instance().active == hwnd) vs::ui::ChangeActive(nullptr, WA_INACTIVE);
  if (InputState::Instance().capture == hwnd) vs::ui::ChangeCapture(nullptr);
}

// The rectangle is in SetWindowPos coordinates: relative to the parent's client area for a child,
// the screen for a top-level window. SWP_NOZORDER is needed because the null insertAfter equals
// HWND_TOP and would raise the window.
void Place(HWND hwnd, const QRect& r, UINT flags) {
  SetWindowPos(hwnd, nullptr, r.x(), r.y(), r.width(), r.height(), SWP_NOZORDER | flags);
}

}  // namespace

// Answers the visibility from before the call, so FALSE is also the normal result of showing a
// hidden window and does not by itself mean failure.
BOOL ShowWindow(HWND hwnd, int command) {
  WindowPeer* peer = PeerTable::Instance().Find(hwnd);
  if (!peer) return FALSE;
  const LONG style = vs::ui::StyleOf(hwnd);
  // Only the window's own style bit counts here, unlike IsWindowVisible, which also asks the
  // parents. It is read before the switch because the cases change it.
  const BOOL wasVisible = (style & WS_VISIBLE) ? TRUE : FALSE;
  const bool iconic = style & WS_MINIMIZE, zoomed = style & WS_MAXIMIZE;
  switch (command) {
    case SW_HIDE:
      if (wasVisible) Hide(peer);
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      if (!iconic) {
        // The normal rectangle must be saved before the style bits and the widget change. A
        // maximized window already has it saved, and its present rectangle would be the wrong one
        // to return to.
        if (!zoomed) peer->normalGeometry = vs::ui::RectInParent(peer);
        SetStyleBits(hwnd, WS_MAXIMIZE, false);
        SetStyleBits(hwnd, WS_MINIMIZE, true);
        MoveFocusOutOf(hwnd);
        if (!wasVisible) Show(peer, false);
        if (peer->isWindow()) peer->showMinimized();
        SendMessage(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
      }
      break;
    case SW_SHOWMAXIMIZED: {
      // Saved only when coming from the normal state; a minimized or maximized window keeps the
      // rectangle it stored earlier.
      if (!zoomed && !iconic) peer->normalGeometry = vs::ui::RectInParent(peer);
      SetStyleBits(hwnd, WS_MINIMIZE, false);
      // The bit is set before Place because SetWindowPos records normalGeometry for windows that
      // are neither minimized nor maximized; otherwise the maximized rectangle would overwrite the
      // normal one.
      SetStyleBits(hwnd, WS_MAXIMIZE, true);
      const MINMAXINFO info = vs::ui::QueryMinMaxInfo(peer);
      if (!wasVisible) Show(peer, false);
      // SWP_FRAMECHANGED has the frame recalculated even when the maximized size equals the
      // current one.
      Place(hwnd, QRect(info.ptMaxPosition.x, info.ptMaxPosition.y, info.ptMaxSize.x, info.ptMaxSize.y),
            SWP_NOACTIVATE | SWP_FRAMECHANGED);
      if (Activates(hwnd)) SetActiveWindow(hwnd);
      break;
    }
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
    case SW_SHOWNOACTIVATE:
      if (iconic || zoomed) {
        // Cleared before Place, so that SetWindowPos treats the window as a normal one again.
        SetStyleBits(hwnd, WS_MINIMIZE | WS_MAXIMIZE, false);
        if (peer->isWindow()) peer->showNormal();
        Place(hwnd, peer->normalGeometry, SWP_NOACTIVATE | SWP_FRAMECHANGED);
      }
      if (!wasVisible) Show(peer, false);
      if (command != SW_SHOWNOACTIVATE && Activates(hwnd) && IsWindow(hwnd)) SetActiveWindow(hwnd);
      break;
    case SW_SHOW:
    case SW_SHOWNA:
      if (!wasVisible) Show(peer, command == SW_SHOW);
      break;
    default:
      return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  }
  return wasVisible;
}

// A child is visible only if every parent up to and including its top-level window has WS_VISIBLE.
// The climb stops there: a hidden owner does not make an owned window invisible.
BOOL IsWindowVisible(HWND hwnd) {
  if (!IsWindow(hwnd)) return FALSE;
  for (HWND w = hwnd; w; w = vs::ui::IsChildStyle(w) ? GetParent(w) : nullptr) {
    if (!(vs::ui::StyleOf(w) & WS_VISIBLE)) return FALSE;
  }
  return TRUE;
}

BOOL IsIconic(HWND hwnd) { return IsWindow(hwnd) && (vs::ui::StyleOf(hwnd) & WS_MINIMIZE) ? TRUE : FALSE; }
BOOL IsZoomed(HWND hwnd) { return IsWindow(hwnd) && (vs::ui::StyleOf(hwnd) & WS_MAXIMIZE) ? TRUE : FALSE; }

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  WindowPeer* peer = PeerTable::Instance().Find(hwnd);
  if (!peer) return FALSE;
  // Taken before any message is sent; moved, sized and the redraw test at the end all compare
  // against this rectangle.
  const QRect current = vs::ui::RectInParent(peer);
  WINDOWPOS pos{hwnd, insertAfter, x, y, cx, cy, flags};
  // Coordinates the caller asked to ignore are replaced by the real ones, so the receiver of
  // WM_WINDOWPOSCHANGING sees a complete rectangle. BringWindowToTop passes zeros: for a 200 x 100
  // window at (30, 40) they become 30, 40, 200, 100.
  if (flags & SWP_NOMOVE) {
    pos.x = current.x();
    pos.y = current.y();
  }
  if (flags & SWP_NOSIZE) {
    pos.cx = current.width();
    pos.cy = current.height();
  }
  if (!(flags & SWP_NOSENDCHANGING)) SendMessage(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
  // The handler may have destroyed the window, so the pointer is fetched anew.
  if (!(peer = PeerTable::Instance().Peek(hwnd))) return Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  // The handler received a pointer to `pos` and may have edited the flags as well as the
  // rectangle; from here on its version counts, not the caller's.
  flags = pos.flags;
  const QRect next(pos.x, pos.y, std::max(pos.cx, 0), std::max(pos.cy, 0));
  // Both need a real difference, not just a missing flag: asking for the present position and size
  // skips setGeometry.
  const bool moved = !(flags & SWP_NOMOVE) && next.topLeft() != current.topLeft();
  const bool sized = !(flags & SWP_NOSIZE) && next.size() != current.size();
  if (moved || sized) {
    WindowPeer* parent = vs::ui::ParentPeer(peer);
    // A counter rather than a flag: if setGeometry leads to another SetWindowPos on this window,
    // the inner call's decrement still leaves the outer one marked.
    ++peer->applyingGeometry;
    // `next` is relative to the parent's client area, but Qt places a child relative to the parent
    // widget, frame included. With a client origin of (4, 24), a child at (10, 10) gets the widget
    // position (14, 34). Without a parent nothing is added.
    peer->setGeometry(next.translated(parent ? parent->ClientOrigin() : QPoint()));
    --peer->applyingGeometry;
    peer->placed = peer->geometry();
    // normalGeometry follows ordinary moves, but stays put while the window is minimized or
    // maximized so that restoring can use it.
    if (!IsIconic(hwnd) && !IsZoomed(hwnd)) peer->normalGeometry = next;
  }
  if (sized || (flags & SWP_FRAMECHANGED)) vs::ui::RecalcFrame(peer);
  // HWND_TOP is the null handle, so a caller passing nullptr without SWP_NOZORDER raises the
  // window.
  if (!(flags & SWP_NOZORDER)) {
    if (pos.hwndInsertAfter == HWND_TOP || pos.hwndInsertAfter == HWND_TOPMOST) {
      peer->raise();
    } else if (pos.hwndInsertAfter == HWND_BOTTOM) {
      peer->lower();
    } else if (pos.hwndInsertAfter != HWND_NOTOPMOST) {
      // An insertAfter handle that has no peer leaves the stacking as it is, and the call still
      // goes on.
      if (WindowPeer* above = PeerTable::Instance().Peek(pos.hwndInsertAfter)) peer->stackUnder(above);
    }
    // HWND_NOTOPMOST changes just this style bit and does not restack the window.
    if (pos.hwndInsertAfter == HWND_TOPMOST || pos.hwndInsertAfter == HWND_NOTOPMOST) {
      LONG ex = vs::ui::ExStyleOf(hwnd);
      SetWindowLongPtr(hwnd, GWL_EXSTYLE, pos.hwndInsertAfter == HWND_TOPMOST ? (ex | WS_EX_TOPMOST) : (ex & ~WS_EX_TOPMOST));
    }
  }
  // Showing comes after the geometry, so the window appears at its final place and size.
  if ((flags & SWP_SHOWWINDOW) && !(vs::ui::StyleOf(hwnd) & WS_VISIBLE)) {
    SetStyleBits(hwnd, WS_VISIBLE, true);
    peer->show();
  } else if ((flags & SWP_HIDEWINDOW) && (vs::ui::StyleOf(hwnd) & WS_VISIBLE)) {
    SetStyleBits(hwnd, WS_VISIBLE, false);
    peer->hide();
    MoveFocusOutOf(hwnd);
  }
  // Tested after the show and hide step, so a window shown by this very call can be activated, and
  // one inside a hidden parent or itself hidden is not.
  if (!(flags & SWP_NOACTIVATE) && Activates(hwnd) && IsWindowVisible(hwnd)) SetActiveWindow(hwnd);
  // Activation runs window procedures, which may destroy the window. The placement was done by
  // then, hence TRUE.
  if (!IsWindow(hwnd)) return TRUE;
  // Tells the receiver of WM_WINDOWPOSCHANGED what really changed. A window moved from (0, 0) to
  // (10, 0) at the same size gets SWP_NOSIZE added even if the caller did not pass it.
  if (!moved) pos.flags |= SWP_NOMOVE;
  if (!sized) pos.flags |= SWP_NOSIZE;
  SendMessage(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  // A class that redraws on a change of width or height paints all of itself again: what it drew
  // at the old size is laid out for that size.
  if (sized && !(flags & SWP_NOREDRAW) && (peer = PeerTable::Instance().Peek(hwnd))) {
    const UINT redraw = peer->Traits().style;
    if (((redraw & CS_HREDRAW) && next.width() != current.width()) ||
        ((redraw & CS_VREDRAW) && next.height() != current.height())) {
      RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
    }
  }
  return TRUE;
}

// Never restacks or activates. A false `repaint` becomes SWP_NOREDRAW, which skips the full redraw
// that CS_HREDRAW and CS_VREDRAW classes get on a size change.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// SWP_NOACTIVATE is left out, so a visible top-level window that accepts activation is activated
// as well as raised.
BOOL BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
  if (!placement) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  WindowPeer* peer = PeerTable::Instance().Find(hwnd);
  if (!peer) return FALSE;
  placement->flags = 0;
  // Minimized and maximized are tested first, so a hidden window in one of these states reports
  // that state, not SW_HIDE.
  placement->showCmd = IsIconic(hwnd) ? SW_SHOWMINIMIZED : IsZoomed(hwnd) ? SW_SHOWMAXIMIZED
                       : IsWindowVisible(hwnd) ? SW_SHOWNORMAL : SW_HIDE;
  placement->ptMinPosition = POINT{-1, -1};
  placement->ptMaxPosition = POINT{-1, -1};
  const bool normal = !IsIconic(hwnd) && !IsZoomed(hwnd);
  placement->rcNormalPosition = ToRect(normal ? vs::ui::RectInParent(peer) : peer->normalGeometry);
  return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement) {
  if (!placement) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  WindowPeer* peer = PeerTable::Instance().Find(hwnd);
  if (!peer) return FALSE;
  const RECT& r = placement->rcNormalPosition;
  // A rectangle with its edges reversed gives a size of zero instead of a negative one.
  const QRect normal(r.left, r.top, std::max<LONG>(r.right - r.left, 0), std::max<LONG>(r.bottom - r.top, 0));
  // Stored before ShowWindow, which places a restored window by it. A normal window is also moved
  // at once, so if showCmd then minimizes or maximizes it, the rectangle ShowWindow saves is the
  // new one.
  peer->normalGeometry = normal;
  if (!IsIconic(hwnd) && !IsZoomed(hwnd)) Place(hwnd, normal, SWP_NOACTIVATE);
  ShowWindow(hwnd, static_cast<int>(placement->showCmd));
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  if (!rect) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  WindowPeer* peer = PeerTable::Instance().Find(hwnd);
  if (!peer) return FALSE;
  *rect = ToRect(vs::ui::ScreenGeometry(peer));
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  if (!rect) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  WindowPeer* peer = PeerTable::Instance().Find(hwnd);
  if (!peer) return FALSE;
  const QSize size = peer->ClientRectInWidget().size();
  *rect = RECT{0, 0, std::max(size.width(), 0), std::max(size.height(), 0)};
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
  if (!point) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  WindowPeer* peer = PeerTable::Instance().Find(hwnd);
  if (!peer) return FALSE;
  const QPoint origin = vs::ui::ClientScreenOrigin(peer);
  point->x += origin.x();
  point->y += origin.y();
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
  if (!point) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  WindowPeer* peer = PeerTable::Instance().Find(hwnd);
  if (!peer) return FALSE;
  const QPoint origin = vs::ui::ClientScreenOrigin(peer);
  point->x -= origin.x();
  point->y -= origin.y();
  return TRUE;
}

// Goes through the screen: the origin of `from` is added and that of `to` subtracted. With client
// origins (100, 50) and (30, 20) the offset is (70, 30), so the point (5, 5) becomes (75, 35). The
// points are touched only after both handles are resolved.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  if (!points && count) return Fail<int>(ERROR_INVALID_PARAMETER, 0);
  QPoint offset;
  for (auto [hwnd, sign] : {std::pair{from, 1}, std::pair{to, -1}}) {
    if (!hwnd || hwnd == GetDesktopWindow()) continue;
    WindowPeer* peer = PeerTable::Instance().Find(hwnd);
    if (!peer) return 0;
    offset += sign * vs::ui::ClientScreenOrigin(peer);
  }
  for (UINT i = 0; i < count; ++i) {
    points[i].x += offset.x();
    points[i].y += offset.y();
  }
  // Zero is also a valid offset, so the error is cleared for callers that use GetLastError to tell
  // success from failure.
  SetLastError(ERROR_SUCCESS);
  return MAKELONG(static_cast<WORD>(offset.x()), static_cast<WORD>(offset.y()));
}

// Grows the rectangle outward by the frame's margins: with 3 on the left and 25 on top, a client
// rectangle starting at (0, 0) yields a window rectangle starting at (-3, -25).
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
  if (!rect) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  // The scroll bars are part of the client rectangle's neighbourhood the caller sizes itself.
  const QMargins m = vs::ui::DefaultFrame(static_cast<LONG>(style & ~(WS_VSCROLL | WS_HSCROLL)), exStyle, menu);
  rect->left -= m.left();
  rect->top -= m.top();
  rect->right += m.right();
  rect->bottom += m.bottom();
  return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }

namespace {

// The child windows of a window (top-level windows for null), topmost first.
std::vector<HWND> ChildrenInZOrder(WindowPeer* parent) {
  std::vector<HWND> children;
  if (parent) {
    // Qt keeps the widget raised last at the end of the child list, so walking backwards gives
    // topmost first. Owned top-level windows are in the same list and are filtered out by
    // isWindow().
    const auto& list = parent->children();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      auto* peer = dynamic_cast<WindowPeer*>(*it);
      if (peer && peer->Handle() && !peer->isWindow()) children.push_back(peer->Handle());
    }
  } else {
    for (WindowPeer* peer : PeerTable::Instance().All()) {
      if (peer->isWindow()) children.push_back(peer->Handle());
    }
  }
  return children;
}

}  // namespace

HWND GetWindow(HWND hwnd, UINT command) {
  WindowPeer* peer = PeerTable::Instance().Find(hwnd);
  if (!peer) return nullptr;
  // Null is an ordinary answer here, such as no child or no next sibling; the cleared error sets
  // it apart from a bad handle or command.
  SetLastError(ERROR_SUCCESS);
  if (command == GW_CHILD) {
    auto children = ChildrenInZOrder(peer);
    return children.empty() ? nullptr : children.front();
  }
  if (command == GW_OWNER) {
    return peer->isWindow() && !vs::ui::IsChildStyle(hwnd) ? GetParent(hwnd) : nullptr;
  }
  // Siblings of a top-level window are all top-level windows; those of a child are its parent's
  // children. If the window is not among them, next and previous answer null.
  auto siblings = ChildrenInZOrder(peer->isWindow() ? nullptr : vs::ui::ParentPeer(peer));
  auto it = std::find(siblings.begin(), siblings.end(), hwnd);
  switch (command) {
    case GW_HWNDFIRST: return siblings.empty() ? nullptr : siblings.front();
    case GW_HWNDLAST: return siblings.empty() ? nullptr : siblings.back();
    case GW_HWNDNEXT: return it == siblings.end() || it + 1 == siblings.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV: return it == siblings.end() || it == siblings.begin() ? nullptr : *(it - 1);
    default: return Fail<HWND>(ERROR_INVALID_PARAMETER, nullptr);
  }
}

HWND GetTopWindow(HWND hwnd) {
  if (!hwnd) {
    auto top = ChildrenInZOrder(nullptr);
    return top.empty() ? nullptr : top.front();
  }
  return GetWindow(hwnd, GW_CHILD);
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param) {
  if (!proc || !IsWindow(parent)) return FALSE;
  std::vector<HWND> all;
  // A std::function because the lambda calls itself. Each child is stored before its descendants:
  // A with children A1 and A2, followed by B, gives A, A1, A2, B.
  std::function<void(HWND)> collect = [&](HWND window) {
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      all.push_back(child);
      collect(child);
    }
  };
  collect(parent);
  for (HWND child : all) {
    // A window the callback destroyed is passed over.
    if (IsWindow(child) && !proc(child, param)) return FALSE;
  }
  return TRUE;
}

// Steps to the parent before comparing, so a window is not its own child. The climb ends at the
// first window without the child style, so an owned pop-up is not a child of its owner.
BOOL IsChild(HWND parent, HWND hwnd) {
  if (!IsWindow(parent) || !IsWindow(hwnd)) return FALSE;
  for (HWND w = hwnd; w && vs::ui::IsChildStyle(w);) {
    w = GetParent(w);
    if (w == parent) return TRUE;
  }
  return FALSE;
}

HWND GetDesktopWindow() {
  // A handle no window has: functions taking it treat it as the screen.
  return reinterpret_cast<HWND>(static_cast<intptr_t>(-10));
}

HWND WindowFromPoint(POINT point) {
  if (!vs::ui::IsGuiThread()) return Fail<HWND>(ERROR_WINDOW_OF_OTHER_THREAD, nullptr);
  return vs::ui::WindowAtPoint(QPoint(point.x, point.y));
}

HWND ChildWindowFromPoint(HWND parent, POINT point) {
  WindowPeer* peer = PeerTable::Instance().Find(parent);
  if (!peer) return nullptr;
  // Child geometries are in widget coordinates, frame included, so the client point is shifted by
  // the client origin first.
  const QPoint p = QPoint(point.x, point.y) + peer->ClientOrigin();
  if (!peer->rect().contains(p)) return nullptr;
  for (HWND child : ChildrenInZOrder(peer)) {
    // Hidden and disabled children count too; only their rectangles are compared. A point that
    // hits no child but lies inside the window, its frame included, gives the window itself.
    WindowPeer* c = PeerTable::Instance().Peek(child);
    if (c && c->geometry().contains(p)) return child;
  }
  return parent;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  WindowPeer* peer = PeerTable::Instance().Find(hwnd);
  if (!peer) return FALSE;
  const BOOL wasDisabled = (vs::ui::StyleOf(hwnd) & WS_DISABLED) ? TRUE : FALSE;
  // Both sides are 0 or 1 whatever nonzero value `enable` has. Enabling an enabled window compares
  // 0 with 0 and returns without sending WM_ENABLE.
  if (wasDisabled == !enable) return wasDisabled;
  SetStyleBits(hwnd, WS_DISABLED, !enable);
  peer->setEnabled(enable);
  if (!enable) {
    // Qt disables a widget's child windows with it, but owned windows keep their own state: a modal
    // dialog stays usable while its owner is disabled.
    for (QWidget* w : peer->findChildren<QWidget*>()) {
      auto* owned = w->isWindow() ? dynamic_cast<WindowPeer*>(w) : nullptr;
      // An owned window that carries WS_DISABLED itself stays disabled.
      if (owned && owned->Handle() && !(vs::ui::StyleOf(owned->Handle()) & WS_DISABLED)) owned->setEnabled(true);
    }
    MoveFocusOutOf(hwnd);
    if (InputState::Instance().capture == hwnd) vs::ui::ChangeCapture(nullptr);
  }
  SendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) { return IsWindow(hwnd) && !(vs::ui::StyleOf(hwnd) & WS_DISABLED) ? TRUE : FALSE; }

HWND SetFocus(HWND hwnd) {
  if (!vs::ui::IsGuiThread()) return Fail<HWND>(ERROR_WINDOW_OF_OTHER_THREAD, nullptr);
  // Null is allowed and takes the focus away from every window.
  if (hwnd && !PeerTable::Instance().Find(hwnd)) return nullptr;
  if (hwnd && !IsWindowEnabled(hwnd)) return Fail<HWND>(ERROR_ACCESS_DENIED, nullptr);
  return vs::ui::ChangeFocus(hwnd);
}

HWND GetFocus() { return vs::ui::IsGuiThread() ? InputState::Instance().focus : nullptr; }

HWND SetActiveWindow(HWND hwnd) {
  if (!vs::ui::IsGuiThread()) return Fail<HWND>(ERROR_WINDOW_OF_OTHER_THREAD, nullptr);
  WindowPeer* peer = hwnd ? PeerTable::Instance().Find(hwnd) : nullptr;
  if (hwnd && !peer) return nullptr;
  // A child handle stands for its top-level window, since only those can be active.
  if (peer) hwnd = vs::ui::TopLevelPeer(peer)->Handle();
  return vs::ui::ChangeActive(hwnd, WA_ACTIVE);
}

HWND GetActiveWindow() { return vs::ui::IsGuiThread() ? InputState::Instance().active : nullptr; }

HWND GetLastActivePopup(HWND hwnd) {
  if (!IsWindow(hwnd) || !vs::ui::IsGuiThread()) return hwnd;
  const auto& popups = InputState::Instance().lastActivePopup;
  auto it = popups.find(hwnd);
  if (it == popups.end()) return hwnd;
  HWND popup = it->second;
  return IsWindow(popup) && IsWindowVisible(popup) && IsWindowEnabled(popup) ? popup : hwnd;
}

BOOL SetForegroundWindow(HWND hwnd) {
  if (!PeerTable::Instance().Find(hwnd)) return FALSE;
  SetActiveWindow(hwnd);
  // Activation runs window procedures that may destroy the window, so it is looked up again before
  // its top-level widget is raised.
  if (WindowPeer* peer = PeerTable::Instance().Peek(hwnd)) peer->window()->raise();
  return TRUE;
}

HWND GetForegroundWindow() { return GetActiveWindow(); }

HWND SetCapture(HWND hwnd) {
  if (!vs::ui::IsGuiThread()) return Fail<HWND>(ERROR_WINDOW_OF_OTHER_THREAD, nullptr);
  if (!PeerTable::Instance().Find(hwnd)) return nullptr;
  return vs::ui::ChangeCapture(hwnd);
}

BOOL ReleaseCapture() {
  if (!vs::ui::IsGuiThread()) return Fail<BOOL>(ERROR_WINDOW_OF_OTHER_THREAD, FALSE);
  vs::ui::ChangeCapture(nullptr);
  return TRUE;
}

HWND GetCapture() { return vs::ui::IsGuiThread() ? InputState::Instance().capture : nullptr; }

BOOL GetCursorPos(LPPOINT point) {
  if (!point) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  const QPoint p = InputState::Instance().cursor;
  *point = POINT{p.x(), p.y()};
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  if (!vs::ui::IsGuiThread()) return Fail<BOOL>(ERROR_WINDOW_OF_OTHER_THREAD, FALSE);
  auto& state = InputState::Instance();
  // The position is clipped and stored before the pointer moves, so GetCursorPos answers the new
  // place at once without waiting for input to report it.
  state.cursor = state.Clipped(QPoint(x, y));
  QCursor::setPos(state.cursor);
  return TRUE;
}

BOOL ClipCursor(LPCRECT rect) {
  if (!vs::ui::IsGuiThread()) return Fail<BOOL>(ERROR_WINDOW_OF_OTHER_THREAD, FALSE);
  auto& state = InputState::Instance();
  if (!rect) {
    state.clip.reset();
    return TRUE;
  }
  if (rect->right <= rect->left || rect->bottom <= rect->top) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  // The QRect constructor from two points includes both corners, while a RECT excludes its right
  // and bottom edge. {0, 0, 100, 50} becomes the corners (0, 0) and (99, 49), still 100 x 50.
  state.clip = QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1));
  state.cursor = state.Clipped(state.cursor);
  return TRUE;
}

BOOL GetClipCursor(LPRECT rect) {
  if (!rect) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  auto& state = InputState::Instance();
  if (state.clip) {
    *rect = ToRect(*state.clip);
  } else {
    // Without a clip the cursor may roam over all screens together; the work area only serves when
    // there is no primary screen.
    QRect screen = vs::ui::WorkAreaAt(state.cursor);
    if (QApplication::primaryScreen()) screen = QApplication::primaryScreen()->virtualGeometry();
    *rect = ToRect(screen);
  }
  return TRUE;
}

DWORD GetMessagePos() {
  const QPoint p = InputState::Instance().cursor;
  // Each coordinate keeps its low 16 bits, so an x of -1, as on a screen left of the primary one,
  // is stored as 0xFFFF. Readers must take the halves as signed.
  return static_cast<DWORD>(MAKELONG(static_cast<WORD>(p.x()), static_cast<WORD>(p.y())));
}

LONG GetMessageTime() { return static_cast<LONG>(GetTickCount()); }

UINT GetDoubleClickTime() { return 500; }

SHORT GetKeyState(int virtualKey) { return InputState::Instance().KeyState(virtualKey); }

void GetKeyMessageModifiers(const MSG* msg, BOOL* shift, BOOL* control, BOOL* alt) {
  bool s = false, c = false, a = false;
  auto& state = InputState::Instance();
  // The modifiers stored with a message are used only for key-downs and on the GUI thread; a null
  // `msg` falls back to the current key state.
  if (msg && vs::ui::IsGuiThread() && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN)) {
    state.ModifiersOf(*msg, &s, &c, &a);
  } else {
    s = state.KeyState(VK_SHIFT) & 0x8000;
    c = state.KeyState(VK_CONTROL) & 0x8000;
    a = state.KeyState(VK_MENU) & 0x8000;
  }
  if (shift) *shift = s;
  if (control) *control = c;
  if (alt) *alt = a;
}
SHORT GetAsyncKeyState(int virtualKey) {
  // Keeps the down bit and drops the toggled bit: 0x8001 becomes 0x8000, and a key that is merely
  // toggled gives 0.
  return static_cast<SHORT>(InputState::Instance().KeyState(virtualKey) & static_cast<SHORT>(0x8000));
}

BOOL GetKeyboardState(BYTE* state) {
  if (!state) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  const auto& keys = InputState::Instance().Keys();
  // Copies the whole key table without a length check, so the caller's buffer must have room for
  // every entry.
  std::copy(keys.begin(), keys.end(), state);
  return TRUE;
}
