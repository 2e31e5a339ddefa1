/*
 * Puts the values of six settings pages on screen and takes them back, with public fields as the
 * meeting point between the sheet and the controls. Each DoDataExchange moves values in the
 * direction its exchange object gives, while radio buttons and the channel list write their fields
 * straight from click and selection handlers. The OnKillActive overrides read the typed text from
 * the control and return FALSE to hold the user on the page. Browse buttons change only the edit
 * text, so a picked folder reaches its field with the next saving exchange.
 */
#include "editor/shell/env_general_pages.h"

#include <cstdio>
#include <vector>

#include "com/com_ptr.h"
#include "common/format/path_util.h"
#include "common/format/temp_files.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/resource_text.h"
#include "editor/kit/sample_rate_text.h"
#include "editor/shell/qn_app.h"
#include "editor/shell/settings_resource.h"
#include "editor/shell/stream_instance_walk.h"
#include "engine/core/instance_interfaces.h"
#include "kernel/paths.h"
#include "shell/folder_browse.h"
#include "ui/framework/doc_template.h"
#include "ui/icons.h"

namespace {

constexpr UINT kBitsTextIds[5] = {IDS_ENV_BITS_8, IDS_ENV_BITS_16, IDS_ENV_BITS_20, IDS_ENV_BITS_24, IDS_ENV_BITS_32};
// Runs parallel to kBitsTextIds and to the entries of the depth list, so one index links a text, a
// depth and a list position. A new depth needs the same index in both tables, and the loops that
// count to 5 must follow.
constexpr int kBitsOfIndex[5] = {8, 16, 20, 24, 32};
constexpr DWORD kRates[] = {2000,  4000,  6000,  8000,  11025, 12000, 16000,  22050,  24000,
                            32000, 44100, 48000, 64000, 88200, 96000, 128000, 176400, 192000};

// The buffer holds 519 characters and the terminator; longer text is cut. It starts zeroed, so a
// missing control reads as an empty string.
std::string ItemText(HWND dialog, int id) {
  char text[MAX_PATH * 2] = {};
  GetDlgItemText(dialog, id, text, sizeof(text));
  return text;
}

// Does nothing when the button or the icon is missing. LoadIcon returns a shared icon, so nobody
// has to destroy it.
void SetFolderButtonImage(HWND page, int id) {
  HWND button = GetDlgItem(page, id);
  HICON icon = LoadIcon(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDI_FOLDER_BUTTON));
  if (button && icon) ::SendMessage(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
}

bool EndsWithSeparator(const std::string& path) { return !path.empty() && (path.back() == '/' || path.back() == '\\'); }

}  // namespace

std::string BrowseSettingsFolder(HWND owner, const std::string& start) {
  vs::shell::FolderBrowse request;
  request.title = ResourceText().Load(IDS_ENV_BROWSE_CAPTION);
  request.initial = start;
  request.invalidMessage = ResourceText().Load(IDS_ENV_FOLDER_INVALID);
  std::optional<std::string> picked = vs::shell::BrowseForFolder(owner, request);
  // A cancelled dialog and an empty pick both become an empty string, which the callers test
  // before they touch their edit.
  if (!picked || picked->empty()) return {};
  std::string path = *picked;
  // "C:/Temp" becomes "C:/Temp/", while "C:\" keeps the separator it has.
  if (!EndsWithSeparator(path)) path += '/';
  return path;
}

void FocusFolderEdit(HWND page, int id) {
  HWND edit = GetDlgItem(page, id);
  if (!edit) return;
  SetFocus(edit);
  ::SendMessage(edit, EM_SETSEL, 0, -1);
  ::SendMessage(edit, EM_SCROLLCARET, 0, 0);
}

// ---- Record ----

IMPLEMENT_DYNCREATE(CQnEnvRecordPage, CPropertyPage)
BEGIN_MESSAGE_MAP(CQnEnvRecordPage, CPropertyPage)
  ON_BN_CLICKED(IDC_ENV_REC_MONO, OnMono)
  ON_BN_CLICKED(IDC_ENV_REC_STEREO, OnStereo)
