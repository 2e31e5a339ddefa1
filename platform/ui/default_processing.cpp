/*
 * Supplies the default answers to window messages and the frame geometry, moving and sizing behind
 * them. DefaultWindowProcessing dispatches on the message: a press on the frame becomes a
 * WM_SYSCOMMAND, and SystemCommand then runs the modal loop, the menu bar or a ShowWindow. Frame
 * widths start in DefaultFrame, pass through the window's own WM_NCCALCSIZE handler and are stored
 * on the peer by RecalcFrame. Steps go through SendMessage so that a window can step in, which
 * also means that a handler may destroy the window midway; code that goes on afterwards needs the
 * saved handle and an IsWindow check.
 */
#include "ui/default_processing.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "ui/caption.h"
#include "ui/cursors.h"
#include "ui/help.h"
#include "ui/input_state.h"
#include "ui/menu_bar.h"
#include "ui/paint.h"
#include "ui/paint_state.h"
#include "ui/window_peer.h"

namespace vs::ui {

namespace {

// The size of the corner zones along a sizing border.
constexpr int kCornerLength = 16;

// RECT's right and bottom lie just outside, while QRect::right() is the last column inside. Left
// 10 and width 5 give a right of 15, not 14.
RECT ToRect(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

// The macros sign-extend each half, so points on a monitor left of or above the primary one stay
// negative.
QPoint UnpackPoint(LPARAM lParam) { return QPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); }

// WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME together; testing for either alone would give
// every bordered window a caption.
bool HasCaption(LONG style) { return (style & WS_CAPTION) == WS_CAPTION; }

// Works in window-relative pixels, and the first match wins: client area, sizing border, caption,
// scroll bars, menu bar, and plain border for what is left. The sizing border comes before the
// caption so that the caption's outer edge still sizes.
LRESULT HitTest(WindowPeer* peer, const QPoint& screen) {
  HWND hwnd = peer->Handle();
  const QRect window = ScreenGeometry(peer);
  if (!window.contains(screen)) return HTNOWHERE;
  const QPoint p = screen - window.topLeft();
  const QRect client = peer->ClientRectInWidget();
  if (client.contains(p)) return HTCLIENT;
  const LONG style = StyleOf(hwnd);
  const int w = window.width(), h = window.height();
  if (style & WS_THICKFRAME) {
    const int b = kSizingBorder;
    const bool left = p.x() < b, right = p.x() >= w - b, top = p.y() < b, bottom = p.y() >= h - b;
    if (left || right || top || bottom) {
      // Corners reach along the border beyond its thickness. On a wide window, (10,0) is on the
      // top edge and within 16 pixels of the left side, so it gives HTTOPLEFT, while (50,0) gives
      // HTTOP.
      const bool nearTop = p.y() < kCornerLength, nearBottom = p.y() >= h - kCornerLength;
      const bool nearLeft = p.x() < kCornerLength, nearRight = p.x() >= w - kCornerLength;
      if ((left && nearTop) || (top && nearLeft)) return HTTOPLEFT;
      if ((right && nearTop) || (top && nearRight)) return HTTOPRIGHT;
      if ((left && nearBottom) || (bottom && nearLeft)) return HTBOTTOMLEFT;
      if ((right && nearBottom) || (bottom && nearRight)) return HTBOTTOMRIGHT;
      return left ? HTLEFT : right ? HTRIGHT : top ? HTTOP : HTBOTTOM;
    }
  }
  if (HasCaption(style)) {
    const CaptionLayout layout = LayoutCaption(style, static_cast<DWORD>(ExStyleOf(hwnd)), QSize(w, h));
    // The bar and the row under it.
    if (layout.caption.adjusted(0, 0, 0, 1).contains(p)) {
      // The boxes lie on the caption and are tested before it. The system menu takes a square at
      // the left end, as wide as the bar is high.
      if (const LRESULT box = CaptionBoxAt(layout, p); box != HTNOWHERE) return box;
      if ((style & WS_SYSMENU) && !(ExStyleOf(hwnd) & WS_EX_TOOLWINDOW) &&
          p.x() < layout.caption.left() + layout.caption.height()) {
        return HTSYSMENU;
      }
      return HTCAPTION;
    }
  }
  // QRect::right() is the last client column, so the bar starts one pixel further on. The corner
  // between two scroll bars belongs to neither and falls through to HTBORDER.
  if ((style & WS_VSCROLL) && p.x() >= client.right() + 1 && p.x() < client.right() + 1 + kScrollBarSize &&
      p.y() >= client.top() && p.y() <= client.bottom()) {
    return HTVSCROLL;
  }
  if ((style & WS_HSCROLL) && p.y() >= client.bottom() + 1 && p.y() < client.bottom() + 1 + kScrollBarSize &&
      p.x() >= client.left() && p.x() <= client.right()) {
    return HTHSCROLL;
  }
  // For a window that is not a child the GWLP_ID slot holds the menu; for a child it is the
  // control's number, hence the style test.
  if (p.y() < client.top() && p.y() >= client.top() - kMenuHeight && GetWindowLongPtr(hwnd, GWLP_ID) &&
      !IsChildStyle(hwnd)) {
    return HTMENU;
  }
  return HTBORDER;
}

// The modal loop of moving (hit HTCAPTION) or sizing (a border's hit code) with the mouse.
void SizeMoveLoop(WindowPeer* peer, LRESULT hit) {
  HWND hwnd = peer->Handle();
  auto& state = InputState::Instance();
  // Each step is worked out from this starting point and rectangle, not from the previous step, so
  // clamping never adds up and apply(start) puts the window back exactly.
  const QPoint start = state.cursor;
  const QRect startRect = RectInParent(peer);
  // Asked for once, before the loop, so the limits stay fixed for the whole drag.
  const MINMAXINFO limits = QueryMinMaxInfo(peer);
  SetCapture(hwnd);
  SendMessage(hwnd, WM_ENTERSIZEMOVE, 0, 0);
  auto apply = [&](const QPoint& at) {
    const QPoint d = at - start;
    if (hit == HTCAPTION) {
      SetWindowPos(hwnd, nullptr, startRect.x() + d.x(), startRect.y() + d.y(), 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return;
    }
    int l = startRect.left(), t = startRect.top(), r = startRect.left() + startRect.width(),
        b = startRect.top() + startRect.height();
    const bool left = hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT;
    const bool right = hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT;
    const bool top = hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT;
    const bool bottom = hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT;
    // std::clamp needs its lower bound not above its upper one. The window may answer with a
    // maximum below the minimum; the minimum then wins.
    auto clampSize = [](int size, LONG lo, LONG hi) { return std::clamp(size, static_cast<int>(lo), static_cast<int>(std::max(lo, hi))); };
    // The opposite edge stays still and the size is what gets clamped. With edges 100 and 300, a
    // minimum of 120 and a drag of +150, the width would be 50, becomes 120, and the left edge
    // stops at 180.
    if (left) l = r - clampSize(r - (l + d.x()), limits.ptMinTrackSize.x, limits.ptMaxTrackSize.x);
    if (right) r = l + clampSize(r + d.x() - l, limits.ptMinTrackSize.x, limits.ptMaxTrackSize.x);
    if (top) t = b - clampSize(b - (t + d.y()), limits.ptMinTrackSize.y, limits.ptMaxTrackSize.y);
    if (bottom) b = t + clampSize(b + d.y() - t, limits.ptMinTrackSize.y, limits.ptMaxTrackSize.y);
    SetWindowPos(hwnd, nullptr, l, t, r - l, b - t, SWP_NOZORDER | SWP_NOACTIVATE);
  };
  // Escape returns the window to its start before ending the loop, Enter ends it where the window
  // is, and other keys are dispatched as usual.
  TrackWhileButtonDown(hwnd, [&] { apply(state.cursor); }, [&](const MSG& key) {
    if (key.wParam != VK_ESCAPE && key.wParam != VK_RETURN) return false;
    if (key.wParam == VK_ESCAPE) apply(start);
    return true;
  });
  // Capture may have passed to another window during the loop, and must not be taken from that
  // one. The window itself may be gone too, so the closing message is sent only if it still
  // exists.
  if (GetCapture() == hwnd) ReleaseCapture();
  if (IsWindow(hwnd)) SendMessage(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

// Alt or F10 pressed and released alone opens the bar; Alt with a letter opens the item it marks.
void OpenBarByKey(WindowPeer* peer, LPARAM key) {
  MenuBar bar(peer);
  if (!bar.Present()) return;
  // A key of 0 stands for Alt or F10 alone and opens the first item. A letter that marks no item
  // gives a negative index and nothing opens.
  const int index = key ? bar.ItemForMnemonic(static_cast<char16_t>(key)) : 0;
  if (index >= 0) bar.Run(index);
}

// The key of the last WM_SYSKEYDOWN, to tell Alt alone from Alt as a modifier.
WPARAM gLastSystemKey = 0;

LRESULT SystemCommand(WindowPeer* peer, WPARAM command, LPARAM lParam) {
  HWND hwnd = peer->Handle();
  // The low four bits carry a detail of the command, not its identity: SC_MOVE | HTCAPTION is
  // 0xF012 and has to match SC_MOVE, 0xF010.
  switch (command & 0xFFF0) {
    case SC_MOUSEMENU: {
      MenuBar bar(peer);
      // A box of the maximized child's on the bar is the child's command.
      if (const WPARAM box = bar.BoxAt(UnpackPoint(lParam))) {
        SendMessage(bar.BoxesChild(), WM_SYSCOMMAND, box, 0);
        return 0;
      }
      bar.Run(bar.ItemAt(UnpackPoint(lParam)));
      return 0;
    }
    case SC_KEYMENU: OpenBarByKey(peer, lParam); return 0;
    case SC_MOVE: SizeMoveLoop(peer, HTCAPTION); return 0;
    case SC_SIZE: {
      // Indexed by the edge number in the command's low bits, 1 for left to 8 for bottom right.
      // Edge 0, a size command that names no edge, does nothing, as do numbers past the table.
      static constexpr LRESULT kEdges[] = {HTNOWHERE, HTLEFT, HTRIGHT, HTTOP, HTTOPLEFT, HTTOPRIGHT, HTBOTTOM, HTBOTTOMLEFT, HTBOTTOMRIGHT};
      const size_t edge = command & 0x000F;
      if (edge > 0 && edge < std::size(kEdges)) SizeMoveLoop(peer, kEdges[edge]);
      return 0;
    }
    case SC_CLOSE: SendMessage(hwnd, WM_CLOSE, 0, 0); return 0;
    case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); return 0;
    case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); return 0;
    case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); return 0;
    default: return 0;
  }
}

// The eight border codes are consecutive, 10 to 17, so a range test is enough.
bool IsSizingHit(LRESULT hit) { return hit >= HTLEFT && hit <= HTBOTTOMRIGHT; }

// A child first offers some messages to its parent, as the platform's default handling does.
HWND ParentForBubbling(HWND hwnd) { return IsChildStyle(hwnd) ? GetParent(hwnd) : nullptr; }

}  // namespace

// A nested message loop. The caller must have set the capture to `hwnd` with the left button down,
// otherwise it returns at once. Moves over `hwnd` go to `moved` and are not dispatched; `key`,
// which may be empty, sees key presses for any window and ends the loop by returning true.
void TrackWhileButtonDown(HWND hwnd, const std::function<void()>& moved, const std::function<bool(const MSG&)>& key) {
  auto& state = InputState::Instance();
  MSG msg;
  // The loop ends with the button, even when its release went elsewhere.
  while (GetCapture() == hwnd && IsWindow(hwnd) && (state.KeyState(VK_LBUTTON) & 0x8000)) {
    if (!GetMessage(&msg, nullptr, 0, 0)) {
      // GetMessage has taken WM_QUIT off the queue, so it is posted again for the outer loop to
      // end as well.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (msg.message == WM_MOUSEMOVE && msg.hwnd == hwnd) {
      moved();
      continue;
    }
    if (msg.message == WM_LBUTTONUP && msg.hwnd == hwnd) break;
    if (msg.message == WM_KEYDOWN && key && key(msg)) break;
    TranslateMessage(&msg);
    // A dispatched message may release the capture or destroy the window, which is why both are
    // tested again before the next round.
    DispatchMessage(&msg);
  }
}

// The border kinds exclude each other, thickest style first. A captioned window has WS_DLGFRAME
// through WS_CAPTION, so without WS_THICKFRAME it gets the dialog border and not the 1-pixel one.
// The edge styles add to any of them, a client edge taking precedence over a static one.
QMargins DefaultFrame(LONG style, DWORD exStyle, bool menu) {
  int b = 0;
  if (style & WS_THICKFRAME) {
    b = kSizingBorder;
  } else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) {
    b = kDialogBorder;
  } else if (style & WS_BORDER) {
    b = 1;
  }
  int edge = (exStyle & WS_EX_CLIENTEDGE) ? 2 : (exStyle & WS_EX_STATICEDGE) ? 1 : 0;
  int top = b + edge, left = b + edge, right = b + edge, bottom = b + edge;
  if (HasCaption(style)) top += (exStyle & WS_EX_TOOLWINDOW) ? kToolCaptionHeight : kCaptionHeight;
  if (menu) top += kMenuHeight;
  if (style & WS_VSCROLL) right += kScrollBarSize;
  if (style & WS_HSCROLL) bottom += kScrollBarSize;
  return QMargins(left, top, right, bottom);
}

