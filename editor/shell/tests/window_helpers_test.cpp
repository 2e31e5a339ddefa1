// The enable helpers' containment rule over a tree of controls, and a window placed at the cursor.
#include "controls_test_support.h"
#include "editor/kit/window_helpers.h"
#include "ui/monitors.h"

namespace {

using namespace controls_test;

TEST(WindowHelpers, ContainmentExcludesTheFarEdgesOfTheInflatedArea) {
  RECT area{110, 110, 210, 210};
  // Grows the area to (109, 109) - (211, 211), so a window starting at 109 still counts as inside
  // while one starting at 108 does not.
  InflateRect(&area, 1, 1);
  struct Case {
    RECT window;
    bool inside;
  };
  const Case cases[] = {
      {{120, 120, 160, 160}, true},
      {{110, 110, 210, 210}, true},   // reaching exactly to the given edges
      {{109, 120, 150, 150}, true},   // inside the 1-pixel margin
      {{108, 120, 150, 150}, false},
      {{150, 150, 212, 170}, false},  // 2 pixels past the right edge
      {{150, 150, 170, 212}, false},
      {{190, 120, 230, 160}, false},  // straddling
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EnumChildHelper::Contains(area, c.window), c.inside)
        << c.window.left << "," << c.window.top << "," << c.window.right << "," << c.window.bottom;
  }
}

TEST(WindowHelpers, PlacesInsideTheWorkArea) {
  const RECT work{0, 0, 1000, 700};
  struct Case {
    POINT cursor;
    int w, h;
    POINT at;
  };
  // The second case clamps to 1000 - 200 = 800 and 700 - 100 = 600. In the third, 700 - 900 gives
  // -200, so the limit at the near edge has to win over the one at the far edge to yield 0.
  const Case cases[] = {
      {{100, 100}, 200, 100, {100, 100}},
      {{990, 690}, 200, 100, {800, 600}},  // the bottom-right corner meets the work area's
      {{500, 300}, 200, 900, {500, 0}},    // taller than the work area: the top wins
      {{-50, -50}, 200, 100, {0, 0}},
  };
  for (const Case& c : cases) {
    const POINT at = PlaceInside(c.cursor, c.w, c.h, work);
    EXPECT_EQ(at.x, c.at.x);
    EXPECT_EQ(at.y, c.at.y);
  }
}

class EnableHelperTest : public ControlsTest {
 protected:
  // The parent's client area starts at (40, 40) on the screen.
  HWND Button(int x, int y, int w, int h, int id, HWND parent = nullptr) { return Child(WC_BUTTON, 0, x, y, w, h, id, parent); }
};

TEST_F(EnableHelperTest, DisablesWhatLiesWhollyInside) {
  // The rectangle (110, 110) - (210, 210) on the screen is (70, 70) - (170, 170) in the client.
  HWND inside = Button(80, 80, 40, 40, 20);
  // On the screen this spans 190 to 230 across, so it crosses the right edge at 210.
  HWND straddling = Button(150, 80, 40, 40, 21);
  // Ends at 130 + 40 + 40 = 210 on the screen, exactly the given edge, which the 1-pixel margin
  // admits.
  HWND onTheEdge = Button(130, 130, 40, 40, 22);
  // Two pixels wider than the button above, so it ends at 212, beyond the margin.
  HWND past = Button(130, 80, 42, 40, 23);
  HWND box = Child(WC_STATIC, 0, 72, 72, 96, 96, 24);
  HWND nested = Button(10, 10, 20, 20, 25, box);
  EnumChildHelper::Enable(parent_, FALSE, 110, 110, 210, 210);
  EXPECT_FALSE(IsWindowEnabled(inside));
  EXPECT_TRUE(IsWindowEnabled(straddling));
  EXPECT_FALSE(IsWindowEnabled(onTheEdge));
  EXPECT_TRUE(IsWindowEnabled(past));
  EXPECT_FALSE(IsWindowEnabled(box));
  // IsWindowEnabled reads a window's own state, not its parent's, so this shows that the helper
  // reached the grandchild itself and did not stop at the box.
  EXPECT_FALSE(IsWindowEnabled(nested));
  // The all-zero rectangle reaches every descendant.
  EnumChildHelper::Enable(parent_, TRUE);
  for (HWND w : {inside, straddling, onTheEdge, past, box, nested}) EXPECT_TRUE(IsWindowEnabled(w));
}