END_MESSAGE_MAP()

CQnEnvRecordPage::CQnEnvRecordPage() : CPropertyPage(IDD_ENV_RECORD) { m_psp.dwFlags |= PSP_HASHELP; }

BOOL CQnEnvRecordPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  // Any count other than 1 selects stereo. The radio buttons take no part in DoDataExchange;
  // OnMono and OnStereo set the field at the click, even if the sheet is cancelled later.
  CheckRadioButton(m_hWnd, IDC_ENV_REC_MONO, IDC_ENV_REC_STEREO, recChannels != 1 ? IDC_ENV_REC_STEREO : IDC_ENV_REC_MONO);
  return TRUE;
}

void CQnEnvRecordPage::DoDataExchange(CDataExchange* dx) { DDX_Check(dx, IDC_ENV_PEAK_HOLD, peakHold); }

// ---- Audio Properties ----

IMPLEMENT_DYNCREATE(CQnEnvDataPage, CPropertyPage)
BEGIN_MESSAGE_MAP(CQnEnvDataPage, CPropertyPage)
  ON_CONTROL(CBN_KILLFOCUS, IDC_ENV_RATE, OnRateKillFocus)
  ON_CBN_SELCHANGE(IDC_ENV_CHANNELS, OnChannelsChange)
END_MESSAGE_MAP()

CQnEnvDataPage::CQnEnvDataPage() : CPropertyPage(IDD_ENV_DATA) { m_psp.dwFlags |= PSP_HASHELP; }

// An index outside 0..4, such as the -1 of a list without a selection, gives an empty text, which
// the sheet's save pass skips.
std::string CQnEnvDataPage::BitsText(int index) {
  return index >= 0 && index < 5 ? std::string(ResourceText().Load(kBitsTextIds[index])) : std::string();
}

// Compares with the texts the resources give now, so it only recognises strings that came from
// BitsText under the same resources.
int CQnEnvDataPage::BitsOfText(const std::string& text) {
  for (int i = 0; i < 5; ++i)
    if (text == BitsText(i)) return kBitsOfIndex[i];
  return 0;
}

// Fills the lists and both text fields before the base call, because the first exchange, which the
// base runs in the MFC pattern, selects entries that must already exist.
BOOL CQnEnvDataPage::OnInitDialog() {
  const AppDefaults& app = QnApp()->Defaults();
  HWND rates = GetDlgItemHwnd(IDC_ENV_RATE);
  for (DWORD rate : kRates) ::SendMessage(rates, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(FormatSampleRate(rate).c_str()));
  rateText = FormatSampleRate(app.sampleRate);
  HWND bits = GetDlgItemHwnd(IDC_ENV_BITS);
  // A valid depth wins over the container size: 24 valid bits in 32-bit samples select the 24-bit
  // entry. With valid bits at 0 the sample size itself decides.
  const int depth = app.validBits ? app.validBits : app.bitsPerSample;
  for (int i = 0; i < 5; ++i) {
    ::SendMessage(bits, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(BitsText(i).c_str()));
    if (kBitsOfIndex[i] == depth) bitsText = BitsText(i);
  }
  HWND channels = GetDlgItemHwnd(IDC_ENV_CHANNELS);
  // The order fixes the list indexes 0, 1 and 2, which DoDataExchange and OnChannelsChange
  // translate to 1, 2 and 6 channels.
  for (UINT id : {IDS_ENV_MONO, IDS_ENV_STEREO, IDS_ENV_SURROUND})
    ::SendMessage(channels, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ResourceText().Load(id)));
  return CPropertyPage::OnInitDialog();
}

