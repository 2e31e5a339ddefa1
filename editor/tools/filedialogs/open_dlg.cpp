/*
 * Extends the standard open dialog with file facts, a sound preview and a box for splitting
 * channels. Selecting a file makes the helper examine it; the answer fills the texts and decides
 * whether preview and split are available. OK examines the pending files again when there is a
 * multitrack and a helper, and can refuse to close. The filter, helper and track must be set
 * before the dialog is shown, because its initialization reads them. The split preference is kept
 * apart from the box's state, so types that force the box do not change it by themselves.
 */
#include "editor/tools/filedialogs/open_dlg.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/registry/settings_store.h"
#include "common/results.h"
#include "editor/document/edit_interfaces.h"
#include "editor/kit/app_settings.h"
#include "editor/kit/audio_renderer_choice.h"
#include "editor/tools/filedialogs/file_dialog_services.h"
#include "editor/tools/filedialogs/file_dialogs_ids.h"
#include "engine/core/track_interfaces.h"

namespace {

// Room for the names of a multiple selection, which share one buffer.
constexpr size_t kNameBufferSize = 4096;
constexpr LONG kEnded = 1;

// The codes for which splitting is not offered. It includes -1, which FormatCodeOf gives for
// filter entries beyond the formats list.
bool IsProjectOrNone(LONG code) { return code == 0 || code == 1 || code == 20 || code == 21 || code == -1; }

// An empty name, a missing path and a folder all give false.
bool IsFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Codes 6, 8, 10, 15 and 16 are left out, as is anything below 0 or above 23.
bool Previewable(LONG code) {
  return (code >= 0 && code <= 5) || code == 7 || code == 9 || (code >= 11 && code <= 14) || (code >= 17 && code <= 23);
}

bool SupportedBits(WORD bits) { return bits == 8 || bits == 16 || bits == 20 || bits == 24 || bits == 32; }

}  // namespace

// Groups the digits by thousands with commas. The leading group is unpadded and the later ones are
// padded to three digits, so 1234567 gives 1,234,567 and 1002 gives 1,002. A negative count gives
// an empty text.
std::string SamplesText(int64_t frames) {
  if (frames < 0) return {};
  char text[32];
  const auto n = static_cast<unsigned long long>(frames);
  if (n >= 1000000000ull) {
    std::snprintf(text, sizeof(text), "%llu,%03u,%03u,%03u", n / 1000000000ull, static_cast<unsigned>(n / 1000000 % 1000),
                  static_cast<unsigned>(n / 1000 % 1000), static_cast<unsigned>(n % 1000));
  } else if (n >= 1000000) {
    std::snprintf(text, sizeof(text), "%u,%03u,%03u", static_cast<unsigned>(n / 1000000),
                  static_cast<unsigned>(n / 1000 % 1000), static_cast<unsigned>(n % 1000));
  } else if (n >= 1000) {
    std::snprintf(text, sizeof(text), "%u,%03u", static_cast<unsigned>(n / 1000), static_cast<unsigned>(n % 1000));
  } else {
    std::snprintf(text, sizeof(text), "%u", static_cast<unsigned>(n));
  }
  return text;
}

// Works in units of 100 nanoseconds: 600000000 make a minute and 10000000 a second. 1234567890
// gives 2 minutes with 34567890 left, hence 02:03.456; the remainder is cut, not rounded. There is
// no hours field, so an hour reads 60:00.000.
std::string DurationText(int64_t duration) {
  if (duration < 0) return {};
  const int64_t minutes = duration / 600000000;
  const int64_t rest = duration % 600000000;
  char text[48];
  std::snprintf(text, sizeof(text), "%02lld:%02lld.%03lld", static_cast<long long>(minutes),
                static_cast<long long>(rest / 10000000), static_cast<long long>(rest % 10000000 / 10000));
  return text;
}

