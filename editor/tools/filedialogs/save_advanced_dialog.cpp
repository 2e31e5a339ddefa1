/*
 * Runs a modal dialog around a property page supplied from outside, with the mixdown check box and
 * channel list below it. The caller hands over page, settings and public fields before DoModal;
 * OnInitDialog then moves the controls to make room and fills the list. With a file helper, a
 * change in the mixdown controls goes through RebuildPage: the current settings are fetched, the
 * old page dropped, the controls read, the conversion prepared again and a new page put in the
 * same rectangle. OK applies the page and keeps the helper's settings for CopySettings; Cancel
 * restores the mixdown fields.
 */
#include "editor/tools/filedialogs/save_advanced_dialog.h"

#include "common/results.h"
#include "common/settings/settings_values.h"
#include "editor/tools/filedialogs/file_dialog_services.h"
#include "editor/tools/filedialogs/file_dialogs_ids.h"
#include "editor/view/advanced_audio_settings_dialog.h"
#include "com/task_memory.h"
#include "ui/framework/app.h"
#include "ui/paint.h"

using vs::com::ComPtr;

namespace {

constexpr LONG kFormatAiff = 3;
constexpr LONG kFormatOwnVideo = 6;
constexpr LONG kFormatSurroundOnly = 12;
constexpr int kPageMargin = 15;
constexpr int kDialogMargin = 30;

}  // namespace

// Each list ends with 63, all six bits set, and FillChannels uses the last entry as its default.
std::vector<DWORD> OutputChannelMasks(LONG formatCode) {
  switch (formatCode) {
    case kFormatAiff: return {1, 3, 7, 15, 31, 63};
    case kFormatSurroundOnly: return {63};
    case kFormatOwnVideo: return {1, 3, 63};
    default: return {1, 3, 7, 19, 15, 23, 27, 51, 31, 55, 59, 63};
  }
}

// Mask 7 with order {0, 1, 2, ...} gives "L, R, C"; with {0, 2, 1, ...} it gives "L, C, R". Mask 1
// is "Mono" whatever the order, and mask 0 gives an empty text.
std::string OutputChannelText(DWORD mask, const BYTE order[6]) {
  if (mask == 1) return "Mono";
  static const char* const kNames[6] = {"L", "R", "C", "Lfe", "Ls", "Rs"};
  std::string text;
  for (int bit = 0; bit < 6; ++bit) {
    if (!(mask & (1u << bit))) continue;
    if (!text.empty()) text += ", ";
    // An order entry of 6 or more would index past kNames, so such a bit takes its own name
    // instead.
    text += kNames[order[bit] < 6 ? order[bit] : bit];
  }
  return text;
}

DWORD AdvancedHelpTopic(LONG formatCode) {
  switch (formatCode) {
    case 2: return 104;
    case 3: return 107;
    case 4: return 105;
    case 5:
    case 15: return 106;
    case 6: return 108;
    case 7: return 110;
    case 8: return 111;
    case 9: return 112;
    case 12:
    case 16: return 114;
    case 13: return 113;
    case 17: return 115;
    case 18: return 109;
    case 19: return 127;
    case 21: return 124;
    case 22: return 125;
    case 23: return 126;
    default: return 103;
  }
}

BEGIN_MESSAGE_MAP(SaveAdvancedDialog, CDialog)
  ON_BN_CLICKED(IDC_ADVANCED_MIX_ALL, OnMixAll)
  ON_CBN_SELCHANGE(IDC_ADVANCED_CHANNELS, OnChannelChange)
  ON_BN_CLICKED(IDC_ADVANCED_COPYRIGHT, OnCopyright)
  ON_BN_CLICKED(IDC_FILE_DIALOG_HELP, OnHelp)
  ON_MESSAGE(WM_DESTROY, OnDestroy)
END_MESSAGE_MAP()

SaveAdvancedDialog::SaveAdvancedDialog(CWnd* parent) : CDialog(kTemplate, parent) {}

// Covers a dialog that was given a page but never shown; after OnDestroy the second release finds
// nothing to do.
SaveAdvancedDialog::~SaveAdvancedDialog() { ReleasePage(); }

