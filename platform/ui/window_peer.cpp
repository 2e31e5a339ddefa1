/*
 * Bridges Qt and the window layer: a widget turns Qt's input, close, geometry and paint events
 * into calls on the layer, and a table finds that widget from a window handle. A peer enters the
 * table when constructed and counts as gone once its handle is null, even if the widget still
 * exists. Device contexts draw on the peer's surface and report through BeforeDrawing and Drawn;
 * paintEvent later runs the window's painting, presents the surface and asks for another paint
 * only where drawing outside the painted region changed pixels.
 */
#include "ui/window_peer.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cstring>

#include "kernel/errors.h"
#include "ui/default_processing.h"
#include "ui/drop_target.h"
#include "ui/input_router.h"
#include "ui/menu_bar.h"
#include "ui/paint_state.h"
#include "ui/ui_start.h"
#include "ui/x11_window_class.h"

namespace vs::ui {

namespace {

// Counts a running handler so that a window destroyed inside it is deleted afterwards.
class BusyScope {
 public:
  explicit BusyScope(int& count) : count_(count) { ++count_; }
  ~BusyScope() { --count_; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  int& count_;
};

}  // namespace

WindowPeer::WindowPeer(HWND hwnd, const ClassTraits& traits, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), hwnd_(hwnd), traits_(traits) {
  // Without tracking, Qt reports mouse moves only while a button is held.
  setMouseTracking(true);
  // The layer moves the focus itself, as SetFocus and the window procedures ask.
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_NoSystemBackground);
  PeerTable::Instance().Add(this);
}

WindowPeer::~WindowPeer() {
  // A retired peer has no handle left, so it cannot erase an entry by a null key here.
  if (hwnd_) PeerTable::Instance().Remove(hwnd_);
}

bool WindowPeer::event(QEvent* event) {
  // After Retire the widget may live on until its handlers have returned; it then behaves as a
  // plain QWidget and no longer reaches the input router.
  if (!hwnd_) return QWidget::event(event);
  BusyScope busy(busy_);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
      InputRouter::Mouse(this, static_cast<QMouseEvent*>(event));
      return true;
    case QEvent::Wheel:
      InputRouter::Wheel(this, static_cast<QWheelEvent*>(event));
      return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      InputRouter::Key(this, static_cast<QKeyEvent*>(event));
      return true;
    case QEvent::ShortcutOverride:
      // Keys belong to the window procedures and accelerator tables, not to Qt shortcuts.
      event->accept();
      return true;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      return true;
    case QEvent::Close:
      // The window decides: the system menu's close command, then WM_CLOSE.
      event->ignore();
      // Posted rather than sent, so the window's answer, which may destroy it, does not run inside
      // Qt's close handling. Ignoring the event first keeps Qt from hiding the widget on its own.
      PostMessage(hwnd_, WM_SYSCOMMAND, SC_CLOSE, 0);
      return true;
    case QEvent::Move:
    case QEvent::Resize:
      // Only a change from outside is reported. With placed at (0,0 800x600), a user's drag to
      // (50,0 800x600) differs and is reported, while a move made by the layer is skipped because
      // applyingGeometry is non-zero.
      if (isWindow() && !applyingGeometry && geometry() != placed) ReportOutsidePlacement(this);
      return QWidget::event(event);
    case QEvent::WinIdChange:
      // Qt can replace the native window during the widget's life, and a new one does not carry
      // the property set on the old one.
      if (isWindow()) SetNativeWindowClass(this, className);
      return QWidget::event(event);
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return DropTarget::Handle(this, event) || QWidget::event(event);
    default:
      return QWidget::event(event);
  }
}