TEST_F(EnableHelperTest, KeepsTheStandardButtons) {
  std::vector<std::pair<int, HWND>> buttons;
  // The six buttons sit 10 pixels apart from x = 80, the last ending at 138, so all lie within the
  // client rectangle 70 to 170. Position cannot explain a difference in outcome; only the id can.
  for (int id : {0, 1, 2, 9, 10, -1}) buttons.emplace_back(id, Button(80 + 10 * static_cast<int>(buttons.size()), 80, 8, 8, id));
  EnumChildHelper::EnableExceptIds(parent_, FALSE, 110, 110, 210, 210);
  // Ids 1 to 9, the range from IDOK to IDHELP, stay enabled; 0, 10 and -1 on either side are
  // disabled.
  for (auto [id, hwnd] : buttons) EXPECT_EQ(IsWindowEnabled(hwnd) != FALSE, id >= 1 && id <= 9) << id;
  // The plain helper makes no exception for ids, so the buttons spared above are disabled now too.
  EnumChildHelper::Enable(parent_, FALSE);
  for (auto [id, hwnd] : buttons) EXPECT_FALSE(IsWindowEnabled(hwnd)) << id;
}

TEST_F(EnableHelperTest, EnumeratesDepthFirstUntilTheCallbackStops) {
  HWND a = Button(0, 0, 10, 10, 1);
  HWND b = Child(WC_STATIC, 0, 20, 0, 50, 50, 2);
  HWND b1 = Button(0, 0, 10, 10, 3, b);
  std::vector<HWND> seen;
  auto collect = [](HWND hwnd, LPARAM lp) -> BOOL {
    auto* out = reinterpret_cast<std::vector<HWND>*>(lp);
    out->push_back(hwnd);
    // Returns TRUE after the first window and FALSE after the second, so the third is not visited.
    return out->size() < 2;
  };
  EnumChildWindows(parent_, collect, reinterpret_cast<LPARAM>(&seen));
  ASSERT_EQ(seen.size(), 2u);
  std::vector<HWND> all;
  EnumChildWindows(parent_, [](HWND hwnd, LPARAM lp) -> BOOL {
    reinterpret_cast<std::vector<HWND>*>(lp)->push_back(hwnd);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&all));
  ASSERT_EQ(all.size(), 3u);
  // A child's own children follow it at once.
  const auto at = std::find(all.begin(), all.end(), b) - all.begin();
  // Guards the index below: were b last, at + 1 would be 3, and were it missing, 4.
  ASSERT_LT(at + 1, 3);
  EXPECT_EQ(all[at + 1], b1);
  // Only the presence of a is checked; its order relative to b is left open.
  EXPECT_NE(std::find(all.begin(), all.end(), a), all.end());
}

TEST_F(EnableHelperTest, PlacesAWindowAtTheCursor) {
  RECT work{};
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  HWND popup = Create(0, WS_POPUP | WS_VISIBLE, 0, 0, 200, 100);
  ASSERT_TRUE(popup);
  // Five pixels from the corner a 200 by 100 window cannot fit, so it must be pushed back until
  // its far edges meet the work area's.
  SetCursorPos(work.right - 5, work.bottom - 5);
  ASSERT_TRUE(PlaceWindowAtCursor(popup));
  RECT r{};
  GetWindowRect(popup, &r);
  EXPECT_EQ(r.right, work.right);
  EXPECT_EQ(r.bottom, work.bottom);
  // The width is unchanged, so the window was moved, not shrunk.
  EXPECT_EQ(r.right - r.left, 200);
  // Being 300 pixels taller than the work area, it cannot fit at any height: the top edge is kept
  // and the bottom overhangs.
  HWND tall = Create(0, WS_POPUP | WS_VISIBLE, 0, 0, 100, work.bottom - work.top + 300);
  SetCursorPos(work.left + 10, work.top + 50);
  ASSERT_TRUE(PlaceWindowAtCursor(tall));
  GetWindowRect(tall, &r);
  EXPECT_EQ(r.top, work.top);
  EXPECT_EQ(r.left, work.left + 10);
}

}  // namespace