void SaveAdvancedDialog::SetPage(IPropertyPage* page) {
  // A page already held stays. RebuildPage replaces it by calling ReleasePage and then assigning
  // page_ directly.
  if (page_ || !page) return;
  page_ = page;
}

void SaveAdvancedDialog::SetSource(const std::string& fileName, LONG formatCode, ISaveObject* settings) {
  fileName_ = fileName;
  formatCode_ = formatCode;
  // The helper never changes a settings object it was given (it prepares from a copy), so a
  // reference is as good as a copy here.
  settings_ = settings;
}

// Both pointers refer to the caller's own variables, which must outlive the dialog: OnCopyright
// writes a new block address through the first.
void SaveAdvancedDialog::SetInformation(void** items, WORD* count) {
  infoItems_ = items;
  infoCount_ = count;
}

// The caller receives a reference of its own to release. RebuildPage changes settings_ too and
// Cancel does not undo that, so CSaveDlg::OnAdvanced asks for it only after IDOK.
HRESULT SaveAdvancedDialog::CopySettings(ISaveObject** out) const {
  if (!out || !settings_) return E_FAIL;
  *out = settings_.Get();
  (*out)->AddRef();
  return S_OK;
}

// False without a helper as well, so callers test fileHelper first where a missing helper must not
// count as a refusal. A success code other than S_OK also means no.
bool SaveAdvancedDialog::CanConvert() const { return fileHelper && fileHelper->CanConvert() == S_OK; }

SIZE SaveAdvancedDialog::PageSize() const {
  PROPPAGEINFO info{};
  info.cb = sizeof(info);
  if (!page_ || page_->GetPageInfo(&info) < 0) return SIZE{0, 0};
  // GetPageInfo hands its strings to the caller as task memory; only the size is wanted, but they
  // must be freed here.
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszDocString);
  CoTaskMemFree(info.pszHelpFile);
  return info.size;
}

BOOL SaveAdvancedDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  // Taken before FillChannels overwrites channelIndex, so that OnCancel can restore the caller's
  // values.
  given_ = Choices{mixAll, channelIndex, channelMask};
  if (formatCode_ == kFormatOwnVideo && fileHelper && !CanConvert()) FileDialogWarning(m_hWnd, IDS_OUTPUT_CHANNEL_REFUSED);
  const bool copyright = infoItems_ && infoCount_ && copyrightOffered;
  HWND copyrightButton = ::GetDlgItem(m_hWnd, IDC_ADVANCED_COPYRIGHT);
  ::ShowWindow(copyrightButton, copyright ? SW_SHOW : SW_HIDE);
  ::EnableWindow(copyrightButton, copyright ? TRUE : FALSE);
  ::CheckDlgButton(m_hWnd, IDC_ADVANCED_MIX_ALL, mixAll ? BST_CHECKED : BST_UNCHECKED);
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_ADVANCED_MIX_ALL), mixAllEnabled ? TRUE : FALSE);
  if (!mixdownShown) {
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_ADVANCED_MIX_GROUP), SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_ADVANCED_MIX_ALL), SW_HIDE);
  }
  if (page_) {
    SIZE size = PageSize();
    pageRect_ = RECT{kPageMargin, kPageMargin, kPageMargin + size.cx, kPageMargin + size.cy};
    if (size.cx > 0 && size.cy > 0) {
      // The layout comes first because it may widen pageRect_, which Activate then receives.
      LayOutAroundPage(size);
      ActivatePage();
    } else {
      // A page that knows its size only once it exists is measured there, and put back in its
      // place after the controls have moved.
      ActivatePage();
      size = PageSize();
      pageRect_ = RECT{kPageMargin, kPageMargin, kPageMargin + size.cx, kPageMargin + size.cy};
      LayOutAroundPage(size);
      if (pageActive_) page_->Move(&pageRect_);
    }
  }
  FillChannels();
  return TRUE;
}

