// The External Controller page of the Settings sheet: switches the MIDI control surface on or off
// and picks its output and input. It applies itself: its OK step writes the three settings and
// reopens the application's MIDI port on the chosen devices. The switch itself follows the check
// box at once, so it can change even when the sheet is cancelled.
#pragma once

#include <vector>

#include "ui/framework/property_sheet_wnd.h"

class CQnEnvPuiPage : public CPropertyPage {
  DECLARE_DYNCREATE(CQnEnvPuiPage)
 public:
  CQnEnvPuiPage();

  BOOL OnInitDialog() override;
  void OnOK() override;

  // The device number of each list position: a device whose name cannot be read is left out of
  // its list, so positions and numbers can part.
  const std::vector<UINT>& OutDevices() const { return outDevices_; }
  const std::vector<UINT>& InDevices() const { return inDevices_; }

 protected:
  void OnUseClicked();
  DECLARE_MESSAGE_MAP()

 private:
  void EnableLists(BOOL enable);

  std::vector<UINT> outDevices_;
  std::vector<UINT> inDevices_;
  BOOL devicesPresent_ = FALSE;
};
