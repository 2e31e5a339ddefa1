/*
 * Moves two whole numbers between the edit fields and the public members, and closes with OK only
 * when both could be read and the minimum lies below the maximum.
 */
#include "editor/document/amplitude_dialog.h"

#include "editor/document/document_resource.h"
#include "editor/document/edit_host.h"
#include "ui/framework/app.h"

BEGIN_MESSAGE_MAP(EffectAmplitudeDialog, CDialog)
ON_BN_CLICKED(IDC_AMPLITUDE_HELP, OnHelp)
END_MESSAGE_MAP()

EffectAmplitudeDialog::EffectAmplitudeDialog(CWnd* parent, EditHost* host) : CDialog(kTemplate, parent), host_(host) {}

void EffectAmplitudeDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_AMPLITUDE_MAX, maximum);
  DDX_Text(dx, IDC_AMPLITUDE_MIN, minimum);
}

void EffectAmplitudeDialog::OnOK() {
  // A refused value or range leaves the caller's values as they were, also those read before it.
  const int keptMaximum = maximum, keptMinimum = minimum;
  const bool read = UpdateData(TRUE);
  // Equal values are refused too: -60 and -60 would span nothing.
  if (read && minimum < maximum) {
    EndDialog(IDOK);
    return;
  }
  maximum = keptMaximum;
  minimum = keptMinimum;
  if (read) AfxMessageBox(IDS_VALUE_OUT_OF_RANGE, MB_OK | MB_ICONERROR);
}

void EffectAmplitudeDialog::OnHelp() {
  // The second topic is tried only when the host reports that it did not show the first.
  if (host_ && !host_->ShowHelpTopic(kHelpTopic)) host_->ShowHelpTopic(kFallbackHelpTopic);
}
