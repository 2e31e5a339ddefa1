/*
 * Extends the standard save dialog with a format description and an Advanced button, and keeps a
 * file helper's conversion in step with the chosen format, name, mixdown and writer settings.
 * FillFormatList must run before the dialog is shown, since it sets the helper and the starting
 * filter. A format change goes through FormatChanged to Prepare, a new name prepares the
 * conversion again, and OnAdvanced takes over the choices of SaveAdvancedDialog before refreshing.
 * OnFileNameOK makes the final checks and stores the format and settings that the caller reads
 * afterwards. Project formats bypass the conversion.
 */
#include "editor/tools/filedialogs/save_dlg.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "editor/document/qn_multitrack_doc.h"
#include "editor/tools/filedialogs/file_dialog_services.h"
#include "editor/tools/filedialogs/file_dialogs_ids.h"
#include "editor/tools/filedialogs/save_advanced_dialog.h"
#include "ui/framework/app.h"
#include "ui/framework/doc_template.h"

using vs::com::ComPtr;

namespace {

constexpr HRESULT kCannotConnect = static_cast<HRESULT>(0x80040217u);
// "File could not be saved with the current settings." and "Can not save using the specified
// compression format."
constexpr HRESULT kSaveSettingsRefused = static_cast<HRESULT>(0x83E808A0u);
constexpr HRESULT kCompressionRefused = static_cast<HRESULT>(0x83E808A5u);
constexpr DWORD kSurroundMask = 63;

// These codes are saved without the helper: no conversion, no description and no Advanced
// settings.
bool IsProject(LONG code) { return code == 0 || code == 1 || code == 20; }
bool CarriesMarkers(LONG code) { return IsProject(code) || code == 2 || code == 3 || code == 21 || code == 22; }
// The video types: DV AVI, MPEG and the file helper's QuickTime movie.
bool NeedsVideo(LONG code) { return code == 5 || code == 14 || code == 24 || code == 25; }

// "/music/a.wav" gives "/music", "/a.wav" gives "/" and "a.wav" gives an empty string.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

// A path ending in a slash gives an empty name, which IsInvalidFileName rejects.
std::string FilePart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An absolute name wins over the folder, and a folder already ending in a slash gets no second
// one.
std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty() || (!name.empty() && name[0] == '/')) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Splits at semicolons and drops empty parts: "aif;;aiff" gives "aif" and "aiff".
std::vector<std::string> Extensions(const std::string& list) {
  std::vector<std::string> out;
  for (size_t at = 0; at <= list.size();) {
    // Without a further semicolon find returns npos, which min cuts to the list's length; the next
    // start then lies past the end and stops the loop.
    const size_t end = std::min(list.find(';', at), list.size());
    if (end > at) out.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// The user may write it: write access, and the owner's write bit, which the platform reports as the
// read-only attribute (a user who may write everything still keeps away from a read-only file).
bool MayWrite(const struct stat& st, const std::string& path) {
  return ::access(path.c_str(), W_OK) == 0 && (st.st_mode & S_IWUSR);
}

bool IsWritableFolder(const std::string& folder) {
  struct stat st {};
  return !folder.empty() && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && MayWrite(st, folder);
}

// False for a path that does not exist, so a new file name passes this test and depends on the
// folder's.
bool IsReadOnlyFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !MayWrite(st, path);
}

}  // namespace

// Two existing paths are compared by device and inode, so links to one file count as the same. If
// just one exists they differ; if neither does, their normalised paths are compared. An empty path
// matches nothing, which keeps documents without a path out of the comparison.
bool IsSameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  struct stat sa {}, sb {};
  const bool aExists = ::stat(a.c_str(), &sa) == 0;
  const bool bExists = ::stat(b.c_str(), &sb) == 0;
  if (aExists && bExists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (aExists != bExists) return false;
  std::error_code ea, eb;
  const auto ca = std::filesystem::weakly_canonical(a, ea);
  const auto cb = std::filesystem::weakly_canonical(b, eb);
  // When either path cannot be normalised, the plain strings decide.
  return !ea && !eb ? ca == cb : a == b;
}

