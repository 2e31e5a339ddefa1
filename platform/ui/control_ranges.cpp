// Controls over a range of positions: scroll bars, up-down controls with their buddy, progress
// bars and track bars. Scroll bars and up-downs report to their parent with WM_HSCROLL or
// WM_VSCROLL (the control's handle in lParam); a scroll bar leaves its position to the parent, as
// the platform's does, while a track bar and an up-down move their own.
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QProgressBar>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QTimer>
#include <limits>
#include <map>
#include <optional>

#include "ui/control_base.h"
#include "ui/control_classes.h"
#include "ui/dialog_internal.h"
#include "ui/dialogs.h"
#include "ui/gdi_objects.h"

namespace vs::ui {

namespace {

// Puts Qt widgets behind the messages of the platform's range controls. In each control, Proc
// turns an incoming message into stored state and a change to the widget, while the widget's
// signals travel the other way and become messages to the parent. Scroll bars and track bars make
// their own changes under Silently, and their signal handlers stay quiet while silent_ is set, so
// a position set by message is not reported back as user input. A parent may destroy the control
// while handling a report, so code that goes on afterwards checks the window again. The functions
// at the end tie the window classes to their procedures.
LRESULT ScrollCode(int code, int pos) { return MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(pos)); }

// ---- Scroll bar ----

// A scroll bar whose arrows can be disabled one by one: a disabled arrow is painted over in the
// disabled look and its presses are dropped.
class ArrowScrollBar : public QScrollBar {
 public:
  explicit ArrowScrollBar(Qt::Orientation orientation) : QScrollBar(orientation) {}
  // Holds the ESB_DISABLE_ flags of the arrows that are off. ScrollBar writes it on
  // SBM_ENABLE_ARROWS and then calls update(), since changing the field draws nothing by itself.
  UINT disabled = ESB_ENABLE_BOTH;

  // The arrow under a point: ESB_DISABLE_LTUP for the first, ESB_DISABLE_RTDN for the second, 0.
  UINT ArrowAt(const QPoint& at) const {
    // The hit test needs the option filled in from the bar's current state, because the style
    // works out the arrow rectangles from it.
    QStyleOptionSlider option;
    initStyleOption(&option);
    switch (style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option, at, this)) {
      case QStyle::SC_ScrollBarSubLine: return ESB_DISABLE_LTUP;
      case QStyle::SC_ScrollBarAddLine: return ESB_DISABLE_RTDN;
      default: return 0;
    }
  }

 protected:
  // A move that leaves the thumb on the same pixels, and the bar at neither end or at the same
  // one, draws nothing new: a line's scroll through a long range moves the thumb rarely. One that
  // only shifts the thumb draws again where it was and where it is.
  void sliderChange(SliderChange change) override {
    // The comparison is with what was last painted, not with the last value. Several moves before
    // one paint thus add up correctly: going from A to B to C asks for A with B, then A with C,
    // and the old thumb at A is covered both times.
    if (change == SliderValueChange && painted_ && Measurable()) {
      const Appearance now = Look();
      if (now == *painted_) return;
      // Reaching or leaving an end takes the full path below, since the thumb's rectangle alone
      // would not cover a change in the look of the arrows there.
      if (now.atMinimum == painted_->atMinimum && now.atMaximum == painted_->atMaximum) {
        update((now.thumb | painted_->thumb).adjusted(-kThumbMargin, -kThumbMargin, kThumbMargin, kThumbMargin) & rect());
        return;
      }
    }
    QScrollBar::sliderChange(change);
  }

  void paintEvent(QPaintEvent* event) override {
    // Recorded at each paint, so that sliderChange knows what is on screen. An empty value, left
    // when the range can't be measured, sends the next value change down the full path.
    painted_ = Measurable() ? std::optional<Appearance>(Look()) : std::nullopt;
    QScrollBar::paintEvent(event);
    if (!disabled) return;
    QStyleOptionSlider option;
    initStyleOption(&option);
    // Without the enabled, hover and pressed states the style draws its disabled look, even while
    // the mouse is over the bar.
    option.state &= ~(QStyle::State_Enabled | QStyle::State_MouseOver | QStyle::State_Sunken);
    option.activeSubControls = QStyle::SC_None;
    QPainter painter(this);
    for (auto [flag, part] : {std::pair{ESB_DISABLE_LTUP, QStyle::SC_ScrollBarSubLine},
                              std::pair{ESB_DISABLE_RTDN, QStyle::SC_ScrollBarAddLine}}) {
      if (!(disabled & flag)) continue;
      painter.save();
      // drawComplexControl draws the whole bar, so the clip confines the disabled look to one
      // arrow and leaves the thumb and the other arrow as they were.
      painter.setClipRect(style()->subControlRect(QStyle::CC_ScrollBar, &option, part, this));
      style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
      painter.restore();
    }
  }

 private:
  // What of the bar depends on its value: the thumb's pixels and whether it stands at either end.
  // Two equal values mean that a repaint would show the same picture.
  struct Appearance {
    QRect thumb;
    bool atMinimum = false, atMaximum = false;
    bool operator==(const Appearance&) const = default;
  };

