/*
 * Connects a window handle with the Qt widget that does a control's work. ControlDispatch creates
 * the Control at WM_NCCREATE, hands later messages to Proc and retires it at WM_NCDESTROY; the
 * Controls map finds it by handle. Input makes a round trip: eventFilter takes Qt events off the
 * widget and routes them out as window messages, and Proc delivers the messages that come back to
 * the widget as synthetic events, with injecting_ or injectingMouse_ set so that the filter lets
 * them through. Outgoing messages may destroy the window, so code that runs after them must check
 * Retired().
 */
#include "ui/control_base.h"
#include "ui/native_window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleFactory>
#include <unordered_map>

#include "kernel/debug.h"
#include "kernel/errors.h"
#include "ui/dc.h"
#include "ui/input_router.h"
#include "ui/input_state.h"
#include "ui/dialogs.h"

namespace vs::ui {

namespace {

std::unordered_map<HWND, Control*>& Controls() {
  static auto* controls = new std::unordered_map<HWND, Control*>();
  return *controls;
}

// The modifiers held when the key message was made, else the current ones.
Qt::KeyboardModifiers CurrentModifiers(HWND hwnd = nullptr, WPARAM vk = 0, LPARAM lParam = 0) {
  auto& state = InputState::Instance();
  Qt::KeyboardModifiers mods;
  bool shift = false, control = false, alt = false;
  if (KeyMessageModifiers(hwnd, vk, lParam, &shift, &control, &alt)) {
    if (shift) mods |= Qt::ShiftModifier;
    if (control) mods |= Qt::ControlModifier;
    if (alt) mods |= Qt::AltModifier;
    return mods;
  }
  if (state.KeyState(VK_SHIFT) & 0x8000) mods |= Qt::ShiftModifier;
  if (state.KeyState(VK_CONTROL) & 0x8000) mods |= Qt::ControlModifier;
  if (state.KeyState(VK_MENU) & 0x8000) mods |= Qt::AltModifier;
  return mods;
}

// Letters, digits and function keys are consecutive in both numberings, so an offset is enough:
// 'C' gives Qt::Key_A + 2. The result 0 means no counterpart, and DeliverKey drops such a key.
int QtKeyOf(int vk) {
  if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + (vk - 'A');
  if (vk >= '0' && vk <= '9') return Qt::Key_0 + (vk - '0');
  if (vk >= VK_F1 && vk <= VK_F24) return Qt::Key_F1 + (vk - VK_F1);
  switch (vk) {
    case VK_LEFT: return Qt::Key_Left;
    case VK_RIGHT: return Qt::Key_Right;
    case VK_UP: return Qt::Key_Up;
    case VK_DOWN: return Qt::Key_Down;
    case VK_HOME: return Qt::Key_Home;
    case VK_END: return Qt::Key_End;
    case VK_PRIOR: return Qt::Key_PageUp;
    case VK_NEXT: return Qt::Key_PageDown;
    case VK_DELETE: return Qt::Key_Delete;
    case VK_INSERT: return Qt::Key_Insert;
    case VK_SPACE: return Qt::Key_Space;
    case VK_RETURN: return Qt::Key_Return;
    case VK_ESCAPE: return Qt::Key_Escape;
    case VK_TAB: return Qt::Key_Tab;
    case VK_BACK: return Qt::Key_Backspace;
    default: return 0;
  }
}

// The tile that, laid from (0, 0), shows what `tile` laid from `-at` shows.
QImage RolledTile(const QImage& tile, const QPoint& at) {
  const int w = tile.width(), h = tile.height();
  if (w == 0 || h == 0) return tile;
  // Brings the offset into 0..w-1 for negative values too, where % alone keeps the sign: with w =
  // 8, x = -3 gives 5 and x = 11 gives 3.
  const int dx = ((at.x() % w) + w) % w, dy = ((at.y() % h) + h) % h;
  if (dx == 0 && dy == 0) return tile;
  QImage rolled(tile.size(), tile.format());
  QPainter painter(&rolled);
  // Copies the pixels with their alpha; the new image starts uninitialised, so blending would mix
  // in garbage.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawTiledPixmap(QRect(0, 0, w, h), QPixmap::fromImage(tile), QPoint(dx, dy));
  return rolled;
}

}  // namespace

bool KeyMessageModifiers(HWND hwnd, WPARAM vk, LPARAM lParam, bool* shift, bool* control, bool* alt) {
  if (!hwnd) return false;
  const auto& downs = InputState::Instance().keyDowns;
  // Newest first, so the latest press wins when several records match. A vk of 0 matches whatever
  // key, which character messages need because their wParam is a character. Without a match the
  // three outputs stay untouched.
  for (auto it = downs.rbegin(); it != downs.rend(); ++it) {
    if (it->hwnd != hwnd || it->lParam != lParam || (vk && it->vk != vk)) continue;
    *shift = it->shift;
    *control = it->control;
    *alt = it->alt;
    return true;
  }
  return false;
}

Control::Control(HWND hwnd, WindowPeer* peer) : hwnd_(hwnd), peer_(peer) { RegisterControl(hwnd, this); }

Control::~Control() {
  if (widget_) delete widget_.data();
}

QStyle* Control::SharedStyle() {
  // One Fusion style for the controls, whatever the desktop uses. Widgets do not own a style set
  // on them, so the application is made its parent. It is null when the style cannot be made,
  // which the callers check.
  static QStyle* style = [] {
    QStyle* s = QStyleFactory::create(QStringLiteral("Fusion"));
    if (s) s->setParent(qApp);
    return s;
  }();
  return style;
}

// Cuts the control off from its window: the map entry and hwnd_ go first, so nothing that follows
// finds it by handle. The widget is hidden now and deleted from the event loop, because one of its
// own event handlers may be on the stack. The object itself is left to ControlDispatch.
void Control::Retire() {
  if (hwnd_) Controls().erase(hwnd_);
  hwnd_ = nullptr;
  if (peer_) peer_->removeEventFilter(this);
  if (widget_) {
    widget_->removeEventFilter(this);
    for (QWidget* child : widget_->findChildren<QWidget*>()) child->removeEventFilter(this);
    widget_->hide();
    widget_->deleteLater();
    widget_ = nullptr;
  }
}

// Qt passes neither a style set on a widget nor an event filter on to its children, so Embed calls
// this for each child too.
void Control::Route(QWidget* widget) {
  widget->installEventFilter(this);
  if (QStyle* style = SharedStyle()) widget->setStyle(style);
}

// Children must exist before this call to be routed. setParent hides the widget, hence the show at
// the end, and the focus proxy sends focus given to the window's widget on to this one.
void Control::Embed(QWidget* widget) {
  widget_ = widget;
  widget->setParent(peer_);
  widget->setPalette(SharedStyle() ? SharedStyle()->standardPalette() : QApplication::palette());
  widget->setFont(peer_->font());
  Route(widget);
  for (QWidget* child : widget->findChildren<QWidget*>()) Route(child);
  widget->setGeometry(peer_->ClientRectInWidget());
  peer_->setFocusProxy(widget);
  // A key the widget leaves would climb on to the window's widget and be routed again.
  peer_->installEventFilter(this);
  widget->show();
}

// Compares the window's present procedure with the one recorded at creation; a difference means
// that it has been replaced. Before SetOwnProcedure the answer is false.
bool Control::Subclassed() const {
  return hwnd_ && ownProc_ && reinterpret_cast<WNDPROC>(GetWindowLongPtr(hwnd_, GWLP_WNDPROC)) != ownProc_;
}

bool Control::DrawnByItsProcedure() const {
  return YieldsToItsProcedure() && Subclassed() && peer_ && !peer_->surface.isNull();
}

// Returning true keeps an event from its receiver. Keys not injected here become messages, mouse
// events only when MouseRouted() says so; otherwise the widget handles the mouse itself, and only
// focus and activation are brought into line.
bool Control::eventFilter(QObject* watched, QEvent* event) {
  if (!hwnd_) return false;
  if (event->type() == QEvent::Paint && watched != peer_.data() && DrawnByItsProcedure()) {
    // Qt fills the background before it sends the paint event, so blocking the event alone would
    // still cover what the procedure drew.
    if (widget_ && widget_->autoFillBackground()) widget_->setAutoFillBackground(false);
    return true;
  }
  const auto type = event->type();
  const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                     type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
  if (watched == peer_.data()) {
    if (type == QEvent::Paint && transparent_) return true;
    // A delivered mouse message the widget left must not climb back and be routed again.
    if (mouse && injectingMouse_) return true;
    return injecting_ && (type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride);
  }
  if (mouse && !injectingMouse_ && MouseRouted() && peer_) {
    InputRouter::Mouse(peer_, static_cast<QMouseEvent*>(event));
    return true;
  }
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      if (injecting_) return false;
      if (peer_) InputRouter::Key(peer_, static_cast<QKeyEvent*>(event));
      return true;
    case QEvent::ShortcutOverride:
      if (injecting_) return false;
      // Accepting the override makes Qt send the key as a plain key press instead of running a
      // shortcut, so it reaches the routing above.
      event->accept();
      return true;
    case QEvent::FocusIn:
      // A click moved Qt's focus here: the layer's focus follows, with its messages. Qt's own
      // moves (a widget hidden or disabled, a window activated) leave the layer's focus alone.
      if (static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason &&
          InputState::Instance().focus != hwnd_ && IsWindowEnabled(hwnd_)) {
        NotifyScope scope(this);
        SetFocus(hwnd_);
      }
      return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      if (peer_) {
        if (WindowPeer* top = TopLevelPeer(peer_); top && InputState::Instance().active != top->Handle()) {
          NotifyScope scope(this);
          ChangeActive(top->Handle(), WA_CLICKACTIVE);
        }
      }
      return false;
    default:
      (void)watched;
      return false;
  }
}