// With "aif;aiff", "song" and "song." become "song.aif", "song.AIFF" stays as typed, and
// "song.wav" becomes "song.aif". What follows the last dot counts as the extension, so "take.1"
// becomes "take.aif".
std::string FitExtension(const std::string& name, const std::string& extensions) {
  const std::vector<std::string> list = Extensions(extensions);
  if (list.empty()) return name;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return name + "." + list.front();
  if (dot + 1 == name.size()) return name + list.front();
  const std::string own = name.substr(dot + 1);
  for (const std::string& extension : list) {
    if (::strcasecmp(extension.c_str(), own.c_str()) == 0) return name;
  }
  return name.substr(0, dot + 1) + list.front();
}

// The slash is among the refused characters, so callers must pass the file's own name without its
// folder.
bool IsInvalidFileName(const std::string& name) {
  return name.empty() || name.find_first_of("\\/:*?\"<>|") != std::string::npos;
}

BEGIN_MESSAGE_MAP(CSaveDlg, CFileDialog)
  ON_BN_CLICKED(IDC_SAVE_ADVANCED, OnAdvanced)
  ON_BN_CLICKED(IDC_FILE_DIALOG_HELP, OnHelp)
END_MESSAGE_MAP()

CSaveDlg::CSaveDlg(LONG kind, CQnMultiTrackDoc* document, const char* defExt, const char* fileName, DWORD flags,
                   const char* filter, CWnd* parent)
    : CFileDialog(FALSE, defExt, fileName, flags, filter, parent), kind_(kind), document_(document),
      initialName_(fileName ? fileName : "") {
  // Makes the standard dialog load this class's template for the additional controls.
  m_ofn.Flags |= OFN_ENABLETEMPLATE;
  m_ofn.lpTemplateName = MAKEINTRESOURCE(kTemplate);
}

// The formats must stand in the filter's order, because the filter index is used to look them up.
int CSaveDlg::FillFormatList(IFileHelper* helper, IMultiTrack* multiTrack, const std::vector<const BYTE*>& formats,
                             LONG startIndex, void** infoItems, WORD* infoCount) {
  helper_ = helper;
  multiTrack_ = multiTrack;
  formats_.clear();
  for (const BYTE* entry : formats) {
    const FileTypeRecord record = FileTypeRecord::Read(entry);
    formats_.push_back(Format{record.code, record.extensions});
  }
  infoItems_ = infoItems;
  infoCount_ = infoCount;
  // The start index counts from 0 and the filter from 1. With five formats, 2 gives 3 and 9 is
  // clamped to 4 and gives 5; an empty list gives 1, for which FormatCodeOf returns -1.
  m_ofn.nFilterIndex = static_cast<DWORD>(std::clamp<LONG>(startIndex, 0, std::max<LONG>(0, static_cast<LONG>(formats_.size()) - 1)) + 1);
  // Must follow the filter index, from which SelectedFormatCode reads the format.
  mixAll = document_ ? document_->NeedsMixdown(SelectedFormatCode()) : 0;
  return 1;
}

HRESULT CSaveDlg::SetWriterSettings(ISaveObject* holder) {
  // A null holder leaves the present settings untouched.
  if (!holder) return E_FAIL;
  settings_ = holder;
  return S_OK;
}

// On success the caller owns one reference and must release it.
HRESULT CSaveDlg::CopyWriterSettings(ISaveObject** out) const {
  if (!out || !settings_) return E_FAIL;
  *out = settings_.Get();
  (*out)->AddRef();
  return S_OK;
}

// Any index outside the list, including 0, gives -1.
LONG CSaveDlg::FormatCodeOf(DWORD filterIndex) const {
  return filterIndex >= 1 && filterIndex <= formats_.size() ? formats_[filterIndex - 1].code : -1;
}