  // The style measures the thumb in int arithmetic: a range near the whole of int overflows it.
  bool Measurable() const {
    // The sum is made in 64 bits, as it could overflow in int. A range of 0 to 99 with a page of
    // 10 gives 109 and passes; 0 to the largest int with a page of 1 is one too many and fails.
    return static_cast<int64_t>(maximum()) - minimum() + pageStep() <= std::numeric_limits<int>::max();
  }

  Appearance Look() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
            value() == minimum(), value() == maximum()};
  }

  // Empty until the first paint and whenever the range was too long to measure at the last one.
  std::optional<Appearance> painted_;
  // The style's frame and shadow may reach this far beyond the thumb's rectangle.
  static constexpr int kThumbMargin = 2;
};

class ScrollBar : public Control {
 public:
  ScrollBar(HWND hwnd, WindowPeer* peer) : Control(hwnd, peer) {
    auto* bar = new ArrowScrollBar((Style() & SBS_VERT) ? Qt::Vertical : Qt::Horizontal);
    bar_ = bar;
    bar->setRange(0, 0);
    bar->setFocusPolicy(Qt::NoFocus);
    Embed(bar);
    connect(bar, &QAbstractSlider::actionTriggered, this, [this](int action) { Action(action); });
    connect(bar, &QAbstractSlider::sliderReleased, this, [this] {
      // The dragged position has to be read before the thumb is put back to pos_. The parent gets
      // it in SB_THUMBPOSITION, and the thumb stays at the new place only if the parent sets it.
      const int at = bar_->sliderPosition();
      // Qt announces setSliderPosition as a SliderMove action, which Action would report as
      // SB_THUMBTRACK if silent_ were not set.
      Silently(silent_, [&] { bar_->setSliderPosition(pos_); });
      if (!Send(SB_THUMBPOSITION, at)) return;
      Send(SB_ENDSCROLL, 0);
    });
  }

  LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case SBM_SETPOS: {
        int old = pos_;
        SetPos(static_cast<int>(wParam));
        return old;
      }
      case SBM_GETPOS:
        return pos_;
      case SBM_ENABLE_ARROWS: {
        // Only the two arrow bits are kept. The answer is FALSE when they equal the present ones,
        // so the bar is redrawn only for a real change.
        const UINT arrows = static_cast<UINT>(wParam) & ESB_DISABLE_BOTH;
        if (arrows == bar_->disabled) return FALSE;
        bar_->disabled = arrows;
        bar_->update();
        return TRUE;
      }
      case SBM_SETRANGE:
      case SBM_SETRANGEREDRAW:
        min_ = static_cast<int>(wParam);
        max_ = static_cast<int>(lParam);
        Apply();
        return pos_;
      case SBM_GETRANGE:
        if (wParam) *reinterpret_cast<int*>(wParam) = min_;
        if (lParam) *reinterpret_cast<int*>(lParam) = max_;
        return 0;
      // Only the fields named in fMask are taken over. The position is stored unclamped and Apply
      // runs last, so one call can set a longer range and a position that is valid only within it.
      case SBM_SETSCROLLINFO: {
        auto* info = reinterpret_cast<const SCROLLINFO*>(lParam);
        if (!info) return pos_;
        if (info->fMask & SIF_RANGE) {
          min_ = info->nMin;
          max_ = info->nMax;
        }
        if (info->fMask & SIF_PAGE) page_ = info->nPage;
        if (info->fMask & SIF_POS) pos_ = info->nPos;
        Apply();
        return pos_;
      }
      case SBM_GETSCROLLINFO: {
        auto* info = reinterpret_cast<SCROLLINFO*>(lParam);
        if (!info) return FALSE;
        if (info->fMask & SIF_RANGE) {
          info->nMin = min_;
          info->nMax = max_;
        }
        if (info->fMask & SIF_PAGE) info->nPage = page_;
        if (info->fMask & SIF_POS) info->nPos = pos_;
        // The thumb's live position, which differs from pos_ during a drag the parent has not
        // followed. It is a full int, whereas the scroll messages carry 16 bits: position 70000
        // arrives there as 4464.
        if (info->fMask & SIF_TRACKPOS) info->nTrackPos = bar_->sliderPosition();
        return TRUE;
      }
      default:
        return Control::Proc(message, wParam, lParam);
    }
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Qt delivers the second of two quick presses as a double click, so both kinds are held back
    // on a disabled arrow. Returning before pressed_ is set also means that the release of a
    // dropped press doesn't cause an SB_ENDSCROLL.
    if (watched == widget_.data() && bar_->disabled &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
      if (bar_->ArrowAt(static_cast<QMouseEvent*>(event)->position().toPoint()) & bar_->disabled) return true;
    }
    // The end of a press on an arrow or the shaft ends the scrolling.
    if (watched == widget_.data() && event->type() == QEvent::MouseButtonRelease && !bar_->isSliderDown() && pressed_) {
      pressed_ = false;
      Send(SB_ENDSCROLL, 0);
    }
    if (watched == widget_.data() && event->type() == QEvent::MouseButtonPress) pressed_ = true;
    return Control::eventFilter(watched, event);
  }

 protected:
  LRESULT DialogCode(const MSG*) const override { return DLGC_WANTARROWS; }
  bool TakesKey(int vk) const override {
    return vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN || vk == VK_PRIOR || vk == VK_NEXT ||
           vk == VK_HOME || vk == VK_END;
  }
  bool TakesChar(unsigned) const override { return false; }

 private:
  // Reports one scroll event to the parent and tells whether the caller may go on. The handle is
  // copied first because the parent may destroy the control during SendMessage. Having no parent
  // counts as success, as nothing can have happened to the control.
  bool Send(int code, int pos) {
    HWND parent = Parent();
    if (!parent) return true;
    HWND self = hwnd_;
    NotifyScope scope(this);
    SendMessage(parent, (Style() & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL, ScrollCode(code, pos),
                reinterpret_cast<LPARAM>(self));
    return IsWindow(self) && !Retired();
  }

  // Translates a Qt action into a scroll code. Qt raises the signal before it applies the action,
  // so whatever slider position stands when this returns is the one the bar takes.
  void Action(int action) {
    if (silent_) return;
    int code = -1;
    switch (action) {
      case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
      case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
      case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
      case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
      case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
      case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
      case QAbstractSlider::SliderMove:
        // A drag is reported with the live position and the thumb is left under the mouse; pos_
        // keeps the old value until the parent sets a new one.
        Send(SB_THUMBTRACK, bar_->sliderPosition());
        return;
      default: return;
    }
    // The bar moves only when the parent sets the new position.
    Silently(silent_, [&] { bar_->setSliderPosition(pos_); });
    Send(code, 0);
    // A step made without the mouse button, such as one from the wheel, ends at once. With
    // pressed_ set, the end is left to the release seen in eventFilter.
    if (!Retired() && !pressed_) Send(SB_ENDSCROLL, 0);
  }

  // Keeps pos_ where a full page still fits: for 0 to 99 and a page of 10 the last position is 90,
  // since 90 to 99 are the ten shown. With no page the last is 99. The outer max keeps the upper
  // bound from falling below min_, as std::clamp requires, so an oversized page pins the bar to
  // min_.
  void SetPos(int pos) {
    pos_ = std::clamp(pos, min_, std::max(min_, max_ - std::max(static_cast<int>(page_) - 1, 0)));
    Silently(silent_, [&] {
      bar_->setValue(pos_);
      bar_->setSliderPosition(pos_);
    });
  }

  // Hands range and page to the Qt bar, whose maximum is the last reachable position and not max_.
  // Without a page, a shaft click moves by a tenth of the range and at least 1: for 0 to 99 that
  // is 9. SetPos comes last, to fit the old position into the new limits.
  void Apply() {
    Silently(silent_, [&] {
      bar_->setRange(min_, std::max(min_, max_ - std::max(static_cast<int>(page_) - 1, 0)));
      bar_->setPageStep(page_ > 0 ? static_cast<int>(page_) : std::max(1, (max_ - min_) / 10));
    });
    SetPos(pos_);
  }

  QPointer<ArrowScrollBar> bar_;
  int min_ = 0, max_ = 0, pos_ = 0;
  UINT page_ = 0;
  // Set by a button press that reached the bar; while it is set, Action leaves SB_ENDSCROLL to the
  // release.
  bool pressed_ = false;
};