// Keys that produce no character, so WM_CHAR will not bring them later; what is refused here
// reaches the widget, if at all, through TakesChar.
bool Control::TakesKey(int vk) const {
  switch (vk) {
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: case VK_HOME: case VK_END: case VK_PRIOR:
    case VK_NEXT: case VK_DELETE: case VK_INSERT:
      return true;
    default:
      return false;
  }
}

bool Control::TakesChar(unsigned ch) const { return ch >= 0x20 || ch == 0x08; }

// Keeps the arrow keys for the control, so a dialog does not use them to move the focus.
LRESULT Control::DialogCode(const MSG*) const { return DLGC_WANTARROWS; }

void Control::OnFocus(bool) {}

void Control::DeliverKey(bool down, int vk, LPARAM lParam) {
  const int key = QtKeyOf(vk);
  if (!key || !widget_) return;
  QWidget* target = widget_->focusWidget() ? widget_->focusWidget() : widget_.data();
  QKeyEvent ev(down ? QEvent::KeyPress : QEvent::KeyRelease, key, CurrentModifiers(hwnd_, static_cast<WPARAM>(vk), lParam));
  // Tells eventFilter to let this event through; without it the key would be routed out as a
  // message again and never arrive.
  injecting_ = true;
  NotifyScope scope(this);
  QPointer<QWidget> guard(target);
  QApplication::sendEvent(target, &ev);
  if (!Retired()) injecting_ = false;
}

