// "Register Preset Name": asks for the name to store the current settings under. The caller sets
// the proposed name, and reads it after OK; the name is taken as typed.
#pragma once

#include <string>

#include "ui/framework/dialog.h"

class PresetNameDialog : public CDialog {
 public:
  static constexpr UINT kTemplate = 5388;
  static constexpr UINT kNameEdit = 5072;
  explicit PresetNameDialog(CWnd* parent = nullptr) : CDialog(kTemplate, parent) {}

  std::string name;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
};