// ---- Up-down ----

class UpDown : public Control {
 public:
  UpDown(HWND hwnd, WindowPeer* peer) : Control(hwnd, peer) {
    auto* box = new QWidget();
    const bool horizontal = Style() & UDS_HORZ;
    up_ = new QToolButton(box);
    down_ = new QToolButton(box);
    up_->setArrowType(horizontal ? Qt::RightArrow : Qt::UpArrow);
    down_->setArrowType(horizontal ? Qt::LeftArrow : Qt::DownArrow);
    for (QToolButton* b : {up_.data(), down_.data()}) b->setFocusPolicy(Qt::NoFocus);
    box->setFocusPolicy(Qt::NoFocus);
    Embed(box);
    Layout();
    // A press steps at once and, held, steps again and again, as the platform's arrows do.
    repeat_.setSingleShot(false);
    // The first timeout shortens the interval, so a held arrow steps at 0, 400, 480, 560
    // milliseconds and so on.
    connect(&repeat_, &QTimer::timeout, this, [this] {
      repeat_.setInterval(kRepeatInterval);
      Step(repeatDirection_);
    });
    for (QToolButton* b : {up_.data(), down_.data()}) {
      const int direction = b == up_.data() ? +1 : -1;
      connect(b, &QToolButton::pressed, this, [this, direction] {
        repeatDirection_ = direction;
        // Starting the timer first matters: Step calls into the parent, and if the release is
        // handled during that call, its stop() must find the timer already running. start() also
        // brings back the long delay that the previous hold replaced with the short one.
        repeat_.start(kRepeatDelay);
        Step(direction);
      });
      connect(b, &QToolButton::released, this, [this] {
        repeat_.stop();
        Scroll(SB_ENDSCROLL, 0);
      });
    }
    if (Style() & UDS_AUTOBUDDY) {
      // The buddy is the control made before it. A dialog puts each new control below the ones
      // before it once it exists, so there it is found when the up-down takes its place;
      // elsewhere the newest window lies on top, right above the one made before it.
      if (DialogStateOf(GetParent(hwnd))) {
        // Only notes that a buddy is wanted; WM_WINDOWPOSCHANGED looks for it later.
        autoBuddy_ = true;
      } else if (HWND previous = GetWindow(hwnd, GW_HWNDNEXT)) {
        SetBuddy(previous);
      }
    }
  }

