// Tab controls, tool tips and status bars.
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QToolTip>
#include <map>

#include "ui/control_base.h"
#include "ui/gdi_objects.h"
#include "ui/control_classes.h"
#include "ui/icons.h"
#include "ui/owner_drawn_tabs.h"

namespace vs::ui {

namespace {

// ---- Tab control ----

// The tabs along the top and the frame of the display area below them; pages are the parent's
// windows laid over that area.
// Tabs the parent paints: each tab's rectangle goes to the parent as WM_DRAWITEM of type ODT_TAB,
// selected for the current tab, with the focus when the control has it.
class OwnerDrawnTabBar : public QTabBar {
 public:
  explicit OwnerDrawnTabBar(HWND hwnd) : hwnd_(hwnd) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The bar never takes focus itself (TabWidget gives it Qt::NoFocus), so focus is read from the
    // control's window.
    const bool focused = GetFocus() == hwnd_;
    for (int i = 0; i < count(); ++i) {
      TCITEM item{};
      // Only the parameter is requested, through the control's own window procedure. The struct
      // starts zeroed, so a refused request passes 0 on to the parent.
      item.mask = TCIF_PARAM;
      SendMessage(hwnd_, TCM_GETITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
      UINT state = 0;
      // The state bits add up: the current tab of a disabled control without the focus is drawn
      // with ODS_SELECTED | ODS_DISABLED.
      if (i == currentIndex()) state |= ODS_SELECTED | (focused ? ODS_FOCUS : 0);
      if (!isEnabled()) state |= ODS_DISABLED;
      OwnerDraw(painter, tabRect(i), hwnd_, ODT_TAB, static_cast<UINT>(i), ODA_DRAWENTIRE, state,
                static_cast<ULONG_PTR>(item.lParam));
    }
  }

 private:
  HWND hwnd_;
};

// Hosts the bar it is given and paints the page frame beneath it. No Qt layout manages the bar, so
// Layout has to run whenever the widget's size or the bar's height may have changed.
class TabWidget : public QWidget {
 public:
  // The bar becomes a child and is deleted with this widget. Its base line is turned off because
  // paintEvent draws the frame, and it takes no focus so that the focus events arrive here.
  explicit TabWidget(QTabBar* tabBar) : bar(tabBar) {
    bar->setParent(this);
    bar->setDrawBase(false);
    bar->setExpanding(false);
    bar->setFocusPolicy(Qt::NoFocus);
  }
  // An empty bar has no tab to measure, so the font's height plus 8 stands in: a 16 pixel font
  // gives 24. This keeps the display area's top sensible before the first insert.
  int BarHeight() const { return bar->count() ? bar->sizeHint().height() : bar->fontMetrics().height() + 8; }
  void Layout() { bar->setGeometry(0, 0, width(), BarHeight()); }
  QTabBar* const bar;

 protected:
  void resizeEvent(QResizeEvent*) override { Layout(); }
  // Owner-drawn tabs show the focus: they are drawn again when it comes or goes.
  void focusInEvent(QFocusEvent* event) override {
    QWidget::focusInEvent(event);
    bar->update();
  }
  void focusOutEvent(QFocusEvent* event) override {
    QWidget::focusOutEvent(event);
    bar->update();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    // The frame starts one pixel up, under the bar's last row, so that tabs and frame join. With a
    // bar of 24 in a height of 200 it runs from y 23 for 177 pixels, ending at 200.
    frame.rect = QRect(0, BarHeight() - 1, width(), height() - BarHeight() + 1);
    frame.shape = QTabBar::RoundedNorth;
    frame.tabBarSize = bar->sizeHint();
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
  }
};

// The bar keeps the texts and the current index, while params_ keeps the callers' values. Changes
// asked for by message are made without telling the parent, except TCM_SETCURFOCUS; that one,
// mouse presses and arrow keys go through Select, which notifies.
class Tab : public Control {
 public:
  Tab(HWND hwnd, WindowPeer* peer) : Control(hwnd, peer) {
    // The style is read once, here: changing TCS_OWNERDRAWFIXED later does not swap the bar.
    tabs_ = new TabWidget((Style() & TCS_OWNERDRAWFIXED) ? new OwnerDrawnTabBar(hwnd) : new QTabBar());
    tabs_->setFocusPolicy(Qt::StrongFocus);
    Embed(tabs_);
    // Lets eventFilter see mouse presses before the bar acts on them.
    tabs_->bar->installEventFilter(this);
  }

  LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override {
    QTabBar* bar = tabs_->bar;
    const int count = bar->count();
    // For the messages that carry an index, the signed cast makes an index of -1 fail the i < 0
    // tests below. The handlers without an index ignore this value.
    const int i = static_cast<int>(wParam);
    switch (message) {
      case TCM_GETITEMCOUNT:
        return count;
      case TCM_INSERTITEM: {
        auto* item = reinterpret_cast<const TCITEM*>(lParam);
        if (!item) return -1;
        // An index outside the range is moved to the nearest end instead of failing: with 3 tabs,
        // 99 inserts at 3 and -1 at 0. The caller learns the real place from the result.
        const int at = std::clamp(i, 0, count);
        Silently(silent_, [&] { bar->insertTab(at, (item->mask & TCIF_TEXT) ? WithoutMnemonic(FromUtf8(item->pszText), nullptr) : QString()); });
        params_.insert(params_.begin() + at, (item->mask & TCIF_PARAM) ? item->lParam : 0);
        // The first tab replaces the font-based height by the bar's own size hint, so the bar has
        // to be placed again.
        tabs_->Layout();
        tabs_->update();
        return at;
      }
      case TCM_SETITEM: {
        auto* item = reinterpret_cast<const TCITEM*>(lParam);
        if (!item || i < 0 || i >= count) return FALSE;
        if (item->mask & TCIF_TEXT) bar->setTabText(i, WithoutMnemonic(FromUtf8(item->pszText), nullptr));
        if (item->mask & TCIF_PARAM) params_[static_cast<size_t>(i)] = item->lParam;
        return TRUE;
      }
      case TCM_GETITEM: {
        auto* item = reinterpret_cast<TCITEM*>(lParam);
        if (!item || i < 0 || i >= count) return FALSE;
        if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0) {
          CopyOut(ToUtf8(bar->tabText(i)), item->pszText, static_cast<size_t>(item->cchTextMax));
        }
        if (item->mask & TCIF_PARAM) item->lParam = params_[static_cast<size_t>(i)];
        return TRUE;
      }
      case TCM_DELETEITEM:
        if (i < 0 || i >= count) return FALSE;
        Silently(silent_, [&] { bar->removeTab(i); });
        // Erased at the same index as the tab; otherwise each later tab would answer with its
        // neighbour's value.
        params_.erase(params_.begin() + i);
        return TRUE;
      case TCM_DELETEALLITEMS:
        Silently(silent_, [&] {
          while (bar->count()) bar->removeTab(0);
        });
        params_.clear();
        return TRUE;
      case TCM_GETCURSEL:
        return bar->currentIndex();
      case TCM_SETCURSEL: {
        // Read before the change because the previous index is the result. An index out of range
        // changes nothing and returns -1, and the parent is not notified either way.
        const int old = bar->currentIndex();
        if (i < 0 || i >= count) return -1;
        Silently(silent_, [&] { bar->setCurrentIndex(i); });
        return old;
      }
      case TCM_GETCURFOCUS:
        return bar->currentIndex();
      case TCM_SETCURFOCUS:
        // Unlike TCM_SETCURSEL this takes the user's path, so the parent is notified and can
        // refuse. Asking for the tab that is already current does nothing.
        if (i >= 0 && i < count && i != bar->currentIndex()) Select(i);
        return 0;
      case TCM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!rect || i < 0 || i >= count) return FALSE;
        // QRect's right() and bottom() are the last pixels inside, whereas a RECT ends one past
        // them: a tab at 0 with width 50 has right() 49 and reports 50.
        const QRect r = bar->tabRect(i);
        *rect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
        return TRUE;
      }
      case TCM_ADJUSTRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!rect) return 0;
        constexpr int kBorder = 4;
        const int top = tabs_->BarHeight();
        // Nonzero wParam turns a display area into the window rectangle around it, zero does the
        // reverse, and the two undo each other. With a bar of 24, {0, 0, 200, 100} shrinks to {4,
        // 26, 196, 96}.
        if (wParam) {
          rect->left -= kBorder;
          rect->right += kBorder;
          rect->top -= top + kBorder - 2;
          rect->bottom += kBorder;
        } else {
          rect->left += kBorder;
          rect->right -= kBorder;
          rect->top += top + kBorder - 2;
          rect->bottom -= kBorder;
        }
        return 0;
      }
      default:
        return Control::Proc(message, wParam, lParam);
    }
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The press is handled here and kept from the bar, which would otherwise switch tabs by itself
    // before the parent could refuse. Presses with other buttons or beside the tabs are swallowed
    // too.
    if (watched == tabs_->bar && event->type() == QEvent::MouseButtonPress) {
      auto* press = static_cast<QMouseEvent*>(event);
      const int at = tabs_->bar->tabAt(press->position().toPoint());
      if (press->button() == Qt::LeftButton && at >= 0) {
        if (!(Style() & 0x8000 /* TCS_FOCUSNEVER */)) SetFocus(hwnd_);
        // SetFocus and the notifications run other windows' code, which may destroy this control,
        // so Retired is asked again before each further step.
        if (!Retired() && at != tabs_->bar->currentIndex()) Select(at);
        if (!Retired()) Notify(NM_CLICK, nullptr);
      }
      return true;
    }
    // Other events of the bar go on to it untouched and do not pass through the base class.
    if (watched == tabs_->bar) return false;
    return Control::eventFilter(watched, event);
  }

 protected:
  bool TakesKey(int vk) const override { return vk == VK_LEFT || vk == VK_RIGHT; }
  bool TakesChar(unsigned) const override { return false; }
  // Tells a dialog to leave the arrow keys to this control instead of moving the focus with them;
  // Key then uses them to change tabs.
  LRESULT DialogCode(const MSG*) const override { return DLGC_WANTARROWS; }

 public:
  // Called by TabProc ahead of the ordinary path. The arrows move one tab without wrapping: on the
  // last of 3 tabs, right gives 3, which fails the test, and the key still counts as handled. With
  // no tabs, -1 + 1 = 0 fails it as well.
  LRESULT Key(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN && (wParam == VK_LEFT || wParam == VK_RIGHT)) {
      const int next = tabs_->bar->currentIndex() + (wParam == VK_RIGHT ? 1 : -1);
      if (next >= 0 && next < tabs_->bar->count()) Select(next);
      return 0;
    }
    return Proc(message, wParam, lParam);
  }

 private:
  // The user's change of tab: the parent may refuse it.
  void Select(int index) {
    // A nonzero answer keeps the old tab. The parent may also have destroyed the control while
    // answering, in which case tabs_ must not be touched.
    if (Notify(TCN_SELCHANGING, nullptr) != 0 || Retired()) return;
    Silently(silent_, [&] { tabs_->bar->setCurrentIndex(index); });
    // Sent after the switch, so a parent that asks for TCM_GETCURSEL while handling it gets the
    // new tab.
    Notify(TCN_SELCHANGE, nullptr);
  }

  QPointer<TabWidget> tabs_;
  // Runs parallel to the bar's tabs: params_[i] belongs to tab i, and is 0 when the tab was
  // inserted without TCIF_PARAM. Insert and delete have to change both.
  std::vector<LPARAM> params_;
};