void Control::DeliverChar(unsigned ch, LPARAM lParam) {
  if (!widget_) return;
  QWidget* target = widget_->focusWidget() ? widget_->focusWidget() : widget_.data();
  int key = 0;
  QString text;
  Qt::KeyboardModifiers mods = CurrentModifiers(hwnd_, 0, lParam);
  if (ch == 0x08) {
    key = Qt::Key_Backspace;
  } else if (ch == 0x0D) {
    key = Qt::Key_Return;
    text = QStringLiteral("\n");
  } else if (ch < 0x20) {
    key = Qt::Key_A + static_cast<int>(ch) - 1;  // Ctrl+letter arrives as its control character
    mods |= Qt::ControlModifier;
  } else {
    text = QString(QChar(static_cast<char16_t>(ch)));
    key = text.at(0).toUpper().unicode();
    // The character is already made, so Control is dropped lest the widget take it for a shortcut
    // instead of text.
    mods &= ~Qt::ControlModifier;
  }
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  injecting_ = true;
  NotifyScope scope(this);
  QPointer<QWidget> guard(target);
  QApplication::sendEvent(target, &press);
  // The press may have closed the window or deleted the target, so the release is sent only if
  // both are still there.
  if (guard && !Retired()) QApplication::sendEvent(target, &release);
  if (!Retired()) injecting_ = false;
}

