// The Erase Media dialog (template 165): a quick or a complete erase.
#pragma once

#include "ui/framework/dialog.h"

class CdEraseMediaDialog : public CDialog {
 public:
  static constexpr UINT kTemplate = 165;
  explicit CdEraseMediaDialog(CWnd* parent = nullptr) : CDialog(kTemplate, parent) {}

  // 0 quick (the default), 1 complete.
  int GetMode() const { return mode_; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  int mode_ = 0;
};

// The dialog run modally: 0 quick, 1 complete, -1 cancelled.
int AskEraseMode(CWnd* parent);
