// The amplitude range dialog: the range in whole decibels that the FFT equalizer's curve shows.
// The effect dialog host sets both values, runs it modally and reads them back after OK.
#pragma once

#include "ui/framework/dialog.h"

class EditHost;

class EffectAmplitudeDialog : public CDialog {
 public:
  // `host` opens the help topics; without one Help does nothing.
  explicit EffectAmplitudeDialog(CWnd* parent = nullptr, EditHost* host = nullptr);

  int maximum = 0;
  int minimum = 0;

  static constexpr UINT kTemplate = 5366;
  static constexpr UINT kHelpTopic = 413;
  static constexpr UINT kFallbackHelpTopic = 411;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  void OnHelp();
  DECLARE_MESSAGE_MAP()

 private:
  EditHost* host_;
};
