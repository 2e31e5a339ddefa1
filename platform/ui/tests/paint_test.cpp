// Invalidation and painting through the paint hook, scrolling a window's contents, and the screens.
#include <algorithm>

#include <QRegion>
#include <QWidget>

#include "ui/controls.h"
#include "ui/monitors.h"
#include "ui/paint.h"
#include "ui/tests/ui_test_support.h"

namespace vs::ui::testing {
namespace {

// Records what BeginPaint hands the drawing layer.
class RecordingPaintHook : public PaintHook {
 public:
  // The address of token_ stands for a device context: it is not null, it is unique to this hook,
  // and EndPaint can recognize it.
  HDC BeginPaint(HWND hwnd, QWidget* widget, const QPoint&, const QRegion& clip) override {
    painted = hwnd;
    hadWidget = widget != nullptr;
    region = clip;
    return reinterpret_cast<HDC>(&token_);
  }
  // Each call overwrites the flag, so it tells whether the latest EndPaint got back the context
  // that BeginPaint handed out.
  void EndPaint(HWND, HDC dc) override { ended = dc == reinterpret_cast<HDC>(&token_); }
  bool EraseBackground(HWND, HDC, HBRUSH) override {
    ++erased;
    return true;
  }
  HWND painted = nullptr;
  bool hadWidget = false;
  bool ended = false;
  int erased = 0;
  QRegion region;

 private:
  // Its value is never read; it exists for its address.
  char token_ = 0;
};

class PaintTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    hook_ = std::make_shared<RecordingPaintHook>();
    // Installed before the window is created, so that the first showing already paints through it.
    // The fixture keeps its own reference in order to read what was recorded.
    SetPaintHook(hook_);
    hwnd_ = Create(0, WS_POPUP | WS_VISIBLE, 20, 20, 200, 100);
    ASSERT_TRUE(hwnd_);
    // Lets the first paint finish, so that each test starts with nothing waiting to be painted.
    Pump();
  }
  void TearDown() override {
    // The hook is taken out before the base fixture's teardown, so whatever that does no longer
    // paints through it.
    SetPaintHook(nullptr);
    UiTest::TearDown();
  }
  std::shared_ptr<RecordingPaintHook> hook_;
  HWND hwnd_ = nullptr;
};

TEST_F(PaintTest, InvalidatedAreasArriveAsOneWmPaintWithTheirEraseAndAreValidatedByBeginPaint) {
  hook_->erased = 0;  // the first showing painted and erased already
  Journal::Instance().watched = {WM_ERASEBKGND, WM_PAINT};
  RECT a{10, 10, 30, 30}, b{50, 20, 60, 40};
  InvalidateRect(hwnd_, &a, FALSE);
  // Just this call asks for an erase, yet that is enough for the whole paint: the background is
  // erased once for both areas.
  InvalidateRect(hwnd_, &b, TRUE);
  RECT bounds;
  EXPECT_TRUE(GetUpdateRect(hwnd_, &bounds, FALSE));
  // GetUpdateRect gives the box around both areas: the left and top of the first, 10 and 10, and
  // the right and bottom of the second, 60 and 40.
  EXPECT_TRUE(EqualRect(&bounds, &(const RECT&)RECT{10, 10, 60, 40}));
  // UpdateWindow sends WM_PAINT directly, so the journal can be read without pumping.
  ASSERT_TRUE(UpdateWindow(hwnd_));
  auto got = Journal::Instance().Take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].message, static_cast<UINT>(WM_PAINT));
  EXPECT_EQ(got[1].message, static_cast<UINT>(WM_ERASEBKGND));  // sent from inside BeginPaint
  EXPECT_EQ(hook_->painted, hwnd_);
  EXPECT_TRUE(hook_->hadWidget);
  EXPECT_TRUE(hook_->ended);
  EXPECT_EQ(hook_->erased, 1);
  EXPECT_TRUE(hook_->region.contains(QPoint(15, 15)));
  EXPECT_TRUE(hook_->region.contains(QPoint(55, 30)));
  // This point lies inside the bounding box but in neither rectangle, so the clip must be the
  // exact region and not its bounds.
  EXPECT_FALSE(hook_->region.contains(QPoint(40, 15)));
  EXPECT_FALSE(GetUpdateRect(hwnd_, &bounds, FALSE));

  // Validated areas need no paint.
  InvalidateRect(hwnd_, &a, FALSE);
  ValidateRect(hwnd_, &a);
  EXPECT_FALSE(GetUpdateRect(hwnd_, nullptr, FALSE));
}

