// Update regions, WM_PAINT and WM_ERASEBKGND, and scrolling a window's contents.
#include <QApplication>
#include <QMetaObject>
#include <utility>

#include "kernel/errors.h"
#include "ui/dc.h"
#include "ui/pixel_rows.h"
#include "ui/paint_state.h"
#include "ui/ui_start.h"
#include "ui/window_peer.h"

using vs::kernel::Fail;
using vs::ui::PaintState;
using vs::ui::PeerTable;
using vs::ui::WindowPeer;

namespace vs::ui {

PaintHook::~PaintHook() = default;

void PaintHook::Present(HWND, QWidget*, const QRegion&) {}

namespace {

// Without the drawing layer: device contexts that draw nothing, so WM_PAINT handlers still run.
class NullPaintHook : public PaintHook {
 public:
  // The address of `token_` serves as a device context that is not null. BeginPaint treats null as
  // a refusal and would leave the update region unvalidated.
  HDC BeginPaint(HWND, QWidget*, const QPoint&, const QRegion&) override { return reinterpret_cast<HDC>(&token_); }
  void EndPaint(HWND, HDC) override {}
  bool EraseBackground(HWND, HDC, HBRUSH brush) override { return brush != nullptr; }

 private:
  char token_ = 0;
};

// The pointer is allocated once and never freed, so the hook stays usable while other static
// objects are destroyed at exit.
std::shared_ptr<PaintHook>& InstalledPaintHook() {
  static auto* hook = new std::shared_ptr<PaintHook>(std::make_shared<NullPaintHook>());
  return *hook;
}

}  // namespace

void SetPaintHook(std::shared_ptr<PaintHook> hook) {
  // Null is replaced by the built-in hook here, which is why Hook() can dereference without a
  // check.
  InstalledPaintHook() = hook ? std::move(hook) : std::make_shared<NullPaintHook>();
}

PaintHook& PaintState::Hook() { return *InstalledPaintHook(); }

void PaintState::Painted(WindowPeer* peer, const QRegion& region) {
  HWND hwnd = peer->Handle();
  QRect client = peer->ClientRectInWidget();
  // Qt reports widget coordinates while the update region is kept in client ones. With the client
  // origin at (4, 20), an exposed pixel at (10, 30) is stored as (6, 10).
  QRegion exposed = (region & client).translated(-peer->ClientOrigin());
  // What the display exposed beyond what was invalidated must be erased too.
  if (!(exposed - peer->updateRegion).isEmpty()) peer->erasePending = true;
  peer->updateRegion |= exposed;
  if (!(region - QRegion(client)).isEmpty()) peer->framePending = true;
  if (peer->framePending) {
    // Cleared before the send, so a frame change requested by the WM_NCPAINT handler stays pending
    // for a later paint instead of being lost.
    peer->framePending = false;
    SendMessage(hwnd, WM_NCPAINT, 1, 0);
  }
  // The WM_NCPAINT handler may have destroyed the window or validated its region, so both are read
  // again before WM_PAINT goes out.
  if (!peer->Handle() || peer->updateRegion.isEmpty()) return;
  SendMessage(hwnd, WM_PAINT, 0, 0);
  // A procedure that does not validate would be asked again at once; Qt asks only on a new change.
  if (peer->Handle()) peer->updateRegion = QRegion();
}

void PaintState::Invalidate(WindowPeer* peer, const QRect& area, bool erase) {
  QRect client(QPoint(0, 0), peer->ClientRectInWidget().size());
  // Cutting to the client area keeps the update region within what can be painted. A rectangle
  // wholly outside it leaves the region, the erase flag and Qt's schedule untouched.
  QRect r = area & client;
  if (r.isEmpty()) return;
  peer->updateRegion |= r;
  // The erase request is sticky: a later invalidation without erase does not cancel an earlier one
  // that asked for it.
  peer->erasePending = peer->erasePending || erase;
  peer->update(r.translated(peer->ClientOrigin()));
}

}  // namespace vs::ui