BEGIN_MESSAGE_MAP(COpenDlg, CFileDialog)
  ON_BN_CLICKED(IDC_OPEN_PREVIEW, OnPreview)
  ON_BN_CLICKED(IDC_OPEN_SPLIT, OnSplit)
  ON_BN_CLICKED(IDC_FILE_DIALOG_HELP, OnHelp)
  ON_MESSAGE(kHelperEventMessage, OnHelperEvent)
  ON_MESSAGE(WM_DESTROY, OnDestroy)
END_MESSAGE_MAP()

COpenDlg::COpenDlg(BOOL openFileDialog, const char* defExt, const char* fileName, DWORD flags, const char* filter,
                   CWnd* parent, const char* title, UINT commandId)
    : CFileDialog(openFileDialog, defExt, fileName, flags, filter, parent), commandId_(commandId),
      title_(title ? title : "") {
  m_ofn.Flags |= OFN_ENABLETEMPLATE;
  m_ofn.lpTemplateName = MAKEINTRESOURCE(kTemplate);
  // m_ofn keeps the bare pointer, which is why the title is copied into a member first.
  m_ofn.lpstrTitle = title_.c_str();
  if (m_ofn.Flags & OFN_ALLOWMULTISELECT) {
    // The buffer starts as an empty string, so no name is preset. m_ofn points into it, so names_
    // must not be resized while the dialog is in use.
    names_.assign(kNameBufferSize, '\0');
    m_ofn.lpstrFile = names_.data();
    m_ofn.nMaxFile = static_cast<DWORD>(names_.size());
  }
}

DWORD COpenDlg::SetFilter(IFileHelper* helper, const std::vector<FileTypeRecord>& formats, IMultiTrack* multiTrack) {
  helper_ = helper;
  formats_ = formats;
  multiTrack_ = multiTrack;
  // Filter entries count from 1, with the formats first and "All Sound Files" right after them.
  // With 5 formats the default is 6; a stored 7 is still accepted, while 8 or 0 falls back to 6.
  const DWORD allSoundFiles = static_cast<DWORD>(formats_.size()) + 1;
  DWORD index = allSoundFiles;
  // Choosing files to burn neither reads the remembered filter here nor saves it in OnFileNameOK.
  if (commandId_ != kOpenCommandBurnFiles) {
    const LONG stored = ReadSettingInt(kSettingsSection, "OpenFilterIndex", 0);
    // A stored entry that the list no longer has starts at "All Sound Files" too.
    if (stored > 0 && static_cast<DWORD>(stored) <= allSoundFiles + 1) index = static_cast<DWORD>(stored);
  }
  m_ofn.nFilterIndex = index;
  return index;
}

void COpenDlg::SetInitialFolder(const std::string& folder) {
  initialFolder_ = folder;
  // The pointer refers to the member copy, so the caller's string may go away. An empty folder
  // passes null and leaves the choice to the system.
  m_ofn.lpstrInitialDir = initialFolder_.empty() ? nullptr : initialFolder_.c_str();
}

LONG COpenDlg::FormatCodeOf(DWORD filterIndex) const {
  // Converts the 1-based filter index to the 0-based list; index 0 and entries past the formats
  // give -1.
  return filterIndex >= 1 && filterIndex <= formats_.size() ? formats_[filterIndex - 1].code : -1;
}

void COpenDlg::CollectPaths(std::vector<std::string>& paths) const {
  for (std::string& path : GetPathNames()) paths.push_back(std::move(path));
}

void COpenDlg::ClearInformation() {
  for (int id : {IDC_OPEN_FORMAT, IDC_OPEN_PROPERTIES, IDC_OPEN_SAMPLES, IDC_OPEN_TIME}) ::SetDlgItemText(m_hWnd, id, "");
}

// The two states are independent: a box that is checked but disabled shows a split the user cannot
// turn off. splitChannels is not touched, so the user's preference returns when a type that allows
// it is selected.
void COpenDlg::SetSplit(bool checked, bool enabled) {
  ::CheckDlgButton(m_hWnd, IDC_OPEN_SPLIT, checked ? BST_CHECKED : BST_UNCHECKED);
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_OPEN_SPLIT), enabled ? TRUE : FALSE);
}

