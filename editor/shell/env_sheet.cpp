/*
 * Builds the settings sheet, fills its pages from the registry and the program's defaults, and
 * writes the edited values back after OK. The constructor loads the values before any page has a
 * window, so pages the user never opens still hold valid input for saving. AppDefaults serves both
 * as the live settings and as the baseline that SaveValues compares with. The return value of
 * SaveValues covers only the changes that concern the views.
 */
#include "editor/shell/env_sheet.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "common/registry/registry_key.h"
#include "editor/kit/app_settings.h"
#include "editor/kit/resource_text.h"
#include "editor/kit/sample_rate_text.h"
#include "editor/shell/main_frame.h"
#include "editor/shell/qn_app.h"
#include "editor/shell/settings_resource.h"
#include "kernel/errors.h"

IMPLEMENT_DYNAMIC(CQnEnvSheet, CPropertySheet)
BEGIN_MESSAGE_MAP(CQnEnvSheet, CPropertySheet)
  ON_WM_DESTROY()
  ON_WM_SHOWWINDOW()
  ON_COMMAND(IDHELP, OnHelpCommand)
END_MESSAGE_MAP()

namespace {

// Any failed query gives nullopt, so each caller names its own default with value_or, and a stored
// 0 stays distinct from a missing value.
std::optional<DWORD> Dword(RegistryKey& key, const char* name) {
  DWORD value = 0;
  if (key.QueryDword(name, &value) != ERROR_SUCCESS) return std::nullopt;
  return value;
}

std::string Resolved(const std::string& folder) {
  std::string path = folder;
  for (char& c : path)
    if (c == '\\') c = '/';
  std::error_code error;
  // weakly_canonical resolves the part of the path that exists and keeps the rest, so a folder not
  // made yet can be compared. The error_code form doesn't throw; on failure the slash-converted
  // input is used.
  std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  std::string text = error ? path : resolved.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text + '/';
}

}  // namespace

bool IsOtherTempFolder(const std::string& current, const std::string& typed) { return Resolved(current) != Resolved(typed); }

CQnEnvSheet::CQnEnvSheet(const char* caption, CWnd* parent, UINT startPage)
    : CPropertySheet(caption, parent, startPage), startPage_(static_cast<int>(startPage)) {
  // Without an Apply button the values are written in one pass after OK.
  m_psh.dwFlags |= PSH_NOAPPLYNOW | PSH_HASHELP;
  // This list sets the tab order and differs from the order of the members. A start page index
  // counts in this order.
  for (CPropertyPage* page : std::initializer_list<CPropertyPage*>{&recordPage, &dataPage, &multiChannelPage, &tempPage, &viewPage,
                                                                    &editPage, &effectPage, &aiffPage, &downMixPage, &controllerPage})
    AddPage(page);
  SetActivePage(static_cast<int>(startPage));
  // No page constructor sets these two; without a "Settings" section they start as the program's.
  const AppDefaults& app = QnApp()->Defaults();
  dataPage.dataChannels = app.dataChannels;
  viewPage.waveShowMode = app.waveShowMode;
  LoadValues();
}

