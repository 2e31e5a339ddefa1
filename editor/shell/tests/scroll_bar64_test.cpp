// The 64-bit scroll bar: the shift a range takes, the round trip of its ends and positions, the
// extremes, the bar dragged with the layer's mouse, and arrows that are disabled.
#include "controls_test_support.h"
#include "editor/kit/scroll_bar64.h"

namespace {

using namespace controls_test;

// The shift is the smallest that brings both ends into 32 bits: 10000000000 / 4 is still above
// 2^31 - 1, while 10000000000 / 8 is 1250000000, hence 3. Magnitude decides, so -2^31 takes a
// shift of 1 although an int could hold it. INT64_MIN stops at 32, where it lands exactly on
// -2^31.
TEST(ScrollShift, ChosenFromTheRangeEnds) {
  struct Case {
    int64_t min, max;
    int shift;
  };
  const Case cases[] = {
      {0, 0, 0},
      {0, (int64_t{1} << 31) - 1, 0},  // within 32 bits: unshifted
      {-(int64_t{1} << 31), 0, 1},
      {0, int64_t{1} << 31, 1},
      {0, 10000000000LL, 3},
      {-10000000000LL, 0, 3},
      {0, INT64_MAX, 32},
      {INT64_MIN, 0, 32},
      {INT64_MIN, INT64_MAX, 32},
  };
  for (const Case& c : cases) {
    const int s = CScrollBar64::ShiftFor(c.min, c.max);
    EXPECT_EQ(s, c.shift) << c.min << " " << c.max;
    // The shifted ends fit the control and come back with their low bits.
    for (int64_t end : {c.min, c.max}) {
      const int down = CScrollBar64::ShiftDown(end, s);
      // Shifting down loses the low bits, so ShiftUp takes them from its third argument, the full
      // value. That is what lets an end such as INT64_MAX, whose low 32 bits are all set, return
      // exactly.
      EXPECT_EQ(CScrollBar64::ShiftUp(down, s, end), end) << end;
    }
  }
  // The sign is kept apart: -v maps to the opposite of v.
  EXPECT_EQ(CScrollBar64::ShiftDown(-10000000007LL, 3), -1250000000);
  // 10000000007 is 8 * 1250000000 + 7 and the 7 falls away. A plain arithmetic right shift would
  // round the negative value down to -1250000001, and the two would no longer mirror each other.
  EXPECT_EQ(CScrollBar64::ShiftDown(10000000007LL, 3), 1250000000);
}

class ScrollBar64Test : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    parentWnd_.Attach(parent_);
    ASSERT_TRUE(bar_.Create(SBS_HORZ | WS_VISIBLE, RECT{10, 10, 310, 30}, &parentWnd_, 200));
    Journal::Instance().watched = {WM_HSCROLL};
    Pump();
  }
  void TearDown() override {
    bar_.DestroyWindow();
    // The wrapper only borrowed the base fixture's handle, so it lets go before the base class
    // tears down.
    parentWnd_.Detach();
    ControlsTest::TearDown();
  }
  CWnd parentWnd_;
  CScrollBar64 bar_;
};

TEST_F(ScrollBar64Test, TenBillionSamplesUseShiftThreeAndReadBackExactly) {
  // The position lies 7 past the range's end, so its low three bits are lost in the shift and it
  // reads back as the end itself.
  ScrollInfo64 info{sizeof(ScrollInfo64), SIF_RANGE | SIF_POS, 0, 10000000000LL, 0, 10000000007LL, 0};
  bar_.SetInfo64(info, TRUE);
  ScrollInfo64 position{};
  ASSERT_TRUE(bar_.GetInfo64(&position, SIF_POS));
  // A position keeps no low bits.
  EXPECT_EQ(position.nPos, 10000000000LL);
  // Setting the page alone must leave the range, the position and the shift of 3 as they were.
  bar_.SetInfo64(ScrollInfo64{sizeof(ScrollInfo64), SIF_PAGE, 0, 0, 1000, 0, 0}, TRUE);
  EXPECT_EQ(bar_.Shift(), 3);
  SCROLLINFO raw{sizeof(raw), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(bar_.m_hWnd, SB_CTL, &raw));
  EXPECT_EQ(raw.nMax, 1250000000);
  EXPECT_EQ(raw.nPage, 1000u);  // the page is not shifted
  ScrollInfo64 back{};
  ASSERT_TRUE(bar_.GetInfo64(&back, SIF_RANGE | SIF_PAGE | SIF_POS));
  EXPECT_EQ(back.nMin, 0);
  EXPECT_EQ(back.nMax, 10000000000LL);
  EXPECT_EQ(back.nPage, 1000u);

  // Below 2^31 nothing is shifted.
  bar_.SetInfo64(ScrollInfo64{sizeof(ScrollInfo64), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 2000000000, 0, 1999999999, 0}, TRUE);
  // The new range replaces the shift of 3 left by the earlier one. At shift 0 even an odd position
  // reads back exactly.
  EXPECT_EQ(bar_.Shift(), 0);
  ASSERT_TRUE(bar_.GetInfo64(&back, SIF_RANGE | SIF_POS));
  EXPECT_EQ(back.nMin, 0);
  EXPECT_EQ(back.nMax, 2000000000);
  EXPECT_EQ(back.nPos, 1999999999);
}