BOOL COpenDlg::OnInitDialog() {
  ClearInformation();
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_OPEN_PREVIEW), FALSE);
  ::CheckDlgButton(m_hWnd, IDC_OPEN_AUTO_PREVIEW,
                   ReadSettingInt(kSettingsSection, "AutoPlay", 0) ? BST_CHECKED : BST_UNCHECKED);
  documentKind = ReadSettingInt(kSettingsSection, "DefaultDocumentType", 1);
  // An existing multitrack overrides the stored document type: two output channels give 0, another
  // count gives 1. The preset of 2 applies if the call leaves the variable alone.
  if (multiTrack_) {
    WORD channels = 2;
    multiTrack_->GetOutputChannels(&channels);
    documentKind = channels != 2 ? 1 : 0;
  }
  // Has to be read before the box is set below, which shows this value for types that leave the
  // choice open.
  splitChannels = ReadSettingInt(kSettingsSection, "ChannelSplit", 0);
  const LONG code = SelectedFormatCode();
  if (commandId_ == kOpenCommandBurnFiles || code == 6 || code == 22 || IsProjectOrNone(code)) {
    SetSplit(false, false);
  } else if (code == 3 && documentKind == 0) {
    SetSplit(true, false);
  } else {
    SetSplit(splitChannels != 0, true);
  }
  return TRUE;
}

void COpenDlg::OnInitDone() {
  if (!formats_.empty()) SetDefExt(formats_.front().extensions.c_str());
  LayOut();
}

void COpenDlg::LayOut() {
  LayOutBelowStandard(m_hWnd, GetStandardDialog(), {IDC_OPEN_FORMAT, IDC_OPEN_PROPERTIES},
                      {IDC_FILE_DIALOG_HELP, IDC_OPEN_PREVIEW, IDC_OPEN_AUTO_PREVIEW});
}

void COpenDlg::OnTypeChange() {
  const LONG code = SelectedFormatCode();
  if (code >= 0) {
    // The filter index counts from 1, so entry 1 is formats_[0].
    const std::string& list = formats_[m_ofn.nFilterIndex - 1].extensions;
    // Takes the first extension of a list parted by semicolons: "wav;wave" gives "wav". Without a
    // semicolon, find returns npos and the whole string is used.
    SetDefExt(list.substr(0, list.find(';')).c_str());
  }
  if (commandId_ == kOpenCommandBurnFiles || code == 6 || IsProjectOrNone(code)) {
    SetSplit(false, false);
  } else {
    SetSplit(splitChannels != 0, true);
  }
}

std::string COpenDlg::CurrentPath() const { return GetPathName().GetString(); }

