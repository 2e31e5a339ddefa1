/*
 * Shows the recording types as four radio buttons and keeps them in step with the page's settings
 * container. CreatePage fetches the editor's version before it makes the window, because
 * Initialise uses it to decide which buttons are enabled. A click goes through Command, which
 * stores the new type at once with Exchange(1).
 */
#include "modules/wr_icrec/rpx_settings_page.h"

#include <cstring>

#include "common/icrec/editor_registry.h"
#include "ui/controls.h"
#include "ui/window_functions.h"

namespace {

// In the order of kButtons: code 40 belongs to button 3311.
constexpr LONG kCodes[4] = {36, 40, 42, 44};

}  // namespace

RpxSettingsPage::RpxSettingsPage() : WriterSettingsPage(new RpxWriterSettings()) {}

HWND RpxSettingsPage::CreatePage(HWND parent, const LONG* rectangle, DWORD_PTR a, DWORD_PTR b) {
  WriterSettingsPage::CreatePage(parent, rectangle, a, b);
  char appDir[kAppDirSize] = {};
  char version[kVersionSize] = {};
  if (FAILED(ReadEditorRegistry(appDir, version))) std::strcpy(version, "0.0");
  std::memcpy(version_, version, sizeof(version_));
  return CreateWindowPage(kDialog, parent, rectangle);
}

void RpxSettingsPage::Initialise() {
  Exchange(0);
  // Enabling does not touch the check marks, so a stored type can show as checked on a disabled
  // button.
  const std::array<bool, 4> enabled = RecordingTypesEnabled(version_);
  for (int i = 0; i < 4; ++i) EnableWindow(GetDlgItem(Window(), kButtons[i]), enabled[i] ? TRUE : FALSE);
}

HRESULT RpxSettingsPage::Exchange(LONG save) {
  RpxWriterSettings* settings = Rpx();
  HWND dialog = Window();
  if (!settings) return E_FAIL;
  if (!dialog) return S_OK;
  for (int i = 0; i < 4; ++i) {
    if (save == 0) {
      CheckDlgButton(dialog, kButtons[i], settings->recordingType == kCodes[i] ? BST_CHECKED : BST_UNCHECKED);
    } else if (IsDlgButtonChecked(dialog, kButtons[i]) == BST_CHECKED) {
      settings->recordingType = kCodes[i];
    }
  }
  return S_OK;
}

bool RpxSettingsPage::Command(int id, int) {
  // The range test and CheckRadioButton both need the four ids to be consecutive.
  if (id < kButtons[0] || id > kButtons[3]) return false;
  CheckRadioButton(Window(), kButtons[0], kButtons[3], id);
  Exchange(1);
  return true;
}