void Control::DeliverMouse(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!widget_ || !peer_) return;
  QEvent::Type type = QEvent::MouseMove;
  Qt::MouseButton button = Qt::NoButton;
  switch (message) {
    case WM_LBUTTONDOWN: type = QEvent::MouseButtonPress; button = Qt::LeftButton; break;
    case WM_LBUTTONUP: type = QEvent::MouseButtonRelease; button = Qt::LeftButton; break;
    case WM_LBUTTONDBLCLK: type = QEvent::MouseButtonDblClick; button = Qt::LeftButton; break;
    case WM_RBUTTONDOWN: type = QEvent::MouseButtonPress; button = Qt::RightButton; break;
    case WM_RBUTTONUP: type = QEvent::MouseButtonRelease; button = Qt::RightButton; break;
    case WM_RBUTTONDBLCLK: type = QEvent::MouseButtonDblClick; button = Qt::RightButton; break;
    case WM_MBUTTONDOWN: type = QEvent::MouseButtonPress; button = Qt::MiddleButton; break;
    case WM_MBUTTONUP: type = QEvent::MouseButtonRelease; button = Qt::MiddleButton; break;
    case WM_MBUTTONDBLCLK: type = QEvent::MouseButtonDblClick; button = Qt::MiddleButton; break;
    default: break;
  }
  Qt::MouseButtons held;
  if (wParam & MK_LBUTTON) held |= Qt::LeftButton;
  if (wParam & MK_RBUTTON) held |= Qt::RightButton;
  if (wParam & MK_MBUTTON) held |= Qt::MiddleButton;
  Qt::KeyboardModifiers modifiers;
  if (wParam & MK_SHIFT) modifiers |= Qt::ShiftModifier;
  if (wParam & MK_CONTROL) modifiers |= Qt::ControlModifier;
  // Both halves are signed: with the mouse captured, a pointer left of the client area sends
  // 0xFFFB, which must become -5, not 65531.
  const QPoint inPeer = peer_->ClientOrigin() + QPoint(static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam)));
  QWidget* target = widget_->childAt(widget_->mapFrom(peer_.data(), inPeer));
  if (!target) target = widget_;
  const QPointF local = target->mapFrom(peer_.data(), inPeer);
  QMouseEvent ev(type, local, target->mapToGlobal(local), button, held, modifiers);
  injectingMouse_ = true;
  NotifyScope scope(this);
  // A press the procedure passed on moves the focus as a click does.
  if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) && (target->focusPolicy() & Qt::ClickFocus) &&
      InputState::Instance().focus != hwnd_ && IsWindowEnabled(hwnd_)) {
    SetFocus(hwnd_);
    // SetFocus sends messages whose handlers may have destroyed the window.
    if (Retired()) return;
  }
  QApplication::sendEvent(target, &ev);
  if (!Retired()) injectingMouse_ = false;
}

// Keeps the peer held while a message is out, during which the window may be destroyed. The scope
// has its own pointer to the peer, so the release works after the control has let go.
Control::NotifyScope::NotifyScope(Control* control) : peer_(control->peer_) {
  if (peer_) peer_->Hold();
}

Control::NotifyScope::~NotifyScope() {
  if (peer_) peer_->Release();
}

// Sends WM_COMMAND with the id in the low word and the code in the high word: id 5 and code 0x300
// give 0x03000005. The result is not the parent's answer but whether the control still exists; on
// false the caller must not go on with it.
bool Control::Command(int code) {
  if (!hwnd_) return false;
  HWND self = hwnd_;
  HWND parent = Parent();
  if (!parent) return true;
  NotifyScope scope(this);
  SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(Id()), static_cast<WORD>(code)),
              reinterpret_cast<LPARAM>(self));
  return IsWindow(self) && !Retired();
}

// A caller with a longer notification passes its leading NMHDR, which is filled in here; null
// sends a plain one. The parent's answer comes back, and the caller must check Retired() itself,
// as the handler may have destroyed the control.
LRESULT Control::Notify(UINT code, NMHDR* header) {
  if (!hwnd_) return 0;
  NMHDR plain{};
  if (!header) header = &plain;
  header->hwndFrom = hwnd_;
  header->idFrom = Id();
  header->code = code;
  HWND parent = Parent();
  if (!parent) return 0;
  NotifyScope scope(this);
  return SendMessage(parent, WM_NOTIFY, static_cast<WPARAM>(Id()), reinterpret_cast<LPARAM>(header));
}