bool CSaveDlg::IsMultichannel() const { return document_ && document_->GetChannelMode() == 1; }

void CSaveDlg::SetAdvancedEnabled(bool enabled) {
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_SAVE_ADVANCED), enabled ? TRUE : FALSE);
}

void CSaveDlg::ShowDescription() { ::SetDlgItemText(m_hWnd, IDC_SAVE_DESCRIPTION, description_.c_str()); }

// While the box is empty, the name the dialog was opened with stands in.
std::string CSaveDlg::NameInBox() const {
  const std::string typed = Query(CDM_GETSPEC);
  return typed.empty() ? FilePart(initialName_) : typed;
}

std::string CSaveDlg::FolderInUse() const {
  // The folder the dialog shows, where the file will go; before it has one, the initial name's.
  const std::string shown = Query(CDM_GETFOLDERPATH);
  return shown.empty() ? FolderOf(initialName_) : shown;
}

void CSaveDlg::OnInitDone() {
  // Format and settings are remembered before FormatChanged runs, which restores these settings
  // when the user returns to this format.
  initialFormat_ = SelectedFormatCode();
  initialSettings_ = settings_;
  LayOut();
  FormatChanged();
}

void CSaveDlg::LayOut() {
  LayOutBelowStandard(m_hWnd, GetStandardDialog(), {IDC_SAVE_DESCRIPTION}, {IDC_SAVE_ADVANCED, IDC_FILE_DIALOG_HELP});
}

void CSaveDlg::OnTypeChange() { FormatChanged(); }

void CSaveDlg::FormatChanged() {
  CWaitCursor wait;
  const LONG code = SelectedFormatCode();
  // -1 means that no format counts as handled. OnAdvanced sets it after OK, so the next call is
  // processed even for the same code and leaves the newly chosen settings in place.
  if (currentFormat_ != -1) {
    if (code == currentFormat_) return;
    // Back at the first format, the document's own settings come back.
    if (code == initialFormat_) settings_ = initialSettings_;
  }
  currentFormat_ = code;
  if (document_) mixAll = document_->NeedsMixdown(code);
  // A multichannel document goes back to the full six-channel mask on every handled format change.
  if (IsMultichannel()) channelMask = kSurroundMask;
  const size_t entry = m_ofn.nFilterIndex >= 1 ? m_ofn.nFilterIndex - 1 : 0;
  const std::string extensions = entry < formats_.size() ? formats_[entry].extensions : std::string();
  if (IsProject(code)) {
    SetDefExt(extensions.c_str());
    SetAdvancedEnabled(false);
    description_.clear();
    ShowDescription();
    return;
  }
  // Only the first extension of the list becomes the default: "aif;aiff" gives "aif".
  SetDefExt(extensions.substr(0, extensions.find(';')).c_str());
  const std::string name = FitExtension(NameInBox(), extensions);
  SetControlText(edt1, name.c_str());
  // Prepare passes currentPath_ to the helper, so it must be up to date first.
  currentPath_ = Join(FolderInUse(), name);
  Prepare(code);
}

// Each step runs only if the one before succeeded, and the first failure code reaches the common
// error branch below. A missing helper takes that branch too, as E_POINTER.
void CSaveDlg::Prepare(LONG code) {
  HRESULT failure = S_OK;
  if (helper_) {
    // The mixdown must be set before the conversion is prepared. It is 6 for a multichannel
    // document and 2 otherwise, or 0 when mixAll is 0.
    helper_->SetMixdown(mixAll * (IsMultichannel() ? 6 : 2), channelMask);
    failure = helper_->PrepareConversion(currentPath_.c_str(), code, settings_.Get(), bitsPerSample);
    if (failure >= 0) {
      char text[1024] = {};
      failure = helper_->GetFormatDescription(text, sizeof(text));
      if (failure >= 0) {
        description_ = text;
        if (!description_.empty()) description_ += "\r\n";
        description_ += FileDialogText(mixAll ? IDS_MIXDOWN_ON : IDS_MIXDOWN_OFF);
        SetAdvancedEnabled(true);
        // The refusal replaces the description, but Advanced stays enabled so that the settings
        // can still be changed.
        if (helper_->CanConvert() != S_OK) description_ = FileDialogErrorText(kSaveSettingsRefused);
      }
    }
  } else {
    failure = E_POINTER;
  }
  if (failure < 0) {
    const HRESULT shown = failure == kCannotConnect ? kCompressionRefused : failure;
    description_ = FileDialogErrorText(shown);
    FileDialogWarningText(m_hWnd, description_);
    // A connection failure leaves the button as it was; other failures disable it.
    if (failure != kCannotConnect) SetAdvancedEnabled(false);
  }
  ShowDescription();
}

