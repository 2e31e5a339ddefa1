/*
 * Asks for a quick or a complete erase; OK copies the checked button into mode_, so the answer can
 * still be read after the window is gone.
 */
#include "editor/tools/cd/cd_erase_dialog.h"

#include "editor/tools/cd/cd_jobs_ids.h"
#include "ui/controls.h"
#include "ui/dialogs.h"

BOOL CdEraseMediaDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  CheckRadioButton(m_hWnd, IDC_ERASE_QUICK, IDC_ERASE_COMPLETE, mode_ == 1 ? IDC_ERASE_COMPLETE : IDC_ERASE_QUICK);
  return TRUE;
}

void CdEraseMediaDialog::OnOK() {
  mode_ = IsDlgButtonChecked(m_hWnd, IDC_ERASE_COMPLETE) == BST_CHECKED ? 1 : 0;
  CDialog::OnOK();
}

int AskEraseMode(CWnd* parent) {
  CdEraseMediaDialog dialog(parent);
  return dialog.DoModal() == IDOK ? dialog.GetMode() : -1;
}