TEST_F(ScrollBar64Test, TheExtremeRangeMapsWithoutOverflow) {
  // INT64_MIN has no low 32 bits set, so as a position it survives the shift of 32 without loss.
  bar_.SetInfo64(ScrollInfo64{sizeof(ScrollInfo64), SIF_RANGE | SIF_POS, INT64_MIN, INT64_MAX, 0, INT64_MIN, 0}, TRUE);
  EXPECT_EQ(bar_.Shift(), 32);
  ScrollInfo64 back{};
  ASSERT_TRUE(bar_.GetInfo64(&back, SIF_RANGE | SIF_POS));
  EXPECT_EQ(back.nMin, INT64_MIN);
  EXPECT_EQ(back.nMax, INT64_MAX);
  EXPECT_EQ(back.nPos, INT64_MIN);
}

TEST_F(ScrollBar64Test, AGoneControlStoresNothing) {
  CScrollBar64 orphan;
  // The bar was never created, so there is no control to hold the range, and the shift stays 0
  // although this range would need 3.
  EXPECT_EQ(orphan.SetInfo64(ScrollInfo64{sizeof(ScrollInfo64), SIF_RANGE, 0, 10000000000LL, 0, 0, 0}, TRUE), 0);
  EXPECT_EQ(orphan.Shift(), 0);
  ScrollInfo64 back{};
  EXPECT_FALSE(orphan.GetInfo64(&back, SIF_RANGE));
}

TEST_F(ScrollBar64Test, DraggingTheThumbTracksSixtyFourBitPositions) {
  bar_.SetInfo64(ScrollInfo64{sizeof(ScrollInfo64), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 10000000000LL, 0, 0, 0}, TRUE);
  std::vector<int64_t> tracked;
  Journal::Instance().handlers[parent_] = [&](HWND, UINT message, WPARAM wParam, LPARAM, LRESULT*) {
    if (message == WM_HSCROLL && LOWORD(wParam) == SB_THUMBTRACK) {
      // The track position is read while the scroll message is being handled, when the drag is
      // still in progress.
      ScrollInfo64 info{};
      if (bar_.GetInfo64(&info, SIF_TRACKPOS)) tracked.push_back(info.nTrackPos);
    }
    return false;
  };
  // The thumb sits just after the left arrow; drag it to the middle.
  Press(bar_.m_hWnd, 24, 10);
  Drag(bar_.m_hWnd, 100, 10);
  Drag(bar_.m_hWnd, 160, 10);
  Release(bar_.m_hWnd, 160, 10);
  ASSERT_TRUE(PumpUntil([&] { return tracked.size() >= 2; }));
  EXPECT_GT(tracked.back(), tracked.front());
  EXPECT_GT(tracked.back(), 3000000000LL);
  EXPECT_LT(tracked.back(), 7000000000LL);
  // At shift 3 one step of the control is 8 samples, so tracked positions are multiples of 8.
  for (int64_t t : tracked) EXPECT_EQ(t % 8, 0) << t;
  // The handler refers to locals of this test, so it is taken out before they go.
  Journal::Instance().handlers.erase(parent_);
}

TEST_F(ScrollBar64Test, ADisabledArrowSendsNoScroll) {
  bar_.SetInfo64(ScrollInfo64{sizeof(ScrollInfo64), SIF_RANGE | SIF_POS, 0, 100, 0, 50, 0}, TRUE);
  EXPECT_TRUE(bar_.EnableArrows(ESB_DISABLE_LTUP));
  EXPECT_FALSE(bar_.EnableArrows(ESB_DISABLE_LTUP));  // nothing changed
  // Keeps the line codes alone, since a press and release bring other scroll codes too.
  auto lines = [&] {
    std::vector<int> codes;
    for (auto [code, pos] : Scrolls()) {
      if (code == SB_LINELEFT || code == SB_LINERIGHT) codes.push_back(code);
    }
    return codes;
  };
  Press(bar_.m_hWnd, 4, 10);
  Release(bar_.m_hWnd, 4, 10);
  Press(bar_.m_hWnd, 296, 10);
  Release(bar_.m_hWnd, 296, 10);
  // The disabled left arrow was pressed first, so by the time the right arrow's line arrives a
  // wrongly sent left one would be in the list as well.
  ASSERT_TRUE(PumpUntil([&] { return !lines().empty(); }));
  EXPECT_EQ(lines(), std::vector<int>{SB_LINERIGHT});
  // Without this the earlier right-arrow line would satisfy the next wait at once.
  Journal::Instance().events.clear();
  EXPECT_TRUE(bar_.EnableArrows(ESB_ENABLE_BOTH));
  Press(bar_.m_hWnd, 4, 10);
  Release(bar_.m_hWnd, 4, 10);
  ASSERT_TRUE(PumpUntil([&] { return !lines().empty(); }));
  EXPECT_EQ(lines(), std::vector<int>{SB_LINELEFT});
  // Only a scroll bar control has arrows to disable.
  EXPECT_FALSE(EnableScrollBar(parent_, SB_HORZ, ESB_DISABLE_BOTH));
}

}  // namespace
