// The scroll-bar kit's arithmetic and its windows: the skinned scroll window's styles, sizes and
// forwarded scroll messages, the custom-draw stages reflected to it, mouse tracking, and the
// skinned scroll pane's pictures.
#include <QImage>
#include <QWidget>

#include "editor/kit/scroll_bar_skins.h"
#include "editor/kit/scrollkit/scroll_geometry.h"
#include "editor/kit/scrollkit/scroll_kit.h"
#include "editor/kit/skin_images.h"
#include "editor/kit/skin_scroll_pane.h"
#include "editor/kit/skin_scroll_wnd.h"
#include "shell_test_support.h"
#include "ui/framework/wnd.h"

namespace {

using namespace shell_test;
using scrollkit::Layout;
using scrollkit::Range;

// ---- Arithmetic ----

TEST(ScrollGeometry, PartsAlongTheBarAndTheThumbsPosition) {
  struct Case {
    int length, arrow;
    Range range;
    int minThumb;
    Layout expected;
  };
  // A layout lists the length, the end of the first arrow, the thumb's start and end, and the
  // start of the second arrow. The last position is max - page + 1, here 91, and the thumb travels
  // the track less its own length: 68 - 8 = 60. With a page of 51 the thumb is 68 * 51 / 101 = 34,
  // the last position 50, and position 25 puts it at 16 + 25 * 34 / 50 = 33. Without a thumb its
  // start and end both rest on the first arrow's end.
  const Case cases[] = {
      // 68 pixels of track, a page of 10 in 101 positions: the thumb is 6, lengthened to 8.
      {100, 16, {0, 100, 10, 0}, 8, {100, 16, 16, 24, 84, true}},
      {100, 16, {0, 100, 10, 91}, 8, {100, 16, 76, 84, 84, true}},
      {100, 16, {0, 100, 10, 500}, 8, {100, 16, 76, 84, 84, true}},  // clamped to the last position
      {100, 16, {0, 100, 51, 25}, 8, {100, 16, 33, 67, 84, true}},   // half the range in view
      {100, 16, {0, 0, 0, 0}, 8, {100, 16, 16, 16, 84, false}},      // nothing to scroll
      {100, 16, {0, 9, 10, 0}, 8, {100, 16, 16, 16, 84, false}},     // the page holds everything
      {20, 16, {0, 100, 10, 0}, 8, {20, 10, 10, 10, 10, false}},     // arrows share a short bar
      {40, 16, {0, 100, 10, 0}, 9, {40, 16, 16, 16, 24, false}},     // no room for the thumb
      {100, 16, {0, 100, 0, 50}, 8, {100, 16, 42, 58, 84, true}},    // no page: an arrow-long thumb
  };
  for (const Case& c : cases) {
    const Layout l = scrollkit::LayOut(c.length, c.arrow, c.range, c.minThumb);
    SCOPED_TRACE(testing::Message() << c.length << " " << c.range.max << " " << c.range.page << " " << c.range.pos);
    EXPECT_EQ(l.arrowEnd, c.expected.arrowEnd);
    EXPECT_EQ(l.thumbStart, c.expected.thumbStart);
    EXPECT_EQ(l.thumbEnd, c.expected.thumbEnd);
    EXPECT_EQ(l.pageEnd, c.expected.pageEnd);
    EXPECT_EQ(l.hasThumb, c.expected.hasThumb);
  }
  const Range range{0, 100, 10, 0};
  const Layout l = scrollkit::LayOut(100, 16, range, 8);
  // Each part includes its first pixel and excludes its last bound: the thumb covers 16 to 23 and
  // 24 is already the page area. Offsets outside 0 to 99 hit nothing.
  const std::pair<int, scrollkit::Part> hits[] = {{-1, scrollkit::kNone},     {0, scrollkit::kArrowUp},
                                                  {15, scrollkit::kArrowUp},  {16, scrollkit::kThumb},
                                                  {23, scrollkit::kThumb},    {24, scrollkit::kPageDown},
                                                  {84, scrollkit::kArrowDown}, {100, scrollkit::kNone}};
  for (auto [offset, part] : hits) EXPECT_EQ(scrollkit::PartAt(l, offset), part) << offset;
  // At position 0 the thumb touches the first arrow, so there is no page area before it to hit. At
  // position 91 the thumb starts at 76 and offset 20 falls in that area.
  const Layout end = scrollkit::LayOut(100, 16, Range{0, 100, 10, 91}, 8);
  EXPECT_EQ(scrollkit::PartAt(end, 20), scrollkit::kPageUp);
  // Dragging: both ends of the travel and the middle, beyond the ends clamped.
  EXPECT_EQ(scrollkit::PositionForThumb(l, range, 16), 0);
  EXPECT_EQ(scrollkit::PositionForThumb(l, range, 76), 91);
  // The result is rounded, not cut off: 30 of 60 pixels of travel give 30 * 91 / 60 = 45.5, which
  // becomes 46.
  EXPECT_EQ(scrollkit::PositionForThumb(l, range, 46), 46);
  EXPECT_EQ(scrollkit::PositionForThumb(l, range, 0), 0);
  EXPECT_EQ(scrollkit::PositionForThumb(l, range, 200), 91);
  EXPECT_EQ(scrollkit::MaxPosition(range), 91);
  // Without a page the last position is max itself, not max + 1.
  EXPECT_EQ(scrollkit::MaxPosition(Range{5, 10, 0, 0}), 10);
}

// ---- Windows ----

struct ScrollCall {
  UINT message, code, pos;
  // The handle of the bar control that scrolled, or 0 when the message comes from the window's own
  // bar.
  LPARAM lParam;
};

// Stands in for the window that owns the bars. It records the scroll messages in order of arrival
// and counts the custom-draw notifications that the scroll window did not answer itself. It never
// sets a position, so the bars stay where the tests put them.
class Parent : public CWnd {
 public:
  std::vector<ScrollCall> calls;
  void OnHScroll(UINT code, UINT pos, HWND bar) { calls.push_back({WM_HSCROLL, code, pos, reinterpret_cast<LPARAM>(bar)}); }
  void OnVScroll(UINT code, UINT pos, HWND bar) { calls.push_back({WM_VSCROLL, code, pos, reinterpret_cast<LPARAM>(bar)}); }
  int seenNotifications = 0;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    if (reinterpret_cast<NMHDR*>(lParam)->code == scrollkit::kCustomDraw) ++seenNotifications;
    // The notification still takes its normal way after being counted, so counting does not change
    // how it is answered.
    return CWnd::OnNotify(wParam, lParam, result);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Parent, CWnd)
ON_WM_HSCROLL()
ON_WM_VSCROLL()
END_MESSAGE_MAP()

class CountingScroll : public SkinScrollWnd {
 public:
  // The switch is a protected member of the base class; this opens it to the tests.
  void SetSkinDrawing(bool on) { skinDrawing_ = on; }
  int before = 0, after = 0, items = 0;
  std::vector<std::pair<UINT, UINT>> drawn;  // item, state
 protected:
  void DrawBeforePaint(HDC) override { ++before; }
  void DrawAfterPaint(HDC) override { ++after; }
  // Notes each item with its state so that a test can check both the order of drawing and how a
  // part was drawn. TRUE reports the item as drawn.
  BOOL DrawItem(HDC dc, RECT& rect, UINT, UINT item, UINT state) override {
    ++items;
    drawn.push_back({item, state});
    FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    return TRUE;
  }
};

// A control that handles its own notification code 1. Other codes have no entry here and so remain
// the parent's business.
class Reflecting : public CWnd {
 public:
  int reflected = 0;
  void OnReflected() { ++reflected; }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Reflecting, CWnd)
ON_CONTROL_REFLECT(1, OnReflected)
END_MESSAGE_MAP()

class Owner : public CWnd {
 public:
  std::vector<UINT> ownCodes;
  // The range handler is given only the control's id, so the notification code has to come from
  // the high word of the message being handled.
  void OnCode(UINT) { ownCodes.push_back(HIWORD(GetCurrentMessage().wParam)); }
  DECLARE_MESSAGE_MAP()
};
// Code 1 is mapped here as well, so a notification that reached the parent despite being reflected
// would show up in ownCodes.
BEGIN_MESSAGE_MAP(Owner, CWnd)
ON_CONTROL_RANGE(1, 7, 7, OnCode)
ON_CONTROL_RANGE(2, 7, 7, OnCode)
END_MESSAGE_MAP()

class ScrollWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UsePrivateDataFolder();
    ASSERT_TRUE(vs::ui::StartUi());
    ASSERT_TRUE(parent_.CreateEx(0, nullptr, "", WS_POPUP | WS_VISIBLE, 100, 100, 240, 120, nullptr, nullptr));
  }
  void TearDown() override {
    // The window has to go while the UI still runs. The check covers a set-up that stopped before
    // creating it.
    if (parent_.m_hWnd) parent_.DestroyWindow();
    vs::ui::StopUi();
  }
  // A screen point at (x, y) of the window's own rectangle.
  static LPARAM Screen(HWND hwnd, int x, int y) {
    // Non-client mouse messages carry screen coordinates, which is why presses on the bar use this
    // point.
    RECT w{};
    GetWindowRect(hwnd, &w);
    return MAKELPARAM(w.left + x, w.top + y);
  }
  static LPARAM Client(HWND hwnd, int x, int y) {
    POINT p{GET_X_LPARAM(Screen(hwnd, x, y)), GET_Y_LPARAM(Screen(hwnd, x, y))};
    ScreenToClient(hwnd, &p);
    // Once the mouse is captured, moves and releases arrive in client coordinates. The bar lies
    // outside the client area, so these may be negative; the cast keeps the low 16 bits, which are
    // read back as signed.
    return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
  }
  static void SetRange(SkinScrollWnd& w, int min, int max, UINT page, int pos) {
    // The mask is passed as an argument of its own, so the structure's mask field can stay 0.
    SCROLLINFO info{sizeof(info), 0, min, max, page, pos, 0};
    w.SetScrollInfo(&info, SIF_RANGE | SIF_PAGE | SIF_POS);
  }
  Parent parent_;
  Owner owner_;
};

