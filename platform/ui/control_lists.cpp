// Combo boxes (simple, drop-down and drop list) and list boxes: strings with item data, sorted
// insertion, single and multiple selection, owner-drawn items.
#include <algorithm>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>

#include "ui/control_base.h"
#include "ui/control_classes.h"

namespace vs::ui {

namespace {

// The two controls here answer CB_ and LB_ messages by working on a Qt widget that each creates
// and embeds in its constructor, so texts, item data and selection live in the widget and are read
// back from it. In the other direction the widget's signals become CBN_ and LBN_ notifications
// through Command. Selection changes made by a message run inside Silently, and the handlers that
// report selection return early while silent_ is set, so a parent is not told of changes it asked
// for itself. Item data sits beside each text under one data role, which the owner-draw delegate
// also reads when it asks the parent to measure or paint an item.
constexpr int kDataRole = Qt::UserRole + 1;

// Items are compared as the platform's sorted lists compare them: without regard to case.
int Compare(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive); }

// Searches in a circle beginning with the item behind `after`, so `after` itself is looked at
// last. With four items and after = 1 the order is 2, 3, 0, 1. The result is an index into the
// list, or -1 when it is empty or nothing matches.
int FindString(const QStringList& items, int after, const QString& text, bool exact) {
  const int count = static_cast<int>(items.size());
  if (count == 0) return -1;
  // When `after` is the last item, start equals count and the modulo below brings it back to 0. An
  // `after` of -1 gives 0 as well, and values outside the list also begin at the top.
  int start = (after < -1 || after >= count) ? 0 : after + 1;
  for (int n = 0; n < count; ++n) {
    int i = (start + n) % count;
    const QString& item = items.at(i);
    // The text "ba" finds "Bar" as a prefix but not as an exact match; case is ignored both ways.
    if (exact ? Compare(item, text) == 0 : item.startsWith(text, Qt::CaseInsensitive)) return i;
  }
  return -1;
}

// Items the parent paints (WM_DRAWITEM) and measures (WM_MEASUREITEM).
class OwnerDrawDelegate : public QStyledItemDelegate {
 public:
  // The window handed in is the control's own, not its parent's, and the type is ODT_COMBOBOX or
  // ODT_LISTBOX. The QObject parent, the widget, deletes the delegate.
  OwnerDrawDelegate(HWND hwnd, UINT type, QObject* parent) : QStyledItemDelegate(parent), hwnd_(hwnd), type_(type) {}

  // Translates Qt's style flags into ODS_ bits. Qt marks enabled items while the platform marks
  // disabled ones, so that test is inverted.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    UINT state = 0;
    if (option.state & QStyle::State_Selected) state |= ODS_SELECTED;
    if (option.state & QStyle::State_HasFocus) state |= ODS_FOCUS;
    if (!(option.state & QStyle::State_Enabled)) state |= ODS_DISABLED;
    // The action is the same for each request, ODA_DRAWENTIRE, so the parent has to draw the whole
    // item from the state bits even when just its focus or selection changed.
    OwnerDraw(*painter, option.rect, hwnd_, type_, static_cast<UINT>(index.row()), ODA_DRAWENTIRE, state,
              static_cast<ULONG_PTR>(index.data(kDataRole).toLongLong()));
  }

  // Qt asks for sizes during layout, and the question is passed to the parent as WM_MEASUREITEM.
  // SendMessage returns after the parent has answered, so the structure can live on the stack.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    HWND parent = GetParent(hwnd_);
    MEASUREITEMSTRUCT measure{};
    measure.CtlType = type_;
    measure.CtlID = static_cast<UINT>(GetWindowLongPtr(hwnd_, GWLP_ID));
    measure.itemID = static_cast<UINT>(index.row());
    // This height stands if the parent leaves the field alone: a font 16 pixels high gives rows of
    // 18. The width has no such default and stays 0 unless the parent sets it.
    measure.itemHeight = static_cast<UINT>(option.fontMetrics.height() + 2);
    measure.itemData = static_cast<ULONG_PTR>(index.data(kDataRole).toLongLong());
    if (parent) SendMessage(parent, WM_MEASUREITEM, measure.CtlID, reinterpret_cast<LPARAM>(&measure));
    return QSize(static_cast<int>(measure.itemWidth), static_cast<int>(measure.itemHeight));
  }

 private:
  // Used to reach the parent window and the control's id, and passed on with each paint request.
  HWND hwnd_;
  UINT type_;
};

