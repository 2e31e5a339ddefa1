// The widget behind a visible window, and the table that finds it from the window's handle.
#pragma once

#include <string>

#include <QImage>
#include <QMargins>
#include <QRegion>
#include <QWidget>

#include "ui/window_functions.h"

namespace vs::ui {

class WindowPeer : public QWidget {
 public:
  // What the window's class says about its input and painting.
  struct ClassTraits {
    UINT style = 0;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
  };

  WindowPeer(HWND hwnd, const ClassTraits& traits, QWidget* parent, Qt::WindowFlags flags);
  ~WindowPeer() override;

  HWND Handle() const { return hwnd_; }
  const ClassTraits& Traits() const { return traits_; }
  // The non-client margins that WM_NCCALCSIZE gave; the client area is the widget minus them.
  QMargins Frame() const { return frame_; }
  void SetFrame(const QMargins& frame) { frame_ = frame; }
  QPoint ClientOrigin() const { return QPoint(frame_.left(), frame_.top()); }
  QRect ClientRectInWidget() const { return rect().marginsRemoved(frame_); }

  // The window's class name, which a top-level window carries as its native class.
  std::string className;
  // The update region in client coordinates and whether an erase or a frame paint is pending.
  QRegion updateRegion;
  bool erasePending = false;
  bool framePending = false;
  // The caption's look as WM_NCACTIVATE last set it.
  bool ncActive = false;
  // The window's pixels as device contexts drew them (widget coordinates; null until one draws),
  // shown when Qt paints the widget; and what was drawn outside a paint and waits to be shown
  // without a WM_PAINT.
  QImage surface;
  QRegion presentPending;
  // While Qt paints the widget: the widget to paint on (BeginPaint hands it to the paint hook).
  bool InPaint() const { return inPaint_; }
  // A context is about to draw on the surface (widget coordinates), and has drawn there. During a
  // paint, pixels beyond what Qt paints now are shown again only where the drawing changed them:
  // a frame or background drawn again as it was must not ask for a paint of the windows it
  // overlaps, whose own paint would then draw it again.
  void BeforeDrawing(const QRegion& reach);
  void Drawn(const QRegion& touched);

  // Placement kept for restoring a minimized or maximized window.
  QRect normalGeometry;
  // Set while the layer itself moves or sizes the widget, so the change is not reported twice.
  int applyingGeometry = 0;
  // A top-level window's rectangle as the window last heard of it; a Qt geometry that differs was
  // the window manager's doing.
  QRect placed;

  // The peer's handler is running: deleting it now must wait.
  bool Busy() const { return busy_ > 0; }
  // Keeps the widget alive while a control's own Qt handler notifies its parent (which may destroy
  // the window); paired with Release.
  void Hold() { ++busy_; }
  void Release() { --busy_; }
  void Retire() { hwnd_ = nullptr; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  HWND hwnd_;
  ClassTraits traits_;
  QMargins frame_;
  bool inPaint_ = false;
  // During a paint: the region Qt paints, the surface as it was before a drawing first reached
  // beyond it, and what drawings touched beyond it.
  QRegion painting_;
  QImage beforeDrawing_;
  QRegion drawnBeyond_;
  int busy_ = 0;
};

// The peers of live windows. GUI thread only.
class PeerTable {
 public:
  static PeerTable& Instance();
  void Add(WindowPeer* peer);
  void Remove(HWND hwnd);
  // The peer, or null with ERROR_INVALID_WINDOW_HANDLE (no such window) or
  // ERROR_WINDOW_OF_OTHER_THREAD (called off the GUI thread).
  WindowPeer* Find(HWND hwnd) const;
  // Without touching the last error.
  WindowPeer* Peek(HWND hwnd) const;
  std::vector<WindowPeer*> All() const;

 private:
  std::unordered_map<HWND, WindowPeer*> peers_;
};

// The peer of a Qt widget that is, or is inside, a window's widget.
WindowPeer* PeerOfWidget(QWidget* widget);
// The child windows' peers (direct children only, or all descendants). WindowPeer carries no
// meta-object of its own, so findChildren<WindowPeer*> would also return a control's inner widgets.
std::vector<WindowPeer*> ChildPeers(const WindowPeer* peer, bool directOnly);
// A window's screen rectangle and the top-left of its client area on the screen.
QRect ScreenGeometry(const WindowPeer* peer);
QPoint ClientScreenOrigin(const WindowPeer* peer);
// The window's parent peer when it is a child window (else null).
WindowPeer* ParentPeer(const WindowPeer* peer);
// The top-level window a window belongs to.
WindowPeer* TopLevelPeer(WindowPeer* peer);
LONG StyleOf(HWND hwnd);
LONG ExStyleOf(HWND hwnd);
bool IsChildStyle(HWND hwnd);

}  // namespace vs::ui