// Works from pageRect_, not from the argument. With a span of 400, a page 300 wide is widened to
// 400 and the controls only move down; a page 500 wide stays as it is and the controls also move
// right by 100.
void SaveAdvancedDialog::LayOutAroundPage(SIZE) {
  HWND group = ::GetDlgItem(m_hWnd, IDC_ADVANCED_MIX_GROUP);
  const RECT groupRect = RectIn(m_hWnd, group);
  const RECT helpRect = RectIn(m_hWnd, ::GetDlgItem(m_hWnd, IDC_FILE_DIALOG_HELP));
  const int span = helpRect.right - groupRect.left;
  const int pageWidth = pageRect_.right - pageRect_.left;
  int dx = 0;
  if (pageWidth > span) {
    dx = pageWidth - span;
  } else {
    pageRect_.right = pageRect_.left + span;
  }
  const int groupHeight = groupRect.bottom - groupRect.top;
  // With the mixdown hidden, the controls below its group move up by the group's height, and the
  // window height further down shrinks by the same amount.
  const int dy = pageRect_.bottom - (mixdownShown ? 0 : groupHeight);
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (::GetParent(child) != m_hWnd) continue;
    const RECT r = RectIn(m_hWnd, child);
    ::SetWindowPos(child, nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  RECT window{};
  ::GetWindowRect(m_hWnd, &window);
  const int width = pageRect_.right + kDialogMargin;
  // A window 150 high with the page ending at 215 becomes 150 + 215 + 30 = 395; with a hidden
  // group 60 high it becomes 335.
  const int height = (window.bottom - window.top) + pageRect_.bottom + kDialogMargin - (mixdownShown ? 0 : groupHeight);
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SaveAdvancedDialog::ActivatePage() {
  if (!page_) return;
  // Remembers success so that Deactivate is called only on a page that was activated.
  pageActive_ = page_->Activate(m_hWnd, &pageRect_, TRUE) >= 0;
  // A page is made hidden; its host shows it.
  if (pageActive_) page_->Show(SW_SHOW);
}

// Deactivates before dropping the reference, and clears both fields so that repeated calls do
// nothing.
void SaveAdvancedDialog::ReleasePage() {
  if (page_ && pageActive_) page_->Deactivate();
  pageActive_ = false;
  page_.Reset();
}

void SaveAdvancedDialog::FillChannels() {
  HWND label = ::GetDlgItem(m_hWnd, IDC_ADVANCED_CHANNELS_LABEL);
  HWND list = ::GetDlgItem(m_hWnd, IDC_ADVANCED_CHANNELS);
  if (channelLimit < 3) {
    ::ShowWindow(label, SW_HIDE);
    ::ShowWindow(list, SW_HIDE);
    return;
  }
  BYTE order[6] = {0, 1, 2, 3, 4, 5};
  // Only the names follow the AIFF channel assignment; the masks stay the same.
  if (formatCode_ == kFormatAiff) ReadAiffChannelAssign(order);
  ::SendMessage(list, CB_RESETCONTENT, 0, 0);
  for (DWORD mask : OutputChannelMasks(formatCode_)) {
    // The mask travels as item data at the index the list returned, so the mapping holds wherever
    // the entry was inserted.
    const LRESULT at = ::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(OutputChannelText(mask, order).c_str()));
    ::SendMessage(list, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(mask));
  }
  const LRESULT count = ::SendMessage(list, CB_GETCOUNT, 0, 0);
  ::SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(count - 1), 0);
  // When channelMask is not in the list, as with kChannelMaskNotSet, the last entry selected above
  // remains.
  SelectMask(channelMask);
  channelIndex = static_cast<LONG>(::SendMessage(list, CB_GETCURSEL, 0, 0));
  ::EnableWindow(list, count > 1 ? TRUE : FALSE);
}