TEST_F(ScrollWindowTest, StylesBarsAndSizes) {
  struct Case {
    DWORD style;
    DWORD expected;  // scroll styles
    int bar;
  };
  // Style bit 1 asks for a vertical bar. Alone it is exchanged for WS_VSCROLL; with WS_VSCROLL
  // already given it stays and WS_HSCROLL is added, yet the bar is still vertical. With neither,
  // the bar is horizontal.
  const Case cases[] = {{WS_CHILD | WS_VISIBLE | 1, WS_VSCROLL, SB_VERT},
                        {WS_CHILD | WS_VISIBLE | 1 | WS_VSCROLL, WS_VSCROLL | WS_HSCROLL | 1, SB_VERT},
                        {WS_CHILD | WS_VISIBLE, WS_HSCROLL, SB_HORZ},
                        {WS_CHILD | WS_VISIBLE | WS_VSCROLL, WS_VSCROLL | WS_HSCROLL, SB_VERT}};
  for (const Case& c : cases) {
    SkinScrollWnd w;
    ASSERT_TRUE(w.Create(c.style, RECT{0, 0, 120, 30}, &parent_, 7));
    EXPECT_EQ(w.GetStyle() & (WS_VSCROLL | WS_HSCROLL | 1), c.expected) << c.style;
    EXPECT_EQ(w.Bar(), c.bar) << c.style;
    EXPECT_NE(GetProp(w.m_hWnd, "CoolSBSubclassPtr"), nullptr);
    w.DestroyWindow();
  }
  // A horizontal bar fills its window: 30 pixels high gives arrows 30 long.
  SkinScrollWnd h;
  ASSERT_TRUE(h.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, 20}, &parent_, 8));
  // The window is made 20 high and then resized, so the sizes below must follow the window and not
  // the values taken at creation.
  h.MoveWindow(0, 0, 200, 30);
  int arrow = 0, thickness = 0;
  ASSERT_TRUE(scrollkit::GetSize(h.m_hWnd, SB_HORZ, &arrow, &thickness));
  EXPECT_EQ(arrow, 30);
  EXPECT_EQ(thickness, 30);
  RECT bar{};
  scrollkit::GetBarRect(h.m_hWnd, SB_HORZ, &bar);
  EXPECT_EQ(bar.bottom - bar.top, 30);
  EXPECT_EQ(bar.right - bar.left, 200);
  SkinScrollWnd v;
  ASSERT_TRUE(v.Create(WS_CHILD | WS_VISIBLE | 1, RECT{0, 0, 24, 100}, &parent_, 9));
  ASSERT_TRUE(scrollkit::GetSize(v.m_hWnd, SB_VERT, &arrow, &thickness));
  EXPECT_EQ(arrow, 24);
  EXPECT_EQ(thickness, 24);
  // The kit lets go of the window when it goes.
  HWND gone = v.m_hWnd;
  // The handle is copied first because the object no longer has it after the window is destroyed.
  v.DestroyWindow();
  EXPECT_FALSE(scrollkit::IsInitialized(gone));
}

