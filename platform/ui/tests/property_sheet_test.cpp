// Property sheets: activation, a kill-active check that keeps its page, Apply and OK reaching every
// page that was shown, and Cancel.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/modules.h"
#include "kernel/resources.h"
#include "property_test.h"
#include "ui/property_sheet.h"
#include "ui/ui_start.h"
#include "ui/window_functions.h"

namespace {

// What each page heard, as "index:event".
std::vector<std::string> gLog;
// Runs inside the sheet's modal loop once the first page is up.
std::function<void(HWND sheet)> gScript;

// Valid only once WM_INITDIALOG has stored the PROPSHEETPAGE pointer in DWLP_USER; the page number
// is that structure's lParam, set in SetUp.
int PageIndex(HWND page) { return static_cast<int>(reinterpret_cast<LPPROPSHEETPAGE>(GetWindowLongPtr(page, DWLP_USER))->lParam); }

// Posted rather than sent, so the script starts from the running message loop, after WM_INITDIALOG
// has returned and the sheet is built.
constexpr UINT kRunScript = WM_APP + 1;

// Serves both pages, telling them apart by the index in lParam. Each notification is logged in
// arrival order, and the tests compare the whole log, so an extra or missing push_back here
// changes their expected lists.
INT_PTR PageProc(HWND page, UINT message, WPARAM, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      // Must come before the first WM_NOTIFY, because PageIndex dereferences this pointer.
      SetWindowLongPtr(page, DWLP_USER, lParam);
      auto* info = reinterpret_cast<LPPROPSHEETPAGE>(lParam);
      gLog.push_back(std::to_string(info->lParam) + ":init");
      if (info->lParam == 0) {
        // Text that GetDlgItemInt can't convert, so page 0 starts out refusing to be left until a
        // script types a valid number.
        SetDlgItemText(page, IDC_PROP_COUNT, "abc");
        PostMessage(page, kRunScript, 0, 0);
      }
      return TRUE;
    }
    case kRunScript:
      if (gScript) gScript(GetParent(page));
      return TRUE;
    case WM_NOTIFY: {
      auto* notify = reinterpret_cast<LPPSHNOTIFY>(lParam);
      const std::string who = std::to_string(PageIndex(page)) + ":";
      switch (notify->hdr.code) {
        case PSN_SETACTIVE: gLog.push_back(who + "setactive"); return TRUE;
        case PSN_KILLACTIVE: {
          BOOL refuse = FALSE;
          if (PageIndex(page) == 0) {
            BOOL ok = FALSE;
            UINT count = GetDlgItemInt(page, IDC_PROP_COUNT, &ok, FALSE);
            // A failed conversion refuses first, then the range: "abc" leaves ok FALSE and is
            // refused, 7 passes, 0 and 11 would be refused.
            refuse = !ok || count < 1 || count > 10;
          }
          gLog.push_back(who + (refuse ? "kill-refused" : "kill"));
          // TRUE from a dialog procedure says only that the message was handled; the sheet reads
          // the verdict here, where nonzero keeps the page active.
          SetWindowLongPtr(page, DWLP_MSGRESULT, refuse);
          return TRUE;
        }
        case PSN_APPLY:
          // For PSN_APPLY, lParam is nonzero when the sheet is closing through OK and zero for the
          // Apply button.
          gLog.push_back(who + (notify->lParam ? "apply-close" : "apply"));
          SetWindowLongPtr(page, DWLP_MSGRESULT, PSNRET_NOERROR);
          return TRUE;
        case PSN_RESET: gLog.push_back(who + "reset"); return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}

class PropertySheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vs::ui::StartUi());
    gLog.clear();
    for (int i = 0; i < 2; ++i) {
      PROPSHEETPAGE& page = pages_[i];
      page = {};
      page.dwSize = sizeof page;
      page.hInstance = GetModuleHandle(nullptr);
      page.pszTemplate = MAKEINTRESOURCE(i == 0 ? IDD_PROP_FIRST : IDD_PROP_SECOND);
      page.pfnDlgProc = &PageProc;
      // The index comes back to PageProc through the structure passed with WM_INITDIALOG.
      page.lParam = i;
    }
    pages_[1].dwFlags = PSP_USETITLE;
    pages_[1].pszTitle = "Second";
    header_ = {};
    header_.dwSize = sizeof header_;
    // Says that ppsp, an array of structures, supplies the pages instead of an array of page
    // handles.
    header_.dwFlags = PSH_PROPSHEETPAGE;
    header_.hInstance = GetModuleHandle(nullptr);
    header_.pszCaption = "Settings";
    header_.nPages = 2;
    header_.ppsp = pages_;
  }
  // The scripts capture test locals by reference, so one must not outlive its test.
  void TearDown() override { gScript = nullptr; }

  PROPSHEETPAGE pages_[2];
  PROPSHEETHEADER header_;
};