void SaveAdvancedDialog::SelectMask(DWORD mask) {
  HWND list = ::GetDlgItem(m_hWnd, IDC_ADVANCED_CHANNELS);
  const LRESULT count = ::SendMessage(list, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    if (static_cast<DWORD>(::SendMessage(list, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == mask) {
      ::SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      return;
    }
  }
}

void SaveAdvancedDialog::ReadChoices() {
  mixAll = ::IsDlgButtonChecked(m_hWnd, IDC_ADVANCED_MIX_ALL) == BST_CHECKED ? 1 : 0;
  HWND list = ::GetDlgItem(m_hWnd, IDC_ADVANCED_CHANNELS);
  // FillChannels hides the list below three channels; the caller's index and mask are then left
  // alone.
  if (!(::GetWindowLong(list, GWL_STYLE) & WS_VISIBLE)) return;
  channelIndex = static_cast<LONG>(::SendMessage(list, CB_GETCURSEL, 0, 0));
  // A list without a selection returns -1, and the mask keeps its value.
  if (channelIndex >= 0)
    channelMask = static_cast<DWORD>(::SendMessage(list, CB_GETITEMDATA, static_cast<WPARAM>(channelIndex), 0));
}

// The order matters: settings are fetched before the new conversion is prepared, and the controls
// are read before SetMixdown uses their values.
void SaveAdvancedDialog::RebuildPage() {
  if (!fileHelper) return;
  ::LockWindowUpdate(m_hWnd);
  CWaitCursor wait;
  // What the user set in the page is kept across the rebuild.
  ComPtr<ISaveObject> current;
  if (fileHelper->GetSettings(current.ReleaseAndGetAddressOf(), 1) >= 0 && current) settings_ = current;
  ReleasePage();
  ReadChoices();
  // With mixAll 1 and a limit of 6 the helper gets 6; with mixAll 0 it gets 0.
  fileHelper->SetMixdown(mixAll * channelLimit, channelMask);
  fileHelper->PrepareConversion(fileName_.c_str(), formatCode_, settings_.Get(), bitsPerSample);
  ComPtr<IPropertyPage> page;
  if (fileHelper->GetSettingsPage(page.ReleaseAndGetAddressOf()) >= 0 && page) {
    page_ = page;
    PageSize();
    ActivatePage();
  }
  ::LockWindowUpdate(nullptr);
}

void SaveAdvancedDialog::OnMixAll() { RebuildPage(); }

void SaveAdvancedDialog::OnChannelChange() {
  if (!fileHelper) return;
  // RebuildPage overwrites channelMask through ReadChoices, so the earlier mask has to be saved
  // first.
  const DWORD previous = channelMask;
  RebuildPage();
  if (formatCode_ != kFormatOwnVideo || CanConvert()) return;
  FileDialogWarning(m_hWnd, IDS_OUTPUT_CHANNEL_REFUSED);
  SelectMask(previous);
  // CB_SETCURSEL sends no CBN_SELCHANGE, so the rebuild has to be called explicitly.
  RebuildPage();
}

void SaveAdvancedDialog::OnOK() {
  if (page_ && pageActive_) {
    const HRESULT applied = page_->Apply();
    // E_ABORT is negative too, so it is tested before the general failure; the dialog stays open
    // without a message.
    if (applied == E_ABORT) return;
    if (applied < 0 || (fileHelper && !CanConvert())) {
      FileDialogWarningText(m_hWnd, FileDialogErrorText(VS_E_SAVE_SETTINGS));
      return;
    }
  }
  if (fileHelper) {
    ComPtr<ISaveObject> current;
    // Fetched after Apply, so that the page has already handed over its values.
    if (fileHelper->GetSettings(current.ReleaseAndGetAddressOf(), 1) >= 0 && current) settings_ = current;
  }
  ReadChoices();
  EndDialog(IDOK);
}

void SaveAdvancedDialog::OnCancel() {
  // The rebuilds read the controls into the fields; Cancel hands back what the caller gave.
  mixAll = given_.mixAll;
  channelIndex = given_.channelIndex;
  channelMask = given_.channelMask;
  EndDialog(IDCANCEL);
}

void SaveAdvancedDialog::OnCopyright() {
  if (!infoItems_ || !infoCount_) return;
  AdvancedAudioSettingsDialog dialog(this);
  // The dialog replaces the block after OK; the document holds it as an untyped pointer.
  BYTE* items = static_cast<BYTE*>(*infoItems_);
  // The dialog gets the address of the local pointer; whatever it holds after DoModal goes back to
  // the document.
  if (!dialog.SetInfoBlock(infoCount_, &items)) return;
  dialog.DoModal();
  *infoItems_ = items;
}

void SaveAdvancedDialog::OnHelp() {
  // Topic 103 is the fallback when the format's own topic cannot be opened.
  if (!OpenFileDialogHelp(AdvancedHelpTopic(formatCode_))) OpenFileDialogHelp(103);
}

LRESULT SaveAdvancedDialog::OnDestroy(WPARAM, LPARAM) {
  // Done while the dialog window, the page's parent, still exists.
  ReleasePage();
  return 0;
}
