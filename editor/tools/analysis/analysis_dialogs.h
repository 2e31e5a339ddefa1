// The analysis window's settings dialogs: the amplitude range of the graph and the FFT parameters.
#pragma once

#include "ui/framework/dialog.h"

class CAmpRangeDlg : public CDialog {
 public:
  explicit CAmpRangeDlg(CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  // Equal values are refused with their message; the dialog stays open.
  void OnOK() override;
  void OnHelp();
  DECLARE_MESSAGE_MAP()

  int maximum = 0;
  int minimum = -130;
};

class CFftParamDlg : public CDialog {
 public:
  explicit CFftParamDlg(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  // The overlap is brought below the size on every way out.
  void OnOK() override;
  void OnSizeChanged();
  void OnOverlapKillFocus();
  void OnHelp();
  DECLARE_MESSAGE_MAP()

  int overlap = 0;
  int windowType = -1;
  int autoUpdate = 0;
  int fftSize = 0;

 private:
  // The check box's enabling and the overlap's fraction, after every exchange.
  void ShowState();
};