// Gives the owner a hook at both ends of the list's life by overriding the virtual functions
// through which the list opens and closes.
class ComboWidget : public QComboBox {
 public:
  // Either may be empty, so both are tested before being called.
  std::function<void()> onShow, onHide;
  // The callback comes before the list opens, so a parent handling CBN_DROPDOWN can still fill it.
  void showPopup() override {
    if (onShow) onShow();
    QComboBox::showPopup();
  }
  // The callback comes after the list has closed. Qt may call this with no list open, so the
  // receiver has to tolerate that.
  void hidePopup() override {
    QComboBox::hidePopup();
    if (onHide) onHide();
  }
};

// Whether the box has an edit field is decided once, from the style, and from then on read as
// combo_->lineEdit() being non-null. An opened list ends with CBN_SELENDOK or CBN_SELENDCANCEL
// followed by CBN_CLOSEUP, and the dropped_, pickedInList_ and selectionAtDrop_ fields carry what
// is needed to choose between the first two.
class ComboBox : public Control {
 public:
  ComboBox(HWND hwnd, WindowPeer* peer) : Control(hwnd, peer) {
    const LONG style = Style();
    auto* combo = new ComboWidget();
    combo_ = combo;
    // The low two bits hold the kind: 1 is CBS_SIMPLE, 2 is CBS_DROPDOWN and 3 is
    // CBS_DROPDOWNLIST, which has no edit field.
    const UINT kind = style & 0x3;
    combo->setEditable(kind == CBS_DROPDOWN || kind == CBS_SIMPLE);
    // By default Qt adds typed text as a new item on Enter; here items come from the insertion
    // messages alone.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setMaxVisibleItems(10);
    if (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
      combo->setItemDelegate(new OwnerDrawDelegate(hwnd, ODT_COMBOBOX, combo));
    }
    // A template gives the height with the list dropped; the closed box keeps the height of its
    // font.
    combo->setFocusPolicy(Qt::StrongFocus);
    Embed(combo);
    // dropped_ is set before the notification so that CB_GETDROPPEDSTATE already answers TRUE
    // inside the parent's handler. The index is noted first too, so it is the one from before the
    // parent reacts.
    combo->onShow = [this] {
      dropped_ = true;
      selectionAtDrop_ = combo_->currentIndex();
      Command(CBN_DROPDOWN);
    };
    combo->onHide = [this] {
      // A close without a matching open is ignored. Since the flag is cleared before any
      // notification goes out, a second close arriving from a handler ends here as well.
      if (!dropped_) return;
      dropped_ = false;
      // The whole "or" is the condition. Opened at 2 and closed at 2 with no change between gives
      // CBN_SELENDCANCEL; going to 4 and back to 2 gives CBN_SELENDOK, because pickedInList_
      // remembers the change. A false result from Command ends the sequence before a member is
      // touched again.
      if (!Command(combo_->currentIndex() != selectionAtDrop_ || pickedInList_ ? CBN_SELENDOK : CBN_SELENDCANCEL)) return;
      pickedInList_ = false;
      Command(CBN_CLOSEUP);
    };
    connect(combo, &QComboBox::currentIndexChanged, this, [this](int index) {
      if (silent_) return;
      if (dropped_) pickedInList_ = true;
      // The edit field is brought up to date before CBN_SELCHANGE, because WM_GETTEXT reads the
      // edit field and the parent may ask for the text in its handler. An index of -1 leaves the
      // typed text alone.
      if (combo_->lineEdit() && index >= 0) {
        Silently(silent_, [&] { combo_->lineEdit()->setText(combo_->itemText(index)); });
      }
      Command(CBN_SELCHANGE);
    });
    if (combo->lineEdit()) {
      // Qt emits textEdited for the user's typing and not for setText, so texts set by messages
      // are not reported. CBN_EDITUPDATE goes first, and CBN_EDITCHANGE follows only if Command
      // returned true.
      connect(combo->lineEdit(), &QLineEdit::textEdited, this, [this] {
        if (silent_) return;
        if (!Command(CBN_EDITUPDATE)) return;
        Command(CBN_EDITCHANGE);
      });
      combo->lineEdit()->setText(FromUtf8(WindowTextOf(hwnd)));
    }
    Resize();
  }