// Takes WM_KEYDOWN before the shared procedure does. The cast yields null when no Tab is attached
// to the window, and the message then takes the ordinary path.
LRESULT TabProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN) {
    if (auto* tab = dynamic_cast<Tab*>(ControlOf(hwnd))) return tab->Key(message, wParam, lParam);
  }
  return ControlWindowProc<Tab>(hwnd, message, wParam, lParam);
}

// ---- Tool tip ----

// Shows the text of the tool under a resting mouse. Tools are whole windows (TTF_IDISHWND) or
// rectangles of a window; their text is fixed or asked of the tool's window (TTN_GETDISPINFO).
class ToolTip : public Control {
 public:
  // The control's own widget stays empty: tips appear through QToolTip, or through label_ for
  // tracked tools.
  ToolTip(HWND hwnd, WindowPeer* peer) : Control(hwnd, peer) { Embed(new QWidget()); }
  ~ToolTip() override {
    for (auto& tool : tools_) Unwatch(tool);
  }

  // A copy of what the caller's TOOLINFO said, so that struct need not outlive the message. The
  // pair of hwnd and id identifies a tool.
  struct Tool {
    UINT flags = 0;
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    RECT rect{};
    // True when the text is asked of the tool's window each time it is needed; text is then empty.
    bool callback = false;
    std::string text;
    LPARAM param = 0;
    // The widget whose tool tip events belong to this tool. It becomes null when the widget is
    // destroyed, and the tool then matches no event.
    QPointer<QWidget> watched;
  };

  LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Meaningful only for messages that pass a TOOLINFO. Others carry plain numbers in lParam, so
    // it must not be read before the switch has chosen a case.
    auto* info = reinterpret_cast<TOOLINFO*>(lParam);
    switch (message) {
      case TTM_ADDTOOL: {
        if (!info) return FALSE;
        Tool tool;
        tool.flags = info->uFlags;
        tool.hwnd = info->hwnd;
        tool.id = info->uId;
        tool.rect = info->rect;
        tool.param = info->lParam;
        SetToolText(tool, info);
        tools_.push_back(tool);
        // Watch writes the widget it found into the tool, so it has to get the stored copy rather
        // than the local one.
        Watch(tools_.back());
        return TRUE;
      }
      case TTM_DELTOOL:
        // Find gives end() both for a null info and for an unknown tool, so this and the handlers
        // below change nothing in either case.
        if (auto it = Find(info); it != tools_.end()) {
          Unwatch(*it);
          tools_.erase(it);
        }
        return 0;
      case TTM_NEWTOOLRECT:
        if (auto it = Find(info); it != tools_.end()) it->rect = info->rect;
        return 0;
      case TTM_UPDATETIPTEXT:
        if (auto it = Find(info); it != tools_.end()) {
          SetToolText(*it, info);
          // A tracked tip is on screen already and no mouse event would refresh it, so new text is
          // shown at once.
          if (tracking_ == &*it) ShowTracking();
        }
        return 0;
      case TTM_SETTOOLINFO:
        if (auto it = Find(info); it != tools_.end()) {
          it->flags = info->uFlags;
          it->rect = info->rect;
          it->param = info->lParam;
          SetToolText(*it, info);
        }
        return 0;
      case TTM_GETTOOLINFO:
        if (auto it = Find(info); it != tools_.end()) {
          info->uFlags = it->flags;
          info->rect = it->rect;
          info->lParam = it->param;
          return TRUE;
        }
        return FALSE;
      case TTM_GETTEXT:
        if (auto it = Find(info); it != tools_.end() && info->lpszText) {
          // wParam is the size of the caller's buffer; when it is 0, a size of 80 bytes is
          // assumed.
          CopyOut(it->text, info->lpszText, wParam ? wParam : 80);
        }
        return 0;
      case TTM_GETTIPBKCOLOR:
        return static_cast<LRESULT>(GetSysColor(COLOR_INFOBK));
      case TTM_GETTOOLCOUNT:
        return static_cast<LRESULT>(tools_.size());
      case TTM_ACTIVATE:
        active_ = wParam != 0;
        if (!active_) Pop();
        return 0;
      case TTM_SETMAXTIPWIDTH: {
        int old = maxWidth_;
        maxWidth_ = static_cast<int>(lParam);
        return old;
      }
      case TTM_SETDELAYTIME:
      case TTM_RELAYEVENT:
        // Qt follows the mouse over the tools itself.
        return 0;
      case TTM_POP:
        Pop();
        return 0;
      // Starts tracking for a nonzero wParam and a known tool; any other combination ends it and
      // hides the label.
      case TTM_TRACKACTIVATE: {
        auto it = Find(info);
        tracking_ = (wParam && it != tools_.end()) ? &*it : nullptr;
        if (tracking_) {
          ShowTracking();
        } else if (label_) {
          label_->hide();
        }
        return 0;
      }
      case TTM_TRACKPOSITION:
        // Through SHORT the coordinates keep their sign: a low word of 0xFFF6 is -10, a point on a
        // screen left of the primary one.
        trackAt_ = QPoint(static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam)));
        if (tracking_) ShowTracking();
        return 0;
      default:
        return Control::Proc(message, wParam, lParam);
    }
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Qt sends QEvent::ToolTip once the mouse has rested on a watched widget. Other events, and
    // all of them while the tip is inactive, go to the base class.
    if (event->type() != QEvent::ToolTip || !active_) return Control::eventFilter(watched, event);
    auto* help = static_cast<QHelpEvent*>(event);
    for (Tool& tool : tools_) {
      // Several tools can share one widget, so the search goes on past those that do not fit.
      // Tracked tools are left out because ShowTracking places them.
      if (tool.watched != watched || (tool.flags & TTF_TRACK)) continue;
      if (!(tool.flags & TTF_IDISHWND)) {
        // The rectangle is in the client coordinates of the tool's window, so the mouse position
        // is converted first. Right and bottom lie outside: for 0 to 50, x 49 hits and x 50 does
        // not.
        POINT p{help->globalPos().x(), help->globalPos().y()};
        ScreenToClient(tool.hwnd, &p);
        if (p.x < tool.rect.left || p.x >= tool.rect.right || p.y < tool.rect.top || p.y >= tool.rect.bottom) continue;
      }
      const QString text = FromUtf8(TextOf(tool));
      // Asking for the text may have run the tool window's code, and that may have destroyed this
      // control.
      if (Retired()) return true;
      if (text.isEmpty()) {
        // Removes a tip still showing from another tool.
        QToolTip::hideText();
      } else {
        QToolTip::showText(help->globalPos(), text, qobject_cast<QWidget*>(watched));
        Notify(TTN_SHOW, nullptr);
      }
      // The first tool that fits decides, even with empty text, and the event goes no further.
      return true;
    }
    return false;
  }

 protected:
  bool TakesKey(int) const override { return false; }
  bool TakesChar(unsigned) const override { return false; }

 private:
  std::vector<Tool>::iterator Find(const TOOLINFO* info) {
    if (!info) return tools_.end();
    return std::find_if(tools_.begin(), tools_.end(),
                        [&](const Tool& t) { return t.hwnd == info->hwnd && t.id == info->uId; });
  }

  // The text comes in three forms, tested in this order: the callback marker, a string resource
  // id, and a pointer. An id is a value with nothing above its low 16 bits, such as 300, and must
  // be recognised before anything reads it as an address. Null gives an empty text.
  void SetToolText(Tool& tool, const TOOLINFO* info) {
    tool.callback = info->lpszText == LPSTR_TEXTCALLBACK;
    if (tool.callback) {
      tool.text.clear();
    } else if (info->lpszText && (reinterpret_cast<ULONG_PTR>(info->lpszText) >> 16) == 0) {
      char buffer[512];
      int n = LoadString(info->hinst, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(info->lpszText)), buffer, sizeof(buffer));
      // A string that cannot be loaded gives a count of 0 and so an empty text; max keeps a
      // negative count from turning into a huge size.
      tool.text.assign(buffer, static_cast<size_t>(std::max(n, 0)));
    } else {
      tool.text = info->lpszText ? info->lpszText : "";
    }
  }

  // Returns the stored text, or asks the tool's window anew on each call. That request runs
  // foreign code, so callers must expect the control to be gone afterwards.
  std::string TextOf(Tool& tool) {
    if (!tool.callback) return tool.text;
    NMTTDISPINFO info{};
    info.hdr.hwndFrom = hwnd_;
    info.hdr.idFrom = tool.id;
    info.hdr.code = TTN_GETDISPINFO;
    info.uFlags = tool.flags;
    info.lParam = tool.param;
    NotifyScope scope(this);
    // Goes to the window of the tool itself, which need not be the parent of the tip.
    SendMessage(tool.hwnd, WM_NOTIFY, tool.id, reinterpret_cast<LPARAM>(&info));
    // The answer may be a resource id with its module, a pointer, or text written into szText. As
    // info starts zeroed, a window that ignores the request yields an empty string.
    if (info.lpszText && (reinterpret_cast<ULONG_PTR>(info.lpszText) >> 16) == 0 && info.hinst) {
      char buffer[512];
      int n = LoadString(info.hinst, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(info.lpszText)), buffer, sizeof(buffer));
      return std::string(buffer, static_cast<size_t>(std::max(n, 0)));
    }
    if (info.lpszText && info.lpszText != LPSTR_TEXTCALLBACK) return info.lpszText;
    // The length is bounded because a completely filled szText has no terminator.
    return std::string(info.szText, strnlen(info.szText, sizeof(info.szText)));
  }

  // Finds the widget that will receive the tool tip events and records it in the tool. If the
  // window has no peer, the tool stays listed but watched remains null, so no event matches it.
  void Watch(Tool& tool) {
    HWND window = (tool.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(tool.id) : tool.hwnd;
    WindowPeer* peer = PeerTable::Instance().Peek(window);
    if (!peer) return;
    // A control's widget fills its window: the tip is asked of the widget under the mouse.
    QWidget* target = peer;
    for (QWidget* child : peer->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (!dynamic_cast<WindowPeer*>(child)) target = child;
    }
    tool.watched = target;
    target->installEventFilter(this);
    if (target != peer) peer->installEventFilter(this);
  }

  void Unwatch(Tool& tool) {
    if (tool.watched) tool.watched->removeEventFilter(this);
  }

  void Pop() {
    QToolTip::hideText();
    if (label_) label_->hide();
  }

  // Runs on activation, on each new position and when the text changes. The label is created on
  // first use and reused afterwards.
  void ShowTracking() {
    if (!tracking_) return;
    if (!label_) {
      label_ = new QLabel(nullptr, Qt::ToolTip);
      label_->setStyle(SharedStyle());
      label_->setMargin(2);
      label_->setFrameShape(QFrame::Box);
      label_->setAutoFillBackground(true);
      label_->setPalette(QToolTip::palette());
    }
    label_->setText(FromUtf8(TextOf(*tracking_)));
    if (maxWidth_ > 0) {
      label_->setWordWrap(true);
      label_->setMaximumWidth(maxWidth_);
    }
    // Needs the final text and maximum width, so it comes after both; the label is moved before it
    // is shown to keep it from appearing at its old place.
    label_->adjustSize();
    label_->move(trackAt_);
    label_->show();
  }

  std::vector<Tool> tools_;
  bool active_ = true;
  // -1 until TTM_SETMAXTIPWIDTH sets it. Only a positive width makes a tracked tip wrap.
  int maxWidth_ = -1;
  Tool* tracking_ = nullptr;
  // In screen coordinates, as the label is a window without a parent.
  QPoint trackAt_;
  QPointer<QLabel> label_;

 public:
  // The label has no parent that would delete it, so ToolTipProc calls this when the window goes.
  // The QPointer clears itself, which makes a second call harmless.
  void Forget() {
    if (label_) delete label_.data();
  }
};