// Asks the parent for colours by sending `message` with a DC: the handler sets the text colour on
// it and returns a brush. Without a parent or a brush the standard palette is used. A hollow brush
// changes only the text.
void Control::ApplyColors(UINT message, QWidget* target, bool allowFill) {
  if (!hwnd_ || !target) return;
  HWND parent = Parent();
  QPalette palette = SharedStyle() ? SharedStyle()->standardPalette() : QApplication::palette();
  bool fill = false;
  if (parent) {
    HDC dc = GetDC(hwnd_);
    if (dc) {
      auto brush = reinterpret_cast<HBRUSH>(SendMessage(parent, message, reinterpret_cast<WPARAM>(dc),
                                                        reinterpret_cast<LPARAM>(hwnd_)));
      if (brush && !Retired()) {
        auto context = GdiAs<DeviceContext>(dc);
        auto fillBrush = BrushOf(brush);
        if (context) {
          const QColor text = ToQColor(context->textColor);
          palette.setColor(QPalette::WindowText, text);
          palette.setColor(QPalette::Text, text);
          palette.setColor(QPalette::ButtonText, text);
          if (fillBrush && !fillBrush->hollow) {
            QBrush back(ToQColor(fillBrush->color));
            if (!fillBrush->pattern.isNull()) {
              // A pattern lines up with the parent's client area, so that the parent's background
              // and the control's meet without a seam. Qt tiles a widget's background from the
              // widget's own corner, so the tile is rolled by where that corner lies.
              POINT origin{0, 0};
              // A control at (10, 4) in its parent, with a target at its client corner, gives at =
              // (10, 4), so an 8 by 8 pattern is rolled by (2, 4).
              MapWindowPoints(hwnd_, parent, &origin, 1);
              const QPoint at = QPoint(origin.x, origin.y) + target->mapTo(peer_.data(), QPoint(0, 0)) - peer_->ClientOrigin();
              if (fillBrush->pattern.cacheKey() != rolledFrom_ || at != rolledAt_ || rolledTile_.isNull()) {
                rolledTile_ = RolledTile(fillBrush->pattern, at);
                rolledFrom_ = fillBrush->pattern.cacheKey();
                rolledAt_ = at;
              }
              back = QBrush(rolledTile_);
            }
            palette.setBrush(QPalette::Window, back);
            // A pattern stays behind the control: check marks and radio dots keep their own ground.
            if (fillBrush->pattern.isNull()) palette.setBrush(QPalette::Base, back);
            palette.setBrush(QPalette::Button, back);
            // An opaque widget would keep the window from painting at all, so a replaced
            // procedure could never show what it draws.
            fill = allowFill && !(YieldsToItsProcedure() && Subclassed());
          }
        }
      }
      ReleaseDC(hwnd_, dc);
    }
  }
  if (Retired()) return;
  // Set only on a difference, to spare the widget needless change events and repaints.
  if (target->palette() != palette) target->setPalette(palette);
  if (target->autoFillBackground() != fill) target->setAutoFillBackground(fill);
}

