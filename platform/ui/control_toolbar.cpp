// The tool bar: a row of buttons and gaps whose images come from image lists.
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QStyleOptionToolButton>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include "ui/control_base.h"
#include "ui/control_classes.h"
#include "ui/controls.h"
#include "ui/icons.h"
#include "ui/image_list.h"

namespace vs::ui {

namespace {

// The width the separate arrow of a drop-down button adds.
constexpr int kArrowWidth = 12;

// Tells a resource number from a text pointer: a value whose bits above the low 16 are all zero,
// such as 101, is a number. Null is neither and answers false.
bool IsResourceId(const char* text) { return text && (reinterpret_cast<ULONG_PTR>(text) >> 16) == 0; }

// Each entry of buttons_ pairs the caller's TBBUTTON record with the widget that shows it.
// Messages change the record first, and Apply or Show then carries it to the widget, so style,
// state and image are read from the record; text and width live in the widget alone. User input
// takes the other way: eventFilter and the clicked signal turn it into messages to the parent,
// whose handlers may add or delete buttons before they return.
class ToolBar : public Control {
 public:
  ToolBar(HWND hwnd, WindowPeer* peer) : Control(hwnd, peer) {
    auto* box = new QWidget();
    layout_ = new QHBoxLayout(box);
    layout_->setContentsMargins(2, 2, 2, 2);
    layout_->setSpacing(0);
    // The stretch stays the last layout item because buttons are inserted at indexes before it. It
    // takes up the spare width and so keeps the buttons packed to the left.
    layout_->addStretch(1);
    box->setFocusPolicy(Qt::NoFocus);
    Embed(box);
  }
  ~ToolBar() override {
    // Only the list made in TB_ADDBITMAP belongs to the bar; lists set by message remain the
    // caller's.
    if (own_) ImageList_Destroy(own_);
  }

  struct Button {
    TBBUTTON info{};
    // A QToolButton, or a plain QWidget for a separator, which is why users of it cast and check.
    // It turns null by itself when the widget is destroyed.
    QPointer<QWidget> widget;
  };

  LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case TB_BUTTONSTRUCTSIZE:
        return 0;
      case TB_SETBITMAPSIZE:
        // The low word is the width and the high word the height, as for TB_SETBUTTONSIZE below.
        imageSize_ = QSize(LOWORD(lParam), HIWORD(lParam));
        for (auto& b : buttons_) Apply(b);
        return TRUE;
      case TB_SETBUTTONSIZE:
        buttonSize_ = QSize(LOWORD(lParam), HIWORD(lParam));
        for (auto& b : buttons_) Apply(b);
        return TRUE;
      case TB_GETBUTTONSIZE:
        return MAKELONG(buttonSize_.width(), buttonSize_.height());
      case TB_ADDBITMAP: {
        auto* add = reinterpret_cast<const TBADDBITMAP*>(lParam);
        if (!add) return -1;
        QPixmap strip = add->hInst ? BitmapResourcePixmap(add->hInst, reinterpret_cast<LPCSTR>(add->nID))
                                   : PixmapOfBitmap(reinterpret_cast<HBITMAP>(add->nID));
        // The bar's own list holds what is added to it without one of the caller's.
        if (!normal_) {
          // The list's cell size is taken from imageSize_ at this moment, so a TB_SETBITMAPSIZE
          // meant for these images has to come before the first TB_ADDBITMAP.
          own_ = ImageList_Create(imageSize_.width(), imageSize_.height(), ILC_COLOR32 | ILC_MASK, 0, 4);
          normal_ = own_;
        }
        const int first = ImageListAddImage(normal_, strip.toImage(), static_cast<int>(wParam));
        // Buttons may have been inserted before their images, with an index past the end of the
        // list; this redraw lets them find the image.
        SyncImages(true);
        return first;
      }
      case TB_SETIMAGELIST: {
        HIMAGELIST old = normal_;
        normal_ = reinterpret_cast<HIMAGELIST>(lParam);
        int cx = 0, cy = 0;
        // A list dictates the icon size; without one the previous size stays. As the size may
        // change, every button goes through Apply and not just through an icon refresh.
        if (normal_ && ImageList_GetIconSize(normal_, &cx, &cy)) imageSize_ = QSize(cx, cy);
        for (auto& b : buttons_) Apply(b);
        return reinterpret_cast<LRESULT>(old);
      }
      case TB_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(normal_);
      case TB_SETDISABLEDIMAGELIST: {
        HIMAGELIST old = disabled_;
        disabled_ = reinterpret_cast<HIMAGELIST>(lParam);
        SyncImages(true);
        return reinterpret_cast<LRESULT>(old);
      }
      case TB_GETDISABLEDIMAGELIST:
        return reinterpret_cast<LRESULT>(disabled_);
      case TB_SETEXTENDEDSTYLE: {
        const DWORD old = extended_;
        // The whole set of extended styles is replaced, so a caller has to pass the bits it wants
        // to keep. Apply follows because a drawn arrow changes a button's width.
        extended_ = static_cast<DWORD>(lParam);
        for (auto& b : buttons_) Apply(b);
        return static_cast<LRESULT>(old);
      }
      case TB_GETEXTENDEDSTYLE:
        return static_cast<LRESULT>(extended_);
      case TB_ADDBUTTONS:
      case TB_INSERTBUTTON: {
        const int n = message == TB_ADDBUTTONS ? static_cast<int>(wParam) : 1;
        // Adding appends, while inserting clamps the index to the bar: with 3 buttons, index 10
        // becomes 3.
        int at = message == TB_ADDBUTTONS ? static_cast<int>(buttons_.size())
                                          : std::clamp(static_cast<int>(wParam), 0, static_cast<int>(buttons_.size()));
        auto* list = reinterpret_cast<const TBBUTTON*>(lParam);
        if (!list) return FALSE;
        // Both indexes advance together, so the buttons appear in the order of the caller's array.
        for (int k = 0; k < n; ++k, ++at) Insert(at, list[k]);
        return TRUE;
      }
      case TB_DELETEBUTTON: {
        const int at = static_cast<int>(wParam);
        if (at < 0 || at >= static_cast<int>(buttons_.size())) return FALSE;
        // Destroying the widget also takes it out of the layout, which keeps layout positions and
        // indexes of buttons_ the same once the entry is erased.
        if (buttons_[static_cast<size_t>(at)].widget) delete buttons_[static_cast<size_t>(at)].widget.data();
        buttons_.erase(buttons_.begin() + at);
        return TRUE;
      }
      case TB_BUTTONCOUNT:
        return static_cast<LRESULT>(buttons_.size());
      case TB_COMMANDTOINDEX:
        return IndexOf(static_cast<int>(wParam));
      case TB_GETBUTTON: {
        const int at = static_cast<int>(wParam);
        if (at < 0 || at >= static_cast<int>(buttons_.size()) || !lParam) return FALSE;
        *reinterpret_cast<TBBUTTON*>(lParam) = buttons_[static_cast<size_t>(at)].info;
        return TRUE;
      }
      case TB_GETITEMRECT:
        // TB_GETITEMRECT takes an index, TB_GETRECT below a command, which IndexOf turns into an
        // index first.
        return RectOf(static_cast<int>(wParam), reinterpret_cast<RECT*>(lParam));
      case TB_GETRECT:
        return RectOf(IndexOf(static_cast<int>(wParam)), reinterpret_cast<RECT*>(lParam));
      case TB_GETBUTTONINFO: {
        auto* info = reinterpret_cast<TBBUTTONINFO*>(lParam);
        const int at = info ? InfoIndex(wParam, *info) : -1;
        // Failure is -1 here because 0 is a valid index; TB_SETBUTTONINFO reports it as FALSE.
        if (at < 0) return -1;
        const Button& b = buttons_[static_cast<size_t>(at)];
        if (info->dwMask & TBIF_COMMAND) info->idCommand = b.info.idCommand;
        if (info->dwMask & TBIF_IMAGE) info->iImage = b.info.iBitmap;
        if (info->dwMask & TBIF_STATE) info->fsState = b.info.fsState;
        if (info->dwMask & TBIF_STYLE) info->fsStyle = b.info.fsStyle;
        if (info->dwMask & TBIF_LPARAM) info->lParam = b.info.dwData;
        if (info->dwMask & TBIF_SIZE) info->cx = static_cast<WORD>(b.widget ? b.widget->width() : 0);
        if ((info->dwMask & TBIF_TEXT) && info->pszText && info->cchText > 0) {
          // The text is read from the widget, since that is where TB_SETBUTTONINFO puts it. A
          // separator has none and gives an empty string.
          auto* button = qobject_cast<QToolButton*>(b.widget.data());
          CopyOut(button ? ToUtf8(button->text()) : std::string(), info->pszText, static_cast<size_t>(info->cchText));
        }
        return at;
      }
      case TB_SETBUTTONINFO: {
        auto* info = reinterpret_cast<const TBBUTTONINFO*>(lParam);
        const int at = info ? InfoIndex(wParam, *info) : -1;
        if (at < 0) return FALSE;
        Button& b = buttons_[static_cast<size_t>(at)];
        // The index is already resolved, so changing the command does not turn the remaining
        // fields to another button.
        if (info->dwMask & TBIF_COMMAND) b.info.idCommand = info->idCommand;
        if (info->dwMask & TBIF_IMAGE) b.info.iBitmap = info->iImage;
        if (info->dwMask & TBIF_STATE) b.info.fsState = info->fsState;
        if (info->dwMask & TBIF_STYLE) b.info.fsStyle = info->fsStyle;
        if (info->dwMask & TBIF_LPARAM) b.info.dwData = info->lParam;
        if ((info->dwMask & TBIF_TEXT) && info->pszText) {
          if (auto* button = qobject_cast<QToolButton*>(b.widget.data())) {
            button->setText(FromUtf8(info->pszText));
            button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
          }
        }
        if ((info->dwMask & TBIF_SIZE) && b.widget) b.widget->setFixedWidth(info->cx);
        // Runs after all the fields are stored, because the look depends on style, state and image
        // together.
        Apply(b);
        return TRUE;
      }
      case TB_ENABLEBUTTON: return Change(static_cast<int>(wParam), TBSTATE_ENABLED, LOWORD(lParam));
      case TB_CHECKBUTTON: return Change(static_cast<int>(wParam), TBSTATE_CHECKED, LOWORD(lParam));
      case TB_PRESSBUTTON: return Change(static_cast<int>(wParam), TBSTATE_PRESSED, LOWORD(lParam));
      case TB_HIDEBUTTON: return Change(static_cast<int>(wParam), TBSTATE_HIDDEN, LOWORD(lParam));
      // An unknown command has state 0 and so answers FALSE; TB_GETSTATE tells that case apart
      // with -1.
      case TB_ISBUTTONENABLED: return StateOf(static_cast<int>(wParam)) & TBSTATE_ENABLED ? TRUE : FALSE;
      case TB_ISBUTTONCHECKED: return StateOf(static_cast<int>(wParam)) & TBSTATE_CHECKED ? TRUE : FALSE;
      case TB_GETSTATE: {
        const int at = IndexOf(static_cast<int>(wParam));
        return at < 0 ? -1 : buttons_[static_cast<size_t>(at)].info.fsState;
      }
      case TB_SETSTATE: {
        const int at = IndexOf(static_cast<int>(wParam));
        if (at < 0) return FALSE;
        // Replaces all the flags at once, unlike the single-flag messages above: a value without
        // TBSTATE_ENABLED disables the button.
        buttons_[static_cast<size_t>(at)].info.fsState = static_cast<BYTE>(LOWORD(lParam));
        Show(buttons_[static_cast<size_t>(at)]);
        return TRUE;
      }
      case TB_AUTOSIZE: {
        HWND parent = Parent();
        RECT client{};
        if (parent) GetClientRect(parent, &client);
        const int height = widget_->sizeHint().height();
        // Puts the bar at the parent's top left corner across its full client width. The 4 matches
        // the layout's top and bottom margins of 2 each, so the default buttons of height 22 need
        // at least 26.
        MoveWindow(hwnd_, 0, 0, client.right - client.left, std::max(height, buttonSize_.height() + 4), TRUE);
        return 0;
      }
      default:
        return Control::Proc(message, wParam, lParam);
    }
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Insert installs this filter on every button and gap; events of other objects go straight to
    // the base class.
    Button* b = ButtonOfWidget(watched);
    if (!b) return Control::eventFilter(watched, event);
    switch (event->type()) {
      case QEvent::Paint:
        // Images added to or removed from a list since show from the next paint on.
        SyncImages(false);
        break;
      case QEvent::ToolTip:
        if (Style() & TBSTYLE_TOOLTIPS) {
          ShowTip(*b, static_cast<QHelpEvent*>(event)->globalPos());
          // Handled here so that the widget does not go on to show a tip of its own.
          return true;
        }
        break;
      case QEvent::Enter:
        // A gap is no hot item. Entering one leaves leaving_ set, so the timer started by the
        // button's Leave still reports that no button is hot.
        if (!(b->info.fsStyle & TBSTYLE_SEP)) Hot(b->info.idCommand);
        break;
      case QEvent::Leave:
        // The next button's Enter follows at once: only a leave that no Enter follows leaves the bar.
        leaving_ = true;
        // The zero timer lets an Enter that follows clear leaving_ through Hot first. With this as
        // its context the timer does not fire once the bar is destroyed.
        QTimer::singleShot(0, this, [this] {
          if (leaving_ && !Retired()) Hot(0);
        });
        break;
      case QEvent::MouseButtonPress:
      // The second press of a quick pair arrives as a double click in place of a press, so both
      // must open the drop-down.
      case QEvent::MouseButtonDblClick: {
        auto* press = static_cast<QMouseEvent*>(event);
        // The filter sees the press before the widget does, so the enabled state has to be tested
        // here. With a drawn arrow on a button 36 wide, x from 24 on counts as the arrow.
        if (press->button() == Qt::LeftButton && (b->info.fsStyle & TBSTYLE_DROPDOWN) && b->widget->isEnabled() &&
            OnArrow(*b, press->position().toPoint())) {
          DropDown(b->info.idCommand);
          // The press is kept from the QToolButton, so no click and no WM_COMMAND follow. The
          // parent may have deleted the button during DropDown, so b is not used after it.
          return true;
        }
        break;
      }
      default:
        break;
    }
    return Control::eventFilter(watched, event);
  }