TEST_F(PropertySheetTest, FailingKillActiveKeepsThePageAndApplyReachesBoth) {
  std::vector<std::string> seen;
  gScript = [&](HWND sheet) {
    HWND first = PropSheet_GetCurrentPageHwnd(sheet);
    HWND tab = reinterpret_cast<HWND>(SendMessage(sheet, PSM_GETTABCONTROL, 0, 0));
    EXPECT_EQ(SendMessage(tab, TCM_GETITEMCOUNT, 0, 0), 2);
    HWND apply = GetDlgItem(sheet, ID_APPLY_NOW);
    ASSERT_TRUE(apply);
    // Apply stays disabled until a page reports a change, which PropSheet_Changed does further
    // down.
    EXPECT_FALSE(IsWindowEnabled(apply));

    // "abc" is no count: the page refuses to be left, by message and by the tab alike.
    EXPECT_FALSE(PropSheet_SetCurSel(sheet, nullptr, 1));
    EXPECT_EQ(PropSheet_GetCurrentPageHwnd(sheet), first);
    // Built by hand to stand for a click on the tab; a TRUE answer to TCN_SELCHANGING stops the
    // selection from moving.
    NMHDR changing{tab, IDC_PROPSHEET_TAB, TCN_SELCHANGING};
    EXPECT_EQ(SendMessage(sheet, WM_NOTIFY, IDC_PROPSHEET_TAB, reinterpret_cast<LPARAM>(&changing)), TRUE);
    EXPECT_EQ(SendMessage(tab, TCM_GETCURSEL, 0, 0), 0);

    SetDlgItemText(first, IDC_PROP_COUNT, "7");
    EXPECT_TRUE(PropSheet_SetCurSel(sheet, nullptr, 1));
    HWND second = PropSheet_GetCurrentPageHwnd(sheet);
    EXPECT_NE(second, first);
    EXPECT_FALSE(IsWindowVisible(first));
    EXPECT_TRUE(IsWindowVisible(second));
    EXPECT_EQ(SendMessage(tab, TCM_GETCURSEL, 0, 0), 1);

    PropSheet_Changed(sheet, second);
    EXPECT_TRUE(IsWindowEnabled(apply));
    SendMessage(sheet, WM_COMMAND, MAKEWPARAM(ID_APPLY_NOW, BN_CLICKED), reinterpret_cast<LPARAM>(apply));
    EXPECT_FALSE(IsWindowEnabled(apply));
    // Copied and cleared before OK, so that the two phases are compared separately.
    seen = gLog;
    gLog.clear();
    PropSheet_PressButton(sheet, PSBTN_OK);
  };
  EXPECT_EQ(PropertySheet(&header_), 1);
  // The two refusals are the SetCurSel call and the tab notification; "0:kill" follows the 7. Page
  // 1 is initialised only at that switch. Apply then asks the active page alone, applies to both
  // in page order and activates page 1 again.
  EXPECT_EQ(seen, (std::vector<std::string>{"0:init", "0:setactive", "0:kill-refused", "0:kill-refused", "0:kill",
                                            "1:init", "1:setactive", "1:kill", "0:apply", "1:apply",
                                            "1:setactive"}));
  // OK takes the same path as Apply but closes, so no page is activated afterwards.
  EXPECT_EQ(gLog, (std::vector<std::string>{"1:kill", "0:apply-close", "1:apply-close"}));
}

// Page 0 still holds "abc" here, so OK stops at the kill-active check and no page hears PSN_APPLY.
// Page 1 was never shown and therefore logs neither init nor reset.
TEST_F(PropertySheetTest, OkIsRefusedWhileThePageIsInvalidAndCancelResetsOnlyShownPages) {
  int result = -2;
  gScript = [&](HWND sheet) {
    HWND first = PropSheet_GetCurrentPageHwnd(sheet);
    SendMessage(sheet, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_TRUE(IsWindow(sheet));
    EXPECT_EQ(PropSheet_GetCurrentPageHwnd(sheet), first);
    PropSheet_PressButton(sheet, PSBTN_CANCEL);
  };
  result = static_cast<int>(PropertySheet(&header_));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(gLog, (std::vector<std::string>{"0:init", "0:setactive", "0:kill-refused", "0:reset"}));
}

TEST_F(PropertySheetTest, StartsOnTheAskedPageAndRefusesABadHeader) {
  header_.nStartPage = 1;
  header_.dwFlags |= PSH_NOAPPLYNOW;
  gScript = [](HWND sheet) {
    EXPECT_EQ(GetDlgItem(sheet, ID_APPLY_NOW), nullptr);
    PropSheet_PressButton(sheet, PSBTN_OK);
  };
  // The first page is never made, so the second page's creation callback starts the script.
  pages_[1].dwFlags |= PSP_USECALLBACK;
  // PSPCB_CREATE arrives while the page is being made, so the script is posted to run later; the
  // nonzero return lets the creation go on.
  pages_[1].pfnCallback = [](HWND page, UINT message, LPPROPSHEETPAGE) -> UINT {
    if (message == PSPCB_CREATE) PostMessage(page, kRunScript, 0, 0);
    return 1;
  };
  EXPECT_EQ(PropertySheet(&header_), 1);
  EXPECT_EQ(gLog, (std::vector<std::string>{"1:init", "1:setactive", "1:kill", "1:apply-close"}));

  header_.nPages = 0;
  EXPECT_EQ(PropertySheet(&header_), -1);
  header_.nPages = 2;
  // The pages are still in ppsp, but without this flag the header no longer says so, and the call
  // must fail with -1.
  header_.dwFlags &= ~PSH_PROPSHEETPAGE;
  EXPECT_EQ(PropertySheet(&header_), -1);
}

}  // namespace
