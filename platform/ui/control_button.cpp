// Buttons: push and default push buttons, check boxes (two and three states), radio buttons,
// group boxes and owner-drawn buttons.
#include <QCheckBox>
#include <QGroupBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>

#include "ui/control_base.h"
#include "ui/control_classes.h"
#include "ui/dialogs.h"
#include "ui/icons.h"

namespace vs::ui {

namespace {

// The type is a number in the low bits of the style, not a set of flags, so kinds are compared
// with == after masking. Flags such as BS_NOTIFY or BS_ICON lie outside the mask and do not
// disturb it.
UINT Kind(LONG style) { return static_cast<UINT>(style) & BS_TYPEMASK; }

bool IsCheck(UINT kind) {
  return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE;
}
bool IsRadio(UINT kind) { return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON; }
bool IsAuto(UINT kind) { return kind == BS_AUTOCHECKBOX || kind == BS_AUTO3STATE || kind == BS_AUTORADIOBUTTON; }

// Check boxes and radio buttons whose click changes the state only when the style says so.
template <typename Base>
class StateButton : public Base {
 public:
  explicit StateButton(HWND hwnd) : hwnd_(hwnd) {}

 protected:
  // Qt calls this during a click, before it emits clicked, so the parent already reads the new
  // state when BN_CLICKED arrives. The kind is read afresh because BM_SETSTYLE may have changed
  // it. A kind that is not automatic keeps its state here; the parent changes it with BM_SETCHECK.
  void nextCheckState() override {
    const UINT kind = Kind(StyleOf(hwnd_));
    if (!IsAuto(kind)) return;
    if (kind == BS_AUTORADIOBUTTON) {
      // The group's other automatic radio buttons are cleared, as the platform does.
      HWND parent = GetParent(hwnd_);
      if (parent) {
        // The walk wraps round the group and ends on coming back to this window: with A, B and C
        // in a group and B clicked, it visits C, then A, then stops at B.
        for (HWND other = GetNextDlgGroupItem(parent, hwnd_, FALSE); other && other != hwnd_;
             other = GetNextDlgGroupItem(parent, other, FALSE)) {
          if (Kind(StyleOf(other)) == BS_AUTORADIOBUTTON) SendMessage(other, BM_SETCHECK, BST_UNCHECKED, 0);
        }
      }
      // Set rather than toggled, so clicking a radio button that is already on leaves it on.
      this->setChecked(true);
      return;
    }
    Base::nextCheckState();
  }

 private:
  HWND hwnd_;
};

// A push button the parent paints through WM_DRAWITEM.
class OwnerDrawnButton : public QAbstractButton {
 public:
  explicit OwnerDrawnButton(HWND hwnd) : hwnd_(hwnd) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    UINT state = 0;
    if (isDown()) state |= ODS_SELECTED;
    if (hasFocus()) state |= ODS_FOCUS;
    if (!isEnabled()) state |= ODS_DISABLED;
    if (StyleOf(hwnd_) & BS_DEFPUSHBUTTON) state |= ODS_DEFAULT;
    OwnerDraw(painter, rect(), hwnd_, ODT_BUTTON, 0, ODA_DRAWENTIRE, state, 0);
  }