// A child's Qt position counts from the parent's widget corner, the platform's from the parent's
// client area. At (14,40) under a client origin of (4,30) the child is at (10,10).
QRect RectInParent(const WindowPeer* peer) {
  if (peer->isWindow()) return peer->geometry();
  WindowPeer* parent = ParentPeer(peer);
  return QRect(peer->pos() - (parent ? parent->ClientOrigin() : QPoint()), peer->size());
}

void RecalcFrame(WindowPeer* peer) {
  const QRect window = RectInParent(peer);
  NCCALCSIZE_PARAMS params{};
  params.rgrc[0] = ToRect(window);
  SendMessage(peer->Handle(), WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&params.rgrc[0]));
  if (!PeerTable::Instance().Peek(reinterpret_cast<HWND>(peer->Handle()))) return;
  const RECT& c = params.rgrc[0];
  // The margins are what the handler took off each side: a window at left 100 whose client starts
  // at 104 has a left margin of 4. A client rectangle reaching outside the window counts as 0.
  QMargins frame(std::max(0, static_cast<int>(c.left - window.left())), std::max(0, static_cast<int>(c.top - window.top())),
                 std::max(0, static_cast<int>(window.left() + window.width() - c.right)),
                 std::max(0, static_cast<int>(window.top() + window.height() - c.bottom)));
  // Must be taken before SetFrame, while the peer still has its old client origin.
  const QPoint shift = QPoint(frame.left(), frame.top()) - peer->ClientOrigin();
  peer->SetFrame(frame);
  if (shift.isNull()) return;
  // Children keep their place in the client area.
  for (WindowPeer* child : ChildPeers(peer, true)) {
    // A top-level window's position is on the screen, not in this widget, so the frame change does
    // not concern it.
    if (child->isWindow()) continue;
    ++child->applyingGeometry;
    // If a new menu row pushes the client area down by 20 pixels, each child's widget position
    // grows by 20 and its client position stays the same.
    child->move(child->pos() + shift);
    --child->applyingGeometry;
  }
}