void CQnEnvDataPage::DoDataExchange(CDataExchange* dx) {
  if (dx->Saving()) {
    rateText = ItemText(m_hWnd, IDC_ENV_RATE);
    const int bits = static_cast<int>(SendDlgItemMessage(m_hWnd, IDC_ENV_BITS, CB_GETCURSEL, 0, 0));
    bitsText = BitsText(bits);
    // Reads the list once more, so the field matches the selection even if no change message came.
    OnChannelsChange();
    return;
  }
  SetDlgItemText(m_hWnd, IDC_ENV_RATE, rateText.c_str());
  // Stays -1 when no text matches, and CB_SETCURSEL with -1 clears the selection instead of
  // showing a wrong depth.
  int bits = -1;
  for (int i = 0; i < 5; ++i)
    if (BitsText(i) == bitsText) bits = i;
  SendDlgItemMessage(m_hWnd, IDC_ENV_BITS, CB_SETCURSEL, static_cast<WPARAM>(bits), 0);
  SendDlgItemMessage(m_hWnd, IDC_ENV_CHANNELS, CB_SETCURSEL, dataChannels == 6 ? 2 : dataChannels == 2 ? 1 : 0, 0);
}

void CQnEnvDataPage::OnRateKillFocus() {
  const std::string typed = ItemText(m_hWnd, IDC_ENV_RATE);
  const std::string shown = NormalizeSampleRateText(typed);
  // Writes only when normalizing changed something, which spares the edit a needless change and a
  // lost caret position.
  if (shown != typed) SetDlgItemText(m_hWnd, IDC_ENV_RATE, shown.c_str());
}

void CQnEnvDataPage::OnChannelsChange() {
  const int index = static_cast<int>(SendDlgItemMessage(m_hWnd, IDC_ENV_CHANNELS, CB_GETCURSEL, 0, 0));
  // Index 0 gives 1 channel, 1 gives 2 and 2 gives 6. CB_ERR, when nothing is selected, leaves the
  // field as it was.
  if (index >= 0 && index <= 2) dataChannels = index == 2 ? 6 : index + 1;
}

// Checks the control's text and not rateText, which still holds the value of the last exchange at
// this point.
BOOL CQnEnvDataPage::OnKillActive() {
  const std::optional<DWORD> rate = ParseSampleRate(ItemText(m_hWnd, IDC_ENV_RATE));
  if (!rate || *rate < kLowestSampleRate || *rate > kHighestSampleRate) {
    char text[256];
    // The resource text is the format string, so every translation must keep exactly two int
    // conversions, lowest rate first. Text beyond 255 characters is cut.
    std::snprintf(text, sizeof(text), ResourceText().Load(IDS_ENV_RATE_RANGE), static_cast<int>(kLowestSampleRate),
                  static_cast<int>(kHighestSampleRate));
    AfxMessageBox(text, MB_OK);
    return FALSE;
  }
  return CPropertyPage::OnKillActive();
}

// ---- Temporary Files ----

IMPLEMENT_DYNCREATE(CQnEnvTempPage, CPropertyPage)
BEGIN_MESSAGE_MAP(CQnEnvTempPage, CPropertyPage)
  ON_BN_CLICKED(IDC_ENV_TEMP_BROWSE, OnBrowse)
  ON_BN_CLICKED(IDC_ENV_TEMP_DELETE, OnDeleteFiles)
END_MESSAGE_MAP()

CQnEnvTempPage::CQnEnvTempPage() : CPropertyPage(IDD_ENV_TEMP) { m_psp.dwFlags |= PSP_HASHELP; }

BOOL CQnEnvTempPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  if (HWND view = GetDlgItemHwnd(IDC_ENV_TEMP_VIEW)) ::ShowWindow(view, SW_HIDE);
  SetFolderButtonImage(m_hWnd, IDC_ENV_TEMP_BROWSE);
  return TRUE;
}

void CQnEnvTempPage::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_ENV_TEMP_FOLDER, folder);
  DDX_Check(dx, IDC_ENV_CHECK, keepFiles);
}