LRESULT ToolTipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Done before the message is passed on, while the control can still be found from its window.
  if (message == WM_NCDESTROY) {
    if (auto* tip = dynamic_cast<ToolTip*>(ControlOf(hwnd))) tip->Forget();
  }
  return ControlWindowProc<ToolTip>(hwnd, message, wParam, lParam);
}

// ---- Status bar ----

class StatusWidget : public QWidget {
 public:
  // Right edge of each part in pixels, where a negative value means the bar's full width. texts
  // runs parallel to it, and both always have at least one entry.
  std::vector<int> edges{-1};
  std::vector<QString> texts{QString()};
  bool simple = false;
  QString simpleText;
  bool grip = false;

  // Needs a valid part index. With edges {100, -1} and a width of 300, part 0 starts at 0 and is
  // 98 wide, part 1 starts at 100 and is 198 wide. An edge left of the one before it gives width 0
  // instead of a negative one.
  QRect PartRect(int part) const {
    int left = part == 0 ? 0 : edges[static_cast<size_t>(part - 1)];
    int right = edges[static_cast<size_t>(part)] < 0 ? width() : edges[static_cast<size_t>(part)];
    return QRect(left, 2, std::max(0, right - left - 2), height() - 2);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    auto draw = [&](const QRect& r, const QString& text) {
      QStyleOption frame;
      frame.initFrom(this);
      frame.rect = r;
      style()->drawPrimitive(QStyle::PE_FrameStatusBarItem, &frame, &painter, this);
      // A tab before the text centres it, two put it on the right.
      QString shown = text;
      Qt::Alignment align = Qt::AlignLeft;
      // The double tab has to be tested first, because such a text also begins with a single one.
      if (shown.startsWith(QLatin1String("\t\t"))) {
        align = Qt::AlignRight;
        shown = shown.mid(2);
      } else if (shown.startsWith(QLatin1Char('\t'))) {
        align = Qt::AlignHCenter;
        shown = shown.mid(1);
      }
      painter.setPen(palette().color(QPalette::WindowText));
      painter.drawText(r.adjusted(3, 0, -3, 0), static_cast<int>(align | Qt::AlignVCenter), shown);
    };
    // Simple mode draws one field across the whole bar; the parts keep their texts and return when
    // it ends.
    if (simple) {
      draw(QRect(0, 2, width(), height() - 2), simpleText);
    } else {
      for (size_t k = 0; k < edges.size(); ++k) draw(PartRect(static_cast<int>(k)), texts[k]);
    }
    // Painted last, so that it lies on top of the part in the bottom right corner.
    if (grip) {
      QStyleOption option;
      option.initFrom(this);
      option.rect = QRect(width() - 16, height() - 16, 16, 16);
      style()->drawControl(QStyle::CE_SizeGrip, &option, &painter, this);
    }
  }
};

