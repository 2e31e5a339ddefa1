// The check list's rows as the list gains and loses the focus: the rows whose look depends on it are
// painted again at once, in the look the focus gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "editor/tools/cd/check_list_ctrl.h"
#include "ui/controls.h"
#include "ui/tests/ui_test_support.h"

namespace {

using vs::ui::testing::Journal;

// What one WM_DRAWITEM left in the row: the fill inside the second column and the row's top-left
// pixel, where the focus rectangle starts.
struct DrawnRow {
  int row;
  COLORREF fill;
  COLORREF corner;
};

class CheckListFocusTest : public vs::ui::testing::UiTest {
 protected:
  static constexpr int kListId = 50;

  void Open(DWORD listStyle) {
    InitCommonControls();
    parent_ = Create(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 400, 300);
    ASSERT_NE(parent_, nullptr);
    HWND list = CreateWindowEx(0, WC_LISTVIEW, "", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDRAWFIXED | listStyle,
                               10, 10, 300, 200, parent_, reinterpret_cast<HMENU>(kListId), nullptr, nullptr);
    other_ = CreateWindowEx(0, WC_BUTTON, "Other", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 220, 80, 24, parent_,
                            reinterpret_cast<HMENU>(51), nullptr, nullptr);
    ASSERT_TRUE(list && other_);
    ASSERT_TRUE(list_.SubclassWindow(list));
    for (int c = 0; c < 2; ++c) {
      LVCOLUMN column{LVCF_WIDTH | LVCF_TEXT, 0, c ? 150 : 100, const_cast<char*>(c ? "Name" : "Track"), 0, 0};
      SendMessage(list, LVM_INSERTCOLUMN, c, reinterpret_cast<LPARAM>(&column));
    }
    for (int i = 0; i < 4; ++i) {
      LVITEM item{};
      item.mask = LVIF_TEXT;
      item.iItem = i;
      item.pszText = const_cast<char*>("01");
      SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
    }
    // Rows 1 and 3 selected, row 1 with the focus state; rows 0 and 2 look the same either way.
    SetState(1, LVIS_SELECTED | LVIS_FOCUSED);
    SetState(3, LVIS_SELECTED);
    Journal::Instance().handlers[parent_] = [this](HWND, UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
      if (message != WM_DRAWITEM) return false;
      const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (draw->CtlType != ODT_LISTVIEW || draw->hwndItem != list_.Handle()) return false;
      list_.DrawItem(*draw);
      const int y = (draw->rcItem.top + draw->rcItem.bottom) / 2;
      drawn_.push_back({static_cast<int>(draw->itemID), GetPixel(draw->hDC, draw->rcItem.left + 240, y),
                        GetPixel(draw->hDC, draw->rcItem.left, draw->rcItem.top)});
      *result = TRUE;
      return true;
    };
    vs::ui::testing::Pump();
  }
  void TearDown() override {
    if (list_.Handle()) list_.UnsubclassWindow();
    UiTest::TearDown();
  }
  void SetState(int row, UINT state) {
    LVITEM item{};
    item.state = item.stateMask = state;
    SendMessage(list_.Handle(), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  }
  // The rows painted while the focus moved to `to`, before any message loop ran.
  std::vector<DrawnRow> MoveFocus(HWND to) {
    vs::ui::testing::Pump();
    drawn_.clear();
    SetFocus(to);
    return std::exchange(drawn_, {});
  }
  static std::set<int> RowsOf(const std::vector<DrawnRow>& drawn) {
    std::set<int> rows;
    for (const DrawnRow& d : drawn) rows.insert(d.row);
    return rows;
  }
  static const DrawnRow* Last(const std::vector<DrawnRow>& drawn, int row) {
    auto found = std::find_if(drawn.rbegin(), drawn.rend(), [row](const DrawnRow& d) { return d.row == row; });
    return found == drawn.rend() ? nullptr : &*found;
  }

  HWND parent_ = nullptr;
  HWND other_ = nullptr;
  CheckListCtrl list_;
  std::vector<DrawnRow> drawn_;
};

TEST_F(CheckListFocusTest, TheFocusedAndSelectedRowsAreRepaintedInTheLookOfTheFocus) {
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT) & 0xFFFFFF;
  const COLORREF window = GetSysColor(COLOR_WINDOW) & 0xFFFFFF;
  const COLORREF inverted = ~highlight & 0xFFFFFF;
  struct Case {
    const char* name;
    DWORD style;
    std::set<int> repainted;  // at least these rows, at once, on each change
    COLORREF selectedWithoutFocus;
  };
  const Case cases[] = {
      {"selection shown only with the focus", 0, {1, 3}, window},
      {"selection always shown", LVS_SHOWSELALWAYS, {1}, highlight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.style);
    if (HasFailure()) return;
    const std::vector<DrawnRow> gained = MoveFocus(list_.Handle());
    const std::set<int> gainedRows = RowsOf(gained);
    EXPECT_TRUE(std::includes(gainedRows.begin(), gainedRows.end(), c.repainted.begin(), c.repainted.end()));
    for (int row : c.repainted) {
      const DrawnRow* d = Last(gained, row);
      ASSERT_NE(d, nullptr) << row;
      EXPECT_EQ(d->fill & 0xFFFFFF, highlight) << row;
      // Only the row with the focus state carries the focus rectangle.
      EXPECT_EQ(d->corner & 0xFFFFFF, row == 1 ? inverted : highlight) << row;
    }
    const std::vector<DrawnRow> lost = MoveFocus(other_);
    const std::set<int> lostRows = RowsOf(lost);
    EXPECT_TRUE(std::includes(lostRows.begin(), lostRows.end(), c.repainted.begin(), c.repainted.end()));
    for (int row : c.repainted) {
      const DrawnRow* d = Last(lost, row);
      ASSERT_NE(d, nullptr) << row;
      EXPECT_EQ(d->fill & 0xFFFFFF, c.selectedWithoutFocus) << row;
      EXPECT_EQ(d->corner & 0xFFFFFF, c.selectedWithoutFocus) << row << ": no focus rectangle";
    }
    // A move to one of the list's own children is no change of the list's focus.
    HWND header = reinterpret_cast<HWND>(SendMessage(list_.Handle(), LVM_GETHEADER, 0, 0));
    ASSERT_TRUE(IsChild(list_.Handle(), header));
    MoveFocus(list_.Handle());
    EXPECT_TRUE(MoveFocus(header).empty());
    list_.UnsubclassWindow();
    DestroyWindow(parent_);
    Journal::Instance().handlers.erase(parent_);
  }
}

}  // namespace