// Both checks come before the base call, so a refused folder is stopped before the base can go on
// with leaving the page.
BOOL CQnEnvTempPage::OnKillActive() {
  const std::string typed = ItemText(m_hWnd, IDC_ENV_TEMP_FOLDER);
  if (typed.empty()) {
    AfxMessageBox(ResourceText().Load(IDS_ENV_LOCATE_FOLDER), MB_OK);
    return FALSE;
  }
  if (!PathUtil::EnsureFolder(typed)) {
    // No message is shown from here; the focus and the selected text point the user to the folder.
    FocusFolderEdit(m_hWnd, IDC_ENV_TEMP_FOLDER);
    return FALSE;
  }
  return CPropertyPage::OnKillActive();
}

void CQnEnvTempPage::OnOK() {
  PathPair pair;
  // Called for its effect on the disk; the returned pair is dropped.
  GetProgramTempFolder(pair);
  CPropertyPage::OnOK();
}

void CQnEnvTempPage::OnBrowse() {
  const std::string picked = BrowseSettingsFolder(m_hWnd, ItemText(m_hWnd, IDC_ENV_TEMP_FOLDER));
  if (picked.empty()) return;
  // Tested before the edit changes, so a folder without write access leaves the previous text in
  // place.
  if (!IsWritableFolder(picked.c_str())) {
    AfxMessageBox(ResourceText().Load(IDS_ENV_NOT_WRITABLE), MB_OK | MB_ICONWARNING);
    return;
  }
  SetDlgItemText(m_hWnd, IDC_ENV_TEMP_FOLDER, picked.c_str());
}

// Gathers the open multitrack documents of all templates and hands them to RetainDocumentInstances
// as the set whose instances stay. The ComPtr releases the store on every return.
HRESULT CQnEnvTempPage::DeleteTemporaryFiles() {
  CQnApp* app = QnApp();
  IStreamInstanceMgr* manager = app ? app->StreamInstanceMgr() : nullptr;
  if (!manager) return E_NOINTERFACE;
  vs::com::ComPtr<IStreamInstanceStore> store;
  HRESULT result = manager->QueryInterface(IID_IStreamInstanceStore, reinterpret_cast<void**>(store.ReleaseAndGetAddressOf()));
  // A successful query that delivers no pointer counts as a missing interface too.
  if (FAILED(result) || !store) return FAILED(result) ? result : E_NOINTERFACE;
  // Without templates the open documents can't be listed, so it stops here instead of passing an
  // empty keep list. Templates without open documents do pass an empty list.
  if (!app->m_pDocManager || app->m_pDocManager->Templates().empty()) return E_FAIL;
  std::vector<CQnMultiTrackDoc*> documents;
  for (const auto& tmpl : app->m_pDocManager->Templates()) {
    for (CDocument* document : tmpl->Documents()) {
      if (auto* multiTrack = dynamic_cast<CQnMultiTrackDoc*>(document)) documents.push_back(multiTrack);
    }
  }
  return RetainDocumentInstances(store.Get(), documents);
}

void CQnEnvTempPage::OnDeleteFiles() {
  const HRESULT result = DeleteTemporaryFiles();
  if (FAILED(result)) QnApp()->ReportError(result, nullptr, nullptr, MB_ICONWARNING);
}

// ---- Display ----

IMPLEMENT_DYNCREATE(CQnEnvViewPage, CPropertyPage)
BEGIN_MESSAGE_MAP(CQnEnvViewPage, CPropertyPage)
  ON_BN_CLICKED(IDC_ENV_QUICK_VIEW, OnQuick)
  ON_BN_CLICKED(IDC_ENV_DETAILED_VIEW, OnDetailed)
END_MESSAGE_MAP()

CQnEnvViewPage::CQnEnvViewPage() : CPropertyPage(IDD_ENV_VIEW) { m_psp.dwFlags |= PSP_HASHELP; }