  // Gives the buddy its own procedure back. Left in place, BuddyProc would find no up-down for it
  // and pass its messages to DefWindowProc, and the buddy would lose its behaviour.
  ~UpDown() override { Unsubclass(); }

  LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case UDM_SETRANGE:
        // The low word is the maximum and the high word the minimum, the reverse of the track
        // bar's TBM_SETRANGE. Both are signed 16-bit values, so a range such as -50 to 50 survives
        // the packing.
        max_ = static_cast<SHORT>(LOWORD(lParam));
        min_ = static_cast<SHORT>(HIWORD(lParam));
        pos_ = Clamped(pos_);
        return 0;
      case UDM_GETRANGE:
        return MAKELONG(static_cast<WORD>(max_), static_cast<WORD>(min_));
      case UDM_SETRANGE32:
        min_ = static_cast<int>(wParam);
        max_ = static_cast<int>(lParam);
        pos_ = Clamped(pos_);
        return 0;
      case UDM_GETRANGE32:
        if (wParam) *reinterpret_cast<int*>(wParam) = min_;
        if (lParam) *reinterpret_cast<int*>(lParam) = max_;
        return 0;
      case UDM_SETPOS:
      case UDM_SETPOS32: {
        int old = pos_;
        pos_ = Clamped(message == UDM_SETPOS ? static_cast<SHORT>(LOWORD(lParam)) : static_cast<int>(lParam));
        ShowInBuddy();
        return message == UDM_SETPOS ? static_cast<SHORT>(old) : old;
      }
      case UDM_GETPOS: {
        bool ok = ReadBuddy();
        // A nonzero high word tells the caller that the buddy's text was not a number; the low
        // word then still holds the last good position.
        return MAKELONG(static_cast<WORD>(pos_), ok ? 0 : 1);
      }
      case UDM_GETPOS32: {
        bool ok = ReadBuddy();
        if (lParam) *reinterpret_cast<BOOL*>(lParam) = ok ? FALSE : TRUE;
        return pos_;
      }
      case UDM_SETBUDDY: {
        HWND old = buddy_;
        SetBuddy(reinterpret_cast<HWND>(wParam));
        return reinterpret_cast<LRESULT>(old);
      }
      case UDM_GETBUDDY:
        return reinterpret_cast<LRESULT>(buddy_);
      case UDM_SETBASE: {
        int old = base_;
        // Bases other than 10 and 16 are refused with 0 and leave the old one in force. An
        // accepted base rewrites the buddy's text at once, since ReadBuddy will parse it in that
        // base from now on.
        if (wParam != 10 && wParam != 16) return 0;
        base_ = static_cast<int>(wParam);
        ShowInBuddy();
        return old;
      }
      case UDM_GETBASE:
        return base_;
      case UDM_SETACCEL: {
        auto* accel = reinterpret_cast<const UDACCEL*>(lParam);
        accel_.assign(accel, accel + wParam);
        return TRUE;
      }
      case UDM_GETACCEL: {
        auto* out = reinterpret_cast<UDACCEL*>(lParam);
        size_t n = std::min<size_t>(wParam, accel_.size());
        for (size_t k = 0; k < n; ++k) out[k] = accel_[k];
        // The answer is the number of stored entries, even when the caller's array had room for
        // fewer; no more than wParam of them are written.
        return static_cast<LRESULT>(accel_.size());
      }
      case WM_SIZE:
        Control::Proc(message, wParam, lParam);
        // Layout reads the inner widget's rectangle, so the base class has to handle the new size
        // first.
        Layout();
        return 0;
      case WM_WINDOWPOSCHANGED: {
        const LRESULT result = Control::Proc(message, wParam, lParam);
        if (autoBuddy_ && !Retired()) {
          if (HWND previous = GetWindow(hwnd_, GW_HWNDPREV)) {
            // Cleared before SetBuddy, because aligning to the buddy moves this window and brings
            // the same message again, which would otherwise choose a buddy a second time.
            autoBuddy_ = false;
            SetBuddy(previous);
          }
        }
        return result;
      }
      default:
        return Control::Proc(message, wParam, lParam);
    }
  }

  // Arrow keys in the buddy (UDS_ARROWKEYS): the up-down steps.
  bool BuddyKey(WPARAM vk, bool down) {
    if (!(Style() & UDS_ARROWKEYS)) return false;
    const bool horizontal = Style() & UDS_HORZ;
    const WPARAM more = horizontal ? VK_RIGHT : VK_UP, less = horizontal ? VK_LEFT : VK_DOWN;
    if (vk != more && vk != less) return false;
    if (down) {
      Step(vk == more ? +1 : -1);
    } else {
      Scroll(SB_ENDSCROLL, 0);
    }
    return true;
  }

  WNDPROC BuddyProcedure() const { return buddyProc_; }

 protected:
  bool TakesKey(int) const override { return false; }
  bool TakesChar(unsigned) const override { return false; }
  LRESULT DialogCode(const MSG*) const override { return 0; }

 private:
  // The range may run backwards, as the default of 100 to 0 does, so the bounds are sorted before
  // std::clamp, which needs low not above high.
  int Clamped(int pos) const {
    const int low = std::min(min_, max_), high = std::max(min_, max_);
    return std::clamp(pos, low, high);
  }

  // Splits the area in two, with the odd pixel going to the second button: a width of 17 becomes 8
  // for down and 9 for up.
  void Layout() {
    if (!widget_) return;
    const QRect r = widget_->rect();
    if (Style() & UDS_HORZ) {
      down_->setGeometry(0, 0, r.width() / 2, r.height());
      up_->setGeometry(r.width() / 2, 0, r.width() - r.width() / 2, r.height());
    } else {
      up_->setGeometry(0, 0, r.width(), r.height() / 2);
      down_->setGeometry(0, r.height() / 2, r.width(), r.height() - r.height() / 2);
    }
  }

  // Steps have one size however long an arrow is held: the first entry of the acceleration table,
  // or 1 without a table.
  int Increment() const {
    if (accel_.empty()) return 1;
    return static_cast<int>(accel_.front().nInc);
  }

  // One step, from an arrow button, its timer or a key in the buddy. It begins from the number
  // typed in the buddy, asks the parent through UDN_DELTAPOS, then moves, updates the buddy and
  // reports. By the time the scroll message arrives, position and text are already the new ones.
  void Step(int direction) {
    if (Retired()) return;
    if (Style() & UDS_SETBUDDYINT) ReadBuddy();
    // The up arrow moves towards the maximum, whichever way the range runs.
    int delta = direction * Increment();
    // With the default range, min_ is 100 and max_ is 0, so the up arrow's +1 becomes -1 and the
    // position heads for 0.
    if (min_ > max_) delta = -delta;
    NMUPDOWN change{};
    change.iPos = pos_;
    change.iDelta = delta;
    HWND self = hwnd_;
    // A nonzero answer forbids the step. The parent may also change iDelta, which is why the next
    // position is computed from change and not from delta.
    if (Notify(UDN_DELTAPOS, &change.hdr) != 0 || !IsWindow(self) || Retired()) return;
    int next = pos_ + change.iDelta;
    const int low = std::min(min_, max_), high = std::max(min_, max_);
    if (next > high || next < low) {
      if (Style() & UDS_WRAP) {
        // Wrapping goes to the exact opposite end and drops the excess: in 0 to 10, a step of 3
        // from 9 lands on 0, not on 1.
        next = next > high ? low : high;
      } else {
        next = std::clamp(next, low, high);
      }
    }
    pos_ = next;
    ShowInBuddy();
    Scroll(SB_THUMBPOSITION, pos_);
  }

  void Scroll(int code, int pos) {
    HWND parent = Parent();
    if (!parent || Retired()) return;
    NotifyScope scope(this);
    SendMessage(parent, (Style() & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL, ScrollCode(code, pos),
                reinterpret_cast<LPARAM>(hwnd_));
  }

  // Takes the typed number into pos_. False means that there was text to read but it was empty or
  // not wholly a number, and pos_ is untouched. Without a live buddy or UDS_SETBUDDYINT there is
  // nothing to read, and the held position counts as good.
  bool ReadBuddy() {
    if (!buddy_ || !IsWindow(buddy_) || !(Style() & UDS_SETBUDDYINT)) return true;
    char text[64] = {};
    GetWindowText(buddy_, text, sizeof(text));
    std::string s;
    for (char c : std::string(text)) {
      // Drops the separators that ShowInBuddy puts in, so "1,234" reads as 1234.
      if (c != ',' && c != ' ') s += c;
    }
    if (s.empty()) return false;
    char* end = nullptr;
    // In base 16 strtol accepts the 0x prefix that ShowInBuddy writes. Leftover characters, as in
    // "12a" in base 10, make the read fail below.
    long value = std::strtol(s.c_str(), &end, base_ == 16 ? 16 : 10);
    if (!end || *end) return false;
    pos_ = Clamped(static_cast<int>(value));
    return true;
  }

  void ShowInBuddy() {
    if (!buddy_ || !IsWindow(buddy_) || !(Style() & UDS_SETBUDDYINT)) return;
    std::string text;
    if (base_ == 16) {
      char buffer[32];
      std::snprintf(buffer, sizeof(buffer), "0x%04X", static_cast<unsigned>(pos_));
      text = buffer;
    } else {
      // The absolute value is taken in 64 bits because the smallest int has no positive
      // counterpart in int.
      text = std::to_string(std::abs(static_cast<long long>(pos_)));
      if (!(Style() & UDS_NOTHOUSANDS)) {
        // Works from the right so that earlier insertions don't shift later places: 1234567
        // becomes 1234,567 and then 1,234,567. The sign is added afterwards; counted as a digit,
        // it would turn -123 into "-,123".
        for (int at = static_cast<int>(text.size()) - 3; at > 0; at -= 3) text.insert(static_cast<size_t>(at), ",");
      }
      if (pos_ < 0) text = "-" + text;
    }
    SetWindowText(buddy_, text.c_str());
  }

  // Changes the buddy: lets go of the old one, fits the two windows together, hooks the keys and
  // shows the position. Unsubclass must run first, as it works on the old buddy_ and buddyProc_. A
  // null handle just leaves the up-down without a buddy.
  void SetBuddy(HWND buddy) {
    Unsubclass();
    buddy_ = buddy;
    if (!buddy_ || !IsWindow(buddy_)) return;
    // Aligned: the up-down takes the place of the buddy's edge, and the buddy gets narrower.
    const LONG style = Style();
    if (style & (UDS_ALIGNLEFT | UDS_ALIGNRIGHT)) {
      RECT b;
      GetWindowRect(buddy_, &b);
      POINT origin{b.left, b.top};
      // Both windows are placed in the client coordinates of the buddy's parent, so the up-down is
      // expected to share that parent.
      ScreenToClient(GetParent(buddy_), &origin);
      RECT own;
      GetWindowRect(hwnd_, &own);
      const int width = own.right - own.left;
      const int height = b.bottom - b.top;
      // A buddy 100 wide at x = 10 and an up-down 16 wide give a buddy of 84; aligned right, the
      // up-down then starts at 94. A buddy narrower than the up-down shrinks to 0, never below.
      const int buddyWidth = std::max<int>(0, static_cast<int>(b.right - b.left) - width);
      if (style & UDS_ALIGNRIGHT) {
        MoveWindow(buddy_, origin.x, origin.y, buddyWidth, height, TRUE);
        MoveWindow(hwnd_, origin.x + buddyWidth, origin.y, width, height, TRUE);
      } else {
        MoveWindow(buddy_, origin.x + width, origin.y, buddyWidth, height, TRUE);
        MoveWindow(hwnd_, origin.x, origin.y, width, height, TRUE);
      }
    }
    if (style & UDS_ARROWKEYS) {
      buddyProc_ = reinterpret_cast<WNDPROC>(GetWindowLongPtr(buddy_, GWLP_WNDPROC));
      // Entered before the procedure is swapped, so BuddyProc can find its up-down from the first
      // message on.
      Buddies()[buddy_] = hwnd_;
      SetWindowLongPtr(buddy_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BuddyProc));
    }
    ShowInBuddy();
  }

  void Unsubclass() {
    // The old procedure goes back only while BuddyProc is still the one installed; if something
    // else was put on top later, writing buddyProc_ would cut that out of the chain.
    if (buddy_ && buddyProc_ && IsWindow(buddy_) &&
        reinterpret_cast<WNDPROC>(GetWindowLongPtr(buddy_, GWLP_WNDPROC)) == &BuddyProc) {
      SetWindowLongPtr(buddy_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(buddyProc_));
    }
    if (buddy_) Buddies().erase(buddy_);
    buddyProc_ = nullptr;
  }

  static std::map<HWND, HWND>& Buddies() {
    // Allocated and never deleted, so the map is still usable by an up-down or a buddy that goes
    // away while the program's static objects are being destroyed.
    static auto* buddies = new std::map<HWND, HWND>();
    return *buddies;
  }

  // Stands in front of the buddy's own procedure. It finds the up-down by window handle, offers it
  // key presses and releases, and passes on what it does not take.
  static LRESULT BuddyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto it = Buddies().find(hwnd);
    auto* updown = it == Buddies().end() ? nullptr : dynamic_cast<UpDown*>(ControlOf(it->second));
    if (!updown) return DefWindowProc(hwnd, message, wParam, lParam);
    WNDPROC next = updown->BuddyProcedure();
    if ((message == WM_KEYDOWN || message == WM_KEYUP) && updown->BuddyKey(wParam, message == WM_KEYDOWN)) return 0;
    // The entry goes with the window, since the system may give the same handle value to a later
    // one. The next procedure was fetched above, so this last message still reaches it.
    if (message == WM_NCDESTROY) Buddies().erase(hwnd);
    return next ? CallWindowProc(next, hwnd, message, wParam, lParam) : DefWindowProc(hwnd, message, wParam, lParam);
  }

  QPointer<QToolButton> up_, down_;
  HWND buddy_ = nullptr;
  // Set only while UDS_ARROWKEYS has the buddy's keys passing through BuddyProc; null otherwise.
  WNDPROC buddyProc_ = nullptr;
  // The platform's default range runs from 100 down to 0.
  int min_ = 100, max_ = 0, pos_ = 0;
  int base_ = 10;
  bool autoBuddy_ = false;
  QTimer repeat_;
  int repeatDirection_ = 1;
  static constexpr int kRepeatDelay = 400;
  static constexpr int kRepeatInterval = 80;
  std::vector<UDACCEL> accel_;
};