LRESULT Control::Proc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      if (widget_ && peer_) widget_->setGeometry(peer_->ClientRectInWidget());
      return 0;
    case WM_SETFONT: {
      // Kept even when it resolves to no font, since WM_GETFONT answers with the handle given. The
      // handle stays the sender's: nothing here deletes it.
      font_ = reinterpret_cast<HFONT>(wParam);
      if (auto font = GdiAs<GdiFont>(font_); font && widget_) {
        widget_->setFont(font->font);
        for (QWidget* child : widget_->findChildren<QWidget*>()) child->setFont(font->font);
      }
      OnFontChanged();
      if (LOWORD(lParam) && widget_) widget_->update();
      return 0;
    }
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_);
    case WM_SETFOCUS:
      // Focus already on an inner part is left there. OtherFocusReason matters too: eventFilter
      // answers only a mouse reason with SetFocus, so this does not echo.
      if (widget_ && !widget_->hasFocus() && !(widget_->focusWidget() && widget_->focusWidget()->hasFocus())) {
        widget_->setFocus(Qt::OtherFocusReason);
      }
      NoteDialogFocus(hwnd_);
      OnFocus(true);
      return 0;
    case WM_KILLFOCUS:
      // The layer's focus went elsewhere: Qt's leaves the widget too (no caret stays behind).
      if (widget_ && widget_->focusWidget() && widget_->focusWidget()->hasFocus()) widget_->focusWidget()->clearFocus();
      OnFocus(false);
      return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
      // F1 asks for help whatever the control does with keys.
      if (message == WM_KEYDOWN && wParam == VK_F1) return DefWindowProc(hwnd_, message, wParam, lParam);
      if (TakesKey(static_cast<int>(wParam))) DeliverKey(message == WM_KEYDOWN, static_cast<int>(wParam), lParam);
      return 0;
    case WM_CHAR:
      if (TakesChar(static_cast<unsigned>(wParam))) DeliverChar(static_cast<unsigned>(wParam), lParam);
      return 0;
    case WM_GETDLGCODE:
      return DialogCode(reinterpret_cast<const MSG*>(lParam));
    case WM_PAINT: {
      // The widget paints the whole client area; the window's own update region is only validated.
      PAINTSTRUCT ps;
      if (BeginPaint(hwnd_, &ps)) EndPaint(hwnd_, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_NCCALCSIZE: {
      // A control's scroll bars are its widget's own: the frame keeps only the borders.
      const LONG style = Style();
      if (!(style & (WS_VSCROLL | WS_HSCROLL))) return DefWindowProc(hwnd_, message, wParam, lParam);
      // The two scroll bar bits are taken away only for the default calculation, which would
      // otherwise reserve room for them, and put back before returning.
      SetWindowLongPtr(hwnd_, GWL_STYLE, style & ~static_cast<LONG>(WS_VSCROLL | WS_HSCROLL));
      const LRESULT result = DefWindowProc(hwnd_, message, wParam, lParam);
      SetWindowLongPtr(hwnd_, GWL_STYLE, style);
      return result;
    }
    case WM_ENABLE:
      if (widget_) widget_->update();
      return 0;
    case WM_MOUSEMOVE: case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK: case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: case WM_RBUTTONDBLCLK: case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_MBUTTONDBLCLK:
      // Only a subclassed control's mouse comes as messages; the rest reached the widget already.
      if (MouseRouted()) DeliverMouse(message, wParam, lParam);
      // Delivery may have destroyed the window, and hwnd_ is then null.
      return Retired() ? 0 : DefWindowProc(hwnd_, message, wParam, lParam);
    default:
      return DefWindowProc(hwnd_, message, wParam, lParam);
  }
}

QWidget* WidgetOfWindow(HWND hwnd) {
  if (Control* control = ControlOf(hwnd); control && control->Widget()) return control->Widget();
  return PeerTable::Instance().Peek(hwnd);
}

uintptr_t X11WindowOf(HWND hwnd) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return 0;
  QWidget* widget = WidgetOfWindow(hwnd);
  if (!widget) return 0;
  // A child widget normally shares its top-level's native window, so it is given one of its own;
  // its ancestors are left as they are.
  widget->setAttribute(Qt::WA_NativeWindow);
  widget->setAttribute(Qt::WA_DontCreateNativeAncestors);
  return static_cast<uintptr_t>(widget->winId());
}

Control* ControlOf(HWND hwnd) {
  auto it = Controls().find(hwnd);
  return it == Controls().end() ? nullptr : it->second;
}

void RegisterControl(HWND hwnd, Control* control) { Controls()[hwnd] = control; }

// WM_NCCREATE is where the Control comes into being; FALSE there makes the window's creation fail.
// The constructor registers the object, so the result of `make` needs no other owner. Messages
// that arrive before it or after WM_NCDESTROY find no control and get the default handling.
LRESULT ControlDispatch(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                        Control* (*make)(HWND, WindowPeer*)) {
  if (message == WM_NCCREATE) {
    WindowPeer* peer = PeerTable::Instance().Peek(hwnd);
    if (!peer) {
      OutputDebugStringA("VsPlatformUi: a control needs a visible parent on the GUI thread\n");
      return FALSE;
    }
    make(hwnd, peer)->SetOwnProcedure(reinterpret_cast<WNDPROC>(GetWindowLongPtr(hwnd, GWLP_WNDPROC)));
    return DefWindowProc(hwnd, message, wParam, lParam);
  }
  Control* control = ControlOf(hwnd);
  if (!control) return DefWindowProc(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    control->Retire();
    // Deleted later, not here: callers up the stack still ask Retired() on this object after their
    // message returns.
    control->deleteLater();
    return DefWindowProc(hwnd, message, wParam, lParam);
  }
  return control->Proc(message, wParam, lParam);
}