void ReportOutsidePlacement(WindowPeer* peer) {
  HWND hwnd = peer->Handle();
  const QRect now = peer->geometry();
  const QRect before = peer->placed;
  // Updated before any message goes out, so that a nested call compares with the new place and
  // does not report the same change twice.
  peer->placed = now;
  const bool moved = now.topLeft() != before.topLeft(), sized = now.size() != before.size();
  if (!moved && !sized) return;
  if (sized) RecalcFrame(peer);
  if (!IsWindow(hwnd)) return;
  // The normal place is what a restore goes back to, so a minimized or maximized placement must
  // not overwrite it.
  if (!IsIconic(hwnd) && !IsZoomed(hwnd)) peer->normalGeometry = now;
  // Only what changed is reported. A pure move carries SWP_NOSIZE, so the default handling of
  // WM_WINDOWPOSCHANGED answers it with WM_MOVE and no WM_SIZE.
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (moved ? 0 : SWP_NOMOVE) | (sized ? 0 : SWP_NOSIZE);
  WINDOWPOS pos{hwnd, nullptr, now.x(), now.y(), now.width(), now.height(), flags};
  SendMessage(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
}

void FinishCreation(WindowPeer* peer) {
  HWND hwnd = peer->Handle();
  RecalcFrame(peer);
  if (!IsWindow(hwnd)) return;
  const QSize client = peer->ClientRectInWidget().size();
  SendMessage(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.width(), client.height()));
  const QRect r = RectInParent(peer);
  const QPoint origin = r.topLeft() + peer->ClientOrigin();
  // The casts keep the low 16 bits of each coordinate, so -5 travels as 0xFFFB and GET_X_LPARAM
  // reads -5 again; without them a negative x would spill into the y half.
  SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(origin.x()), static_cast<WORD>(origin.y())));
  if (!IsWindow(hwnd)) return;
  const LONG style = StyleOf(hwnd);
  if (style & WS_VISIBLE) {
    // Shown through ShowWindow so that the window hears of it as of any later showing.
    SetWindowLongPtr(hwnd, GWL_STYLE, style & ~WS_VISIBLE);
    ShowWindow(hwnd, (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : (style & WS_MINIMIZE) ? SW_SHOWMINIMIZED : SW_SHOW);
  }
}