// When the section can't be opened, the pages keep what their constructors and the sheet's
// constructor gave them. Recording channels, peak hold and preview length are checked here and
// also written back to the defaults; a bad value is replaced by the default, not clamped.
void CQnEnvSheet::LoadValues() {
  CQnApp* qnApp = QnApp();
  AppDefaults& app = qnApp->Defaults();
  RegistryKey key;
  if (key.Open(kSettingsSection) != ERROR_SUCCESS) return;
  DWORD rec = Dword(key, "DefaultRecChannels").value_or(1);
  // A stored 5 becomes 1, not 2.
  if (rec == 0 || rec > 2) rec = 1;
  app.recChannels = static_cast<WORD>(rec);
  recordPage.recChannels = static_cast<int>(rec);
  DWORD peak = Dword(key, "PeakIndicate").value_or(0);
  if (peak >= 2) peak = 0;
  app.peakIndicate = static_cast<WORD>(peak);
  recordPage.peakHold = static_cast<int>(peak);
  // Rate and depth aren't loaded here: the page sets their texts when its window is made, and
  // empty texts tell SaveValues to leave both alone.
  dataPage.dataChannels = app.dataChannels;
  tempPage.folder = qnApp->TempBase();
  tempPage.keepFiles = Dword(key, "TempLogging").value_or(0) ? 1 : 0;
  viewPage.waveShowMode = app.waveShowMode;
  viewPage.openLastFiles = Dword(key, "OpenLastFiles").value_or(1) ? 1 : 0;
  viewPage.showChannelNames = app.showChannelLabel ? 1 : 0;
  editPage.mouseEdit = app.mouseEdit ? 1 : 0;
  // The signed cast turns values above 0x7FFFFFFF negative, so the range test catches them. A
  // stored 12 gives 3, and what passes fits the int8_t field.
  auto preview = static_cast<LONG>(Dword(key, "PreviewLength").value_or(3));
  if (preview <= 0 || preview > 10) preview = 3;
  app.previewLength = static_cast<int8_t>(preview);
  effectPage.previewLength = static_cast<int>(preview);
  std::string vst;
  if (key.QueryString("VSTPath", vst) != ERROR_SUCCESS) vst.clear();
  effectPage.vstFolder = vst;
  multiChannelPage.Load(key);
  key.Close();
  downMixPage.Load();
  aiffPage.Load();
}

