// The tips: the tool list, where a tip goes, how its text is laid out, and a tip that shows once
// the cursor rests on a tool, offscreen with the layer's timers.
#include "controls_test_support.h"
#include "editor/kit/tips_window.h"
#include "ui/monitors.h"

namespace {

using namespace controls_test;

TEST(TipPlacement, StaysInsideTheLimit) {
  const RECT limit{0, 0, 800, 600};
  struct Case {
    POINT cursor;
    SIZE size;
    POINT at;
  };
  const Case cases[] = {
      {{100, 100}, {60, 20}, {100, 100 + 16 + 4}},  // below the cursor by half its height and 4
      {{790, 590}, {60, 20}, {740, 580}},           // the bottom-right corner: shifted left and up
      {{-20, -40}, {60, 20}, {0, 0}},
      {{10, 10}, {900, 700}, {0, 0}},               // larger than the limit: its start wins
  };
  for (const Case& c : cases) {
    const POINT at = TipsWindow::PlaceTip(c.cursor, c.size, 32, limit);
    EXPECT_EQ(at.x, c.at.x) << c.cursor.x;
    EXPECT_EQ(at.y, c.at.y) << c.cursor.y;
  }
}

class TipsTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    tips_ = CreateTipsWindow(parent_, 0, 0);
    ASSERT_TRUE(tips_);
  }
  void TearDown() override {
    tips_.reset();
    ControlsTest::TearDown();
  }
  // The cursor over the owner's window point (x, y), relayed as a move.
  void MoveTo(int x, int y) {
    RECT r{};
    GetWindowRect(parent_, &r);
    SetCursorPos(r.left + x, r.top + y);
    tips_->RelayEvent(parent_, WM_MOUSEMOVE);
  }
  std::unique_ptr<TipsWindow> tips_;
};

TEST_F(TipsTest, KeepsItsToolsInAList) {
  EXPECT_EQ(tips_->Format(), TipsWindow::kDefaultFormat);
  EXPECT_EQ(tips_->Background(), static_cast<COLORREF>(GetSysColor(COLOR_INFOBK)));
  EXPECT_EQ(tips_->ToolCount(), 1);
  tips_->AddTool("one", RECT{0, 0, 50, 50}, 1);
  tips_->AddTool("two", RECT{50, 0, 100, 50}, 2);
  tips_->AddTool("three", RECT{100, 0, 150, 50}, 3);
  EXPECT_EQ(tips_->ToolCount(), 4);
  EXPECT_FALSE(tips_->RemoveTool(9));
  EXPECT_EQ(tips_->ToolCount(), 4);
  // Id 0: the newest.
  EXPECT_TRUE(tips_->RemoveTool(0));
  EXPECT_TRUE(tips_->RemoveTool(1));
  EXPECT_EQ(tips_->ToolCount(), 2);
  EXPECT_TRUE(tips_->RemoveTool(0));
  EXPECT_FALSE(tips_->RemoveTool(0));
  EXPECT_EQ(tips_->ToolCount(), 1);
  // Only the relayed messages are taken.
  EXPECT_TRUE(tips_->FilterMessage(parent_, WM_MOUSEMOVE));
  EXPECT_TRUE(tips_->FilterMessage(parent_, WM_NCLBUTTONDOWN));
  EXPECT_FALSE(tips_->FilterMessage(parent_, WM_PAINT));
  EXPECT_FALSE(tips_->FilterMessage(parent_, WM_KEYUP));
}

TEST_F(TipsTest, MeasuresSeveralLinesWithTheirMargin) {
  HDC dc = GetDC(tips_->m_hWnd);
  const SIZE one = tips_->MeasureText(dc, "Volume");
  const SIZE two = tips_->MeasureText(dc, "Volume\r\nPan");
  // "\r\n" at the start does not make several lines.
  const SIZE leading = tips_->MeasureText(dc, "\r\nVolume");
  ReleaseDC(tips_->m_hWnd, dc);
  EXPECT_GT(one.cx, 8);
  EXPECT_GT(two.cy, one.cy + (one.cy - 8) / 2);
  EXPECT_EQ(leading.cy, one.cy);
}

