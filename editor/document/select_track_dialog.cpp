/*
 * Lists a document's tracks by number and, on OK or a double-click, appends the selected row's
 * track index to chosen.
 */
#include "editor/document/select_track_dialog.h"

#include <cstdio>

#include "editor/document/dialog_ids.h"
#include "ui/framework/cstring.h"

BEGIN_MESSAGE_MAP(SelectTrackDialog, CDialog)
ON_LBN_DBLCLK(IDC_SELECT_TRACK_LIST, OnDoubleClick)
END_MESSAGE_MAP()

BOOL SelectTrackDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  HWND list = GetDlgItemHwnd(IDC_SELECT_TRACK_LIST);
  LONG count = 0;
  if (multiTrack_) multiTrack_->GetTrackCount(&count);
  CString format;
  format.LoadString(IDS_TRACK_NUMBER);
  for (LONG track = 0; track < count; ++track) {
    char text[64] = {};
    std::snprintf(text, sizeof(text), format.GetString(), static_cast<int>(track + 1));
    // The row's returned position is used to attach the track index, because a sorted list would
    // put "10" before "2".
    const LRESULT at = ::SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    ::SendMessage(list, LB_SETITEMDATA, static_cast<WPARAM>(at), track);
  }
  ::SendMessage(list, LB_SETCURSEL, 0, 0);
  return TRUE;
}

void SelectTrackDialog::OnOK() {
  HWND list = GetDlgItemHwnd(IDC_SELECT_TRACK_LIST);
  const LRESULT at = ::SendMessage(list, LB_GETCURSEL, 0, 0);
  // LB_GETCURSEL gives -1 when no row is selected; the dialog then still ends with IDOK and chosen
  // stays as it was.
  if (at >= 0) chosen.push_back(static_cast<LONG>(::SendMessage(list, LB_GETITEMDATA, static_cast<WPARAM>(at), 0)));
  EndDialog(IDOK);
}