void COpenDlg::OnFileNameChange() {
  const std::string path = CurrentPath();
  // A folder or a half-typed name ends here, before the helper is asked.
  if (!IsFile(path)) {
    ClearInformation();
    return;
  }
  CWaitCursor wait;
  // The previous file's preview must stop first; otherwise the automatic OnPreview below would act
  // as a press of Stop and not start the new file.
  if (previewing_) StopPreview();
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_OPEN_PREVIEW), FALSE);
  BYTE record[kFileInfoRecordSize] = {};
  FileInfoRecord blank;
  // The record is filled with blank values first, so fields the helper leaves alone read as
  // blanks.
  blank.Write(record);
  // A quote in the path means several names, which cannot be examined as one file; the test comes
  // first so that the helper is not called with them.
  if (path.find('"') != std::string::npos || !helper_ ||
      helper_->GetFileFormat(nullptr, path.c_str(), SelectedFormatCode(), 0, record) < 0) {
    chosenFormat = -1;
    ClearInformation();
    return;
  }
  info_ = FileInfoRecord::Read(record);
  chosenFormat = info_.kind;
  ::SetDlgItemText(m_hWnd, IDC_OPEN_FORMAT, info_.formatText.c_str());
  ::SetDlgItemText(m_hWnd, IDC_OPEN_PROPERTIES, info_.propertiesText.c_str());
  ::SetDlgItemText(m_hWnd, IDC_OPEN_SAMPLES, SamplesText(info_.length).c_str());
  ::SetDlgItemText(m_hWnd, IDC_OPEN_TIME, DurationText(info_.duration).c_str());

  const LONG code = info_.kind;
  const WORD channels = info_.Channels();
  const bool multichannel = documentKind == 1;
  bool preview = false;
  if (info_.hasSound && Previewable(code)) {
    // Code 3 allows up to 6 channels in a multichannel document but only 2 otherwise; other codes
    // allow up to 6. A 4-channel file of code 3 can thus be previewed with documentKind 1 and not
    // with 0.
    preview = code == 3 ? (multichannel || channels < 3) && !(multichannel && channels > 6) : channels < 7;
  }
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_OPEN_PREVIEW), preview ? TRUE : FALSE);
  if (preview && ::IsDlgButtonChecked(m_hWnd, IDC_OPEN_AUTO_PREVIEW) == BST_CHECKED) OnPreview();

  if (commandId_ == kOpenCommandBurnFiles || IsProjectOrNone(code)) {
    SetSplit(false, false);
  } else if (code == 3) {
    // For code 3 the user may choose in a multichannel document with up to 6 channels. In the
    // remaining cases the split is forced on.
    if (multichannel && channels < 7) SetSplit(splitChannels != 0, true);
    else SetSplit(true, false);
  } else {
    SetSplit(splitChannels != 0, true);
  }
}

// Runs on a click, so it records the user's own choice, unlike SetSplit.
void COpenDlg::OnSplit() { splitChannels = ::IsDlgButtonChecked(m_hWnd, IDC_OPEN_SPLIT) == BST_CHECKED ? 1 : 0; }

void COpenDlg::StopPreview() {
  if (helper_) helper_->StopPreview();
  previewing_ = false;
  ::SetDlgItemText(m_hWnd, IDC_OPEN_PREVIEW, FileDialogText(IDS_PREVIEW_BUTTON).c_str());
}

void COpenDlg::StartPreview() {
  const std::string path = CurrentPath();
  if (path.empty() || !helper_) return;
  // A failed start leaves the flag and the button's text as they were, so the next press tries
  // again.
  if (helper_->StartPreview(m_hWnd, path.c_str()) < 0) return;
  previewing_ = true;
  ::SetDlgItemText(m_hWnd, IDC_OPEN_PREVIEW, FileDialogText(IDS_STOP_BUTTON).c_str());
}

void COpenDlg::OnPreview() {
  if (!IsPlaybackDeviceAvailable()) {
    FileDialogWarningText(m_hWnd, FileDialogErrorText(VS_E_NO_PLAYBACK_DEVICE));
    return;
  }
  // One button serves both actions, and previewing_ decides which one a press means.
  if (previewing_) {
    StopPreview();
    return;
  }
  StartPreview();
}

LRESULT COpenDlg::OnHelperEvent(WPARAM, LPARAM) {
  if (!helper_) return -1;
  HRESULT result = -1;
  bool ended = false;
  // Reads events until the helper fails or returns 1. The event that comes with the 1 is still
  // looked at, because the code is tested before the loop is left.
  for (;;) {
    LONG code = 0;
    LONG_PTR value1 = 0, value2 = 0;
    result = helper_->GetPreviewEvent(&code, &value1, &value2, 0);
    if (result < 0) break;
    // Once seen, the end is remembered, so a later event in the same run does not hide it.
    ended = ended || code == kEnded;
    if (result == 1) break;
  }
  // A preview that ended by itself sets the button back, as a press of Stop would.
  if (ended && previewing_) OnPreview();
  return result;
}