TEST_F(ScrollWindowTest, ArrowsPagesAndThumbScrollAsABarDoes) {
  SkinScrollWnd w;
  ASSERT_TRUE(w.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, 20}, &parent_, 7));
  SetRange(w, 0, 100, 10, 0);
  HWND hwnd = w.m_hWnd;
  // The bar: arrows of 20 at both ends, 160 of track, a thumb of 15 at the start.
  EXPECT_EQ(SendMessage(hwnd, WM_NCHITTEST, 0, Screen(hwnd, 100, 10)), HTHSCROLL);
  int bar = -1;
  EXPECT_EQ(scrollkit::HitTest(hwnd, POINT{195, 10}, &bar), scrollkit::kArrowDown);
  EXPECT_EQ(bar, SB_HORZ);

  // The right arrow: a line at the press, more while held, the end at the release.
  SendMessage(hwnd, WM_NCLBUTTONDOWN, HTHSCROLL, Screen(hwnd, 195, 10));
  EXPECT_EQ(GetCapture(), hwnd);
  EXPECT_EQ(vs::user::TimerPeriod(hwnd, scrollkit::kRepeatTimer), scrollkit::kFirstRepeatMs);
  // The first tick after the longer opening delay scrolls another line and switches the timer to
  // its faster period.
  SendMessage(hwnd, WM_TIMER, scrollkit::kRepeatTimer, 0);
  EXPECT_EQ(vs::user::TimerPeriod(hwnd, scrollkit::kRepeatTimer), scrollkit::kRepeatMs);
  // Off the arrow nothing repeats.
  SendMessage(hwnd, WM_MOUSEMOVE, MK_LBUTTON, Client(hwnd, 100, 10));
  SendMessage(hwnd, WM_TIMER, scrollkit::kRepeatTimer, 0);
  SendMessage(hwnd, WM_LBUTTONUP, 0, Client(hwnd, 100, 10));
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(vs::user::TimerPeriod(hwnd, scrollkit::kRepeatTimer), 0u);
  // The press and the first tick make the two lines. The tick with the pointer off the arrow adds
  // none, and the release ends the scroll even there.
  const std::vector<UINT> arrow{SB_LINEDOWN, SB_LINEDOWN, SB_ENDSCROLL};
  ASSERT_EQ(parent_.calls.size(), arrow.size());
  for (size_t i = 0; i < arrow.size(); ++i) {
    EXPECT_EQ(parent_.calls[i].message, static_cast<UINT>(WM_HSCROLL));
    EXPECT_EQ(parent_.calls[i].code, arrow[i]) << i;
    EXPECT_EQ(parent_.calls[i].lParam, 0) << "the parent hears it as its own bar's";
  }

  // The page area right of the thumb, and the left arrow.
  parent_.calls.clear();
  // The parent left the position at 0, so the thumb still covers 20 to 34 and 150 lies in the page
  // area behind it.
  SendMessage(hwnd, WM_NCLBUTTONDOWN, HTHSCROLL, Screen(hwnd, 150, 10));
  SendMessage(hwnd, WM_LBUTTONUP, 0, Client(hwnd, 150, 10));
  SendMessage(hwnd, WM_NCLBUTTONDOWN, HTHSCROLL, Screen(hwnd, 5, 10));
  SendMessage(hwnd, WM_LBUTTONUP, 0, Client(hwnd, 5, 10));
  ASSERT_EQ(parent_.calls.size(), 4u);
  EXPECT_EQ(parent_.calls[0].code, static_cast<UINT>(SB_PAGEDOWN));
  EXPECT_EQ(parent_.calls[1].code, static_cast<UINT>(SB_ENDSCROLL));
  EXPECT_EQ(parent_.calls[2].code, static_cast<UINT>(SB_LINEUP));

  // The thumb dragged by 80 of its 145 pixels of travel, then released.
  parent_.calls.clear();
  Layout l{};
  scrollkit::GetLayout(hwnd, SB_HORZ, &l);
  ASSERT_TRUE(l.hasThumb);
  // Taking the thumb 2 pixels in shows that the grab offset is kept: the pointer moves by 80 and
  // so does the thumb's start, from 20 to 100.
  const int grab = l.thumbStart + 2;
  SendMessage(hwnd, WM_NCLBUTTONDOWN, HTHSCROLL, Screen(hwnd, grab, 10));
  SendMessage(hwnd, WM_MOUSEMOVE, MK_LBUTTON, Client(hwnd, grab + 80, 10));
  scrollkit::GetLayout(hwnd, SB_HORZ, &l);
  EXPECT_EQ(l.thumbStart, 20 + 80) << "the thumb follows the pointer";
  SendMessage(hwnd, WM_MOUSEMOVE, MK_LBUTTON, Client(hwnd, grab + 500, 10));
  SendMessage(hwnd, WM_LBUTTONUP, 0, Client(hwnd, grab + 500, 10));
  // Pressing the thumb sends nothing by itself. The four calls are one track for each move, then
  // the final position and the end at the release.
  ASSERT_EQ(parent_.calls.size(), 4u);
  EXPECT_EQ(parent_.calls[0].code, static_cast<UINT>(SB_THUMBTRACK));
  const int travel = (200 - 40) - (l.thumbEnd - l.thumbStart);
  // Travel is 160 - 15 = 145, so the position is (80 * 91 + 72) / 145 = 50. Adding half the travel
  // rounds to the nearest position.
  EXPECT_EQ(static_cast<int>(parent_.calls[0].pos), (80 * 91 + travel / 2) / travel);
  EXPECT_EQ(parent_.calls[1].code, static_cast<UINT>(SB_THUMBTRACK));
  EXPECT_EQ(parent_.calls[1].pos, 91u);
  EXPECT_EQ(parent_.calls[2].code, static_cast<UINT>(SB_THUMBPOSITION));
  EXPECT_EQ(parent_.calls[2].pos, 91u);
  EXPECT_EQ(parent_.calls[3].code, static_cast<UINT>(SB_ENDSCROLL));

  // A bar with nothing to scroll and a disabled arrow ignore presses.
  parent_.calls.clear();
  w.EnableArrows(scrollkit::kDisableDown);
  SendMessage(hwnd, WM_NCLBUTTONDOWN, HTHSCROLL, Screen(hwnd, 195, 10));
  SendMessage(hwnd, WM_LBUTTONUP, 0, Client(hwnd, 195, 10));
  // The press on the disabled arrow sends no line, but the release still reports the end of a
  // scroll.
  ASSERT_EQ(parent_.calls.size(), 1u);
  EXPECT_EQ(parent_.calls[0].code, static_cast<UINT>(SB_ENDSCROLL));
  parent_.calls.clear();
  SetRange(w, 0, 0, 0, 0);
  SendMessage(hwnd, WM_NCLBUTTONDOWN, HTHSCROLL, Screen(hwnd, 5, 10));
  // With a range of 0 to 0 there is nothing to scroll, so even the enabled left arrow starts no
  // scroll and takes no capture.
  EXPECT_TRUE(parent_.calls.empty());
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ScrollWindowTest, TheInfoCallsKeepTheRangeAndClampThePosition) {
  SkinScrollWnd w;
  ASSERT_TRUE(w.Create(WS_CHILD | WS_VISIBLE | 1, RECT{0, 0, 16, 100}, &parent_, 7));
  SCROLLINFO info{sizeof(info), 0, 10, 50, 11, 99, 0};
  // The last position is 50 - 11 + 1 = 40, so 99 is cut to 40, and the call returns the position
  // that took effect. It also writes the mask into the structure.
  EXPECT_EQ(w.SetScrollInfo(&info, SIF_ALL), 40);
  EXPECT_EQ(info.fMask, static_cast<UINT>(SIF_ALL));
  SCROLLINFO out{sizeof(out)};
  ASSERT_TRUE(w.GetScrollInfo(&out, SIF_ALL));
  EXPECT_EQ(out.nMin, 10);
  EXPECT_EQ(out.nMax, 50);
  EXPECT_EQ(out.nPage, 11u);
  EXPECT_EQ(out.nPos, 40);
  int min = 0, max = 0;
  ASSERT_TRUE(w.GetScrollRange(&min, &max));
  EXPECT_EQ(min, 10);
  EXPECT_EQ(max, 50);
  // Only what the mask names changes.
  SCROLLINFO pos{sizeof(pos), 0, 0, 0, 0, 12, 0};
  // The zeros given for range and page are ignored because the mask names the position only.
  EXPECT_EQ(w.SetScrollInfo(&pos, SIF_POS), 12);
  ASSERT_TRUE(w.GetScrollInfo(&out, SIF_RANGE));
  EXPECT_EQ(out.nMax, 50);
}