void CSaveDlg::OnFileNameChange() {
  const std::string path = GetPathName().GetString();
  // The same path, ignoring case, needs no new preparation.
  if (path.empty() || ::strcasecmp(path.c_str(), currentPath_.c_str()) == 0) return;
  currentPath_ = path;
  // currentFormat_ is -1 after the Advanced dialog was accepted, so the filter's own format is
  // used then.
  const LONG code = currentFormat_ >= 0 ? currentFormat_ : SelectedFormatCode();
  if (IsProject(code)) {
    SetAdvancedEnabled(false);
    description_.clear();
    ShowDescription();
    return;
  }
  if (helper_) {
    helper_->SetMixdown(mixAll * (IsMultichannel() ? 6 : 2), channelMask);
    // A failure is not reported at this point; OnFileNameOK asks CanConvert before it accepts the
    // file.
    helper_->PrepareConversion(currentPath_.c_str(), code, settings_.Get(), bitsPerSample);
  }
}

void CSaveDlg::OnAdvanced() {
  // Brings the helper up to date with the present name before its settings page is requested.
  OnFileNameChange();
  if (!helper_) return;
  const LONG code = SelectedFormatCode();
  ComPtr<IPropertyPage> page;
  if (helper_->GetSettingsPage(page.ReleaseAndGetAddressOf()) < 0 || !page) return;
  SaveAdvancedDialog dialog(this);
  dialog.fileHelper = helper_;
  dialog.copyrightOffered = code == 2 ? 1 : 0;
  const std::string name = NameInBox();
  // A name typed with a slash is passed on as it stands; a bare one is joined to the folder shown.
  dialog.SetSource(name.find('/') == std::string::npos ? Join(FolderInUse(), name) : name, code, settings_.Get());
  dialog.SetInformation(infoItems_, infoCount_);
  dialog.bitsPerSample = bitsPerSample;
  dialog.SetPage(page.Get());
  dialog.channelMask = channelMask;
  dialog.mixAll = mixAll;
  dialog.channelLimit = IsMultichannel() ? 6 : 2;
  // Mixing is forced on and locked for multichannel documents, and for more than two channels in
  // total unless the code is 3. A document with four channels that is not multichannel is locked
  // for code 2 but keeps its choice for code 3.
  if (!IsProject(code) && document_ &&
      (IsMultichannel() || (document_->GetTotalChannelCount() > 2 && code != 3))) {
    dialog.mixAll = 1;
    dialog.mixAllEnabled = 0;
  }
  if (dialog.DoModal() == IDOK) {
    mixAll = dialog.mixAll;
    channelMask = dialog.channelMask;
    ComPtr<ISaveObject> chosen;
    if (dialog.CopySettings(chosen.ReleaseAndGetAddressOf()) >= 0) settings_ = chosen;
    // Keeps FormatChanged from treating the next change as a repeat or putting the initial
    // settings back over the chosen ones.
    currentFormat_ = -1;
  }
  // The refresh: the description of the conversion as it now stands.
  CWaitCursor wait;
  const std::string fitted = NameInBox();
  currentPath_ = Join(FolderInUse(), fitted);
  // Runs after Cancel as well, because rebuilds in the Advanced dialog may have left the helper
  // prepared with choices that were then dropped.
  Prepare(code);
}

