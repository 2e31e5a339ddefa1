/*
 * Joins the message queues to Qt: a wait for messages runs Qt's event processing, and a window
 * handle gets a WindowPeer widget. New input sets an atomic flag and wakes the dispatcher; the
 * wait consumes that flag and returns, so its caller can look at the queue again. A window is made
 * in two steps, CreatePeer building a hidden widget with its geometry and frame and PeerCreated
 * finishing it. DestroyPeer takes the peer out of the shared PeerTable before the widget goes, so
 * later lookups through the table come back empty.
 */
#include "ui/qt_event_loop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <chrono>

#include "kernel/debug.h"
#include "kernel/errors.h"
#include "kernel/resources.h"
#include "ui/control_base.h"
#include "ui/default_processing.h"
#include "ui/input_state.h"
#include "ui/peek_turn_hook.h"
#include "ui/ui_start.h"
#include "ui/window_peer.h"

namespace vs::ui {

namespace {

constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;
constexpr int kCascadeStep = 24;

// A class that cannot be found is no error here: the peer then starts with the default traits.
WindowPeer::ClassTraits TraitsOf(const CREATESTRUCT& create) {
  WNDCLASSEX wc{};
  wc.cbSize = sizeof(wc);
  WindowPeer::ClassTraits traits;
  if (GetClassInfoEx(create.hInstance, create.lpszClass, &wc)) {
    traits.style = wc.style;
    traits.cursor = wc.hCursor;
    traits.background = wc.hbrBackground;
  }
  return traits;
}

// Where CW_USEDEFAULT puts an overlapped window: cascading from the work area's corner.
QRect DefaultPlacement(const CREATESTRUCT& create) {
  // One counter serves all cascading windows and starts again after eight: offsets run 0, 24, up
  // to 168 pixels, and the ninth window is back at the corner.
  static int cascade = 0;
  QRect work = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                : QRect(0, 0, 1024, 768);
  int x = create.x, y = create.y, cx = create.cx, cy = create.cy;
  // CW_USEDEFAULT in x decides for both coordinates, so a y given with it is dropped; in cx it
  // decides for both sizes in the same way.
  if (x == CW_USEDEFAULT) {
    x = work.left() + (cascade % 8) * kCascadeStep;
    y = work.top() + (cascade % 8) * kCascadeStep;
    ++cascade;
  }
  if (cx == CW_USEDEFAULT) {
    cx = std::min(kDefaultWidth, work.width());
    cy = std::min(kDefaultHeight, work.height());
  }
  return QRect(x, y, std::max(cx, 0), std::max(cy, 0));
}

}  // namespace

QtEventLoopHook::QtEventLoopHook(QAbstractEventDispatcher* dispatcher) : dispatcher_(dispatcher) {
  // Nothing is connected to this timer: its expiry is simply an event that makes a blocked
  // processEvents return, so that the wait can look at the clock.
  deadline_.setSingleShot(true);
}

void QtEventLoopHook::QueueHasInput() {
  // The flag is set before the wake-up, so a waiter that wakes finds it; the release store pairs
  // with the acquiring exchange in WaitForInput.
  input_.store(true, std::memory_order_release);
  if (dispatcher_) dispatcher_->wakeUp();
}

void QtEventLoopHook::WaitForInput(DWORD timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline =
      timeoutMs == INFINITE ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Windows destroyed inside their own handlers are deleted here, between events.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The exchange takes the flag and clears it in one step. Input that came before the wait ends it
  // at once, several arrivals count as one, and a wake-up for another Qt event just goes round
  // again.
  while (!input_.exchange(false, std::memory_order_acq_rel)) {
    auto now = Clock::now();
    if (now >= deadline) return;
    if (deadline != Clock::time_point::max()) {
      // Rounded up, so the timer does not fire just short of the deadline and make the loop spin:
      // 0.4 ms left becomes 1 ms. The cap keeps the value inside an int; a longer wait goes round
      // again.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      deadline_.start(static_cast<int>(std::min<int64_t>(left, 1 << 30)));
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  // Input came first; a timer left running would wake some later wait for nothing.
  deadline_.stop();
}

namespace {

std::function<void()>& PeekTurnHook() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

void SetPeekTurnHook(std::function<void()> hook) { PeekTurnHook() = std::move(hook); }

void QtEventLoopHook::ProcessPendingEvents() {
  // The hook or an event handler may peek again from inside this turn; that inner call returns at
  // once instead of recursing.
  if (inTurn_) return;
  inTurn_ = true;
  if (const std::function<void()>& hook = PeekTurnHook()) hook();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  inTurn_ = false;
}

bool QtEventLoopHook::CreatePeer(HWND hwnd, const CREATESTRUCT& create) {
  if (!IsGuiThread()) {
    OutputDebugStringA("VsPlatformUi: a visible window was asked for off the GUI thread; refused\n");
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  const bool child = (create.style & WS_CHILD) != 0;
  WindowPeer* parent = nullptr;
  if (create.hwndParent) {
    // A parent handle without a peer fails the creation, for an owner as much as for a real
    // parent.
    parent = PeerTable::Instance().Find(create.hwndParent);
    if (!parent) return false;
  } else if (child) {
    SetLastError(ERROR_TLW_WITH_WSCHILD);
    return false;
  }
  Qt::WindowFlags flags;
  QRect geometry;
  if (child) {
    // As for top-level windows, x decides for y and cx for cy: x = CW_USEDEFAULT with y = 50 gives
    // 0, 0.
    int x = create.x == CW_USEDEFAULT ? 0 : create.x, y = create.x == CW_USEDEFAULT ? 0 : create.y;
    int cx = create.cx == CW_USEDEFAULT ? 0 : create.cx, cy = create.cx == CW_USEDEFAULT ? 0 : create.cy;
    // Child coordinates count from the parent's client area, Qt's from the widget's corner: with a
    // client origin of (4, 30), a child at (10, 10) lands at (14, 40).
    geometry = QRect(QPoint(x, y) + parent->ClientOrigin(), QSize(std::max(cx, 0), std::max(cy, 0)));
  } else {
    // The layer draws every frame itself: the non-client area is the window's own.
    flags = Qt::Window | Qt::FramelessWindowHint;
    if (create.dwExStyle & WS_EX_TOOLWINDOW) flags |= Qt::Tool;
    // An owned window stays above its owner: on X11 only a dialog-type window carries
    // WM_TRANSIENT_FOR, which the window manager stacks by.
    else if (parent) flags |= Qt::Dialog;
    if (create.dwExStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
    geometry = (create.style & WS_POPUP) ? QRect(create.x == CW_USEDEFAULT ? 0 : create.x,
                                                 create.x == CW_USEDEFAULT ? 0 : create.y,
                                                 std::max(create.cx == CW_USEDEFAULT ? 0 : create.cx, 0),
                                                 std::max(create.cx == CW_USEDEFAULT ? 0 : create.cy, 0))
                                         : DefaultPlacement(create);
  }
  // A child sits inside its parent's widget; an owned window hangs on the owner's top-level
  // widget, even when the handle given was a child's.
  auto* peer = new WindowPeer(hwnd, TraitsOf(create), parent ? (child ? parent : parent->window()) : nullptr, flags);
  if (!child) {
    // A task bar and a window list show the caption; the class names the window's kind.
    if (!IS_INTRESOURCE(create.lpszClass)) peer->className = create.lpszClass;
    peer->setWindowTitle(QString::fromUtf8(create.lpszName ? create.lpszName : ""));
  }
  ++peer->applyingGeometry;
  peer->setGeometry(geometry);
  --peer->applyingGeometry;
  // placed holds what the widget reports after the call, normalGeometry the rectangle that was
  // asked for; the two can differ.
  peer->placed = peer->geometry();
  peer->normalGeometry = geometry;
  // For a child window hMenu carries the control id, so it must not count as a menu bar in the
  // frame.
  peer->SetFrame(DefaultFrame(create.style, create.dwExStyle, create.hMenu != nullptr && !child));
  peer->setVisible(false);
  if (create.style & WS_DISABLED) peer->setEnabled(false);
  return true;
}

void QtEventLoopHook::PeerCreated(HWND hwnd) {
  WindowPeer* peer = PeerTable::Instance().Peek(hwnd);
  if (!peer) return;
  FinishCreation(peer);
}

void QtEventLoopHook::DestroyPeer(HWND hwnd) {
  WindowPeer* peer = PeerTable::Instance().Peek(hwnd);
  // Done before the null check, so the input state drops the handle even when it has no peer.
  InputState::Instance().Forget(hwnd);
  if (!peer) return;
  PeerTable::Instance().Remove(hwnd);
  peer->Retire();
  peer->hide();
  // Child widgets of other windows were destroyed before; Qt's own children go with the widget.
  if (peer->Busy()) {
    // A handler of this widget is still on the stack, so deleting it now would pull the object
    // from under it; WaitForInput sends the deferred deletions.
    peer->deleteLater();
  } else {
    delete peer;
  }
}

bool QtEventLoopHook::DefaultProcessing(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  WindowPeer* peer = PeerTable::Instance().Peek(hwnd);
  return peer && DefaultWindowProcessing(peer, message, wParam, lParam, result);
}

bool QtEventLoopHook::TranslateKey(const MSG& msg) { return TranslateKeyMessage(msg); }

void QtEventLoopHook::ProcedureChanged(HWND hwnd) {
  if (Control* control = ControlOf(hwnd)) control->OnProcedureChanged();
}

}  // namespace vs::ui