// A point off every screen falls back to the primary one, and with no screen at all a fixed
// rectangle keeps the size calculations working.
QRect WorkAreaAt(const QPoint& point) {
  QScreen* screen = QGuiApplication::screenAt(point);
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Fills in the defaults, then lets the window change them through WM_GETMINMAXINFO; the result is
// whatever the handler left, unchecked, so callers guard against a maximum below the minimum.
MINMAXINFO QueryMinMaxInfo(WindowPeer* peer) {
  HWND hwnd = peer->Handle();
  const QMargins frame = DefaultFrame(StyleOf(hwnd), ExStyleOf(hwnd), false);
  WindowPeer* parent = ParentPeer(peer);
  const QRect area = parent ? QRect(QPoint(0, 0), parent->ClientRectInWidget().size())
                            : WorkAreaAt(ScreenGeometry(peer).center());
  const int fx = frame.left(), fy = std::max(frame.left(), frame.bottom());
  MINMAXINFO info{};
  // A maximized window overhangs its area so that the borders fall outside. With an area of
  // 1000x700 at (0,0) and a frame of 4 on each side, it is 1008x708 at (-4,-4).
  info.ptMaxSize = POINT{area.width() + 2 * fx, area.height() + 2 * fy};
  info.ptMaxPosition = POINT{area.left() - fx, area.top() - fy};
  info.ptMinTrackSize = POINT{kMinTrackWidth, kMinTrackHeight};
  info.ptMaxTrackSize = POINT{area.width() + 2 * fx + 2 * kSizingBorder, area.height() + 2 * fy + 2 * kSizingBorder};
  SendMessage(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  return info;
}

namespace {

// F1: the window asks for help on itself; unanswered, the request climbs to its dialog.
void SendHelpRequest(HWND hwnd) {
  HELPINFO info{};
  info.cbSize = sizeof info;
  info.iContextType = HELPINFO_WINDOW;
  info.iCtrlId = static_cast<int>(GetWindowLongPtr(hwnd, GWLP_ID));
  info.hItemHandle = hwnd;
  info.dwContextId = 0;
  GetCursorPos(&info.MousePos);
  SendMessage(hwnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
}

}  // namespace

// True means the message is dealt with and `*result` is the answer, 0 unless a case sets it. False
// leaves the message to the caller, also in cases that have already done part of the work, such as
// WM_SETTEXT and WM_SYSKEYDOWN.
bool DefaultWindowProcessing(WindowPeer* peer, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  HWND hwnd = peer->Handle();
  *result = 0;
  switch (message) {
    case WM_NCCALCSIZE: {
      auto* rect = reinterpret_cast<RECT*>(lParam);  // the first rectangle of NCCALCSIZE_PARAMS too
      if (!rect) return true;
      const QMargins m = DefaultFrame(StyleOf(hwnd), ExStyleOf(hwnd),
                                      !IsChildStyle(hwnd) && GetWindowLongPtr(hwnd, GWLP_ID) != 0);
      rect->left += m.left();
      rect->top += m.top();
      // A window smaller than its frame gets an empty client area, not an inverted one: 0 to 10
      // with margins of 8 gives left 8 and right max(8, 2) = 8.
      rect->right = std::max(rect->left, rect->right - m.right());
      rect->bottom = std::max(rect->top, rect->bottom - m.bottom());
      return true;
    }
    case WM_NCHITTEST: *result = HitTest(peer, UnpackPoint(lParam)); return true;
    case WM_NCACTIVATE:
      peer->ncActive = wParam != 0;
      // The frame is only marked here; update() schedules the repaint for later.
      peer->framePending = true;
      peer->update();
      *result = TRUE;
      return true;
    case WM_NCPAINT:
      PaintCaptionFrame(peer);
      return true;
    case WM_SETTEXT:
      if (peer->isWindow()) peer->setWindowTitle(QString::fromUtf8(lParam ? reinterpret_cast<const char*>(lParam) : ""));
      // The caption shows the new text once it is stored.
      if (HasCaption(StyleOf(hwnd))) {
        peer->framePending = true;
        peer->update();
      }
      // Not finished here: the caller still has to store the text.
      return false;
    case WM_NCLBUTTONDOWN:
      if (wParam == HTCLOSE || wParam == HTMAXBUTTON || wParam == HTMINBUTTON) {
        TrackCaptionBox(peer, static_cast<LRESULT>(wParam));
      } else if (wParam == HTCAPTION) {
        // Sent as a command and not run directly, so that the window can catch or refuse the move
        // in its WM_SYSCOMMAND handler; menu and sizing presses take the same route.
        SendMessage(hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
      } else if (wParam == HTMENU) {
        SendMessage(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU, lParam);
      } else if (IsSizingHit(static_cast<LRESULT>(wParam))) {
        // Turns the hit code into the edge number that SystemCommand looks up: HTTOPLEFT is 13, so
        // 13 - 10 + 1 = 4, and entry 4 of its table is HTTOPLEFT again.
        SendMessage(hwnd, WM_SYSCOMMAND, SC_SIZE | (wParam - HTLEFT + 1), lParam);
      }
      return true;
    case WM_NCLBUTTONUP: return true;
    case WM_NCLBUTTONDBLCLK:
      if (wParam == HTCAPTION && (StyleOf(hwnd) & WS_MAXIMIZEBOX)) {
        SendMessage(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
      }
      return true;
    case WM_SYSCOMMAND: *result = SystemCommand(peer, wParam, lParam); return true;
    case WM_SYSKEYDOWN:
      gLastSystemKey = wParam;
      return false;
    case WM_SYSKEYUP: {
      // Alt down, F down, Alt up leaves F as the last key, so that Alt counts as a modifier and
      // the menu stays closed. The value is cleared each time so that an old press cannot pair
      // with a later release.
      const bool alone = gLastSystemKey == wParam;
      gLastSystemKey = 0;
      if (alone && (wParam == VK_MENU || wParam == VK_F10)) {
        if (WindowPeer* top = TopLevelPeer(peer)) SendMessage(top->Handle(), WM_SYSCOMMAND, SC_KEYMENU, 0);
        return true;
      }
      return false;
    }
    case WM_SYSCHAR:
      // The letter is checked before the command is sent, so that an Alt combination matching no
      // item is left unhandled for the caller.
      if (WindowPeer* top = TopLevelPeer(peer); top && MenuBar(top).ItemForMnemonic(static_cast<char16_t>(wParam)) >= 0) {
        SendMessage(top->Handle(), WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wParam));
        return true;
      }
      return false;
    case WM_MOUSEACTIVATE:
      // A non-zero answer from the parent stands; otherwise the window is activated and the click
      // is passed on.
      if (HWND parent = ParentForBubbling(hwnd)) {
        *result = SendMessage(parent, WM_MOUSEACTIVATE, wParam, lParam);
        if (*result) return true;
      }
      *result = MA_ACTIVATE;
      return true;
    case WM_ACTIVATE:
      // The high word tells that the window is minimized, in which case it does not take the
      // focus.
      if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) SetFocus(hwnd);
      return true;
    case WM_SETCURSOR: {
      if (HWND parent = ParentForBubbling(hwnd)) {
        if (SendMessage(parent, WM_SETCURSOR, wParam, lParam)) {
          *result = TRUE;
          return true;
        }
      }
      // Read as a signed short because some hit codes are negative, such as HTTRANSPARENT, which
      // is -1.
      const auto hit = static_cast<short>(LOWORD(lParam));
      HCURSOR cursor = StandardCursorForHit(hit);
      // The class cursor counts only over the client area; borders keep the standard cursor for
      // their hit code.
      if (hit == HTCLIENT && peer->Traits().cursor) cursor = peer->Traits().cursor;
      if (cursor) SetCursor(cursor);
      return true;
    }
    case WM_RBUTTONUP: {
      // The release comes in client coordinates, while WM_CONTEXTMENU carries screen coordinates.
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ClientToScreen(hwnd, &p);
      SendMessage(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
      return true;
    }
    case WM_KEYDOWN:
      if (wParam != VK_F1) return false;
      SendHelpRequest(hwnd);
      return true;
    case WM_HELP:
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
      // A parent that leaves the message to this function passes it on in turn, so it climbs until
      // some window answers or a non-child is reached, which gives 0.
      if (HWND parent = ParentForBubbling(hwnd)) *result = SendMessage(parent, message, wParam, lParam);
      return true;
    case WM_WINDOWPOSCHANGING: {
      auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
      const LONG style = StyleOf(hwnd);
      // Limits hold for windows with a caption, dialog frame or sizing border and for overlapped
      // ones. Borderless children and popups may take any size, and a minimized window is exempt
      // because its size is not one the user tracks.
      if (pos && !(pos->flags & SWP_NOSIZE) && !IsIconic(hwnd) &&
          ((style & (WS_DLGFRAME | WS_THICKFRAME)) || !(style & (WS_POPUP | WS_CHILD)))) {
        const MINMAXINFO limits = QueryMinMaxInfo(peer);
        pos->cx = std::clamp(pos->cx, static_cast<int>(limits.ptMinTrackSize.x),
                             static_cast<int>(std::max(limits.ptMinTrackSize.x, limits.ptMaxTrackSize.x)));
        pos->cy = std::clamp(pos->cy, static_cast<int>(limits.ptMinTrackSize.y),
                             static_cast<int>(std::max(limits.ptMinTrackSize.y, limits.ptMaxTrackSize.y)));
      }
      return true;
    }
    case WM_WINDOWPOSCHANGED: {
      auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
      if (!pos) return true;
      // WM_MOVE and WM_SIZE are derived from this message, so a window that handles
      // WM_WINDOWPOSCHANGED without passing it on does not get them from here.
      if (!(pos->flags & SWP_NOMOVE)) {
        const QPoint origin = RectInParent(peer).topLeft() + peer->ClientOrigin();
        SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(origin.x()), static_cast<WORD>(origin.y())));
      }
      // A frame change can alter the client size while the window's own size stays, so it calls
      // for WM_SIZE even with SWP_NOSIZE set.
      if (!(pos->flags & SWP_NOSIZE) || (pos->flags & SWP_FRAMECHANGED)) {
        const QSize client = peer->ClientRectInWidget().size();
        const WPARAM kind = IsIconic(hwnd) ? SIZE_MINIMIZED : IsZoomed(hwnd) ? SIZE_MAXIMIZED : SIZE_RESTORED;
        SendMessage(hwnd, WM_SIZE, kind, MAKELPARAM(client.width(), client.height()));
      }
      return true;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Opening and closing the paint validates the update region; without that the window would
      // keep being asked to paint.
      if (BeginPaint(hwnd, &ps)) EndPaint(hwnd, &ps);
      return true;
    }
    case WM_ERASEBKGND:
      *result = PaintState::Hook().EraseBackground(hwnd, reinterpret_cast<HDC>(wParam), peer->Traits().background) ? 1 : 0;
      return true;
    // Nothing to add, as QueryMinMaxInfo has filled in the defaults before sending it.
    case WM_GETMINMAXINFO: return true;
    // A window that does not object lets the session end.
    case WM_QUERYENDSESSION:
      *result = TRUE;
      return true;
    default: return false;
  }
}

}  // namespace vs::ui