// A class with CS_HREDRAW or CS_VREDRAW is painted whole after a change of that extent, so that
// what it drew at the old size does not stay beside what it paints at the new one.
TEST_F(PaintTest, AClassThatRedrawsOnResizeIsInvalidatedWholeByAChangeOfItsExtent) {
  HWND redraws = Create(CS_HREDRAW | CS_VREDRAW, WS_POPUP | WS_VISIBLE, 20, 20, 100, 40);
  HWND keeps = Create(0, WS_POPUP | WS_VISIBLE, 20, 80, 100, 40);
  ASSERT_TRUE(redraws && keeps);
  Pump();
  for (HWND hwnd : {redraws, keeps}) {
    // Clears whatever is still pending, so that anything found below comes from the resize.
    ValidateRect(hwnd, nullptr);
    // Only the width changes, from 100 to 160; the height stays 40.
    SetWindowPos(hwnd, nullptr, 0, 0, 160, 40, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  RECT bounds{};
  ASSERT_TRUE(GetUpdateRect(redraws, &bounds, FALSE));
  // The whole 160 by 40 client area is invalid, not just the new strip from 100 to 160.
  EXPECT_TRUE(EqualRect(&bounds, &(const RECT&)RECT{0, 0, 160, 40}));
  EXPECT_FALSE(GetUpdateRect(keeps, &bounds, FALSE));
  // A move alone, or SWP_NOREDRAW, leaves it as it is.
  ValidateRect(redraws, nullptr);
  SetWindowPos(redraws, nullptr, 30, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Both extents change here, so without SWP_NOREDRAW the class styles would invalidate the
  // window.
  SetWindowPos(redraws, nullptr, 0, 0, 120, 60, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  EXPECT_FALSE(GetUpdateRect(redraws, &bounds, FALSE));
}

TEST_F(PaintTest, ScrollingMovesTheUpdateRegionAndInvalidatesWhatItUncovers) {
  RECT pending{0, 0, 10, 10};
  InvalidateRect(hwnd_, &pending, FALSE);
  RECT uncovered;
  // Moving the contents down by 20 uncovers a band of that height across the full width of 200.
  // The pending area moves along, from rows 0 to 10 to rows 20 to 30, so the bounds checked below
  // end at 30.
  EXPECT_EQ(ScrollWindowEx(hwnd_, 0, 20, nullptr, nullptr, nullptr, &uncovered, SW_INVALIDATE), SIMPLEREGION);
  EXPECT_TRUE(EqualRect(&uncovered, &(const RECT&)RECT{0, 0, 200, 20}));
  RECT bounds;
  ASSERT_TRUE(GetUpdateRect(hwnd_, &bounds, FALSE));
  EXPECT_TRUE(EqualRect(&bounds, &(const RECT&)RECT{0, 0, 200, 30}));  // the uncovered band and the moved area
  // A scroll by nothing succeeds with an empty region, which differs from the 0 that reports an
  // error.
  EXPECT_EQ(ScrollWindowEx(hwnd_, 0, 0, nullptr, nullptr, nullptr, nullptr, 0), NULLREGION);
  // The sixth argument asks for the uncovered area as a region handle; passing one makes the call
  // fail.
  EXPECT_EQ(ScrollWindowEx(hwnd_, 0, 5, nullptr, nullptr, reinterpret_cast<void*>(1), nullptr, 0), 0);
}

// Controls hold Qt widgets of their own that are not windows: the walks over child windows must
// neither treat them as windows nor move them.
TEST_F(PaintTest, RedrawAndScrollOfChildrenReachOnlyChildWindows) {
  HWND child = Create(0, WS_CHILD | WS_VISIBLE, 10, 10, 40, 30, hwnd_);
  ASSERT_TRUE(child);
  HWND edit = CreateWindowEx(0, "EDIT", "text", WS_CHILD | WS_VISIBLE, 60, 10, 80, 24, hwnd_, nullptr, nullptr,
                             nullptr);
  ASSERT_TRUE(edit);
  Pump();
  QWidget* editWidget = WidgetOfWindow(edit);
  ASSERT_TRUE(editWidget);
  // Notes where the edit control's inner widgets are, relative to their parents, before anything
  // scrolls. A walk over all Qt children would shift them by 5.
  std::vector<std::pair<QWidget*, QPoint>> inner;
  for (QWidget* w : editWidget->findChildren<QWidget*>()) inner.emplace_back(w, w->pos());

  Journal::Instance().watched = {WM_PAINT};
  // Drops the paints of the first showing, so that those found below come from RedrawWindow.
  Journal::Instance().Take();
  // RDW_UPDATENOW paints before the call returns, so no pumping is needed before the journal is
  // read.
  ASSERT_TRUE(RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW));
  bool childPainted = false;
  for (const Event& e : Journal::Instance().Take()) childPainted = childPainted || e.hwnd == child;
  EXPECT_TRUE(childPainted);

  ScrollWindowEx(hwnd_, 0, 5, nullptr, nullptr, nullptr, nullptr, SW_SCROLLCHILDREN);
  Pump();
  RECT placed;
  ASSERT_TRUE(GetWindowRect(child, &placed));
  POINT origin{0, 0};
  ClientToScreen(hwnd_, &origin);
  // The child was created 10 below the parent's client origin and scrolled by 5.
  EXPECT_EQ(placed.top - origin.y, 15);
  for (const auto& [w, pos] : inner) EXPECT_EQ(w->pos(), pos);
  DestroyWindow(edit);
}

TEST_F(PaintTest, ALockedWindowAndItsChildrenPaintOnlyOnceUnlocked) {
  HWND child = Create(0, WS_CHILD | WS_VISIBLE, 10, 10, 40, 30, hwnd_);
  HWND other = Create(0, WS_POPUP | WS_VISIBLE, 300, 20, 50, 50);
  ASSERT_TRUE(child && other);
  Pump();
  Journal::Instance().watched = {WM_PAINT};
  Journal::Instance().Take();
  // Each call empties the journal, so it lists the windows painted since the previous call.
  auto painted = [] {
    std::vector<HWND> windows;
    for (const Event& e : Journal::Instance().Take()) windows.push_back(e.hwnd);
    return windows;
  };
  ASSERT_TRUE(LockWindowUpdate(hwnd_));
  EXPECT_FALSE(LockWindowUpdate(other));  // one window at a time
  InvalidateRect(hwnd_, nullptr, TRUE);
  InvalidateRect(child, nullptr, TRUE);
  // UpdateWindow normally paints at once. While the lock is held it must paint neither the window
  // nor its child, though the lock names just the parent.
  UpdateWindow(hwnd_);
  UpdateWindow(child);
  Pump();
  EXPECT_TRUE(painted().empty());
  EXPECT_TRUE(GetUpdateRect(hwnd_, nullptr, FALSE));  // what waits is kept

  // Passing null releases the lock, and the paints that were held back then arrive.
  ASSERT_TRUE(LockWindowUpdate(nullptr));
  Pump();
  const std::vector<HWND> after = painted();
  EXPECT_NE(std::find(after.begin(), after.end(), hwnd_), after.end());
  EXPECT_NE(std::find(after.begin(), after.end(), child), after.end());
  EXPECT_FALSE(LockWindowUpdate(nullptr));  // nothing locked
  // Shows that another window can be locked now, and then unlocks it so that no lock is left for
  // later tests.
  ASSERT_TRUE(LockWindowUpdate(other));
  ASSERT_TRUE(LockWindowUpdate(nullptr));
}

TEST_F(PaintTest, TheWorkAreaAndTheMonitorOfAWindow) {
  RECT work;
  ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
  HMONITOR monitor = MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONULL);
  ASSERT_TRUE(monitor);
  MONITORINFO info{};
  // The size has to be set before the call, which checks it: the same request with a size of 0
  // fails below.
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetMonitorInfo(monitor, &info));
  EXPECT_TRUE(EqualRect(&info.rcWork, &work));
  EXPECT_EQ(info.dwFlags, static_cast<DWORD>(MONITORINFOF_PRIMARY));
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);
  // The point is far outside the single screen, so the flag decides the answer: null here, the
  // primary monitor in the next call.
  EXPECT_EQ(MonitorFromPoint(POINT{-5000, -5000}, MONITOR_DEFAULTTONULL), nullptr);
  EXPECT_EQ(MonitorFromPoint(POINT{-5000, -5000}, MONITOR_DEFAULTTOPRIMARY), monitor);
  info.cbSize = 0;
  EXPECT_FALSE(GetMonitorInfo(monitor, &info));

  // A maximized frame fills the work area, its sizing borders just outside it.
  HWND frame = Create(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 30, 30, 200, 150);
  ASSERT_TRUE(frame);
  ShowWindow(frame, SW_MAXIMIZE);
  EXPECT_TRUE(IsZoomed(frame));
  RECT r;
  GetWindowRect(frame, &r);
  const int border = GetSystemMetrics(SM_CXFRAME);
  EXPECT_EQ(r.left, work.left - border);
  EXPECT_EQ(r.right, work.right + border);
  ShowWindow(frame, SW_RESTORE);
  GetWindowRect(frame, &r);
  // Restoring brings back the rectangle from before: 30 + 200 = 230 and 30 + 150 = 180.
  EXPECT_TRUE(EqualRect(&r, &(const RECT&)RECT{30, 30, 230, 180}));
}

}  // namespace
}  // namespace vs::ui::testing
