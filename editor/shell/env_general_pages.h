// Six pages of the Settings sheet that edit single values: Record, Audio Properties, Temporary
// Files, Display, Edit and Effect. The sheet fills their values before the pages have windows and
// reads them back after OK; the pages check what the user typed before they let go.
#pragma once

#include <string>

#include "ui/framework/property_sheet_wnd.h"

class CQnEnvRecordPage : public CPropertyPage {
  DECLARE_DYNCREATE(CQnEnvRecordPage)
 public:
  CQnEnvRecordPage();
  int recChannels = 1;  // 1 or 2
  int peakHold = 0;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

 protected:
  void OnMono() { recChannels = 1; }
  void OnStereo() { recChannels = 2; }
  DECLARE_MESSAGE_MAP()
};

class CQnEnvDataPage : public CPropertyPage {
  DECLARE_DYNCREATE(CQnEnvDataPage)
 public:
  CQnEnvDataPage();
  // Empty until the page's window is made: the save pass then leaves rate and depth alone.
  std::string rateText;
  std::string bitsText;
  int dataChannels = 1;  // 1, 2 or 6

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  // Refuses a rate that is no number or lies outside 2000..192000 (message 20262).
  BOOL OnKillActive() override;
  // The texts of the five depths, in list order, and the depth of a text (0 for none).
  static std::string BitsText(int index);
  static int BitsOfText(const std::string& text);

 protected:
  void OnRateKillFocus();
  void OnChannelsChange();
  DECLARE_MESSAGE_MAP()
};

class CQnEnvTempPage : public CPropertyPage {
  DECLARE_DYNCREATE(CQnEnvTempPage)
 public:
  CQnEnvTempPage();
  std::string folder;
  int keepFiles = 0;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  // An empty folder (20298) or one the folder check refuses keeps the page.
  BOOL OnKillActive() override;
  // The program's temporary folder is made when missing.
  void OnOK() override;

  // Drops every cached stream instance that no open document's tracks hold.
  static HRESULT DeleteTemporaryFiles();

 protected:
  void OnBrowse();
  void OnDeleteFiles();
  DECLARE_MESSAGE_MAP()
};

class CQnEnvViewPage : public CPropertyPage {
  DECLARE_DYNCREATE(CQnEnvViewPage)
 public:
  CQnEnvViewPage();
  int waveShowMode = 0;  // 0 quick, 1 detailed
  int resetToolWindows = 0;
  int openLastFiles = 0;
  int showChannelNames = 0;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

 protected:
  void OnQuick() { waveShowMode = 0; }
  void OnDetailed() { waveShowMode = 1; }
  DECLARE_MESSAGE_MAP()
};

class CQnEnvEditPage : public CPropertyPage {
  DECLARE_DYNCREATE(CQnEnvEditPage)
 public:
  CQnEnvEditPage();
  int mouseEdit = 1;

  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
};

class CQnEnvEffectPage : public CPropertyPage {
  DECLARE_DYNCREATE(CQnEnvEffectPage)
 public:
  CQnEnvEffectPage();
  std::string vstFolder;
  std::string loadedFolder;
  int previewLength = 0;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  // The preview length's range, then the folder: a set folder must pass the folder check, and
  // clearing one that was set is refused (20298).
  BOOL OnKillActive() override;

 protected:
  void OnBrowse();
  DECLARE_MESSAGE_MAP()
};

// The folder buttons' shared steps: the browser with the pages' caption and message, and the
// picked folder with its trailing separator; nothing when the user cancels.
std::string BrowseSettingsFolder(HWND owner, const std::string& start);
// A refused folder edit gets the focus with its whole text selected.
void FocusFolderEdit(HWND page, int id);