TEST_F(TipsTest, ATabCentresTheTextWithoutIt) {
  auto left = CreateTipsWindow(parent_, 0, DT_LEFT | DT_NOPREFIX);
  ASSERT_TRUE(left);
  auto firstInk = [&](const char* text) {
    left->AddTool(text, RECT{0, 0, 400, 300}, 1);
    RECT owner{};
    GetWindowRect(parent_, &owner);
    SetCursorPos(owner.left + 20, owner.top + 20);
    left->RelayEvent(parent_, WM_MOUSEMOVE);
    left->Enable(TRUE);
    HDC screen = GetDC(parent_);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 200, 24);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // The rested cursor makes the tool's text the tip's; then it is drawn into a wide tip.
    left->SendMessage(WM_TIMER, TipsWindow::kRestTimer);
    left->SetWindowPos(nullptr, 0, 0, 200, 24, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    left->Draw(memory);
    int ink = -1;
    const COLORREF background = GetPixel(memory, 0, 0);
    RECT client{};
    GetClientRect(left->m_hWnd, &client);
    for (int x = 0; x < client.right && ink < 0; ++x) {
      for (int y = 0; y < client.bottom; ++y) {
        if (GetPixel(memory, x, y) != background) {
          ink = x;
          break;
        }
      }
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(parent_, screen);
    left->Cancel();
    left->RemoveTool(1);
    return ink;
  };
  const int plain = firstInk("Pan");
  const int tabbed = firstInk("Pan\t");
  ASSERT_GE(plain, 0);
  EXPECT_LT(plain, 10);
  EXPECT_GT(tabbed, 60);
}

TEST_F(TipsTest, ShowsOnceTheCursorRestsAndHidesAgain) {
  tips_->AddTool("Volume", RECT{0, 0, 200, 100}, 1);
  tips_->AddTool("", RECT{200, 0, 400, 100}, 2);
  tips_->SetAutoHide(0);
  tips_->Enable(TRUE);
  MoveTo(23, 21);
  EXPECT_EQ(tips_->CurrentTool()->Id(), 1);
  ASSERT_TRUE(PumpUntil([&] { return tips_->IsShown(); }));
  EXPECT_EQ(TipsWindow::Showing(), tips_.get());
  EXPECT_EQ(tips_->Text(), "Volume");
  EXPECT_TRUE(IsWindowVisible(tips_->m_hWnd));
  EXPECT_EQ(GetCapture(), parent_);
  RECT tip{}, owner{};
  GetWindowRect(tips_->m_hWnd, &tip);
  GetWindowRect(parent_, &owner);
  EXPECT_EQ(tip.left, owner.left + 23);
  EXPECT_EQ(tip.top, owner.top + 21 + GetSystemMetrics(SM_CYCURSOR) / 2 + 4);
  // A move inside the tool hides the tip and starts the wait again.
  MoveTo(30, 20);
  EXPECT_FALSE(tips_->IsShown());
  EXPECT_EQ(GetCapture(), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return tips_->IsShown(); }));
  // A move that the tips never heard of keeps the tip from showing: the cursor did not rest.
  MoveTo(40, 20);
  RECT r{};
  GetWindowRect(parent_, &r);
  SetCursorPos(r.left + 45, r.top + 20);
  tips_->SendMessage(WM_TIMER, TipsWindow::kRestTimer);
  EXPECT_FALSE(tips_->IsShown());
  // A tool with an empty text shows nothing.
  MoveTo(250, 20);
  EXPECT_EQ(tips_->CurrentTool()->Id(), 2);
  tips_->SendMessage(WM_TIMER, TipsWindow::kRestTimer);
  EXPECT_FALSE(tips_->IsShown());
  // Off every tool: nothing.
  MoveTo(20, 200);
  EXPECT_EQ(tips_->CurrentTool(), nullptr);
}

TEST_F(TipsTest, TheLeftButtonDownShowsNoTip) {
  tips_->AddTool("Volume", RECT{0, 0, 200, 100}, 1);
  tips_->Enable(TRUE);
  Press(parent_, 20, 20);
  Pump();
  ASSERT_NE(GetKeyState(VK_LBUTTON) & 0x8000, 0);
  MoveTo(25, 20);
  tips_->SendMessage(WM_TIMER, TipsWindow::kRestTimer);
  EXPECT_FALSE(tips_->IsShown());
  Release(parent_, 25, 20);
  Pump();
}

TEST_F(TipsTest, ATipNearTheCornerStaysInsideTheWorkArea) {
  RECT work{};
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  HWND corner = Create(0, WS_POPUP | WS_VISIBLE, work.right - 100, work.bottom - 60, 100, 60);
  auto tips = CreateTipsWindow(corner, 0, 0);
  ASSERT_TRUE(tips);
  tips->AddTool("A rather long tip text", RECT{0, 0, 100, 60}, 1);
  tips->Enable(TRUE);
  SetCursorPos(work.right - 5, work.bottom - 5);
  tips->RelayEvent(corner, WM_MOUSEMOVE);
  tips->SendMessage(WM_TIMER, TipsWindow::kRestTimer);
  ASSERT_TRUE(tips->IsShown());
  RECT tip{};
  GetWindowRect(tips->m_hWnd, &tip);
  EXPECT_EQ(tip.right, work.right);
  EXPECT_EQ(tip.bottom, work.bottom);
  tips->Cancel();
  EXPECT_FALSE(tips->IsShown());
}

TEST_F(TipsTest, AnOwnerPlacedTipSitsBesideThePoint) {
  ToolTipWnd tip(parent_);
  ASSERT_TRUE(tip.m_hWnd);
  tip.Show("0:01:02", 100, 80);
  RECT r{};
  GetWindowRect(tip.m_hWnd, &r);
  EXPECT_EQ(r.left, 116);
  EXPECT_EQ(r.top, 80);
  EXPECT_GT(r.right - r.left, 8);
  EXPECT_TRUE(IsWindowVisible(tip.m_hWnd));
  char title[32] = {};
  GetWindowText(tip.m_hWnd, title, sizeof(title));
  EXPECT_STREQ(title, "Velnor-Tips");
}

}  // namespace