  // Texts cross this boundary as UTF-8 and lengths count its bytes, not characters. Indices arrive
  // in wParam and are cast to int, so a -1 sent by the caller is seen as -1.
  LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case CB_ADDSTRING:
        // Only CB_ADDSTRING respects CBS_SORT; CB_INSERTSTRING puts the item exactly where it is
        // told, even in a sorted box.
        return Insert(-1, reinterpret_cast<const char*>(lParam), Style() & CBS_SORT);
      case CB_INSERTSTRING:
        return Insert(static_cast<int>(wParam), reinterpret_cast<const char*>(lParam), false);
      case CB_DELETESTRING: {
        const int i = static_cast<int>(wParam);
        if (i < 0 || i >= combo_->count()) return CB_ERR;
        // Removing an item can move Qt's current index, which must not reach the parent as a
        // CBN_SELCHANGE.
        Silently(silent_, [&] { combo_->removeItem(i); });
        return combo_->count();
      }
      case CB_RESETCONTENT:
        Silently(silent_, [&] { combo_->clear(); });
        return CB_OKAY;
      case CB_GETCOUNT:
        return combo_->count();
      case CB_GETCURSEL:
        return combo_->currentIndex();
      // An index outside the list, -1 included, clears both the selection and the edit field and
      // returns CB_ERR. With three items, index 3 does this just as -1 does.
      case CB_SETCURSEL: {
        const int i = static_cast<int>(wParam);
        Silently(silent_, [&] {
          combo_->setCurrentIndex(i >= 0 && i < combo_->count() ? i : -1);
          // Set here explicitly because the index handler that otherwise copies the text returns
          // early while silent_ is set.
          if (combo_->lineEdit()) combo_->lineEdit()->setText(i >= 0 && i < combo_->count() ? combo_->itemText(i) : QString());
        });
        return i >= 0 && i < combo_->count() ? i : CB_ERR;
      }
      case CB_GETLBTEXT: {
        const int i = static_cast<int>(wParam);
        if (i < 0 || i >= combo_->count()) return CB_ERR;
        const std::string text = ToUtf8(combo_->itemText(i));
        auto* out = reinterpret_cast<char*>(lParam);
        if (!out) return CB_ERR;
        // The terminator is copied too and the message carries no buffer size, so the caller must
        // provide CB_GETLBTEXTLEN plus one bytes. A text such as "grün" has length 5 and needs 6.
        std::memcpy(out, text.c_str(), text.size() + 1);
        return static_cast<LRESULT>(text.size());
      }
      case CB_GETLBTEXTLEN: {
        const int i = static_cast<int>(wParam);
        if (i < 0 || i >= combo_->count()) return CB_ERR;
        return static_cast<LRESULT>(ToUtf8(combo_->itemText(i)).size());
      }
      case CB_FINDSTRING:
      case CB_FINDSTRINGEXACT: {
        int i = FindString(Items(), static_cast<int>(wParam), FromUtf8(reinterpret_cast<const char*>(lParam)),
                           message == CB_FINDSTRINGEXACT);
        return i < 0 ? CB_ERR : i;
      }
      // Matches by prefix only, then selects through CB_SETCURSEL so that the edit field follows
      // and no notification is sent.
      case CB_SELECTSTRING: {
        int i = FindString(Items(), static_cast<int>(wParam), FromUtf8(reinterpret_cast<const char*>(lParam)), false);
        if (i < 0) return CB_ERR;
        return Proc(CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      }
      // CB_ERR is -1, so stored data of -1 looks the same as a bad index to the caller.
      case CB_GETITEMDATA: {
        const int i = static_cast<int>(wParam);
        if (i < 0 || i >= combo_->count()) return CB_ERR;
        return static_cast<LRESULT>(combo_->itemData(i, kDataRole).toLongLong());
      }
      case CB_SETITEMDATA: {
        const int i = static_cast<int>(wParam);
        if (i < 0 || i >= combo_->count()) return CB_ERR;
        combo_->setItemData(i, QVariant::fromValue<qlonglong>(lParam), kDataRole);
        return CB_OKAY;
      }
      // Both calls go through ComboWidget's overrides, so the parent gets the same notifications
      // as when the user opens or closes the list.
      case CB_SHOWDROPDOWN:
        if (wParam) {
          combo_->showPopup();
        } else {
          combo_->hidePopup();
        }
        return TRUE;
      case CB_GETDROPPEDSTATE:
        return dropped_ ? TRUE : FALSE;
      // The drop-down is never narrower than the box itself.
      case CB_SETDROPPEDWIDTH:
        if (static_cast<int>(wParam) < 0) return CB_ERR;
        // The requested width is stored as given and compared with the box only when answered. A
        // request of 80 on a box 120 wide returns 120, and a later change of the box's width is
        // taken into account.
        droppedWidth_ = static_cast<int>(wParam);
        if (combo_->view()) combo_->view()->setMinimumWidth(droppedWidth_);
        return std::max(droppedWidth_, combo_->width());
      case CB_GETDROPPEDWIDTH:
        return std::max(droppedWidth_, combo_->width());
      case CB_LIMITTEXT:
        // A limit of 0 stands for the largest one used here, 32767 characters.
        if (combo_->lineEdit()) combo_->lineEdit()->setMaxLength(wParam ? static_cast<int>(wParam) : 32767);
        return TRUE;
      case CB_GETEDITSEL: {
        int start = 0, end = 0;
        if (QLineEdit* edit = combo_->lineEdit()) {
          // Qt reports a selection start of -1 when nothing is selected, so the cursor position is
          // used and start equals end. With "ell" selected in "hello" the result is 1 and 4.
          start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
          end = start + static_cast<int>(edit->selectedText().size());
        }
        // Both pointers are optional. They receive full 32-bit values, while the return value
        // packs each position into 16 bits.
        if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(start);
        if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(end);
        return MAKELONG(start, end);
      }
      case CB_SETEDITSEL:
        if (QLineEdit* edit = combo_->lineEdit()) {
          // The cast to SHORT turns a word of 0xFFFF into -1, which has a meaning in both places:
          // as start it removes the selection, as end it stands for the end of the text.
          const int start = static_cast<SHORT>(LOWORD(lParam)), end = static_cast<SHORT>(HIWORD(lParam));
          if (start < 0) {
            edit->deselect();
          } else {
            // Qt wants a length, not an end. Positions 2 and 5 give 3; positions 2 and -1 in a
            // text of ten characters give 8.
            edit->setSelection(start, (end < 0 ? static_cast<int>(edit->text().size()) : end) - start);
          }
          return TRUE;
        }
        return CB_ERR;
      case CB_SETITEMHEIGHT:
        return CB_OKAY;
      case CB_GETITEMHEIGHT:
        return combo_->fontMetrics().height() + 2;
      case WM_SETTEXT:
        // The window's own text is updated first, for a drop list too, although that one then
        // answers CB_ERR because it has no edit field to show the text in.
        DefWindowProc(hwnd_, message, wParam, lParam);
        if (QLineEdit* edit = combo_->lineEdit()) {
          Silently(silent_, [&] { edit->setText(FromUtf8(reinterpret_cast<const char*>(lParam))); });
          return TRUE;
        }
        return CB_ERR;
      case WM_GETTEXT:
        return CopyOut(ToUtf8(CurrentText()), reinterpret_cast<char*>(lParam), wParam);
      case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(ToUtf8(CurrentText()).size());
      case WM_SETFOCUS:
        Control::Proc(message, wParam, lParam);
        // The base class handles the focus first; the text is then selected before the parent
        // hears of it, so a selection the parent sets in its CBN_SETFOCUS handler stays.
        if (combo_->lineEdit()) combo_->lineEdit()->selectAll();
        Command(CBN_SETFOCUS);
        return 0;
      case WM_KILLFOCUS:
        Control::Proc(message, wParam, lParam);
        // An open list is closed first, so its closing notifications arrive before CBN_KILLFOCUS.
        if (dropped_) combo_->hidePopup();
        Command(CBN_KILLFOCUS);
        return 0;
      case WM_SIZE:
        Control::Proc(message, wParam, lParam);
        Resize();
        return 0;
      default:
        return Control::Proc(message, wParam, lParam);
    }
  }

 protected:
  // VK_F1 + 3 is F4, the key on which Qt's combo box opens its list.
  bool TakesKey(int vk) const override { return Control::TakesKey(vk) || vk == (VK_F1 + 3); }
  bool TakesChar(unsigned ch) const override {
    // Besides printable characters an edit field needs backspace (0x08) and the codes of Ctrl+C,
    // Ctrl+V, Ctrl+X and Ctrl+Z. Tab, Enter and Escape are not among them.
    if (combo_->lineEdit()) return ch >= 0x20 || ch == 0x08 || ch == 0x03 || ch == 0x16 || ch == 0x18 || ch == 0x1A;
    return ch > 0x20;
  }
  LRESULT DialogCode(const MSG* msg) const override {
    LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
    if (combo_->lineEdit()) code |= DLGC_HASSETSEL;
    // With the list dropped, Enter and Escape close it.
    if (dropped_ && msg && msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
      // Otherwise the dialog would use these keys for its default and cancel buttons while the
      // list is open.
      code |= DLGC_WANTALLKEYS;
    }
    return code;
  }
  // The closed height is derived from the font, so a new font means a new window height.
  void OnFontChanged() override { Resize(); }

 private:
  // The texts are copied in list order, so an index found in the copy is valid in the box.
  QStringList Items() const {
    QStringList items;
    for (int i = 0; i < combo_->count(); ++i) items << combo_->itemText(i);
    return items;
  }

  QString CurrentText() const {
    if (combo_->lineEdit()) return combo_->lineEdit()->text();
    return combo_->currentIndex() >= 0 ? combo_->itemText(combo_->currentIndex()) : QString();
  }

  // A sorted insertion ignores `at`. Otherwise a negative place appends and one beyond the end
  // fails without changing the list.
  LRESULT Insert(int at, const char* text, bool sorted) {
    const QString item = FromUtf8(text);
    const int count = combo_->count();
    if (sorted) {
      // A linear walk that relies on the list being sorted already. Equal texts are passed over,
      // so inserting "pear" into "apple", "Pear" gives index 2.
      at = 0;
      while (at < count && Compare(combo_->itemText(at), item) <= 0) ++at;
    } else if (at < 0 || at > count) {
      if (at > count) return CB_ERR;
      at = count;
    }
    Silently(silent_, [&] {
      // An insertion above the selected item shifts its index without changing which item is
      // selected; being silent keeps that from being reported.
      const int current = combo_->currentIndex();
      combo_->insertItem(at, item);
      // Qt selects the first item of a list; the platform's box stays without a selection.
      if (current < 0) combo_->setCurrentIndex(-1);
    });
    combo_->setItemData(at, QVariant::fromValue<qlonglong>(0), kDataRole);
    return at;
  }

  // The closed box is as tall as its font asks; a template gives the height with the list
  // dropped, which the list itself takes.
  void Resize() {
    if (!peer_ || !combo_) return;
    QRect client = peer_->ClientRectInWidget();
    const int closed = combo_->sizeHint().height();
    // SetWindowPos below brings WM_SIZE and with it this method again. While resizing_ is set the
    // inner call only places the widget, which prevents endless recursion if the height never
    // matches exactly.
    if ((Style() & 0x3) != CBS_SIMPLE && client.height() != closed && !resizing_) {
      resizing_ = true;
      RECT r;
      GetWindowRect(hwnd_, &r);
      SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, closed, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      resizing_ = false;
      // Window messages have been handled in between, so the peer is tested again before use.
      if (!peer_) return;
      client = peer_->ClientRectInWidget();
    }
    combo_->setGeometry(client);
  }

  // Becomes null by itself when Qt deletes the widget.
  QPointer<ComboWidget> combo_;
  bool resizing_ = false;
  bool dropped_ = false;
  // The index changed while the list was open; cleared once the choice has been reported.
  bool pickedInList_ = false;
  int selectionAtDrop_ = -1;
  int droppedWidth_ = 0;  // CB_SETDROPPEDWIDTH
};

