// How times and amplitudes are shown (template 116): the time unit, the frame rate that frames and
// time code use, and the amplitude unit. The caller maps the members to and from the unit word.
#pragma once

#include <string>

#include "ui/framework/dialog.h"

// A frame rate text is one of the four preset names, or a number within these bounds.
inline constexpr double kMinFrameRate = 0.05;
inline constexpr int kMaxFrameRate = 1000;
bool IsFrameRatePreset(const std::string& text);
bool IsValidFrameRateText(const std::string& text);

class RulerUnitsDialog : public CDialog {
 public:
  static constexpr UINT kTemplate = 116;
  static constexpr UINT kHelpTopic = 305;
  explicit RulerUnitsDialog(CWnd* parent = nullptr) : CDialog(kTemplate, parent) {}

  // 0 hh:mm:ss, 1 seconds, 2 milliseconds, 3 samples, 4 frames, 5 time code.
  int timeUnit = 0;
  // 0 percentage, 1 decimal, 2 dB, 3 hexadecimal.
  int amplitudeUnit = 0;
  std::string frameRateText;
  // 32-bit float samples: no decimal or hexadecimal values.
  int floatData = 0;
  // The view is in an edit mode: the amplitude stays as it is.
  WORD viewLocked = 0;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnTimeUnit(UINT id);
  void OnHelp();
  void EnableFrameRate(bool on);
  DECLARE_MESSAGE_MAP()
};