TEST_F(ScrollWindowTest, TheDrawingStagesReachTheWindowOnlyWithSkinDrawingOn) {
  CountingScroll w;
  ASSERT_TRUE(w.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, 20}, &parent_, 7));
  // Position 50 puts the thumb in mid-track. At 0 there would be no page area before it, and the
  // count of drawn items below would not hold.
  SetRange(w, 0, 100, 10, 50);
  // Creating the window and setting its range may have painted already, so counting starts afresh
  // here.
  parent_.seenNotifications = 0;
  SendMessage(w.m_hWnd, WM_NCPAINT, 1, 0);
  EXPECT_EQ(w.before + w.after + w.items, 0);
  EXPECT_GT(parent_.seenNotifications, 0) << "unhandled, the notification goes on to the parent";

  w.SetSkinDrawing(true);
  parent_.seenNotifications = 0;
  SendMessage(w.m_hWnd, WM_NCPAINT, 1, 0);
  EXPECT_EQ(w.before, 1);
  EXPECT_EQ(w.after, 1);
  EXPECT_EQ(parent_.seenNotifications, 0) << "the window answered its own notification";
  // Both arrows, both page areas and the thumb.
  ASSERT_EQ(w.items, 5);
  std::vector<UINT> items;
  for (auto [item, state] : w.drawn) items.push_back(item);
  EXPECT_EQ(items, (std::vector<UINT>{0, 2, 5, 3, 1}));
  // A held arrow is drawn selected.
  w.drawn.clear();
  SendMessage(w.m_hWnd, WM_NCLBUTTONDOWN, HTHSCROLL, Screen(w.m_hWnd, 195, 10));
  bool selected = false;
  // Item 1 is the arrow under the pointer at 195. The selected state is one bit among others, so
  // it is masked out and not compared whole.
  for (auto [item, state] : w.drawn) selected = selected || (item == 1 && (state & scrollkit::kStateSelected));
  EXPECT_TRUE(selected);
  SendMessage(w.m_hWnd, WM_LBUTTONUP, 0, Client(w.m_hWnd, 195, 10));
}