 protected:
  bool TakesKey(int) const override { return false; }
  bool TakesChar(unsigned) const override { return false; }

 private:
  int IndexOf(int command) const {
    for (size_t k = 0; k < buttons_.size(); ++k) {
      // Separators are skipped because their idCommand does not name a button. With duplicate
      // commands the first button wins.
      if (buttons_[k].info.idCommand == command && !(buttons_[k].info.fsStyle & TBSTYLE_SEP)) return static_cast<int>(k);
    }
    return -1;
  }
  // Reads wParam as an index or a command, as the mask says. A separator can be reached by index
  // only. Answers -1 when nothing matches.
  int InfoIndex(WPARAM wParam, const TBBUTTONINFO& info) const {
    if (info.dwMask & TBIF_BYINDEX) {
      const int at = static_cast<int>(wParam);
      return at >= 0 && at < static_cast<int>(buttons_.size()) ? at : -1;
    }
    return IndexOf(static_cast<int>(wParam));
  }
  // The pointer leads into buttons_ and is invalid after any insertion or deletion, so it must not
  // be kept across a message to the parent.
  Button* ButtonOfWidget(QObject* widget) {
    for (auto& b : buttons_) {
      if (b.widget == widget) return &b;
    }
    return nullptr;
  }
  BYTE StateOf(int command) const {
    const int at = IndexOf(command);
    return at < 0 ? 0 : buttons_[static_cast<size_t>(at)].info.fsState;
  }
  LRESULT Change(int command, BYTE flag, bool on) {
    const int at = IndexOf(command);
    if (at < 0) return FALSE;
    BYTE& state = buttons_[static_cast<size_t>(at)].info.fsState;
    // Touches one flag and keeps the others: clearing TBSTATE_ENABLED (0x04) in 0x05 leaves 0x01,
    // still checked.
    state = static_cast<BYTE>(on ? (state | flag) : (state & ~flag));
    Show(buttons_[static_cast<size_t>(at)]);
    return TRUE;
  }
  LRESULT RectOf(int at, RECT* rect) {
    if (at < 0 || at >= static_cast<int>(buttons_.size()) || !rect) return FALSE;
    // Pending layout work is done first; otherwise a button just inserted, shown or resized would
    // report its old geometry.
    layout_->activate();
    // QRect's right and bottom are the last pixels inside, while a RECT ends one past them: left 2
    // and width 24 give right() 25 and a RECT right of 26.
    const QRect r = buttons_[static_cast<size_t>(at)].widget->geometry();
    *rect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    return TRUE;
  }

