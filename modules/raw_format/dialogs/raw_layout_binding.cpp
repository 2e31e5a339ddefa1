/*
 * Moves raw layout choices between a dialog's controls and a LayoutControls value. ShowLayout
 * writes the value out and ends with ShowGroups, which touches only the enabled states; ReadLayout
 * collects the user's choices but leaves the enabled flags as they are.
 */
#include "modules/raw_format/dialogs/raw_layout_binding.h"

namespace raw {

namespace {

// FormatButton values are the control ids themselves, so a checked button casts straight to a
// format.
constexpr int kFormatButtons[6] = {kButton8, kButton16, kButton24, kButton32, kButtonMulaw, kButtonAlaw};

void Enable(HWND dialog, int id, bool on) {
  // A control that the dialog does not have is passed over.
  if (HWND control = GetDlgItem(dialog, id)) EnableWindow(control, on ? TRUE : FALSE);
}

std::string Text(HWND dialog, int id) {
  // Holds 63 characters and the terminator; longer text is cut.
  char buffer[64] = {};
  GetDlgItemText(dialog, id, buffer, sizeof(buffer));
  return buffer;
}

}  // namespace

bool IsFormatButton(int id) {
  for (int button : kFormatButtons) {
    if (button == id) return true;
  }
  return false;
}

void ShowGroups(HWND dialog, const LayoutControls& controls) {
  Enable(dialog, kButton24, controls.wideFormatsEnabled);
  Enable(dialog, kButton32, controls.wideFormatsEnabled);
  for (int id : {kByteOrderGroup, kLittleEndian, kBigEndian}) Enable(dialog, id, controls.byteOrderEnabled);
  for (int id : {kDataTypeGroup, kUnsigned, kSigned}) Enable(dialog, id, controls.dataTypeEnabled);
}

void ShowLayout(HWND dialog, const LayoutControls& controls) {
  for (int button : kFormatButtons) {
    // Each button is set by itself, so a format that matches none of them leaves all six
    // unchecked.
    CheckDlgButton(dialog, button, button == controls.format ? BST_CHECKED : BST_UNCHECKED);
  }
  page_dialog::ShowCombo(dialog, kRateBox, controls.rates);
  // Follows the filling of the list, so that the box ends up with rateText even where that differs
  // from the selected item.
  SetDlgItemText(dialog, kRateBox, controls.rateText.c_str());
  page_dialog::ShowCombo(dialog, kChannelList, controls.channels);
  CheckRadioButton(dialog, kUnsigned, kSigned, controls.isSigned ? kSigned : kUnsigned);
  CheckRadioButton(dialog, kLittleEndian, kBigEndian, controls.bigEndian ? kBigEndian : kLittleEndian);
  SetDlgItemText(dialog, kHeaderBox, controls.headerText.c_str());
  SetDlgItemText(dialog, kFooterBox, controls.footerText.c_str());
  ShowGroups(dialog, controls);
}

void ReadLayout(HWND dialog, LayoutControls& controls) {
  // Stands if no button turns out to be checked.
  controls.format = kButtonNone;
  for (int button : kFormatButtons) {
    if (IsDlgButtonChecked(dialog, button) == BST_CHECKED) controls.format = static_cast<FormatButton>(button);
  }
  controls.rateText = Text(dialog, kRateBox);
  page_dialog::ReadCombo(dialog, kChannelList, controls.channels);
  controls.isSigned = IsDlgButtonChecked(dialog, kSigned) == BST_CHECKED;
  controls.bigEndian = IsDlgButtonChecked(dialog, kBigEndian) == BST_CHECKED;
  controls.headerText = Text(dialog, kHeaderBox);
  controls.footerText = Text(dialog, kFooterBox);
}

}  // namespace raw
