/*
 * Lets the user switch a recording time limit on or off and set it in hours and minutes. The
 * settings are loaded into the members before the base class initialises the dialog, and OnOK
 * reads the controls back, checks them and saves. The check box decides whether the time can be
 * edited and whether its range is checked.
 */
#include "editor/view/recording_timer_dialog.h"

#include "common/registry/settings_store.h"
#include "editor/kit/app_settings.h"
#include "editor/kit/help_launcher.h"
#include "editor/document/dialog_ids.h"
#include "ui/controls.h"

BEGIN_MESSAGE_MAP(RecordingTimerDialog, CDialog)
ON_BN_CLICKED(IDC_REC_TIMER_ON, OnTimerCheck)
ON_COMMAND(IDC_REC_TIMER_HELP, OnHelp)
END_MESSAGE_MAP()

void RecordingTimerDialog::DoDataExchange(CDataExchange* dx) {
  DDX_Check(*dx, IDC_REC_TIMER_ON, timerOn);
  DDX_Text(*dx, IDC_REC_TIMER_HOURS, hours);
  // The ranges only matter for a timer that will run.
  if (timerOn) DDV_MinMaxUInt(*dx, hours, 0, 99);
  DDX_Text(*dx, IDC_REC_TIMER_MINUTES, minutes);
  if (timerOn) DDV_MinMaxUInt(*dx, minutes, 0, 59);
}

BOOL RecordingTimerDialog::OnInitDialog() {
  ::SendMessage(GetDlgItemHwnd(IDC_REC_TIMER_HOURS_SPIN), UDM_SETRANGE32, 0, 99);
  ::SendMessage(GetDlgItemHwnd(IDC_REC_TIMER_MINUTES_SPIN), UDM_SETRANGE32, 0, 59);
  timerOn = ReadSettingInt(kSettingsSection, "RecTimerOn", 0) ? 1 : 0;
  const LONG stored = ReadSettingInt(kSettingsSection, "RecTimerValue", 0);
  // A negative setting counts as 0. A stored 135 is then split into 2 hours and 15 minutes.
  const UINT value = stored > 0 ? static_cast<UINT>(stored) : 0;
  hours = value / 60;
  minutes = value % 60;
  CDialog::OnInitDialog();
  // Reads the check box itself, so it must come after the base call has had its chance to fill the
  // controls.
  OnTimerCheck();
  return TRUE;
}

void RecordingTimerDialog::OnTimerCheck() {
  timerOn = ::SendMessage(GetDlgItemHwnd(IDC_REC_TIMER_ON), BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
  const WPARAM readOnly = timerOn ? FALSE : TRUE;
  ::SendMessage(GetDlgItemHwnd(IDC_REC_TIMER_HOURS), EM_SETREADONLY, readOnly, 0);
  ::SendMessage(GetDlgItemHwnd(IDC_REC_TIMER_MINUTES), EM_SETREADONLY, readOnly, 0);
  ::EnableWindow(GetDlgItemHwnd(IDC_REC_TIMER_HOURS_SPIN), timerOn ? TRUE : FALSE);
  ::EnableWindow(GetDlgItemHwnd(IDC_REC_TIMER_MINUTES_SPIN), timerOn ? TRUE : FALSE);
}

void RecordingTimerDialog::OnOK() {
  // When a value fails its check the dialog stays open and nothing is saved.
  if (!UpdateData(TRUE)) return;
  if (timerOn) {
    if (hours == 0 && minutes == 0) {
      AfxMessageBox(IDS_REC_TIMER_NOT_SET, MB_OK | MB_ICONERROR);
      return;
    }
    // Written only with the timer on, so switching it off keeps the last time for the next visit.
    WriteSettingInt(kSettingsSection, "RecTimerValue", static_cast<LONG>(minutes + hours * 60));
  }
  WriteSettingInt(kSettingsSection, "RecTimerOn", timerOn);
  EndDialog(IDOK);
}

void RecordingTimerDialog::OnHelp() { HelpLauncher().OpenHelpTopic(kHelpTopic); }
