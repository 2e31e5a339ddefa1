/*
 * Lists the recovery offers in a multiple-selection box, all chosen at first, and restores those
 * still selected on OK. DoModal wraps the whole run: it skips the dialog when there is nothing to
 * offer and closes the recovery afterwards in either case. Each row carries its offer's index,
 * which OnOK collects and hands to the recovery object. That object and the host are held by
 * reference and must outlive the dialog.
 */
#include "editor/document/recover_files_dialog.h"

#include <utility>

#include "editor/document/dialog_ids.h"

namespace {
RecoverFilesDialog::InitHook& Hook() {
  static RecoverFilesDialog::InitHook hook;
  return hook;
}
}  // namespace

LRESULT RecoverFilesDialog::List(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::SendMessage(GetDlgItemHwnd(IDC_RECOVER_LIST), message, wParam, lParam);
}

BEGIN_MESSAGE_MAP(RecoverFilesDialog, CDialog)
ON_LBN_SELCHANGE(IDC_RECOVER_LIST, OnSelectionChange)
END_MESSAGE_MAP()

RecoverFilesDialog::RecoverFilesDialog(JournalRecovery& recovery, RecoveryHost& host, CWnd* parent)
    : CDialog(kTemplate, parent), recovery_(recovery), host_(host) {}

RecoverFilesDialog::InitHook RecoverFilesDialog::SetInitHook(InitHook hook) { return std::exchange(Hook(), std::move(hook)); }

INT_PTR RecoverFilesDialog::DoModal() {
  const INT_PTR result = recovery_.Empty() ? IDCANCEL : CDialog::DoModal();
  recovery_.Close();
  return result == IDOK ? IDOK : IDCANCEL;
}

BOOL RecoverFilesDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  const auto& offers = recovery_.Offers();
  for (size_t i = 0; i < offers.size(); ++i) {
    const LRESULT at = List(LB_ADDSTRING, 0,
                                          reinterpret_cast<LPARAM>(offers[i].entry.record.title.c_str()));
    // The offer's index is stored with the row, so a choice does not depend on the order of the
    // rows.
    List(LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
  }
  List(LB_SETSEL, TRUE, -1);
  // LB_SETSEL sends no selection notice, so the OK button is brought up to date by hand.
  OnSelectionChange();
  if (Hook()) Hook()(*this);
  return TRUE;
}

void RecoverFilesDialog::OnSelectionChange() {
  const LRESULT selected = List(LB_GETSELCOUNT, 0, 0);
  ::EnableWindow(GetDlgItemHwnd(IDOK), selected > 0);
}

void RecoverFilesDialog::OnOK() {
  std::vector<size_t> chosen;
  const LRESULT count = List(LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    if (List(LB_GETSEL, static_cast<WPARAM>(i), 0) > 0) {
      chosen.push_back(static_cast<size_t>(List(LB_GETITEMDATA, static_cast<WPARAM>(i), 0)));
    }
  }
  // The offer goes before the documents come back.
  ShowWindow(SW_HIDE);
  if (m_pParentWnd) m_pParentWnd->UpdateWindow();
  // OK with nothing actually restored still ends as IDCANCEL.
  EndDialog(recovery_.Recover(chosen, host_) > 0 ? IDOK : IDCANCEL);
}
