/*
 * Edits one text that the caller sets before the dialog opens and reads afterwards. Only OK copies
 * the edit control back, so any other way of closing leaves the earlier text in place.
 */
#include "editor/kit/track_label_dialog.h"

#include "editor/kit/controls_resource.h"
#include "editor/kit/help_launcher.h"
#include "editor/kit/window_helpers.h"

BEGIN_MESSAGE_MAP(TrackLabelDialog, CDialog)
ON_COMMAND(IDC_TRACK_LABEL_HELP, OnHelp)
END_MESSAGE_MAP()

TrackLabelDialog::TrackLabelDialog() : CDialog(IDD_TRACK_LABEL) {}

BOOL TrackLabelDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  SetDlgItemText(m_hWnd, IDC_TRACK_LABEL_EDIT, text_.c_str());
  PlaceWindowAtCursor(m_hWnd);
  return TRUE;
}

void TrackLabelDialog::OnOK() {
  char text[512] = {};
  // Keeps at most 511 characters, plus the terminator.
  GetDlgItemText(m_hWnd, IDC_TRACK_LABEL_EDIT, text, sizeof(text));
  text_ = text;
  EndDialog(IDOK);
}

void TrackLabelDialog::OnHelp() {
  HelpLauncher help;
  if (!help.OpenHelpTopic(kHelpTopic)) help.OpenHelpTopic(kHelpFallbackTopic);
}