// The list's current row serves as the caret and its selected items as the selection. The two are
// separate in Qt, so each message must pick the right one.
class ListBox : public Control {
 public:
  ListBox(HWND hwnd, WindowPeer* peer) : Control(hwnd, peer) {
    const LONG style = Style();
    auto* list = new QListWidget();
    list_ = list;
    // The order decides when several bits are set: LBS_NOSEL wins over LBS_EXTENDEDSEL, which wins
    // over LBS_MULTIPLESEL.
    if (style & LBS_NOSEL) {
      list->setSelectionMode(QAbstractItemView::NoSelection);
    } else if (style & LBS_EXTENDEDSEL) {
      list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    } else if (style & LBS_MULTIPLESEL) {
      list->setSelectionMode(QAbstractItemView::MultiSelection);
    } else {
      list->setSelectionMode(QAbstractItemView::SingleSelection);
    }
    if (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) {
      list->setItemDelegate(new OwnerDrawDelegate(hwnd, ODT_LISTBOX, list));
      // With uniform sizes Qt may measure one item and use the result for all, which suits only
      // the fixed style; variable items need their own WM_MEASUREITEM.
      list->setUniformItemSizes(style & LBS_OWNERDRAWFIXED);
    }
    list->setVerticalScrollBarPolicy((style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollBarPolicy((style & WS_HSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    list->setFrameShape((style & WS_BORDER) ? QFrame::Box : QFrame::NoFrame);
    list->setFocusPolicy(Qt::StrongFocus);
    Embed(list);
    connect(list, &QListWidget::itemSelectionChanged, this, [this] {
      // The style is asked for at each signal, so it is the present LBS_NOTIFY bit that counts.
      if (!silent_ && (Style() & LBS_NOTIFY)) Command(LBN_SELCHANGE);
    });
    connect(list, &QListWidget::itemDoubleClicked, this, [this] {
      if (Style() & LBS_NOTIFY) Command(LBN_DBLCLK);
    });
  }

  LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // All three are taken before the message acts. `i` and `valid` mean an item only where wParam
    // is an index; LB_SETSEL passes an on/off value there and LB_GETSELITEMS a capacity. Deletion
    // therefore asks the list for its count afresh.
    const int count = list_->count();
    const int i = static_cast<int>(wParam);
    const bool valid = i >= 0 && i < count;
    switch (message) {
      case LB_ADDSTRING:
        return Insert(-1, reinterpret_cast<const char*>(lParam), Style() & LBS_SORT);
      case LB_INSERTSTRING:
        return Insert(i, reinterpret_cast<const char*>(lParam), false);
      case LB_DELETESTRING:
        if (!valid) return LB_ERR;
        // takeItem hands the item over to the caller, which must delete it.
        Silently(silent_, [&] { delete list_->takeItem(i); });
        return list_->count();
      case LB_RESETCONTENT:
        Silently(silent_, [&] { list_->clear(); });
        return 0;
      case LB_GETCOUNT:
        return count;
      case LB_GETCURSEL:
        // With several selections possible the answer is the caret, selected or not. The
        // single-selection case looks at the selected items instead, since a current row can
        // remain after the selection is cleared.
        if (IsMultiple()) return list_->currentRow() >= 0 ? list_->currentRow() : LB_ERR;
        return list_->selectedItems().isEmpty() ? LB_ERR : list_->row(list_->selectedItems().front());
      case LB_SETCURSEL:
        if (IsMultiple()) return LB_ERR;
        Silently(silent_, [&] {
          if (valid) {
            list_->setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
          } else {
            list_->clearSelection();
          }
        });
        return valid ? i : LB_ERR;
      case LB_SETSEL: {
        // lParam -1 applies to every item.
        const int item = static_cast<int>(lParam);
        if (!IsMultiple()) return LB_ERR;
        Silently(silent_, [&] {
          for (int k = 0; k < count; ++k) {
            if (item == -1 || k == item) list_->item(k)->setSelected(wParam != 0);
          }
        });
        // An index outside the list matches nothing in the loop and ends as LB_ERR.
        return item == -1 || (item >= 0 && item < count) ? 0 : LB_ERR;
      }
      case LB_GETSEL:
        if (!valid) return LB_ERR;
        return list_->item(i)->isSelected() ? 1 : 0;
      case LB_GETSELCOUNT:
        if (!IsMultiple()) return LB_ERR;
        return static_cast<LRESULT>(list_->selectedItems().size());
      case LB_GETSELITEMS: {
        if (!IsMultiple()) return LB_ERR;
        auto* out = reinterpret_cast<int*>(lParam);
        int n = 0;
        // `i` is how many entries the caller's array holds. With items 1, 3 and 4 selected and
        // room for two, 1 and 3 are written and 2 is returned.
        for (int k = 0; k < count && n < i; ++k) {
          if (list_->item(k)->isSelected()) out[n++] = k;
        }
        return n;
      }
      case LB_GETTEXT: {
        if (!valid || !lParam) return LB_ERR;
        const std::string text = ToUtf8(list_->item(i)->text());
        // Copies the terminator as well, so the buffer needs LB_GETTEXTLEN plus one bytes.
        std::memcpy(reinterpret_cast<char*>(lParam), text.c_str(), text.size() + 1);
        return static_cast<LRESULT>(text.size());
      }
      case LB_GETTEXTLEN:
        if (!valid) return LB_ERR;
        return static_cast<LRESULT>(ToUtf8(list_->item(i)->text()).size());
      case LB_FINDSTRING:
      case LB_FINDSTRINGEXACT: {
        int found = FindString(Items(), i, FromUtf8(reinterpret_cast<const char*>(lParam)), message == LB_FINDSTRINGEXACT);
        return found < 0 ? LB_ERR : found;
      }
      case LB_SELECTSTRING: {
        int found = FindString(Items(), i, FromUtf8(reinterpret_cast<const char*>(lParam)), false);
        if (found < 0 || IsMultiple()) return LB_ERR;
        return Proc(LB_SETCURSEL, static_cast<WPARAM>(found), 0);
      }
      case LB_GETITEMDATA:
        if (!valid) return LB_ERR;
        return static_cast<LRESULT>(list_->item(i)->data(kDataRole).toLongLong());
      case LB_SETITEMDATA:
        if (!valid) return LB_ERR;
        list_->item(i)->setData(kDataRole, QVariant::fromValue<qlonglong>(lParam));
        return LB_OKAY;
      case LB_GETTOPINDEX: {
        // The item under a point just inside the top left corner is the first visible one; an
        // empty list gives 0.
        QListWidgetItem* top = list_->itemAt(2, 2);
        return top ? list_->row(top) : 0;
      }
      case LB_SETTOPINDEX:
        if (!valid) return LB_ERR;
        list_->scrollToItem(list_->item(i), QAbstractItemView::PositionAtTop);
        return LB_OKAY;
      case LB_GETCARETINDEX:
        return list_->currentRow() >= 0 ? list_->currentRow() : 0;
      case LB_SETCARETINDEX:
        if (!valid) return LB_ERR;
        // NoUpdate moves the caret and leaves the selection as it is.
        Silently(silent_, [&] { list_->setCurrentRow(i, QItemSelectionModel::NoUpdate); });
        return LB_OKAY;
      case LB_SETITEMHEIGHT:
        return LB_OKAY;
      case LB_GETITEMHEIGHT:
        // The height of the first item as laid out, which includes the parent's WM_MEASUREITEM
        // answer. An empty list has nothing to measure and falls back to the font.
        return count > 0 ? list_->visualItemRect(list_->item(0)).height() : list_->fontMetrics().height() + 2;
      case WM_SETFOCUS:
        Control::Proc(message, wParam, lParam);
        Command(LBN_SETFOCUS);
        return 0;
      case WM_KILLFOCUS:
        Control::Proc(message, wParam, lParam);
        Command(LBN_KILLFOCUS);
        return 0;
      default:
        return Control::Proc(message, wParam, lParam);
    }
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The colours are applied before the paint event goes on, so the same paint already uses them.
    if (event->type() == QEvent::Paint && list_ && watched == list_->viewport()) ApplyColors(WM_CTLCOLORLISTBOX, list_);
    return Control::eventFilter(watched, event);
  }

 protected:
  bool TakesKey(int vk) const override { return Control::TakesKey(vk) || vk == VK_SPACE; }
  bool TakesChar(unsigned ch) const override { return ch > 0x20; }
  LRESULT DialogCode(const MSG*) const override { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

 private:
  bool IsMultiple() const { return (Style() & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }

  QStringList Items() const {
    QStringList items;
    for (int k = 0; k < list_->count(); ++k) items << list_->item(k)->text();
    return items;
  }

  // Follows the same placing rules as the combo box. The place is checked before the item is
  // allocated, so a failure leaves nothing to free, and the list owns the item after insertItem.
  LRESULT Insert(int at, const char* text, bool sorted) {
    const QString item = FromUtf8(text);
    const int count = list_->count();
    if (sorted) {
      at = 0;
      while (at < count && Compare(list_->item(at)->text(), item) <= 0) ++at;
    } else if (at < 0 || at > count) {
      if (at > count) return LB_ERR;
      at = count;
    }
    auto* entry = new QListWidgetItem(item);
    entry->setData(kDataRole, QVariant::fromValue<qlonglong>(0));
    Silently(silent_, [&] { list_->insertItem(at, entry); });
    return at;
  }

  QPointer<QListWidget> list_;
};

}  // namespace

// Each class name is bound to a window procedure for its control type, and must be registered
// before a window of that class is created.
void RegisterComboBoxClass() { RegisterClassOf(WC_COMBOBOX, &ControlWindowProc<ComboBox>); }
void RegisterListBoxClass() { RegisterClassOf(WC_LISTBOX, &ControlWindowProc<ListBox>); }

}  // namespace vs::ui