// ---- Progress bar ----

class Progress : public Control {
 public:
  Progress(HWND hwnd, WindowPeer* peer) : Control(hwnd, peer) {
    auto* bar = new QProgressBar();
    bar_ = bar;
    bar->setTextVisible(false);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setOrientation((Style() & PBS_VERTICAL) ? Qt::Vertical : Qt::Horizontal);
    bar->setFocusPolicy(Qt::NoFocus);
    Embed(bar);
  }

  LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case PBM_SETRANGE: {
        // The old limits are packed before SetRange replaces them, low limit in the low word, each
        // cut to 16 bits.
        LRESULT old = MAKELONG(static_cast<WORD>(low_), static_cast<WORD>(high_));
        SetRange(LOWORD(lParam), HIWORD(lParam));
        return old;
      }
      case PBM_SETRANGE32: {
        LRESULT old = MAKELONG(static_cast<WORD>(low_), static_cast<WORD>(high_));
        SetRange(static_cast<int>(wParam), static_cast<int>(lParam));
        return old;
      }
      case PBM_GETRANGE: {
        if (auto* range = reinterpret_cast<PBRANGE*>(lParam)) {
          range->iLow = low_;
          range->iHigh = high_;
        }
        // The return value carries one limit, chosen by wParam; the structure, when given,
        // receives both at full width.
        return wParam ? low_ : high_;
      }
      case PBM_SETPOS: {
        int old = pos_;
        SetPos(static_cast<int>(wParam));
        return old;
      }
      case PBM_DELTAPOS: {
        int old = pos_;
        SetPos(pos_ + static_cast<int>(wParam));
        return old;
      }
      case PBM_SETSTEP: {
        int old = step_;
        step_ = static_cast<int>(wParam);
        return old;
      }
      case PBM_STEPIT: {
        int old = pos_;
        int next = pos_ + step_;
        // Past the end, the bar starts over.
        if (next > high_) next = low_ + (next - high_);
        if (next < low_) next = high_ - (low_ - next);
        SetPos(next);
        return old;
      }
      case PBM_GETPOS:
        return pos_;
      case PBM_SETBARCOLOR:
      case PBM_SETBKCOLOR: {
        QPalette palette = bar_->palette();
        palette.setColor(message == PBM_SETBARCOLOR ? QPalette::Highlight : QPalette::Base,
                         ToQColor(static_cast<COLORREF>(lParam)));
        bar_->setPalette(palette);
        return static_cast<LRESULT>(0xFF000000u);
      }
      default:
        return Control::Proc(message, wParam, lParam);
    }
  }

 protected:
  bool TakesKey(int) const override { return false; }
  bool TakesChar(unsigned) const override { return false; }

 private:
  // QProgressBar gets the limits sorted, while low_ and high_ stay as given so that queries return
  // what was set. The position is then pulled into the new range.
  void SetRange(int low, int high) {
    low_ = low;
    high_ = high;
    bar_->setRange(std::min(low, high), std::max(low, high));
    SetPos(pos_);
  }
  void SetPos(int pos) {
    pos_ = std::clamp(pos, std::min(low_, high_), std::max(low_, high_));
    bar_->setValue(pos_);
  }

  QPointer<QProgressBar> bar_;
  int low_ = 0, high_ = 100, pos_ = 0, step_ = 10;
};

