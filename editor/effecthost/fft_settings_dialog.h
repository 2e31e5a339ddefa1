// "FFT Parameters": the analysis size, the overlap (always below the size) and the window.
#pragma once

#include "ui/framework/dialog.h"

class EditHost;

class FftSettingsDialog : public CDialog {
 public:
  static constexpr UINT kTemplate = 5365;
  enum Control : UINT { kSize = 182, kOverlap = 183, kWindow = 184, kLabel = 186, kHelp = 9 };
  static constexpr DWORD kHelpTopic = 412;
  static constexpr DWORD kFallbackHelpTopic = 411;

  explicit FftSettingsDialog(CWnd* parent = nullptr) : CDialog(kTemplate, parent) {}

  int overlap = 0;
  int fftSize = 512;
  int window = 0;

  // "/512 (0.000%)": the size and the overlap's share of it.
  static std::string Label(int size, int overlap);
  static const char* WindowName(int index);

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnSizeChange();
  void OnOverlapKillFocus();
  void OnHelp();
  DECLARE_MESSAGE_MAP()

 private:
  int ChosenSize() const;
  int ReadOverlap() const;
  void ShowOverlap();
  void ShowLabel();
};