 private:
  HWND hwnd_;
};

// One window's button. The constructor picks the Qt widget from the style's kind, and that widget
// stays for the control's life. Messages reach it through Proc; a click comes back through Qt's
// clicked signal as BN_CLICKED. A group box has only group_ and the other kinds only button_, so
// handlers test the pointer before using it.
class Button : public Control {
 public:
  Button(HWND hwnd, WindowPeer* peer) : Control(hwnd, peer) {
    const UINT kind = Kind(Style());
    const QString text = FromUtf8(WindowTextOf(hwnd));
    QAbstractButton* button = nullptr;
    if (kind == BS_GROUPBOX) {
      auto* box = new QGroupBox(WithoutMnemonic(text, nullptr));
      group_ = box;
      Embed(box);
      // A group box lies over its members: it takes no input of its own.
      box->setAttribute(Qt::WA_TransparentForMouseEvents);
      // The peer has to let the mouse through as well, or it would stop the clicks that the box
      // lets pass to the members.
      peer->setAttribute(Qt::WA_TransparentForMouseEvents);
      transparent_ = true;
      return;
    }
    if (kind == BS_OWNERDRAW) {
      button = new OwnerDrawnButton(hwnd);
    } else if (IsCheck(kind)) {
      auto* box = new StateButton<QCheckBox>(hwnd);
      box->setTristate(kind == BS_3STATE || kind == BS_AUTO3STATE);
      button = box;
    } else if (IsRadio(kind)) {
      auto* radio = new StateButton<QRadioButton>(hwnd);
      // Qt's own exclusion would refuse to uncheck the only checked button, and BM_SETCHECK must
      // be able to. StateButton clears the group instead.
      radio->setAutoExclusive(false);
      button = radio;
    } else {
      auto* push = new QPushButton();
      // An auto-default button in a Qt dialog can become the default by itself; here only the
      // style and BM_SETSTYLE decide that.
      push->setAutoDefault(false);
      push->setDefault(kind == BS_DEFPUSHBUTTON);
      button = push;
    }
    // Assigned before SetText, which writes through this member.
    button_ = button;
    button->setFocusPolicy(Qt::StrongFocus);
    SetText(text);
    Embed(button);
    connect(button, &QAbstractButton::clicked, this, [this] {
      if (!silent_) Command(BN_CLICKED);
    });
  }

  LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_SETTEXT:
        // The default procedure stores the raw text with its '&' marks; the widget gets only the
        // converted form.
        DefWindowProc(hwnd_, message, wParam, lParam);
        SetText(FromUtf8(reinterpret_cast<const char*>(lParam)));
        return TRUE;
      case BM_GETCHECK:
        // Check boxes are asked first because isChecked() is also true for a partly checked box,
        // which would then be reported as BST_CHECKED.
        if (auto* box = qobject_cast<QCheckBox*>(button_.data())) {
          return box->checkState() == Qt::Checked         ? BST_CHECKED
                 : box->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE
                                                             : BST_UNCHECKED;
        }
        return button_ && button_->isCheckable() && button_->isChecked() ? BST_CHECKED : BST_UNCHECKED;
      case BM_SETCHECK:
        Silently(silent_, [&] {
          if (auto* box = qobject_cast<QCheckBox*>(button_.data())) {
            // The isTristate() test matters: setting PartiallyChecked makes Qt turn a two-state
            // box into a three-state one.
            box->setCheckState(wParam == BST_CHECKED         ? Qt::Checked
                               : wParam == BST_INDETERMINATE && box->isTristate() ? Qt::PartiallyChecked
                                                                                   : Qt::Unchecked);
          } else if (button_ && button_->isCheckable()) {
            button_->setChecked(wParam == BST_CHECKED);
          }
        });
        return 0;
      case BM_GETSTATE: {
        // The check state takes the low two bits and the others are added above it: a checked box
        // held down with the focus gives 1 + 4 + 8 = 13.
        LRESULT state = Proc(BM_GETCHECK, 0, 0);
        if (button_ && button_->isDown()) state |= BST_PUSHED;
        if (button_ && button_->hasFocus()) state |= BST_FOCUS;
        return state;
      }
      case BM_SETSTATE:
        if (button_) button_->setDown(wParam != 0);
        return 0;
      case BM_SETSTYLE: {
        // Only the type bits are replaced; flags such as BS_NOTIFY survive, and any flags outside
        // the type in wParam are ignored.
        LONG style = (Style() & ~static_cast<LONG>(BS_TYPEMASK)) | static_cast<LONG>(wParam & BS_TYPEMASK);
        SetWindowLongPtr(hwnd_, GWL_STYLE, style);
        if (auto* push = qobject_cast<QPushButton*>(button_.data())) push->setDefault(Kind(style) == BS_DEFPUSHBUTTON);
        if (button_ && LOWORD(lParam)) button_->update();
        return 0;
      }
      case BM_CLICK:
        if (button_ && button_->isEnabled() && IsWindowEnabled(hwnd_)) {
          // click() runs the parent's BN_CLICKED handler before it returns, and that handler may
          // destroy this control. No member may be touched after the call.
          NotifyScope scope(this);
          button_->click();
        }
        return 0;
      case BM_SETIMAGE: {
        LRESULT old = reinterpret_cast<LRESULT>(image_);
        // The handle is only borrowed: this class never frees it, and the previous one goes back
        // to the caller as the answer.
        image_ = reinterpret_cast<HANDLE>(lParam);
        if (button_) {
          const QPixmap pixmap = wParam == IMAGE_ICON ? PixmapOfIcon(reinterpret_cast<HICON>(image_))
                                                      : PixmapOfBitmap(reinterpret_cast<HBITMAP>(image_));
          button_->setIcon(QIcon(pixmap));
          button_->setIconSize(pixmap.size());
          // With either flag the picture stands in place of the text, and SetText keeps it so
          // while an image is set. Without them both are shown.
          if (Style() & (BS_ICON | BS_BITMAP)) button_->setText(QString());
        }
        return old;
      }
      case BM_GETIMAGE:
        return reinterpret_cast<LRESULT>(image_);
      case WM_SETFOCUS:
        // The base handles the focus first, so the parent is told of a change already made. After
        // Command the control may be gone, hence the immediate return.
        Control::Proc(message, wParam, lParam);
        if (Style() & BS_NOTIFY) Command(BN_SETFOCUS);
        return 0;
      case WM_KILLFOCUS:
        Control::Proc(message, wParam, lParam);
        if (Style() & BS_NOTIFY) Command(BN_KILLFOCUS);
        return 0;
      default:
        return Control::Proc(message, wParam, lParam);
    }
  }

 protected:
  // Qt's button presses on the space key's down and clicks on its up, so both go to the widget.
  // The character message has nothing to add and is refused below.
  bool TakesKey(int vk) const override { return vk == VK_SPACE; }
  bool TakesChar(unsigned) const override { return false; }

  LRESULT DialogCode(const MSG*) const override {
    const UINT kind = Kind(Style());
    if (kind == BS_GROUPBOX) return DLGC_STATIC;
    if (IsRadio(kind)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
    if (IsCheck(kind)) return DLGC_BUTTON;
    return kind == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON;
  }

  void OnFontChanged() override {
    if (group_) group_->update();
  }

 private:
  // "Save && &Exit" is shown as "Save & Exit" and handed to the button as "Save && Exit". No
  // single '&' is left, so Qt makes no shortcut of its own.
  void SetText(const QString& text) {
    QChar mnemonic;
    const QString shown = WithoutMnemonic(text, &mnemonic);
    if (group_) group_->setTitle(shown);
    // Qt's buttons read '&' as a mnemonic mark of their own: a literal one ("&&") stays doubled.
    if (button_ && !(image_ && (Style() & (BS_ICON | BS_BITMAP)))) button_->setText(QString(shown).replace(QLatin1Char('&'), QStringLiteral("&&")));
  }

  QPointer<QAbstractButton> button_;
  QPointer<QGroupBox> group_;
  // An icon or a bitmap; which one is known only from the wParam of BM_SETIMAGE and is not kept.
  HANDLE image_ = nullptr;

 public:
  // Colours: check boxes, radio buttons and group boxes take the parent's; push buttons keep the
  // look of the style.
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The filter sees the paint event before the widget does, so the parent's current colours are
    // in place for that very paint.
    if (event->type() == QEvent::Paint && watched == widget_.data()) {
      const UINT kind = Kind(Style());
      if (kind != BS_PUSHBUTTON && kind != BS_DEFPUSHBUTTON && kind != BS_OWNERDRAW) {
        ApplyColors(kind == BS_GROUPBOX ? WM_CTLCOLORSTATIC : WM_CTLCOLORBTN, widget_, kind != BS_GROUPBOX);
      }
    }
    return Control::eventFilter(watched, event);
  }
};

}  // namespace

void RegisterButtonClass() { RegisterClassOf(WC_BUTTON, &ControlWindowProc<Button>); }

}  // namespace vs::ui
