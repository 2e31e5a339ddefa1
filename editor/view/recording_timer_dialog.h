// The automatic stop of a recording (template 5368): on or off, and the time in hours and minutes,
// kept in "RecTimerOn" and "RecTimerValue" (minutes) where the engine reads them when it records.
#pragma once

#include "ui/framework/dialog.h"

class RecordingTimerDialog : public CDialog {
 public:
  static constexpr UINT kTemplate = 5368;
  static constexpr UINT kHelpTopic = 700;
  explicit RecordingTimerDialog(CWnd* parent = nullptr) : CDialog(kTemplate, parent) {}

  int timerOn = 0;
  UINT hours = 0;
  UINT minutes = 0;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnTimerCheck();
  void OnHelp();
  DECLARE_MESSAGE_MAP()
};
