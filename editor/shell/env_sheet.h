// The Settings sheet: the program-wide defaults and preferences of the "Settings" section on ten
// pages. It loads every page's values when it is made and, after OK, writes them back in one
// pass that says whether the views must be repainted.
#pragma once

#include "editor/shell/env_channel_pages.h"
#include "editor/shell/env_controller_page.h"
#include "editor/shell/env_downmix_page.h"
#include "editor/shell/env_general_pages.h"

inline constexpr UINT kSettingsHelpTopic = 122;

class CQnEnvSheet : public CPropertySheet {
  DECLARE_DYNAMIC(CQnEnvSheet)
 public:
  // The pages are added in tab order; `startPage` is shown first.
  CQnEnvSheet(const char* caption, CWnd* parent, UINT startPage);

  void LoadValues();
  // 1 when a value that the views show changed, else 0. Run after OK only.
  int SaveValues();
  // The page that was shown when the sheet's window went.
  int StartPage() const { return startPage_; }

  // Members in their order of construction; the tabs run Record, Audio Properties, Multichannel,
  // Temporary Files, Display, Edit, Effect, AIFF Settings, Downmix Settings, External Controller.
  CQnEnvRecordPage recordPage;
  CQnEnvDataPage dataPage;
  CQnEnvTempPage tempPage;
  CQnEnvViewPage viewPage;
  CQnEnvEditPage editPage;
  CQnEnvEffectPage effectPage;
  CQnEnvMultiChannelPage multiChannelPage;
  CQnEnvAiffPage aiffPage;
  CQnEnvDownMixPage downMixPage;
  CQnEnvPuiPage controllerPage;

  void OnDestroy();
  void OnShowWindow(BOOL show, UINT status);
  void OnHelpCommand();
  DECLARE_MESSAGE_MAP()

 private:
  int startPage_;
};

// Whether two temporary folders name different places: both resolved (links followed, one trailing
// separator) and compared exactly.
bool IsOtherTempFolder(const std::string& current, const std::string& typed);