void RegisterClassOf(const char* name, WNDPROC proc) {
  WNDCLASS wc{};
  // CS_DBLCLKS is needed for the double-click messages that DeliverMouse translates; without it a
  // second press comes as a plain one.
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS | CS_PARENTDC;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  RegisterClass(&wc);
}

QString FromUtf8(const char* text) { return text ? QString::fromUtf8(text) : QString(); }
QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string ToUtf8(const QString& text) { return text.toUtf8().toStdString(); }

// In "aéb", position 2 gives 3 bytes, as é takes two. Positions out of range are clamped.
int Utf8Offset(const QString& text, int position) {
  position = std::clamp(position, 0, static_cast<int>(text.size()));
  return static_cast<int>(text.left(position).toUtf8().size());
}

// The way back: byte offset 3 of "aéb" gives position 2.
int Utf16Position(const QString& text, int offset) {
  const QByteArray bytes = text.toUtf8();
  offset = std::clamp(offset, 0, static_cast<int>(bytes.size()));
  return static_cast<int>(QString::fromUtf8(bytes.left(offset)).size());
}

// Copies what fits, terminated, and returns the bytes without the terminator. A cut does not split
// a UTF-8 character: for "aé" (61 C3 A9) and size 3, n starts at 2, the byte there is the
// continuation A9, so n drops to 1 and only "a" is copied.
int CopyOut(const std::string& text, char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  size_t n = std::min(text.size(), size - 1);
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

// A single & marks the next letter and vanishes, a double one stands for itself: "&File && &Open"
// gives "File & Open" with the mnemonic 'f', the first one found. A & at the very end stays.
QString WithoutMnemonic(const QString& text, QChar* mnemonic) {
  QString out;
  if (mnemonic) *mnemonic = QChar();
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text.at(i) == QLatin1Char('&') && i + 1 < text.size()) {
      ++i;
      if (text.at(i) != QLatin1Char('&') && mnemonic && mnemonic->isNull()) *mnemonic = text.at(i).toLower();
    }
    out += text.at(i);
  }
  return out;
}

// Lets the parent draw an item into a bitmap by WM_DRAWITEM and copies it to the painter. The
// item's rectangle therefore starts at (0, 0), whatever `target` is, and the picture is
// transferred only after the handler returns.
void OwnerDraw(QPainter& painter, const QRect& target, HWND control, UINT type, UINT item, UINT action, UINT state,
               ULONG_PTR data) {
  HWND parent = GetParent(control);
  if (!parent || target.isEmpty()) return;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return;
  HBITMAP bitmap = CreateCompatibleBitmap(dc, target.width(), target.height());
  HGDIOBJ old = SelectObject(dc, bitmap);
  if (auto font = reinterpret_cast<HFONT>(SendMessage(control, WM_GETFONT, 0, 0))) SelectObject(dc, font);
  RECT whole{0, 0, target.width(), target.height()};
  FillRect(dc, &whole, GetSysColorBrush(COLOR_BTNFACE));
  DRAWITEMSTRUCT draw{};
  draw.CtlType = type;
  draw.CtlID = static_cast<UINT>(GetWindowLongPtr(control, GWLP_ID));
  draw.itemID = item;
  draw.itemAction = action;
  draw.itemState = state;
  draw.hwndItem = control;
  draw.hDC = dc;
  draw.rcItem = whole;
  draw.itemData = data;
  SendMessage(parent, WM_DRAWITEM, draw.CtlID, reinterpret_cast<LPARAM>(&draw));
  if (auto image = GdiAs<GdiBitmap>(bitmap)) painter.drawImage(target.topLeft(), image->Image());
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

}  // namespace vs::ui

void InitCommonControls() { vs::ui::RegisterControlClasses(); }

// Null is accepted, a wrong size refused. The classes named in the structure make no difference:
// the registration is the same as in InitCommonControls.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  if (init && init->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
  vs::ui::RegisterControlClasses();
  return TRUE;
}
