// The pause before a CD track (template 164): 0 to 3 seconds from a drop-down list.
#pragma once

#include "ui/framework/dialog.h"

class PreGapSettingsDialog : public CDialog {
 public:
  static constexpr UINT kTemplate = 164;
  static constexpr UINT kHelpTopic = 120;
  static constexpr UINT kHelpFallbackTopic = 121;
  explicit PreGapSettingsDialog(CWnd* parent = nullptr) : CDialog(kTemplate, parent) {}

  int GetPreGap() const { return preGap; }
  // Seconds; a value outside 0..3 selects no entry.
  int preGap = 0;

 protected:
  BOOL OnInitDialog() override;
  void OnSelectionChange();
  void OnHelp();
  DECLARE_MESSAGE_MAP()
};