// Keeps itself along the bottom of its parent's client area. Place works out the position and runs
// at creation, on WM_SIZE, and when the font or the minimum height changes.
class StatusBar : public Control {
 public:
  StatusBar(HWND hwnd, WindowPeer* peer) : Control(hwnd, peer) {
    status_ = new StatusWidget();
    status_->grip = Style() & SBARS_SIZEGRIP;
    status_->texts[0] = FromUtf8(WindowTextOf(hwnd));
    status_->setFocusPolicy(Qt::NoFocus);
    Embed(status_);
    Place();
  }

  LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case SB_SETPARTS: {
        // A count of 0 becomes 1, so part 0 always exists; WM_SETTEXT writes to it without a
        // check.
        const int n = std::clamp(static_cast<int>(wParam), 1, 256);
        auto* edges = reinterpret_cast<const int*>(lParam);
        if (!edges) return FALSE;
        status_->edges.assign(edges, edges + n);
        // Parts that remain keep their text, and added ones start empty.
        status_->texts.resize(static_cast<size_t>(n));
        status_->update();
        return TRUE;
      }
      case SB_GETPARTS: {
        auto* out = reinterpret_cast<int*>(lParam);
        const int n = static_cast<int>(status_->edges.size());
        // Copies no more than the caller has room for, but the result is the full number of parts,
        // also when no buffer is given.
        for (int k = 0; out && k < std::min(n, static_cast<int>(wParam)); ++k) out[k] = status_->edges[static_cast<size_t>(k)];
        return n;
      }
      case SB_SETTEXT: {
        // Only the low byte names the part, so 0x0102 means part 2. The value 255 addresses the
        // text of simple mode instead.
        const int part = LOBYTE(LOWORD(wParam));
        const QString text = FromUtf8(reinterpret_cast<const char*>(lParam));
        if (part == 255) {
          status_->simpleText = text;
        } else if (part < static_cast<int>(status_->texts.size())) {
          status_->texts[static_cast<size_t>(part)] = text;
        } else {
          return FALSE;
        }
        status_->update();
        return TRUE;
      }
      case SB_GETTEXT:
      case SB_GETTEXTLENGTH: {
        const int part = static_cast<int>(LOBYTE(LOWORD(wParam)));
        if (part >= static_cast<int>(status_->texts.size())) return 0;
        const std::string text = ToUtf8(status_->texts[static_cast<size_t>(part)]);
        // The terminator is copied too: the caller's buffer must hold one byte more than
        // SB_GETTEXTLENGTH reports.
        if (message == SB_GETTEXT && lParam) std::memcpy(reinterpret_cast<char*>(lParam), text.c_str(), text.size() + 1);
        return MAKELONG(static_cast<WORD>(text.size()), 0);
      }
      case SB_SIMPLE:
        status_->simple = wParam != 0;
        status_->update();
        return 0;
      case SB_GETRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        const int part = static_cast<int>(wParam);
        if (!rect || part < 0 || part >= static_cast<int>(status_->edges.size())) return FALSE;
        const QRect r = status_->PartRect(part);
        *rect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
        return TRUE;
      }
      case SB_SETMINHEIGHT:
        minHeight_ = static_cast<int>(wParam);
        Place();
        return 0;
      case WM_SETTEXT:
        // Lets the window store its own text as well; the visible copy is the text of part 0.
        DefWindowProc(hwnd_, message, wParam, lParam);
        status_->texts[0] = FromUtf8(reinterpret_cast<const char*>(lParam));
        status_->update();
        return TRUE;
      case WM_SIZE:
        // The parent hands its own WM_SIZE on: the bar keeps to the parent's bottom edge.
        Control::Proc(message, wParam, lParam);
        Place();
        return 0;
      default:
        return Control::Proc(message, wParam, lParam);
    }
  }

 protected:
  bool TakesKey(int) const override { return false; }
  bool TakesChar(unsigned) const override { return false; }
  void OnFontChanged() override { Place(); }

 private:
  // The height is the larger of the minimum and the font's height plus 8: a 15 pixel font gives
  // 23, or 30 when the minimum is 30.
  void Place() {
    HWND parent = Parent();
    // MoveWindow below can bring a WM_SIZE, which calls Place again; placing_ stops that
    // recursion. A bar without a parent stays where it is.
    if (!parent || placing_) return;
    RECT client;
    if (!GetClientRect(parent, &client)) return;
    const int height = std::max(minHeight_, status_->fontMetrics().height() + 8);
    RECT now;
    GetWindowRect(hwnd_, &now);
    // GetWindowRect answers in screen coordinates, while the comparison and MoveWindow need the
    // parent's.
    POINT origin{now.left, now.top};
    ScreenToClient(parent, &origin);
    const int width = client.right - client.left, top = client.bottom - height;
    // Already in place: skips a move that would only cause more size messages and painting.
    if (origin.x == 0 && origin.y == top && now.right - now.left == width && now.bottom - now.top == height) return;
    placing_ = true;
    MoveWindow(hwnd_, 0, top, width, height, TRUE);
    placing_ = false;
  }

  QPointer<StatusWidget> status_;
  int minHeight_ = 0;
  bool placing_ = false;
};

}  // namespace

void RegisterTabClass() { RegisterClassOf(WC_TABCONTROL, &TabProc); }
void RegisterToolTipClass() { RegisterClassOf(TOOLTIPS_CLASS, &ToolTipProc); }
void RegisterStatusBarClass() { RegisterClassOf(STATUSCLASSNAME, &ControlWindowProc<StatusBar>); }

}  // namespace vs::ui
