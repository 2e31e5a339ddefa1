// The "Set Track Label" dialog: one text, opened at the mouse cursor inside the work area.
#pragma once

#include <string>

#include "ui/framework/dialog.h"

class TrackLabelDialog : public CDialog {
 public:
  static constexpr UINT kHelpTopic = 308;
  static constexpr UINT kHelpFallbackTopic = 307;

  TrackLabelDialog();
  const std::string& GetText() const { return text_; }
  void SetText(const std::string& text) { text_ = text; }

  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void OnHelp();

  DECLARE_MESSAGE_MAP()

 private:
  std::string text_;
};
