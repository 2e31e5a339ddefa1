// The framework's property sheet classes: pages made on first showing, a kill-active check that
// keeps its page, OK reaching every page that was made, the sheet's own map seeing its window's
// messages; and a list view whose parent draws its cells and whose header can be disabled.
#include <gtest/gtest.h>

#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "property_test.h"
#include "ui/framework/framework.h"
#include "ui/tests/ui_test_support.h"
#include "ui/ui_start.h"
#include "user/ui_forwarders.h"

namespace {

// Filled by the pages' OnOK and OnCancel overrides, in the order the sheet calls them.
std::vector<std::string> gEvents;

class CountPage : public CPropertyPage {
 public:
  CountPage() : CPropertyPage(IDD_PROP_FIRST) {}
  // Runs in both directions: it fills the field from count when the page opens and reads it back
  // when the page is left. The range check has to follow its DDX_Text directly, since it tests the
  // value just read and blames the control exchanged last.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, IDC_PROP_COUNT, count);
    DDV_MinMaxInt(dx, count, 1, 10);
  }
  void OnOK() override { gEvents.push_back("count:ok"); }
  void OnCancel() override { gEvents.push_back("count:cancel"); }
  int count = 3;
};

// Its parent draws every cell of column 1 in pure red.
class ListPage : public CPropertyPage {
 public:
  ListPage() : CPropertyPage(IDD_PROP_SECOND) {}
  // The list view is made here rather than in the template. Its control number, 77, must match the
  // ON_NOTIFY entry below, or OnDraw is never called.
  BOOL OnInitDialog() override {
    CPropertyPage::OnInitDialog();
    list = CreateWindowEx(0, WC_LISTVIEW, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 5, 30, 200, 90, m_hWnd,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(77)), nullptr, nullptr);
    // Two columns of 90 pixels: column 0 covers x 0 to 89 and column 1 covers 90 to 179. The pixel
    // test's probe ranges depend on these widths.
    for (int c = 0; c < 2; ++c) {
      LVCOLUMN column{};
      column.mask = LVCF_TEXT | LVCF_WIDTH;
      column.pszText = const_cast<char*>(c ? "B" : "A");
      column.cx = 90;
      ::SendMessage(list, LVM_INSERTCOLUMN, c, reinterpret_cast<LPARAM>(&column));
    }
    // Zeroed, so the item goes in as row 0 with text for column 0 only.
    LVITEM item{};
    item.mask = LVIF_TEXT;
    item.pszText = const_cast<char*>("row");
    ::SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
    return TRUE;
  }
  void OnOK() override { gEvents.push_back("list:ok"); }
  // Custom draw is a chain of requests: the answer to CDDS_PREPAINT asks for a call per item, and
  // the answer to CDDS_ITEMPREPAINT asks for one per cell. Without either answer the cell stage
  // that paints the red never arrives.
  void OnDraw(NMHDR* header, LRESULT* result) {
    auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
    stages.push_back(draw->nmcd.dwDrawStage);
    switch (draw->nmcd.dwDrawStage) {
      case CDDS_PREPAINT: *result = CDRF_NOTIFYITEMDRAW; return;
      case CDDS_ITEMPREPAINT: *result = CDRF_NOTIFYSUBITEMDRAW; return;
      // Reached for the cell stage, CDDS_ITEMPREPAINT combined with CDDS_SUBITEM. Column 0 is left
      // to the control; column 1 is filled here and the control's own drawing skipped, or it would
      // paint over the red.
      default:
        if (draw->iSubItem != 1) {
          *result = CDRF_DODEFAULT;
          return;
        }
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        FillRect(draw->nmcd.hdc, &draw->nmcd.rc, red);
        DeleteObject(red);
        *result = CDRF_SKIPDEFAULT;
    }
  }
  HWND list = nullptr;
  // Every draw stage received, in order, for the test to search.
  std::vector<DWORD> stages;
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ListPage, CPropertyPage)
  ON_NOTIFY(NM_CUSTOMDRAW, 77, OnDraw)
END_MESSAGE_MAP()

class TestSheet : public CPropertySheet {
 public:
  // The pages are members, already constructed when this body runs, and AddPage takes their
  // addresses, so they live exactly as long as the sheet. The flags have to be set before DoModal
  // creates the window.
  TestSheet(UINT start) : CPropertySheet("Sheet", nullptr, start) {
    m_psh.dwFlags |= PSH_NOAPPLYNOW | PSH_HASHELP;
    AddPage(&count);
    AddPage(&list);
  }
  void OnDestroy() {
    // Read before Default() passes the message on, while the sheet can still tell its active page;
    // -1 afterwards means the handler never ran.
    destroyedOn = GetActiveIndex();
    Default();
  }
  void OnHelpCommand() { ++helps; }
  CountPage count;
  ListPage list;
  int destroyedOn = -1;
  int helps = 0;
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestSheet, CPropertySheet)
  ON_WM_DESTROY()
  ON_COMMAND(IDHELP, OnHelpCommand)
END_MESSAGE_MAP()

class PropertySheetWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vs::ui::StartUi());
    app_ = std::make_unique<CWinApp>("Test");
    gEvents.clear();
    // Counts the boxes that a failed range check raises and answers at once, so that none blocks
    // the sheet's modal loop.
    vs::user::SetMessageBoxHook([this](const char*, const char*, UINT) {
      ++boxes_;
      return IDOK;
    });
  }
  void TearDown() override {
    // The hook captures this fixture, so it is removed before the fixture goes.
    vs::user::SetMessageBoxHook({});
    app_.reset();
    vs::ui::StopUi();
  }
  // `script` runs in the sheet's modal loop once its first page shows.
  static INT_PTR Run(TestSheet& sheet, const std::function<void()>& script) {
    // Tries again every 5 ms until the active page has a window. It refers to itself and to script
    // by reference, which holds because DoModal keeps this frame alive while the sheet is open.
    std::function<void()> attempt = [&] {
      CPropertyPage* page = sheet.m_hWnd ? sheet.GetActivePage() : nullptr;
      if (!page || !page->m_hWnd) {
        QTimer::singleShot(5, attempt);
        return;
      }
      script();
    };
    // Queued before DoModal blocks; the modal loop is what fires it.
    QTimer::singleShot(0, attempt);
    return sheet.DoModal();
  }
  std::unique_ptr<CWinApp> app_;
  int boxes_ = 0;
};

TEST_F(PropertySheetWndTest, PagesCheckOnLeavingAndApplyWhenMade) {
  TestSheet sheet(0);
  const INT_PTR result = Run(sheet, [&] {
    EXPECT_FALSE(sheet.list.m_hWnd);
    // 40 is above the maximum of 10, so leaving the page raises one box and fails; the 7 typed
    // later passes and lands in count.
    SetDlgItemText(sheet.count.m_hWnd, IDC_PROP_COUNT, "40");
    EXPECT_FALSE(sheet.SetActivePage(1));
    EXPECT_EQ(boxes_, 1);
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    SetDlgItemText(sheet.count.m_hWnd, IDC_PROP_COUNT, "7");
    EXPECT_TRUE(sheet.SetActivePage(1));
    EXPECT_EQ(sheet.count.count, 7);
    EXPECT_TRUE(sheet.list.m_hWnd);
    SendMessage(sheet.m_hWnd, WM_COMMAND, MAKEWPARAM(IDHELP, BN_CLICKED), 0);
    PropSheet_PressButton(sheet.m_hWnd, PSBTN_OK);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"count:ok", "list:ok"}));
  // OK was pressed with page 1 active, and the index could still be read during WM_DESTROY.
  EXPECT_EQ(sheet.destroyedOn, 1);
  EXPECT_EQ(sheet.helps, 1);
  EXPECT_FALSE(sheet.m_hWnd);
}

TEST_F(PropertySheetWndTest, CancelReachesOnlyThePagesThatWereMade) {
  TestSheet sheet(0);
  EXPECT_EQ(Run(sheet, [&] { PropSheet_PressButton(sheet.m_hWnd, PSBTN_CANCEL); }), IDCANCEL);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"count:cancel"}));
  EXPECT_EQ(sheet.destroyedOn, 0);
}

TEST_F(PropertySheetWndTest, TheParentDrawsCellsAndTheHeaderCanBeDisabled) {
  // Starts on the list page, so that its window exists when the script runs.
  TestSheet sheet(1);
  Run(sheet, [&] {
    HWND list = sheet.list.list;
    ASSERT_TRUE(list);
    // Forces a paint now, so that the stages are recorded before they are checked.
    InvalidateRect(list, nullptr, TRUE);
    UpdateWindow(list);
    vs::ui::testing::Pump();
    QWidget* top = vs::ui::testing::TopLevelWidget(sheet.m_hWnd);
    ASSERT_TRUE(top);
    const QImage shot = top->grab().toImage();
    const std::vector<DWORD>& stages = sheet.list.stages;
    EXPECT_NE(std::find(stages.begin(), stages.end(), CDDS_PREPAINT), stages.end());
    EXPECT_NE(std::find(stages.begin(), stages.end(), CDDS_ITEMPREPAINT), stages.end());
    EXPECT_NE(std::find(stages.begin(), stages.end(), CDDS_ITEMPREPAINT | CDDS_SUBITEM), stages.end());
    // Column 1 of the row is red, column 0 is not.
    const QPoint origin = vs::ui::testing::InTopLevel(sheet.m_hWnd, list, 0, 0);
    // x 95 to 174 lies inside column 1 with 5 pixels to spare on either side. The 80 by 60 area
    // also takes in the header and empty space, so the check asks for over 100 red pixels, not a
    // full area.
    int red = 0;
    for (int x = 95; x < 175; ++x)
      for (int y = 0; y < 60; ++y)
        if (shot.pixel(origin.x() + x, origin.y() + y) == qRgb(255, 0, 0)) ++red;
    EXPECT_GT(red, 100);
    int redLeft = 0;
    for (int x = 2; x < 80; ++x)
      for (int y = 0; y < 60; ++y)
        if (shot.pixel(origin.x() + x, origin.y() + y) == qRgb(255, 0, 0)) ++redLeft;
    EXPECT_EQ(redLeft, 0);
    HWND header = reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0));
    ASSERT_TRUE(header);
    // Asked twice, because the header must keep one handle for the EnableWindow below to mean
    // anything.
    EXPECT_EQ(header, reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0)));
    EXPECT_EQ(SendMessage(header, HDM_GETITEMCOUNT, 0, 0), 2);
    EnableWindow(header, FALSE);
    EXPECT_FALSE(IsWindowEnabled(header));
    PropSheet_PressButton(sheet.m_hWnd, PSBTN_CANCEL);
  });
}

}  // namespace
