// The Burn CD dialog's Advanced Settings (template 163): the writing drive, its write speed and
// whether a test write comes first.
#pragma once

#include <string>
#include <vector>

#include "editor/tools/cd/cd_burn_drives.h"
#include "ui/framework/dialog.h"

class CdBurnAdvancedDialog : public CDialog {
 public:
  static constexpr UINT kHelpTopic = 119, kHelpFallbackTopic = 121;

  CdBurnAdvancedDialog(const std::vector<CdBurnDrive>& drives, CWnd* parent = nullptr);

  // In: the chosen drive's "X:", the test mode and the speed (0 = "MAX"); after OK what was chosen,
  // the device as the list shows it.
  std::string deviceText;
  bool testMode = false;
  int speed = 0;

  // The drive entry of the selected device, -1 when none is selected.
  int SelectedDrive() const;
  // The selected device's speeds: "MAX" first; the list is enabled only with more to choose.
  void FillSpeeds();

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnDeviceChange() { FillSpeeds(); }
  void OnHelp();

 private:
  const std::vector<CdBurnDrive>& drives_;
  DECLARE_MESSAGE_MAP()
};
