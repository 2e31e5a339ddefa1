/*
 * Shows the recording form as two radio buttons and writes a click straight back to the settings
 * container. Exchange moves the value both ways, and Command calls it after each click.
 */
#include "modules/wr_dss/dss_settings_page.h"

#include "ui/controls.h"
#include "ui/window_functions.h"

DssSettingsPage::DssSettingsPage() : WriterSettingsPage(new DssWriterSettings()) {}

HWND DssSettingsPage::CreatePage(HWND parent, const LONG* rectangle, DWORD_PTR a, DWORD_PTR b) {
  WriterSettingsPage::CreatePage(parent, rectangle, a, b);
  return CreateWindowPage(kDialog, parent, rectangle);
}

HRESULT DssSettingsPage::Exchange(LONG save) {
  DssWriterSettings* settings = Dss();
  HWND dialog = Window();
  if (!settings) return E_FAIL;
  if (!dialog) return S_OK;
  if (save == 0) {
    // A form other than 1 or 2 leaves both buttons clear, and saving in that state keeps the form
    // as it is.
    CheckDlgButton(dialog, kStandardRadio, settings->form == 1 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kLongRadio, settings->form == 2 ? BST_CHECKED : BST_UNCHECKED);
  } else if (IsDlgButtonChecked(dialog, kStandardRadio) == BST_CHECKED) {
    settings->form = 1;
  } else if (IsDlgButtonChecked(dialog, kLongRadio) == BST_CHECKED) {
    settings->form = 2;
  }
  return S_OK;
}

bool DssSettingsPage::Command(int id, int code) {
  if (id != kStandardRadio && id != kLongRadio) return false;
  // The buttons must change first, because Exchange(1) reads the form from them.
  CheckRadioButton(Window(), kStandardRadio, kLongRadio, id);
  Exchange(1);
  return true;
}