TEST_F(ScrollWindowTest, AControlsCommandNotificationIsReflectedToIt) {
  Reflecting child;
  ASSERT_TRUE(child.Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, &parent_, 7));
  ASSERT_TRUE(owner_.CreateEx(0, nullptr, "", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr));
  // The child was created under another window, so the reflection has to work for a parent it was
  // given later.
  child.SetParent(&owner_);
  // Code 1 is the child's own; code 2 goes on to the parent's map.
  owner_.SendMessage(WM_COMMAND, MAKEWPARAM(7, 1), reinterpret_cast<LPARAM>(child.m_hWnd));
  owner_.SendMessage(WM_COMMAND, MAKEWPARAM(7, 2), reinterpret_cast<LPARAM>(child.m_hWnd));
  EXPECT_EQ(child.reflected, 1);
  EXPECT_EQ(owner_.ownCodes, std::vector<UINT>{2});
  child.DestroyWindow();
  owner_.DestroyWindow();
}

// ---- The skinned pane ----

class ScrollPaneTest : public ScrollWindowTest {
 protected:
  void SetUp() override {
    ScrollWindowTest::SetUp();
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
    // The images need GDI+ running and the bar skins need the images, so the order matters.
    ASSERT_TRUE(skins_.Load(vs::testing::ProgramDir() + "/../images/"));
    ASSERT_TRUE(LoadScrollBarSkins());
  }
  void TearDown() override {
    // The steps run backwards from the set-up. The images must be released before GDI+ shuts down,
    // as its objects cannot be used or freed afterwards.
    ScrollWindowTest::TearDown();
    skins_.Unload();
    GdiplusShutdown(token_);
  }
  QImage Shot() {
    Pump();
    QWidget* widget = vs::ui::testing::TopLevelWidget(parent_.m_hWnd);
    if (!widget) return {};
    // The cut covers both panes of the picture test, which end at 216 across and 58 down. The
    // format without alpha makes the comparison depend on colours only.
    return widget->grab(QRect(0, 0, 220, 60)).toImage().convertToFormat(QImage::Format_RGB32);
  }
  ULONG_PTR token_ = 0;
  SkinImageSet skins_;
};