  void Insert(int at, const TBBUTTON& info) {
    Button b;
    b.info = info;
    if (info.fsStyle & TBSTYLE_SEP) {
      auto* gap = new QWidget();
      // For a separator iBitmap is the width of the gap, not an image; zero or less gives 8.
      gap->setFixedWidth(info.iBitmap > 0 ? info.iBitmap : 8);
      b.widget = gap;
    } else {
      auto* button = new QToolButton();
      button->setFocusPolicy(Qt::NoFocus);
      button->setToolButtonStyle(Qt::ToolButtonIconOnly);
      // Only a value above 16 bits is taken as a pointer to text. A smaller number is not
      // dereferenced, and the button stays icon-only.
      if (info.iString && (static_cast<ULONG_PTR>(info.iString) >> 16) != 0) {
        button->setText(FromUtf8(reinterpret_cast<const char*>(info.iString)));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
      }
      // The slot captures the widget and not an index or a Button address, as both change when
      // buttons_ does; Clicked looks the entry up again.
      connect(button, &QToolButton::clicked, this, [this, button](bool checked) { Clicked(button, checked); });
      b.widget = button;
    }
    b.widget->setStyle(SharedStyle());
    b.widget->installEventFilter(this);
    // Must come before Apply: the layout gives the widget its parent, and showing it without one
    // would open a window of its own. The same index goes to the layout and to buttons_.
    layout_->insertWidget(at, b.widget);
    buttons_.insert(buttons_.begin() + at, b);
    Apply(buttons_[static_cast<size_t>(at)]);
  }