// ---- Track bar ----

class TrackBar : public Control {
 public:
  TrackBar(HWND hwnd, WindowPeer* peer) : Control(hwnd, peer) {
    const LONG style = Style();
    auto* slider = new QSlider((style & TBS_VERT) ? Qt::Vertical : Qt::Horizontal);
    slider_ = slider;
    slider->setRange(0, 100);
    slider->setSingleStep(1);
    slider->setPageStep(20);
    // The platform's vertical bar has its minimum at the top.
    if (style & TBS_VERT) {
      // Appearance and controls are inverted together: the minimum is drawn at the top, and the Up
      // key lowers the value and is reported as TB_LINEUP.
      slider->setInvertedAppearance(true);
      slider->setInvertedControls(true);
    }
    if (style & TBS_NOTICKS) {
      slider->setTickPosition(QSlider::NoTicks);
    } else if (style & TBS_BOTH) {
      slider->setTickPosition(QSlider::TicksBothSides);
    } else {
      slider->setTickPosition((style & TBS_TOP) ? QSlider::TicksAbove : QSlider::TicksBelow);
    }
    slider->setTickInterval(1);
    slider->setFocusPolicy(Qt::StrongFocus);
    Embed(slider);
    // Only remembers which code belongs to the action; the valueChanged handler below does the
    // sending.
    connect(slider, &QAbstractSlider::actionTriggered, this, [this](int action) {
      if (silent_) return;
      switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: pending_ = TB_LINEDOWN; break;
        case QAbstractSlider::SliderSingleStepSub: pending_ = TB_LINEUP; break;
        case QAbstractSlider::SliderPageStepAdd: pending_ = TB_PAGEDOWN; break;
        case QAbstractSlider::SliderPageStepSub: pending_ = TB_PAGEUP; break;
        case QAbstractSlider::SliderToMinimum: pending_ = TB_TOP; break;
        case QAbstractSlider::SliderToMaximum: pending_ = TB_BOTTOM; break;
        case QAbstractSlider::SliderMove: pending_ = TB_THUMBTRACK; break;
        default: return;
      }
    });
    // Qt applies an action after announcing it: the parent hears once the position moved.
    connect(slider, &QAbstractSlider::valueChanged, this, [this](int value) {
      if (silent_ || pending_ < 0) return;
      const int code = pending_;
      // A drag yields many changes, so its code stays pending until the button is released; other
      // codes are used up by one change.
      if (code != TB_THUMBTRACK) pending_ = -1;
      // Only tracking carries the position; for the other codes the parent asks with TBM_GETPOS,
      // which already gives the new value.
      Send(code, code == TB_THUMBTRACK ? value : 0);
    });
    connect(slider, &QAbstractSlider::sliderReleased, this, [this] {
      // Clears the drag's code before the parent is told, so that a later value change is not
      // taken for more tracking.
      pending_ = -1;
      if (!Send(TB_THUMBPOSITION, slider_->value())) return;
      Send(TB_ENDTRACK, 0);
    });
  }

  LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case TBM_GETPOS:
        return slider_->value();
      case TBM_SETPOS:
        // Without Silently, valueChanged could send the parent a code left in pending_. The range
        // messages below need it too, as new limits can force the value to move.
        Silently(silent_, [&] { slider_->setValue(static_cast<int>(lParam)); });
        return 0;
      case TBM_GETRANGEMIN:
        return slider_->minimum();
      case TBM_GETRANGEMAX:
        return slider_->maximum();
      case TBM_SETRANGE:
        Silently(silent_, [&] { slider_->setRange(static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))); });
        return 0;
      case TBM_SETRANGEMIN:
        Silently(silent_, [&] { slider_->setMinimum(static_cast<int>(lParam)); });
        return 0;
      case TBM_SETRANGEMAX:
        Silently(silent_, [&] { slider_->setMaximum(static_cast<int>(lParam)); });
        return 0;
      case TBM_SETPAGESIZE: {
        int old = slider_->pageStep();
        slider_->setPageStep(static_cast<int>(lParam));
        return old;
      }
      case TBM_GETPAGESIZE:
        return slider_->pageStep();
      case TBM_SETLINESIZE: {
        int old = slider_->singleStep();
        slider_->setSingleStep(static_cast<int>(lParam));
        return old;
      }
      case TBM_GETLINESIZE:
        return slider_->singleStep();
      case TBM_SETTICFREQ:
        // Kept at 1 or more because Qt reads an interval of 0 as leave to choose the spacing from
        // the line and page steps.
        slider_->setTickInterval(std::max<int>(1, static_cast<int>(wParam)));
        return 0;
      case TBM_CLEARTICS:
        return 0;
      default:
        return Control::Proc(message, wParam, lParam);
    }
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_.data() && event->type() == QEvent::Paint) ApplyColors(WM_CTLCOLORSTATIC, widget_);
    if (watched == widget_.data() && event->type() == QEvent::MouseButtonRelease) {
      // A press on the channel ends its tracking with the button; a drag of the thumb ended above.
      if (!slider_->isSliderDown()) {
        pending_ = -1;
        QPointer<TrackBar> self(this);
        Send(TB_ENDTRACK, 0);
        // The parent may have destroyed the control during Send. The QPointer is checked before
        // any member is touched, and the event is then swallowed rather than handed to a control
        // that is gone.
        if (!self || Retired()) return true;
      }
    }
    return Control::eventFilter(watched, event);
  }

 protected:
  bool TakesKey(int vk) const override {
    return vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN || vk == VK_PRIOR || vk == VK_NEXT ||
           vk == VK_HOME || vk == VK_END;
  }
  bool TakesChar(unsigned) const override { return false; }
  LRESULT DialogCode(const MSG*) const override { return DLGC_WANTARROWS; }

  LRESULT KeyUp(WPARAM vk) {
    if (TakesKey(static_cast<int>(vk))) Send(TB_ENDTRACK, 0);
    return 0;
  }

 public:
  // Entry for key releases from TrackBarProc. The normal handling runs first, then TB_ENDTRACK
  // goes out if the key was one that moves the thumb and the control still exists.
  LRESULT Keys(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = Proc(message, wParam, lParam);
    if (message == WM_KEYUP && !Retired()) KeyUp(wParam);
    return result;
  }

 private:
  // Unlike the scroll bar's Send, this returns false without a parent, so the callers stop after
  // the first report.
  bool Send(int code, int pos) {
    HWND parent = Parent();
    if (!parent || Retired()) return false;
    HWND self = hwnd_;
    NotifyScope scope(this);
    SendMessage(parent, (Style() & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL, ScrollCode(code, pos),
                reinterpret_cast<LPARAM>(self));
    return IsWindow(self) && !Retired();
  }

  QPointer<QSlider> slider_;
  // The TB_ code of the action under way, kept from actionTriggered until the value changes; -1
  // means none.
  int pending_ = -1;
};

// Sends WM_KEYUP through TrackBar::Keys, so that releasing a movement key ends the tracking. Other
// messages, and a key-up for a window with no TrackBar attached, take the common route.
LRESULT TrackBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYUP) {
    if (auto* bar = dynamic_cast<TrackBar*>(ControlOf(hwnd))) return bar->Keys(message, wParam, lParam);
  }
  return ControlWindowProc<TrackBar>(hwnd, message, wParam, lParam);
}

}  // namespace

void RegisterScrollBarClass() { RegisterClassOf(WC_SCROLLBAR, &ControlWindowProc<ScrollBar>); }
void RegisterUpDownClass() { RegisterClassOf(UPDOWN_CLASS, &ControlWindowProc<UpDown>); }
void RegisterProgressClass() { RegisterClassOf(PROGRESS_CLASS, &ControlWindowProc<Progress>); }
// The track bar is registered with its own procedure rather than the bare template; with the
// template, releasing a key would send no TB_ENDTRACK.
void RegisterTrackBarClass() { RegisterClassOf(TRACKBAR_CLASS, &TrackBarProc); }

}  // namespace vs::ui
