/*
 * Fills a drop-down list with the choices 0 to 3 and keeps the chosen list index in preGap as the
 * number of seconds. Entries are added in ascending order, so the third entry, index 2, stands for
 * 2 seconds.
 */
#include "editor/view/pre_gap_dialog.h"

#include <cstdio>

#include "editor/kit/help_launcher.h"
#include "editor/document/dialog_ids.h"
#include "ui/framework/cstring.h"

BEGIN_MESSAGE_MAP(PreGapSettingsDialog, CDialog)
ON_CBN_SELCHANGE(IDC_PRE_GAP_LIST, OnSelectionChange)
ON_COMMAND(IDC_PRE_GAP_HELP, OnHelp)
END_MESSAGE_MAP()

BOOL PreGapSettingsDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  HWND list = GetDlgItemHwnd(IDC_PRE_GAP_LIST);
  CString format;
  format.LoadString(IDS_PRE_GAP_ENTRY);
  for (int seconds = 0; seconds < 4; ++seconds) {
    char text[64] = {};
    std::snprintf(text, sizeof(text), format.GetString(), seconds);
    ::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  ::SendMessage(list, CB_SETCURSEL, preGap >= 0 && preGap < 4 ? static_cast<WPARAM>(preGap) : static_cast<WPARAM>(-1), 0);
  return TRUE;
}

void PreGapSettingsDialog::OnSelectionChange() {
  // CB_GETCURSEL gives CB_ERR, which is -1, when nothing is selected; preGap then keeps its former
  // value.
  const LRESULT at = ::SendMessage(GetDlgItemHwnd(IDC_PRE_GAP_LIST), CB_GETCURSEL, 0, 0);
  if (at >= 0) preGap = static_cast<int>(at);
}

void PreGapSettingsDialog::OnHelp() {
  HelpLauncher help;
  if (!help.OpenHelpTopic(kHelpTopic)) help.OpenHelpTopic(kHelpFallbackTopic);
}