// Returns true because a nonzero result from OnFileNameOK keeps the file dialog open.
bool CSaveDlg::Refuse(UINT stringId) {
  FileDialogWarning(m_hWnd, stringId);
  return true;
}

// Returns true only when it changed the text in the box. Any typed folder is kept: for "aif",
// "/tmp/song.wav" becomes "/tmp/song.aif".
bool CSaveDlg::FitTypedName() {
  const LONG code = SelectedFormatCode();
  const size_t entry = m_ofn.nFilterIndex >= 1 ? m_ofn.nFilterIndex - 1 : 0;
  if (IsProject(code) || entry >= formats_.size()) return false;
  const std::string typed = Query(CDM_GETSPEC);
  const size_t slash = typed.rfind('/');
  const std::string name = slash == std::string::npos ? typed : typed.substr(slash + 1);
  const std::string fitted = FitExtension(name, formats_[entry].extensions);
  // A name that already fits ends the cycle of posting OK again.
  if (name.empty() || fitted == name) return false;
  SetControlText(edt1, (typed.substr(0, typed.size() - name.size()) + fitted).c_str());
  return true;
}

BOOL CSaveDlg::OnFileNameOK() {
  // A typed extension of another format gives way to the chosen format's, as a change of format
  // makes it; the fitted name is accepted anew, so that the replace question names the file written.
  if (FitTypedName()) {
    HWND standard = GetStandardDialog();
    ::PostMessage(standard, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(standard, IDOK)));
    // The posted click is handled after this call returns; TRUE keeps the dialog open until then.
    return TRUE;
  }
  const std::string path = GetPathName().GetString();
  // A typed absolute or relative path is taken, as file dialogs take it: only the file's own name
  // must be one.
  if (IsInvalidFileName(FilePart(path))) return Refuse(IDS_INVALID_FILE_NAME);
  if (CWinApp* app = AfxGetApp(); app && app->m_pDocManager) {
    for (const auto& docTemplate : app->m_pDocManager->Templates()) {
      for (CDocument* other : docTemplate->Documents()) {
        // The document being saved is left out, so it may be written over its own file.
        if (other != document_ && IsSameFile(other->GetPathName().GetString(), path)) return Refuse(IDS_FILE_IN_OTHER_WINDOW);
      }
    }
  }
  if (IsReadOnlyFile(path)) return Refuse(IDS_READ_ONLY_FILE);
  // A bare name has no folder part, so the current directory is tested.
  if (!IsWritableFolder(FolderOf(path).empty() ? std::string(".") : FolderOf(path))) return Refuse(IDS_FOLDER_NOT_WRITABLE_TEXT);
  chosenFormat = SelectedFormatCode();
  // Cancel keeps the dialog open; OK accepts the markers as they are and goes on with the checks.
  if (CarriesMarkers(chosenFormat) && document_ && !document_->AreMarkersInsideLength(1) &&
      FileDialogWarning(m_hWnd, IDS_MARKERS_OUTSIDE, MB_OKCANCEL | MB_ICONWARNING) == IDCANCEL)
    return TRUE;
  // FALSE accepts the name; project formats need neither video data nor a conversion.
  if (IsProject(chosenFormat)) return FALSE;
  if (NeedsVideo(chosenFormat) && (!document_ || document_->GetVideoPath().empty())) return Refuse(IDS_NO_VIDEO_DATA);
  if (helper_ && helper_->CanConvert() == S_OK) {
    ComPtr<ISaveObject> current;
    // Takes the helper's settings as they stand at acceptance, for CopyWriterSettings to hand out.
    if (helper_->GetSettings(current.ReleaseAndGetAddressOf(), 1) >= 0 && current) settings_ = current;
    return FALSE;
  }
  return Refuse(IDS_CANNOT_CONVERT);
}

void CSaveDlg::OnHelp() { OpenFileDialogHelp(kind_ == 1 ? 101 : 103); }