TEST_F(ScrollPaneTest, ThePaneTakesItsSizesFromTheSkin) {
  SkinScrollPane horizontal, vertical;
  ASSERT_TRUE(horizontal.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, 16}, &parent_, 1));
  ASSERT_TRUE(vertical.Create(WS_CHILD | WS_VISIBLE | 1, RECT{0, 0, 16, 100}, &parent_, 2));
  EXPECT_EQ(horizontal.GetHorzBarHeight(), GetSkinImageSize(105).cy);
  // A pane answers -1 for the direction in which it has no bar.
  EXPECT_EQ(horizontal.GetVertBarWidth(), -1);
  EXPECT_EQ(vertical.GetVertBarWidth(), GetSkinImageSize(112).cx / 4);
  EXPECT_EQ(vertical.GetHorzBarHeight(), -1);
  int arrow = 0, thickness = 0;
  scrollkit::GetSize(horizontal.m_hWnd, SB_HORZ, &arrow, &thickness);
  EXPECT_EQ(arrow, GetSkinImageSize(105).cy);
  // The thumb is never shorter than its two caps.
  SCROLLINFO info{sizeof(info), 0, 0, 100000, 1, 0, 0};
  horizontal.SetScrollInfo(&info, SIF_RANGE | SIF_PAGE | SIF_POS);
  Layout l{};
  scrollkit::GetLayout(horizontal.m_hWnd, SB_HORZ, &l);
  EXPECT_EQ(l.thumbEnd - l.thumbStart, GetSkinImageSize(107).cx + GetSkinImageSize(109).cx);
}

