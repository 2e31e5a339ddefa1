/*
 * Lets the user pick a CD drive, a write speed and a test write. The public fields supply the
 * first selection, and OnOK writes the choices back for the caller to read after DoModal. A device
 * row carries its index in drives_ as item data, which FillSpeeds uses to rebuild the speed list.
 * drives_ is a reference, so the caller's vector must outlive the dialog.
 */
#include "editor/tools/cd/cd_burn_advanced_dialog.h"

#include <cctype>

#include "editor/kit/help_launcher.h"
#include "editor/tools/cd/cd_burn_ids.h"

BEGIN_MESSAGE_MAP(CdBurnAdvancedDialog, CDialog)
ON_CBN_SELCHANGE(IDC_BURN_DEVICE, OnDeviceChange)
ON_BN_CLICKED(IDC_BURN_HELP, OnHelp)
END_MESSAGE_MAP()

CdBurnAdvancedDialog::CdBurnAdvancedDialog(const std::vector<CdBurnDrive>& drives, CWnd* parent)
    : CDialog(IDD_CD_BURN_ADVANCED, parent), drives_(drives) {}

BOOL CdBurnAdvancedDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  HWND devices = GetDlgItemHwnd(IDC_BURN_DEVICE);
  // Only the first character counts, so "d:" looks for 'D'. The unsigned char cast keeps toupper
  // defined for negative chars.
  const char wanted = deviceText.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(deviceText[0])));
  LRESULT chosen = -1;
  for (size_t i = 0; i < drives_.size(); ++i) {
    // Skipped drives make row numbers and drives_ indices differ, hence the index stored as item
    // data.
    if (!(drives_[i].mediaFlags & cd_burn_drives::kCdMedia)) continue;
    const LRESULT at = ::SendMessage(devices, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(drives_[i].ItemText().c_str()));
    ::SendMessage(devices, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
    if (chosen < 0 && drives_[i].Letter() == wanted) chosen = at;
  }
  ::SendMessage(devices, CB_SETCURSEL, static_cast<WPARAM>(chosen < 0 ? 0 : chosen), 0);
  ::CheckDlgButton(m_hWnd, IDC_BURN_TEST, testMode ? BST_CHECKED : BST_UNCHECKED);
  // CB_SETCURSEL sends no CBN_SELCHANGE, so the speeds must be filled here, once a device is
  // selected.
  FillSpeeds();
  return TRUE;
}

int CdBurnAdvancedDialog::SelectedDrive() const {
  HWND devices = GetDlgItemHwnd(IDC_BURN_DEVICE);
  const LRESULT at = ::SendMessage(devices, CB_GETCURSEL, 0, 0);
  if (at < 0) return -1;
  const auto index = static_cast<int>(::SendMessage(devices, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
  return index >= 0 && index < static_cast<int>(drives_.size()) ? index : -1;
}

void CdBurnAdvancedDialog::FillSpeeds() {
  HWND speeds = GetDlgItemHwnd(IDC_BURN_SPEED);
  ::SendMessage(speeds, CB_RESETCONTENT, 0, 0);
  const int drive = SelectedDrive();
  // The speed list stays empty then, and OnOK reads that as speed 0.
  if (drive < 0) return;
  ::SendMessage(speeds, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("MAX"));
  ::SendMessage(speeds, CB_SETITEMDATA, 0, 0);
  LRESULT chosen = 0;
  for (const CdWriteSpeed& s : drives_[static_cast<size_t>(drive)].speeds) {
    const LRESULT at = ::SendMessage(speeds, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(cd_burn_drives::SpeedText(s).c_str()));
    ::SendMessage(speeds, CB_SETITEMDATA, static_cast<WPARAM>(at), s.speed);
    // The match is against the speed field, which changes only in OnOK, so a rebuild drops an
    // unconfirmed pick.
    if (s.speed == speed && chosen == 0) chosen = at;
  }
  ::SendMessage(speeds, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
  ::EnableWindow(speeds, ::SendMessage(speeds, CB_GETCOUNT, 0, 0) > 1 ? TRUE : FALSE);
}

void CdBurnAdvancedDialog::OnOK() {
  HWND speeds = GetDlgItemHwnd(IDC_BURN_SPEED);
  const LRESULT at = ::SendMessage(speeds, CB_GETCURSEL, 0, 0);
  speed = at < 0 ? 0 : static_cast<int>(::SendMessage(speeds, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
  HWND devices = GetDlgItemHwnd(IDC_BURN_DEVICE);
  const LRESULT device = ::SendMessage(devices, CB_GETCURSEL, 0, 0);
  char text[128] = {};
  // The length excludes the terminator: 127 characters still fit, while a longer text leaves
  // deviceText empty.
  if (device >= 0 && ::SendMessage(devices, CB_GETLBTEXTLEN, static_cast<WPARAM>(device), 0) < static_cast<LRESULT>(sizeof text)) {
    ::SendMessage(devices, CB_GETLBTEXT, static_cast<WPARAM>(device), reinterpret_cast<LPARAM>(text));
  }
  deviceText = text;
  testMode = ::IsDlgButtonChecked(m_hWnd, IDC_BURN_TEST) == BST_CHECKED;
  EndDialog(IDOK);
}

void CdBurnAdvancedDialog::OnHelp() {
  HelpLauncher help;
  if (!help.OpenHelpTopic(kHelpTopic)) help.OpenHelpTopic(kHelpFallbackTopic);
}