namespace {

// QRect's two-point constructor takes inclusive corners, hence the subtraction. RECT {10, 10, 20,
// 30} becomes 10 wide and 20 high, and a RECT with right equal to left becomes empty.
QRect ToQRect(const RECT& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }
RECT ToRect(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

QRect ClientArea(const WindowPeer* peer) { return QRect(QPoint(0, 0), peer->ClientRectInWidget().size()); }

// Runs `work` on the GUI thread later; false when there is no UI to run it.
template <typename Work>
bool OnGuiThread(Work work) {
  if (!QCoreApplication::instance()) return false;
  // The queued connection posts the work to the application object's thread and returns without
  // waiting, so whatever `work` captures must still be valid after the caller has gone on.
  return QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

void InvalidatePeer(WindowPeer* peer, const RECT* rect, bool erase) {
  PaintState::Invalidate(peer, rect ? ToQRect(*rect) : ClientArea(peer), erase);
}

}  // namespace

BOOL InvalidateRect(HWND hwnd, LPCRECT rect, BOOL erase) {
  if (!vs::ui::IsGuiThread()) {
    if (hwnd && !IsWindow(hwnd)) return Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    // The rectangle is copied because the caller's RECT may be gone when the GUI thread gets to
    // the request. The window is checked a second time there, as it may have been destroyed
    // meanwhile.
    std::optional<RECT> copy;
    if (rect) copy = *rect;
    OnGuiThread([hwnd, copy, erase] { InvalidateRect(hwnd, copy ? &*copy : nullptr, erase); });
    return TRUE;
  }
  if (!hwnd) {
    for (WindowPeer* peer : PeerTable::Instance().All()) InvalidatePeer(peer, nullptr, erase);
    return TRUE;
  }
  if (!IsWindow(hwnd)) return Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  // A message-only window has nothing to paint.
  if (WindowPeer* peer = PeerTable::Instance().Peek(hwnd)) InvalidatePeer(peer, rect, erase);
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, LPCRECT rect) {
  WindowPeer* peer = PeerTable::Instance().Find(hwnd);
  if (!peer) return FALSE;
  if (rect) {
    peer->updateRegion -= ToQRect(*rect);
  } else {
    peer->updateRegion = QRegion();
  }
  // The erase request covers the region as a whole, so it survives a partial validation and is
  // dropped once nothing remains to be painted.
  if (peer->updateRegion.isEmpty()) peer->erasePending = false;
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
  WindowPeer* peer = PeerTable::Instance().Find(hwnd);
  if (!peer) return FALSE;
  // The bounds can cover more than the region itself: pieces at (0, 0) and (50, 50), both 10 by
  // 10, give {0, 0, 60, 60}.
  if (rect) *rect = peer->updateRegion.isEmpty() ? RECT{0, 0, 0, 0} : ToRect(peer->updateRegion.boundingRect());
  return peer->updateRegion.isEmpty() ? FALSE : TRUE;
}

namespace {
HWND gLockedWindow = nullptr;
}  // namespace

BOOL LockWindowUpdate(HWND hwnd) {
  if (!vs::ui::IsGuiThread()) return Fail<BOOL>(ERROR_WINDOW_OF_OTHER_THREAD, FALSE);
  if (!hwnd) {
    if (!gLockedWindow) return FALSE;
    // The lock is released before the redraw, so handlers that run from it find no window locked
    // and may take the lock themselves.
    const HWND was = std::exchange(gLockedWindow, nullptr);
    // A window destroyed while locked has nothing left to paint.
    if (WindowPeer* peer = PeerTable::Instance().Find(was)) {
      // Updates are enabled before RedrawWindow because Qt ignores update requests for a widget
      // whose updates are disabled.
      peer->setUpdatesEnabled(true);
      RedrawWindow(was, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
    return TRUE;
  }
  // Locking the same window twice is accepted, and a lock left by a window that no longer exists
  // is taken over rather than blocking later callers.
  if (gLockedWindow && gLockedWindow != hwnd && PeerTable::Instance().Find(gLockedWindow)) return FALSE;
  WindowPeer* peer = PeerTable::Instance().Find(hwnd);
  if (!peer) return Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  peer->setUpdatesEnabled(false);
  gLockedWindow = hwnd;
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  WindowPeer* peer = PeerTable::Instance().Find(hwnd);
  if (!peer) return FALSE;
  if (!peer->updateRegion.isEmpty() || peer->framePending) {
    if (peer->isVisible()) {
      // repaint() paints before it returns, unlike update(), so handlers run inside this call and
      // may destroy the window; `peer` is not touched afterwards. A hidden window keeps its region
      // for when it shows.
      peer->repaint(peer->updateRegion.translated(peer->ClientOrigin()));
    }
  }
  return TRUE;
}

BOOL RedrawWindow(HWND hwnd, LPCRECT rect, void* update, UINT flags) {
  if (update) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  // Handles, not peers: a paint sent on the way may destroy windows of the list, so each one is
  // looked up again before it is touched.
  std::vector<HWND> targets;
  if (!hwnd) {
    if (!vs::ui::IsGuiThread()) return Fail<BOOL>(ERROR_WINDOW_OF_OTHER_THREAD, FALSE);
    for (WindowPeer* peer : PeerTable::Instance().All()) targets.push_back(peer->Handle());
    // A client rectangle has meaning for one window only, so it is dropped when all windows are
    // redrawn.
    rect = nullptr;
  } else {
    WindowPeer* peer = PeerTable::Instance().Find(hwnd);
    if (!peer) return FALSE;
    targets.push_back(hwnd);
    if (flags & RDW_ALLCHILDREN) {
      for (WindowPeer* child : ChildPeers(peer, false)) {
        if (child->Handle()) targets.push_back(child->Handle());
      }
    }
  }
  for (size_t i = 0; i < targets.size(); ++i) {
    WindowPeer* peer = PeerTable::Instance().Peek(targets[i]);
    if (!peer) continue;
    // `rect` is in the coordinates of the named window, which is first in the list. Children that
    // follow are treated over their whole client area.
    const RECT* area = i == 0 ? rect : nullptr;
    if (flags & RDW_INVALIDATE) InvalidatePeer(peer, area, (flags & RDW_ERASE) != 0);
    if (flags & RDW_VALIDATE) ValidateRect(targets[i], area);
    if (flags & RDW_NOERASE) peer->erasePending = false;
    if (flags & RDW_FRAME) {
      peer->framePending = true;
      peer->update();
    }
  }
  // Painting waits for a second pass, so all targets have been marked before the first handler
  // runs and can change or destroy others.
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) {
    for (HWND target : targets) {
      if (PeerTable::Instance().Peek(target)) UpdateWindow(target);
    }
  }
  return TRUE;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
  if (!paint) return Fail<HDC>(ERROR_INVALID_PARAMETER, nullptr);
  WindowPeer* peer = PeerTable::Instance().Find(hwnd);
  if (!peer) return nullptr;
  *paint = PAINTSTRUCT{};
  // The region is copied first, as it is both the hook's clip and the source of `rcPaint`, and it
  // is emptied below.
  QRegion clip = peer->updateRegion;
  HDC dc = PaintState::Hook().BeginPaint(hwnd, peer->InPaint() ? peer : nullptr, peer->ClientOrigin(), clip);
  if (!dc) return nullptr;
  paint->hdc = dc;
  paint->rcPaint = clip.isEmpty() ? RECT{0, 0, 0, 0} : ToRect(clip.boundingRect());
  bool erase = peer->erasePending;
  // Both pending states are cleared before WM_ERASEBKGND is sent, so a nested BeginPaint in that
  // handler does not send the message again. If the hook refused above, they remain as they were.
  peer->erasePending = false;
  peer->updateRegion = QRegion();
  // A handler that returns 0 did not erase; `fErase` is then TRUE and tells the caller to fill the
  // background itself.
  paint->fErase = erase ? (SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE) : FALSE;
  return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
  if (!paint || !paint->hdc) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  if (!PeerTable::Instance().Find(hwnd)) return FALSE;
  PaintState::Hook().EndPaint(hwnd, paint->hdc);
  return TRUE;
}

int ScrollWindowEx(HWND hwnd, int dx, int dy, LPCRECT scroll, LPCRECT clip, void* updateRegion, LPRECT updated,
                   UINT flags) {
  if (updateRegion) return Fail<int>(ERROR_INVALID_PARAMETER, 0);
  WindowPeer* peer = PeerTable::Instance().Find(hwnd);
  if (!peer) return 0;
  QRect client = ClientArea(peer);
  QRect area = (scroll ? ToQRect(*scroll) : client) & client;
  if (clip) area &= ToQRect(*clip);
  // What the moved area no longer covers. A 100 by 50 area scrolled by (0, -10) leaves rows 40 to
  // 49, one rectangle; scrolled by (5, -10) it also leaves a strip at the left, so the region is
  // complex.
  QRegion uncovered = QRegion(area) - QRegion(area.translated(dx, dy));
  // What was waiting to be painted moves with the pixels.
  QRegion inside = peer->updateRegion & area;
  // Pending parts outside the scrolled area stay put, and those pushed beyond its edge are dropped
  // with the pixels they belonged to.
  peer->updateRegion = (peer->updateRegion - inside) | (inside.translated(dx, dy) & area);
  if (flags & SW_SCROLLCHILDREN) {
    for (WindowPeer* child : ChildPeers(peer, true)) {
      // A child that is a top-level widget is placed in screen coordinates and does not follow its
      // parent's contents.
      if (child->isWindow()) continue;
      ++child->applyingGeometry;
      child->move(child->pos() + QPoint(dx, dy));
      --child->applyingGeometry;
    }
  }
  if (!peer->surface.isNull()) {
    // The window's drawn pixels move with what shows, row by row in place; rows are taken in the
    // order that reads each before it is overwritten.
    QImage& surface = vs::ui::SurfaceOf(peer);
    const QRect moved = area.translated(peer->ClientOrigin());
    // Only pixels whose source and destination both lie in the area are copied. For 50 rows and dy
    // = -10 the target is rows 0 to 39, and row 0 is read from row 10.
    const QRect target = moved & moved.translated(dx, dy);
    if (!target.isEmpty()) {
      const qsizetype stride = surface.bytesPerLine();
      const size_t count = static_cast<size_t>(target.width());
      uchar* bits = surface.bits();
      auto row = [&](int y, int x) { return reinterpret_cast<uint32_t*>(bits + y * stride) + x; };
      auto moveRow = [&](int y) { vs::ui::MovePixels(row(y, target.left()), row(y - dy, target.left() - dx), count); };
      // Moving down, the bottom row goes first: with dy = 10, row 49 takes row 39 before row 39 is
      // itself overwritten. For dy = 0 the overlap is within a row, which MovePixels handles.
      if (dy > 0) {
        for (int y = target.bottom(); y >= target.top(); --y) moveRow(y);
      } else {
        for (int y = target.top(); y <= target.bottom(); ++y) moveRow(y);
      }
    }
  }
  if (peer->isVisible()) peer->scroll(dx, dy, area.translated(peer->ClientOrigin()));
  if (flags & SW_INVALIDATE) {
    peer->updateRegion |= uncovered;
    peer->erasePending = peer->erasePending || (flags & SW_ERASE);
  }
  if (updated) *updated = uncovered.isEmpty() ? RECT{0, 0, 0, 0} : ToRect(uncovered.boundingRect());
  if (uncovered.isEmpty()) return NULLREGION;
  return uncovered.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

BOOL ScrollWindow(HWND hwnd, int dx, int dy, LPCRECT scroll, LPCRECT clip) {
  UINT flags = SW_INVALIDATE | SW_ERASE | (scroll ? 0 : SW_SCROLLCHILDREN);
  // NULLREGION is 1, so a scroll that uncovers nothing still counts as success; 0 comes back for
  // failures alone.
  return ScrollWindowEx(hwnd, dx, dy, scroll, clip, nullptr, nullptr, flags) != 0;
}