TEST_F(ScrollPaneTest, ThePaneInItsThreeStatesLooksLikeItsReferenceImages) {
  SkinScrollPane pane;
  ASSERT_TRUE(pane.Create(WS_CHILD | WS_VISIBLE, RECT{4, 20, 190, 36}, &parent_, 1));
  SkinScrollPane vertical;
  ASSERT_TRUE(vertical.Create(WS_CHILD | WS_VISIBLE | 1, RECT{200, 2, 216, 58}, &parent_, 2));
  SCROLLINFO info{sizeof(info), 0, 0, 100, 20, 30, 0};
  pane.SetScrollInfo(&info, SIF_RANGE | SIF_PAGE | SIF_POS);
  SCROLLINFO down{sizeof(down), 0, 0, 10, 2, 4, 0};
  vertical.SetScrollInfo(&down, SIF_RANGE | SIF_PAGE | SIF_POS);
  struct State {
    const char* name;
    std::function<void()> prepare;
  };
  // The states build on each other and must run in this order: "pressed" leaves the right arrow
  // held and the mouse captured, and "empty" releases it before taking the range away.
  const State shots[] = {
      {"normal", [] {}},
      {"pressed", [&] { SendMessage(pane.m_hWnd, WM_NCLBUTTONDOWN, HTHSCROLL, Screen(pane.m_hWnd, 180, 8)); }},
      {"empty",
       [&] {
         SendMessage(pane.m_hWnd, WM_LBUTTONUP, 0, Client(pane.m_hWnd, 180, 8));
         SCROLLINFO none{sizeof(none), 0, 0, 0, 0, 0, 0};
         pane.SetScrollInfo(&none, SIF_RANGE | SIF_PAGE | SIF_POS);
       }},
  };
  for (const State& shot : shots) {
    SCOPED_TRACE(shot.name);
    shot.prepare();
    // The bar belongs to the window's frame, so invalidating the client area alone would not
    // repaint it. RDW_UPDATENOW paints before the picture is taken.
    RedrawWindow(pane.m_hWnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
    const QString name = QString("scroll_pane_%1.png").arg(shot.name);
    vs::ui::testing::CompareWithReference(Shot(), QStringLiteral(VS_SHELL_TEST_DIR "/") + name,
                                          QString("actual_") + name, 0.01);
  }
}

}  // namespace