BOOL CQnEnvViewPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  CheckRadioButton(m_hWnd, IDC_ENV_QUICK_VIEW, IDC_ENV_DETAILED_VIEW,
                   waveShowMode != 0 ? IDC_ENV_DETAILED_VIEW : IDC_ENV_QUICK_VIEW);
  return TRUE;
}

void CQnEnvViewPage::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, IDC_ENV_RESET_TOOLS, resetToolWindows);
  DDX_Check(dx, IDC_ENV_CHECK, openLastFiles);
  DDX_Check(dx, IDC_ENV_CHANNEL_NAMES, showChannelNames);
}

// ---- Edit ----

IMPLEMENT_DYNCREATE(CQnEnvEditPage, CPropertyPage)

CQnEnvEditPage::CQnEnvEditPage() : CPropertyPage(IDD_ENV_EDIT) { m_psp.dwFlags |= PSP_HASHELP; }

void CQnEnvEditPage::DoDataExchange(CDataExchange* dx) { DDX_Check(dx, IDC_ENV_CHECK, mouseEdit); }

void CQnEnvEditPage::OnOK() {
  // Fetches the check box before the base handles OK, so mouseEdit is current when the sheet
  // saves.
  UpdateData(TRUE);
  CPropertyPage::OnOK();
}

// ---- Effect ----

IMPLEMENT_DYNCREATE(CQnEnvEffectPage, CPropertyPage)
BEGIN_MESSAGE_MAP(CQnEnvEffectPage, CPropertyPage)
  ON_BN_CLICKED(IDC_ENV_VST_BROWSE, OnBrowse)
END_MESSAGE_MAP()

CQnEnvEffectPage::CQnEnvEffectPage() : CPropertyPage(IDD_ENV_EFFECT) { m_psp.dwFlags |= PSP_HASHELP; }

BOOL CQnEnvEffectPage::OnInitDialog() {
  // Keeps the folder as it was before editing, since later exchanges overwrite vstFolder.
  // OnKillActive needs it to tell a cleared folder from one that was never set.
  loadedFolder = vstFolder;
  CPropertyPage::OnInitDialog();
  if (HWND sse = GetDlgItemHwnd(IDC_ENV_SSE2)) ::ShowWindow(sse, SW_HIDE);
  SetFolderButtonImage(m_hWnd, IDC_ENV_VST_BROWSE);
  return TRUE;
}

void CQnEnvEffectPage::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_ENV_PREVIEW_LENGTH, previewLength);
  // Must directly follow the exchange of the same control: in the MFC pattern the range check
  // applies to the control exchanged last.
  DDV_MinMaxInt(dx, previewLength, 1, 10);
  DDX_Text(dx, IDC_ENV_VST_FOLDER, vstFolder);
}

BOOL CQnEnvEffectPage::OnKillActive() {
  // The base goes first, so a preview length outside 1..10 is reported before the folder is looked
  // at.
  if (!CPropertyPage::OnKillActive()) return FALSE;
  const std::string typed = ItemText(m_hWnd, IDC_ENV_VST_FOLDER);
  if (typed.empty()) {
    // An empty folder is fine as long as none was set when the page opened.
    if (loadedFolder.empty()) return TRUE;
    AfxMessageBox(ResourceText().Load(IDS_ENV_LOCATE_FOLDER), MB_OK);
    return FALSE;
  }
  if (!PathUtil::EnsureFolder(typed)) {
    FocusFolderEdit(m_hWnd, IDC_ENV_VST_FOLDER);
    return FALSE;
  }
  return TRUE;
}

void CQnEnvEffectPage::OnBrowse() {
  const std::string picked = BrowseSettingsFolder(m_hWnd, ItemText(m_hWnd, IDC_ENV_VST_FOLDER));
  // Unlike the temporary folder, this one isn't tested for write access.
  if (!picked.empty()) SetDlgItemText(m_hWnd, IDC_ENV_VST_FOLDER, picked.c_str());
}