// Works out the paths while the dialog is still open. With the folder /music, the text "a.wav"
// "b.wav" gives /music/a.wav and /music/b.wav. A quoted name that starts with a slash is kept as
// it is, and text without quotes falls back to the current path.
std::vector<std::string> COpenDlg::PendingPaths() const {
  const std::string spec = Query(CDM_GETSPEC);
  if (spec.find('"') == std::string::npos) {
    const std::string path = CurrentPath();
    return path.empty() ? std::vector<std::string>{} : std::vector<std::string>{path};
  }
  std::string folder = Query(CDM_GETFOLDERPATH);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::vector<std::string> paths;
  for (size_t at = spec.find('"'); at != std::string::npos; at = spec.find('"', at)) {
    const size_t end = spec.find('"', at + 1);
    // An opening quote without a partner ends the search, keeping the names found so far.
    if (end == std::string::npos) break;
    const std::string name = spec.substr(at + 1, end - at - 1);
    if (!name.empty()) paths.push_back(name[0] == '/' ? name : folder + name);
    // Steps past the closing quote. Otherwise it would be taken for the next opening one, and the
    // space between two names would become a name.
    at = end + 1;
  }
  return paths;
}

// Returning TRUE keeps the dialog open after a warning; FALSE lets it close. The first file that
// fails stops the check.
BOOL COpenDlg::OnFileNameOK() {
  if (previewing_) StopPreview();
  chosenFormat = SelectedFormatCode();
  if (multiTrack_ && helper_) {
    for (const std::string& path : PendingPaths()) {
      BYTE record[kFileInfoRecordSize] = {};
      FileInfoRecord blank;
      blank.Write(record);
      const HRESULT examined = helper_->GetFileFormat(nullptr, path.c_str(), chosenFormat, 0, record);
      if (examined < 0) {
        FileDialogWarningText(m_hWnd, FileDialogErrorText(examined));
        return TRUE;
      }
      const FileInfoRecord info = FileInfoRecord::Read(record);
      // Files of kind 6 skip the limits on bit depth and rate, though the helper must still have
      // recognized them.
      if (info.kind == 6) continue;
      // A rate of exactly 192000 passes and 192001 is refused.
      if (!SupportedBits(info.readBits) || info.readRate > 192000) {
        FileDialogWarningText(m_hWnd, FileDialogErrorText(VS_E_FILE_FORMAT_NOT_SUPPORTED));
        return TRUE;
      }
    }
  }
  // The controls are read now because they are gone once DoModal returns, when the caller picks up
  // splitChannels.
  splitChannels = ::IsDlgButtonChecked(m_hWnd, IDC_OPEN_SPLIT) == BST_CHECKED ? 1 : 0;
  splitEnabled = ::IsWindowEnabled(::GetDlgItem(m_hWnd, IDC_OPEN_SPLIT)) ? 1 : 0;
  if (commandId_ != kOpenCommandBurnFiles)
    WriteSettingInt(kSettingsSection, "OpenFilterIndex", static_cast<LONG>(m_ofn.nFilterIndex));
  return FALSE;
}

void COpenDlg::OnHelp() { OpenFileDialogHelp(commandId_ == kOpenCommandOpen ? 100 : 102); }

LRESULT COpenDlg::OnDestroy(WPARAM, LPARAM) {
  // Calls the helper directly: the button is going away, so its text needs no reset.
  if (previewing_ && helper_) helper_->StopPreview();
  previewing_ = false;
  // Saved on Cancel as well, since the window is destroyed either way.
  WriteSettingInt(kSettingsSection, "AutoPlay",
                  ::IsDlgButtonChecked(m_hWnd, IDC_OPEN_AUTO_PREVIEW) == BST_CHECKED ? 1 : 0);
  // OnFileNameOK may have copied a forced box into splitChannels. The flag it sets there keeps
  // such a value from replacing the stored preference.
  if (splitEnabled) WriteSettingInt(kSettingsSection, "ChannelSplit", splitChannels);
  return 0;
}
