/*
 * Fills two device lists, keeps the use switch in step with the check box, and on OK stores the
 * choice and reopens the MIDI port. The vectors built by FillDevices translate list positions back
 * to device numbers, so OnInitDialog must run before OnOK reads a selection. The switch lives in
 * the application object, which OnUseClicked changes at once.
 */
#include "editor/shell/env_controller_page.h"

#include <string>

#include "common/registry/settings_store.h"
#include "editor/kit/app_settings.h"
#include "editor/kit/controller_port.h"
#include "editor/shell/qn_app.h"
#include "editor/shell/settings_resource.h"

IMPLEMENT_DYNCREATE(CQnEnvPuiPage, CPropertyPage)
BEGIN_MESSAGE_MAP(CQnEnvPuiPage, CPropertyPage)
  ON_BN_CLICKED(IDC_ENV_CHECK, OnUseClicked)
END_MESSAGE_MAP()

namespace {

// Fills `list` with every readable device name and selects the one equal to `current`, else 0.
void FillDevices(HWND list, UINT count, BOOL (*name)(UINT, char*), const std::string& current,
                 std::vector<UINT>* devices) {
  // Position and number part when a name is unreadable: with devices 0, 1 and 2 and no name for 1,
  // the vector is {0, 2} and device 2 sits at position 1. If several devices share the current
  // name, the last one is selected.
  devices->clear();
  int selected = 0;
  for (UINT device = 0; device < count; ++device) {
    char text[MAXPNAMELEN] = {};
    if (!name(device, text)) continue;
    if (current == text) selected = static_cast<int>(devices->size());
    devices->push_back(device);
    ::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  ::SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

// The device at the list's selected position; false when nothing valid is selected.
bool SelectedDevice(HWND list, const std::vector<UINT>& devices, UINT* device) {
  // An empty list or no selection gives a negative position.
  const LRESULT position = ::SendMessage(list, CB_GETCURSEL, 0, 0);
  if (position < 0 || static_cast<size_t>(position) >= devices.size()) return false;
  *device = devices[static_cast<size_t>(position)];
  return true;
}

HWND CallbackWindow() {
  CWnd* main = QnApp()->m_pMainWnd;
  return main ? main->m_hWnd : nullptr;
}

}  // namespace

CQnEnvPuiPage::CQnEnvPuiPage() : CPropertyPage(IDD_ENV_PUI) { m_psp.dwFlags |= PSP_HASHELP; }

BOOL CQnEnvPuiPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  CQnApp* app = QnApp();
  CheckDlgButton(m_hWnd, IDC_ENV_CHECK, app->MidiInUse() ? BST_CHECKED : BST_UNCHECKED);
  const UINT outs = midiOutGetNumDevs();
  const UINT ins = midiInGetNumDevs();
  FillDevices(GetDlgItemHwnd(IDC_PUI_OUT), outs, &MidiPort::GetOutDeviceName, app->MidiOutName(), &outDevices_);
  FillDevices(GetDlgItemHwnd(IDC_PUI_IN), ins, &MidiPort::GetInDeviceName, app->MidiInName(), &inDevices_);
  devicesPresent_ = outs != 0 && ins != 0;
  // The controller needs both an output and an input, so the switch is forced off and locked when
  // either kind is absent.
  if (!devicesPresent_) {
    app->SetMidiInUse(FALSE);
    CheckDlgButton(m_hWnd, IDC_ENV_CHECK, BST_UNCHECKED);
    ::EnableWindow(GetDlgItemHwnd(IDC_ENV_CHECK), FALSE);
  }
  if (!app->MidiInUse()) EnableLists(FALSE);
  return TRUE;
}

void CQnEnvPuiPage::EnableLists(BOOL enable) {
  for (int id : {IDC_PUI_OUT, IDC_PUI_IN, IDC_PUI_OUT_LABEL, IDC_PUI_IN_LABEL}) ::EnableWindow(GetDlgItemHwnd(id), enable);
}

void CQnEnvPuiPage::OnUseClicked() {
  CQnApp* app = QnApp();
  // The new state comes from the application's switch, not from the box, which is then set to
  // match.
  const BOOL on = !app->MidiInUse() && devicesPresent_;
  CheckDlgButton(m_hWnd, IDC_ENV_CHECK, on ? BST_CHECKED : BST_UNCHECKED);
  EnableLists(on);
  app->SetMidiInUse(on);
}

void CQnEnvPuiPage::OnOK() {
  CQnApp* app = QnApp();
  MidiPort& port = app->Midi();
  const BOOL on = IsDlgButtonChecked(m_hWnd, IDC_ENV_CHECK) == BST_CHECKED;
  app->SetMidiInUse(on);
  WriteSettingInt(kSettingsSection, "MidiDeviceUSE", on);
  if (on) {
    UINT out = 0, in = 0;
    char name[MAXPNAMELEN] = {};
    bool opened = true;
    if (SelectedDevice(GetDlgItemHwnd(IDC_PUI_OUT), outDevices_, &out) && MidiPort::GetOutDeviceName(out, name)) {
      WriteSettingString(kSettingsSection, "MidiDeviceOut", name);
      app->MidiOutName() = name;
      // The name is already stored at this point, so a device that fails to open stays the
      // remembered choice.
      port.CloseOut();
      opened = port.OpenOut(CallbackWindow(), out) == MMSYSERR_NOERROR;
    }
    if (opened && SelectedDevice(GetDlgItemHwnd(IDC_PUI_IN), inDevices_, &in) && MidiPort::GetInDeviceName(in, name)) {
      WriteSettingString(kSettingsSection, "MidiDeviceIn", name);
      app->MidiInName() = name;
      port.CloseIn();
      // If the input cannot be opened, the output is closed again so that the port is not left
      // with only one direction.
      if (port.OpenIn(CallbackWindow(), in) != MMSYSERR_NOERROR) port.CloseOut();
    }
  } else {
    port.CloseOut();
    port.CloseIn();
  }
  CPropertyPage::OnOK();
}