namespace {

// Whether any pixel of an area differs between two images of one size.
bool PixelsDiffer(const QImage& a, const QImage& b, const QRect& area) {
  const QRect r = area & a.rect();
  // Rows are compared as raw bytes of the area only: at 32 bits per pixel, an area 5 pixels wide
  // starting at x = 10 compares 20 bytes from byte 40. Both images must share size and format,
  // which paintEvent checks before calling.
  const size_t bytes = static_cast<size_t>(r.width()) * static_cast<size_t>(a.depth() / 8);
  for (int y = r.top(); y <= r.bottom(); ++y) {
    if (std::memcmp(a.constScanLine(y) + r.left() * (a.depth() / 8), b.constScanLine(y) + r.left() * (b.depth() / 8),
                    bytes) != 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

void WindowPeer::BeforeDrawing(const QRegion& reach) {
  // The surface is copied at most once per paint, and only when a drawing is about to leave the
  // painted region, because the copy covers the whole image. It has to happen before the drawing,
  // or there would be nothing to compare with.
  if (!inPaint_ || !beforeDrawing_.isNull() || (reach - painting_).isEmpty()) return;
  beforeDrawing_ = surface.copy();
}

void WindowPeer::Drawn(const QRegion& touched) {
  presentPending |= touched;
  if (!inPaint_) {
    // This only schedules a paint; presentPending tells paintEvent that these pixels need showing,
    // not a WM_PAINT.
    update(touched);
    return;
  }
  drawnBeyond_ |= touched - painting_;
}

void WindowPeer::paintEvent(QPaintEvent* event) {
  if (!hwnd_) return;
  BusyScope busy(busy_);
  inPaint_ = true;
  painting_ = event->region();
  beforeDrawing_ = QImage();
  drawnBeyond_ = QRegion();
  // What was drawn outside a paint only waits to be shown, unless it was invalidated too; the
  // window is asked to paint the rest.
  const QRegion shown = (presentPending & event->region()) - updateRegion.translated(ClientOrigin());
  presentPending -= event->region();
  // Example with no frame margins: Qt paints 100x100 and the top-left 50x50 is in presentPending.
  // If updateRegion is empty, that square is merely shown and the window is asked for the rest. If
  // updateRegion covers the square, the window is asked for all of it.
  const QRegion asked = event->region() - shown;
  if (!asked.isEmpty() || !updateRegion.isEmpty() || framePending) PaintState::Painted(this, asked);
  if (hwnd_) PaintState::Hook().Present(hwnd_, this, event->region());
  inPaint_ = false;
  // The window's handlers may have destroyed it during the painting. The busy count exists to hold
  // off deletion of the widget, so its members can still be read, but nothing more is drawn for
  // it.
  if (!hwnd_) return;
  // Drawings made during this paint were added by Drawn; those inside the painted region have just
  // been presented.
  presentPending -= event->region();
  // Pixels beyond the widget never show; those behind opaque children are shown when exposed.
  presentPending &= rect();
  // Drawn during the paint outside what Qt paints now, and changed.
  QRegion changed;
  // With no snapshot, or one of another size or format, the pixels cannot be compared, so all that
  // was drawn beyond the region counts as changed.
  const bool compare = !beforeDrawing_.isNull() && beforeDrawing_.size() == surface.size() &&
                       beforeDrawing_.format() == surface.format();
  for (const QRect& r : drawnBeyond_ & rect()) {
    if (!compare || PixelsDiffer(beforeDrawing_, surface, r)) changed |= r;
  }
  beforeDrawing_ = QImage();
  drawnBeyond_ = QRegion();
  if (!changed.isEmpty()) update(changed);
  // The bar is the layer's own drawing, over whatever the frame's painting left in its band.
  if (MenuBar bar(this); bar.Present() && event->region().intersects(bar.Band())) {
    QPainter painter(this);
    bar.Paint(painter);
  }
}

PeerTable& PeerTable::Instance() {
  // Never deleted, so a widget destroyed late in process exit can still remove itself.
  static PeerTable* table = new PeerTable();
  return *table;
}

void PeerTable::Add(WindowPeer* peer) { peers_[peer->Handle()] = peer; }

void PeerTable::Remove(HWND hwnd) { peers_.erase(hwnd); }

WindowPeer* PeerTable::Peek(HWND hwnd) const {
  if (!IsGuiThread()) return nullptr;
  auto it = peers_.find(hwnd);
  // An entry whose peer was retired counts as absent.
  return it == peers_.end() || !it->second->Handle() ? nullptr : it->second;
}

WindowPeer* PeerTable::Find(HWND hwnd) const {
  if (!IsGuiThread()) {
    SetLastError(IsWindow(hwnd) ? ERROR_WINDOW_OF_OTHER_THREAD : ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  WindowPeer* peer = Peek(hwnd);
  // On the GUI thread too, a live window that has no peer yields ERROR_WINDOW_OF_OTHER_THREAD;
  // only a handle that names no window yields the invalid-handle error.
  if (!peer) SetLastError(IsWindow(hwnd) ? ERROR_WINDOW_OF_OTHER_THREAD : ERROR_INVALID_WINDOW_HANDLE);
  return peer;
}

std::vector<WindowPeer*> PeerTable::All() const {
  // The caller gets a copy, so destroying windows while walking it does not disturb the map's
  // iterators. The copy does not keep the peers alive.
  std::vector<WindowPeer*> all;
  for (const auto& [hwnd, peer] : peers_) {
    if (peer->Handle()) all.push_back(peer);
  }
  return all;
}

WindowPeer* PeerOfWidget(QWidget* widget) {
  for (; widget; widget = widget->parentWidget()) {
    if (auto* peer = dynamic_cast<WindowPeer*>(widget); peer && peer->Handle()) return peer;
  }
  return nullptr;
}

std::vector<WindowPeer*> ChildPeers(const WindowPeer* peer, bool directOnly) {
  std::vector<WindowPeer*> peers;
  const auto options = directOnly ? Qt::FindDirectChildrenOnly : Qt::FindChildrenRecursively;
  for (QWidget* child : peer->findChildren<QWidget*>(options)) {
    // Retired peers are not filtered out here, unlike in PeerOfWidget, so Handle() of a result may
    // be null.
    if (auto* childPeer = dynamic_cast<WindowPeer*>(child)) peers.push_back(childPeer);
  }
  return peers;
}

WindowPeer* ParentPeer(const WindowPeer* peer) {
  if (peer->isWindow()) return nullptr;
  return PeerOfWidget(peer->parentWidget());
}

QRect ScreenGeometry(const WindowPeer* peer) {
  if (peer->isWindow()) return peer->geometry();
  // Positions are relative to the parent up to the top-level widget, whose geometry is in screen
  // coordinates. A child at (10,20) in a widget at (5,5) of a window at (100,200) starts at
  // (115,225).
  QPoint origin = peer->pos();
  for (const QWidget* w = peer->parentWidget(); w; w = w->parentWidget()) {
    if (w->isWindow()) {
      origin += w->geometry().topLeft();
      break;
    }
    origin += w->pos();
  }
  return QRect(origin, peer->size());
}

QPoint ClientScreenOrigin(const WindowPeer* peer) { return ScreenGeometry(peer).topLeft() + peer->ClientOrigin(); }

WindowPeer* TopLevelPeer(WindowPeer* peer) {
  while (peer && !peer->isWindow()) {
    WindowPeer* parent = ParentPeer(peer);
    // A peer embedded in a Qt window that has no peer is itself the topmost answer.
    if (!parent) break;
    peer = parent;
  }
  return peer;
}

LONG StyleOf(HWND hwnd) { return static_cast<LONG>(GetWindowLongPtr(hwnd, GWL_STYLE)); }
LONG ExStyleOf(HWND hwnd) { return static_cast<LONG>(GetWindowLongPtr(hwnd, GWL_EXSTYLE)); }
bool IsChildStyle(HWND hwnd) { return (StyleOf(hwnd) & WS_CHILD) != 0; }

}  // namespace vs::ui