// Returns 0 with nothing applied when the section can't be opened. After that, each default is
// updated even if its registry write fails, so the running program uses the new value either way.
int CQnEnvSheet::SaveValues() {
  CQnApp* qnApp = QnApp();
  AppDefaults& app = qnApp->Defaults();
  RegistryKey key;
  if (key.Open(kSettingsSection) != ERROR_SUCCESS) return 0;
  int changed = 0;
  LSTATUS failure = ERROR_SUCCESS;
  // Keeps the first failure and lets the remaining writes go on, so one report at the end is
  // enough.
  auto note = [&failure](LSTATUS status) {
    if (status != ERROR_SUCCESS && failure == ERROR_SUCCESS) failure = status;
  };
  auto writeDword = [&](const char* name, LONG value) { note(key.SetDword(name, static_cast<DWORD>(value))); };

  if (recordPage.recChannels != app.recChannels) {
    app.recChannels = static_cast<WORD>(recordPage.recChannels);
    writeDword("DefaultRecChannels", recordPage.recChannels);
    changed = 1;
  }
  if (!dataPage.rateText.empty()) {
    if (std::optional<DWORD> typed = ParseSampleRate(dataPage.rateText)) {
      // A typed 500 would become 2000. Text that doesn't parse leaves the rate unchanged.
      const DWORD rate = std::clamp(*typed, kLowestSampleRate, kHighestSampleRate);
      if (rate != app.sampleRate) {
        app.sampleRate = rate;
        writeDword("DefaultSamplesPerSec", static_cast<LONG>(rate));
        changed = 1;
      }
    }
  }
  if (!dataPage.bitsText.empty()) {
    const int depth = CQnEnvDataPage::BitsOfText(dataPage.bitsText);
    const int current = app.validBits ? app.validBits : app.bitsPerSample;
    // A depth of 0 means that the text matched no entry, and the stored depth stays.
    if (depth && depth != current) {
      // 20 and 24 bits are held in 32-bit samples: 24 gives 32 bits per sample with 24 valid, and
      // 16 gives 16 for both. The registry receives the valid depth.
      app.bitsPerSample = static_cast<WORD>(depth == 20 || depth == 24 ? 32 : depth);
      app.validBits = static_cast<WORD>(depth);
      writeDword("DefaultBitsPerSample", depth);
      changed = 1;
    }
  }
  // Doesn't set the result, so a new channel default alone causes no repaint.
  if (dataPage.dataChannels != app.dataChannels) {
    app.dataChannels = static_cast<WORD>(dataPage.dataChannels);
    writeDword("DefaultDataChannels", dataPage.dataChannels);
  }
  // Must run before SetTempBase, which replaces the folder compared with.
  if (IsOtherTempFolder(qnApp->TempBase(), tempPage.folder))
    AfxMessageBox(ResourceText().Load(IDS_ENV_TEMP_CHANGED), MB_OK);
  qnApp->SetTempBase(tempPage.folder);
  writeDword("TempLogging", tempPage.keepFiles);
  if (viewPage.waveShowMode != app.waveShowMode) {
    app.waveShowMode = static_cast<WORD>(viewPage.waveShowMode);
    changed = 1;
  }
  writeDword("WaveShowMode", viewPage.waveShowMode);
  // A one-time action and not a stored preference; it needs a frame whose window exists.
  if (viewPage.resetToolWindows) {
    CMainFrame* frame = qnApp->MainFrame();
    if (frame && frame->m_hWnd) frame->PlaceToolWindowsDefault(-1);
  }
  writeDword("OpenLastFiles", viewPage.openLastFiles);
  // Compared as truth values, so two different nonzero numbers don't count as a change.
  if ((viewPage.showChannelNames != 0) != (app.showChannelLabel != 0)) {
    app.showChannelLabel = viewPage.showChannelNames;
    writeDword("ShowChannelLabel", viewPage.showChannelNames);
    changed = 1;
  }
  if ((editPage.mouseEdit != 0) != (app.mouseEdit != 0)) {
    app.mouseEdit = editPage.mouseEdit;
    writeDword("EnableMouseEdit", editPage.mouseEdit);
    changed = 1;
  }
  app.previewLength = static_cast<int8_t>(effectPage.previewLength);
  writeDword("PreviewLength", effectPage.previewLength);
  note(key.SetString("VSTPath", effectPage.vstFolder.c_str()));
  app.vstPath = effectPage.vstFolder;
  // The whole array is compared byte by byte, so CurrentOrder must supply as many bytes as the
  // default holds. Save writes through the open key and therefore has to come before Close.
  if (std::memcmp(multiChannelPage.CurrentOrder(), app.channelOrder, sizeof(app.channelOrder)) != 0) {
    multiChannelPage.Save(key, &failure);
    changed = 1;
  }
  key.Close();
  if (downMixPage.Changed()) {
    // Save reports only success or failure, so a general write error stands for the cause.
    if (!downMixPage.Save()) note(ERROR_WRITE_FAULT);
    changed = 1;
  }
  if (aiffPage.Changed()) {
    aiffPage.Save(&failure);
    changed = 1;
  }
  // The Part leaves write failures unreported; a value that did not reach the registry is told once.
  if (failure != ERROR_SUCCESS) qnApp->ReportError(HRESULT_FROM_WIN32(failure), nullptr, nullptr, MB_ICONWARNING);
  return changed;
}

void CQnEnvSheet::OnDestroy() {
  // Read before the default handling, while the tab control can still tell its active page.
  startPage_ = GetActiveIndex();
  Default();
}

void CQnEnvSheet::OnShowWindow(BOOL show, UINT) {
  Default();
  // Keyboard navigation runs on through the Help button.
  if (show) {
    // WS_GROUP starts a new arrow-key group; clearing just that bit joins Help to the buttons
    // before it.
    if (HWND help = ::GetDlgItem(m_hWnd, IDHELP)) SetWindowLongPtr(help, GWL_STYLE, GetWindowLongPtr(help, GWL_STYLE) & ~WS_GROUP);
  }
}

void CQnEnvSheet::OnHelpCommand() { QnApp()->ShowHelpTopic(kSettingsHelpTopic); }