  // Qt has already toggled a checkable button when this runs, so checked is the new look and the
  // record has to catch up.
  void Clicked(QToolButton* button, bool checked) {
    Button* self = ButtonOfWidget(button);
    if (!self) return;
    const int command = self->info.idCommand;
    if (self->info.fsStyle & TBSTYLE_CHECK) {
      // A check group keeps one button of the group checked.
      if (self->info.fsStyle & TBSTYLE_GROUP) {
        // Clicking the group's checked button would uncheck it; forcing true makes Show check it
        // again.
        checked = true;
        for (auto& other : buttons_) {
          if (&other != self && (other.info.fsStyle & TBSTYLE_CHECKGROUP) == TBSTYLE_CHECKGROUP) {
            other.info.fsState &= static_cast<BYTE>(~TBSTATE_CHECKED);
            Show(other);
          }
        }
      }
      self->info.fsState = static_cast<BYTE>(checked ? (self->info.fsState | TBSTATE_CHECKED)
                                                     : (self->info.fsState & ~TBSTATE_CHECKED));
      Show(*self);
    }
    HWND parent = Parent();
    if (!parent) return;
    NotifyScope scope(this);
    // Sent last, so a parent that asks for the checked state in its handler gets the new one. The
    // handler may delete the button, hence the copied command and no use of self afterwards.
    SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), BN_CLICKED), reinterpret_cast<LPARAM>(hwnd_));
  }

  bool Arrowed(const Button& b) const {
    // A separate arrow needs both the button's own drop-down style and the bar's extended style.
    return (b.info.fsStyle & TBSTYLE_DROPDOWN) && (extended_ & TBSTYLE_EX_DRAWDDARROWS);
  }
  // Without a drawn arrow the whole drop-down button is its arrow.
  bool OnArrow(const Button& b, const QPoint& at) const { return !Arrowed(b) || at.x() >= b.widget->width() - kArrowWidth; }

  // Flat bars, sizes, the drop-down part and the state of one button.
  void Apply(Button& b) {
    auto* button = qobject_cast<QToolButton*>(b.widget.data());
    if (button) {
      button->setAutoRaise(Style() & TBSTYLE_FLAT);
      // Has to precede Show, which sets the checked look only on checkable buttons.
      button->setCheckable(b.info.fsStyle & TBSTYLE_CHECK);
      button->setPopupMode(Arrowed(b) ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
      button->setIconSize(imageSize_);
      // Only icon-only buttons get the common size, with room for a drawn arrow: 24 becomes 24 +
      // 12 = 36. Buttons with text are left out, as their width depends on the text.
      if (button->toolButtonStyle() == Qt::ToolButtonIconOnly) {
        button->setFixedSize(buttonSize_.width() + (Arrowed(b) ? kArrowWidth : 0), buttonSize_.height());
      }
    }
    Show(b);
  }

  // Carries state and image to the widget without touching sizes, so it is enough after a change
  // of state. A gap only follows the hidden flag.
  void Show(Button& b) {
    if (!b.widget) return;
    b.widget->setVisible(!(b.info.fsState & TBSTATE_HIDDEN));
    auto* button = qobject_cast<QToolButton*>(b.widget.data());
    if (!button) return;
    button->setEnabled(b.info.fsState & TBSTATE_ENABLED);
    if (button->isCheckable()) button->setChecked(b.info.fsState & TBSTATE_CHECKED);
    button->setDown(b.info.fsState & TBSTATE_PRESSED);
    button->setIcon(IconOf(b.info.iBitmap));
  }

  // The button's image, and the disabled list's for its disabled look (else Qt's greying).
  QIcon IconOf(int image) const {
    QIcon icon;
    const auto* normal = ImageListImages(normal_);
    // An index outside the list adds no pixmap, so a button whose image is not there yet has an
    // empty icon. The same index is used in both lists.
    if (normal && image >= 0 && image < static_cast<int>(normal->size())) {
      icon.addPixmap(QPixmap::fromImage((*normal)[static_cast<size_t>(image)]), QIcon::Normal);
    }
    const auto* disabled = ImageListImages(disabled_);
    if (disabled && image >= 0 && image < static_cast<int>(disabled->size())) {
      icon.addPixmap(QPixmap::fromImage((*disabled)[static_cast<size_t>(image)]), QIcon::Disabled);
    }
    return icon;
  }

  // Rebuilds the icons when a list's generation differs from the one last shown. The force flag
  // skips that test for callers that have just added images or replaced a list.
  void SyncImages(bool force) {
    const uint64_t normal = ImageListGeneration(normal_), disabled = ImageListGeneration(disabled_);
    if (!force && normal == shownNormal_ && disabled == shownDisabled_) return;
    // Stored before the icons are set: setting an icon asks for a repaint, and that paint comes
    // back here and must find nothing changed, or the bar would repaint without end.
    shownNormal_ = normal;
    shownDisabled_ = disabled;
    for (auto& b : buttons_) Show(b);
  }

  void Hot(int command) {
    leaving_ = false;
    // Leaving a button and coming back to it before the timer runs reports nothing.
    if (command == hot_) return;
    NMTBHOTITEM hot{};
    hot.idOld = hot_;
    hot.idNew = command;
    // Command 0 stands for no hot button. Going from none to 5 gives MOUSE and ENTERING (0x11),
    // from 5 to 7 just MOUSE (0x01), from 7 to none MOUSE and LEAVING (0x21).
    hot.dwFlags = HICF_MOUSE | (command ? (hot_ ? 0 : HICF_ENTERING) : HICF_LEAVING);
    // Updated before the notification, so that a change of the hot button during the handler
    // starts from the new value.
    hot_ = command;
    Notify(TBN_HOTITEMCHANGE, &hot.hdr);
  }

  void DropDown(int command) {
    const int at = IndexOf(command);
    if (at < 0) return;
    NMTOOLBAR info{};
    info.iItem = command;
    info.tbButton = buttons_[static_cast<size_t>(at)].info;
    RectOf(at, &info.rcButton);
    // The parent may delete the button while it handles the notification, for example from a menu
    // it opens; the guarded pointer then becomes null.
    QPointer<QWidget> widget = buttons_[static_cast<size_t>(at)].widget;
    if (auto* button = qobject_cast<QToolButton*>(widget.data())) button->setDown(true);
    Notify(TBN_DROPDOWN, &info.hdr);
    if (Retired()) return;
    if (auto* button = qobject_cast<QToolButton*>(widget.data())) {
      // The index is looked up again because buttons may have moved. The button returns to the
      // pressed state in its record, or up if its command is gone.
      const int now = IndexOf(command);
      button->setDown(now >= 0 && (buttons_[static_cast<size_t>(now)].info.fsState & TBSTATE_PRESSED));
    }
  }

  // The parent names the tip: a text, a text of its own buffer, or a string resource of an instance.
  void ShowTip(Button& b, const QPoint& at) {
    NMTTDISPINFO info{};
    info.hdr.hwndFrom = hwnd_;
    info.hdr.idFrom = static_cast<UINT_PTR>(b.info.idCommand);
    info.hdr.code = TTN_GETDISPINFO;
    // Held apart from b, which may be invalid once the parent has answered; the tip also needs a
    // widget that still exists.
    QPointer<QWidget> widget = b.widget;
    HWND parent = Parent();
    {
      NotifyScope scope(this);
      if (parent) SendMessage(parent, WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info));
    }
    if (Retired() || !widget) return;
    std::string text;
    // A number counts only together with an instance to load it from. A real pointer is read as
    // text, and anything else falls back to szText, which starts out empty.
    if (IsResourceId(info.lpszText) && info.lpszText && info.hinst) {
      char buffer[512];
      const int n = LoadString(info.hinst, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(info.lpszText)), buffer, sizeof(buffer));
      // A failed load gives no characters, and the empty text then shows no tip.
      text.assign(buffer, static_cast<size_t>(std::max(n, 0)));
    } else if (info.lpszText && !IsResourceId(info.lpszText)) {
      text = info.lpszText;
    } else {
      // The length is bounded by the buffer's 80 bytes, so a text that fills it without a
      // terminator is not read past its end.
      text.assign(info.szText, strnlen(info.szText, sizeof(info.szText)));
    }
    if (!text.empty()) QToolTip::showText(at, FromUtf8(text), widget);
  }

  QHBoxLayout* layout_;
  // In display order, separators included; an index here is also the widget's position in layout_.
  std::vector<Button> buttons_;
  // The list in use, either the caller's or own_.
  HIMAGELIST normal_ = nullptr;
  HIMAGELIST disabled_ = nullptr;
  HIMAGELIST own_ = nullptr;
  // Generations of the two lists at the last icon refresh, compared by SyncImages.
  uint64_t shownNormal_ = 0;
  uint64_t shownDisabled_ = 0;
  DWORD extended_ = 0;
  // Command of the button under the pointer as last reported to the parent, 0 for none.
  int hot_ = 0;
  // Set by a Leave and cleared by Hot; still set when the timer fires, it means that no button was
  // entered.
  bool leaving_ = false;
  QSize imageSize_{16, 15};
  QSize buttonSize_{24, 22};
};

}  // namespace

// Ties the class name to the window procedure for ToolBar; creating a tool bar by that name relies
// on this having run.
void RegisterToolBarClass() { RegisterClassOf(TOOLBARCLASSNAME, &ControlWindowProc<ToolBar>); }

}  // namespace vs::ui
