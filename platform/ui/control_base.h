// The machinery every control shares: the Qt widget that fills the control's client area, the way
// keys reach it (as window messages first, so dialogs and subclassed controls see them), the focus
// kept in step with the layer's, notifications to the parent and the colours the parent gives.
// Inside the layer only.
#pragma once

#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStyle>
#include <QWidget>
#include <memory>
#include <string>

#include "ui/controls.h"
#include "ui/window_peer.h"

class QKeyEvent;
class QStyle;

namespace vs::ui {

class Control : public QObject {
 public:
  Control(HWND hwnd, WindowPeer* peer);
  ~Control() override;

  HWND Handle() const { return hwnd_; }
  WindowPeer* Peer() const { return peer_; }
  LONG Style() const { return StyleOf(hwnd_); }
  UINT Id() const { return static_cast<UINT>(GetWindowLongPtr(hwnd_, GWLP_ID)); }
  HWND Parent() const { return GetParent(hwnd_); }

  // The window procedure's share; messages it does not know go to DefWindowProc.
  virtual LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam);

  // WM_COMMAND with a notification code to the parent. False when the control went meanwhile.
  bool Command(int code);
  // WM_NOTIFY to the parent; `header` is the first member of the notification's record.
  LRESULT Notify(UINT code, NMHDR* header);
  // Asks the parent for the colours of `message` (WM_CTLCOLOR*) and applies them to `target`;
  // a parent that answers no brush leaves the standard colours.
  // `fill`: the brush paints the background (a group box lets its members show through).
  void ApplyColors(UINT message, QWidget* target, bool fill = true);
  // The window is going: no more notifications.
  void Retire();
  bool Retired() const { return hwnd_ == nullptr; }

  // The window's procedure was replaced and something drew on the window: what the replacing
  // procedure paints is the control's face, and the widget keeps only input and focus.
  bool DrawnByItsProcedure() const;
  // The window's procedure is no longer the one its class gave it.
  bool Subclassed() const;
  // Whether a replacing procedure that paints takes the control's face over (statics: skinned
  // controls are statics that draw themselves); other controls keep their widget's face.
  virtual bool YieldsToItsProcedure() const { return false; }
  void SetOwnProcedure(WNDPROC proc) { ownProc_ = proc; }
  // The window's procedure was replaced or put back. While it is replaced, the widget's mouse input
  // goes to the window procedure first (as messages), and what that passes on reaches the widget.
  virtual void OnProcedureChanged() {}
  // The controls whose mouse goes to a replacing procedure first (statics and edits).
  virtual bool RoutesMouseWhenSubclassed() const { return false; }
  bool MouseRouted() const { return RoutesMouseWhenSubclassed() && Subclassed(); }

  // The style every control widget uses, so that they look the same on every platform plug-in.
  static QStyle* SharedStyle();
  QWidget* Widget() const { return widget_; }

 protected:
  // Puts `widget` over the client area and routes its keys and focus; `inner` widgets of a
  // composite (a combo box's edit) are routed too.
  void Embed(QWidget* widget);
  // Whether a key-down or key-up of `vk` goes on to the widget as a key event.
  virtual bool TakesKey(int vk) const;
  // Whether a WM_CHAR of `ch` goes on to the widget.
  virtual bool TakesChar(unsigned ch) const;
  // The WM_GETDLGCODE answer.
  virtual LRESULT DialogCode(const MSG* msg) const;
  virtual void OnFocus(bool gained);
  virtual void OnFontChanged() {}
  // Hands a key to the widget as Qt would have delivered it.
  void DeliverKey(bool down, int vk, LPARAM lParam);
  void DeliverChar(unsigned ch, LPARAM lParam);
  // Hands a mouse message that the window procedure passed on to the widget under its point.
  void DeliverMouse(UINT message, WPARAM wParam, LPARAM lParam);
  bool DeliveringMouse() const { return injectingMouse_; }
  // Helpers for handlers: the parent hears, then `this` may be gone (check Retired()).
  class NotifyScope {
   public:
    explicit NotifyScope(Control* control);
    ~NotifyScope();
    NotifyScope(const NotifyScope&) = delete;
    NotifyScope& operator=(const NotifyScope&) = delete;

   private:
    QPointer<WindowPeer> peer_;
  };

  bool eventFilter(QObject* watched, QEvent* event) override;

  HWND hwnd_;
  QPointer<WindowPeer> peer_;
  QPointer<QWidget> widget_;
  HFONT font_ = nullptr;
  // Set while the control changes itself on a message: such changes do not notify.
  int silent_ = 0;
  // The window's own painting is skipped: the widget, which lets what lies below show, is all
  // there is to see (a group box over its members).
  bool transparent_ = false;

 private:
  void Route(QWidget* widget);
  bool injecting_ = false;
  bool injectingMouse_ = false;
  WNDPROC ownProc_ = nullptr;
  // The parent's pattern rolled to this control's place, kept while neither changes: a newly
  // rolled image makes a palette that never equals the last, and setting it asks for another paint.
  QImage rolledTile_;
  qint64 rolledFrom_ = 0;
  QPoint rolledAt_;
};

// Runs `f` with the control's programmatic-change guard raised.
template <typename F>
void Silently(int& counter, F&& f) {
  ++counter;
  f();
  --counter;
}

// The modifiers held when the key message of `hwnd` with `lParam` (and `vk`, unless 0) was made;
// false when the layer no longer knows.
bool KeyMessageModifiers(HWND hwnd, WPARAM vk, LPARAM lParam, bool* shift, bool* control, bool* alt);

// The control behind a window, or null.
Control* ControlOf(HWND hwnd);
void RegisterControl(HWND hwnd, Control* control);

// The window procedure of a control class that makes a T for each window.
template <typename T>
LRESULT ControlWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ControlDispatch(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, Control* (*make)(HWND, WindowPeer*));

template <typename T>
LRESULT ControlWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return ControlDispatch(hwnd, message, wParam, lParam,
                         [](HWND h, WindowPeer* p) -> Control* { return new T(h, p); });
}

// Registers the control classes (once, on the GUI thread).
void RegisterControlClasses();
void RegisterClassOf(const char* name, WNDPROC proc);

// Text conversions between the layer's UTF-8 and Qt.
QString FromUtf8(const char* text);
QString FromUtf8(const std::string& text);
std::string ToUtf8(const QString& text);
// A text's UTF-8 byte offset of a UTF-16 position and back.
int Utf8Offset(const QString& text, int position);
int Utf16Position(const QString& text, int offset);
// Copies `text` into a caller's buffer of `size` bytes (cut on a whole character, terminated);
// answers the bytes copied.
int CopyOut(const std::string& text, char* buffer, size_t size);
// A control text with its '&' marks: the shown text and the mnemonic character (0 for none).
QString WithoutMnemonic(const QString& text, QChar* mnemonic);

// Paints an owner-drawn item: the parent draws it through WM_DRAWITEM onto a bitmap that is then
// put on `painter` at `target`.
void OwnerDraw(QPainter& painter, const QRect& target, HWND control, UINT type, UINT item, UINT action, UINT state,
               ULONG_PTR data);

}  // namespace vs::ui
