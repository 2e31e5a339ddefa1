/*
 * Splits a document's mix into numbered files through the divide filter. Run prepares the worker
 * and the filter before showing the dialog, because the dialog's handlers already talk to the
 * filter through divide_. OnOK checks the input, sets the divide points and only marks the split
 * as wanted; Run then calls Split once the dialog has closed. Folder, prefix and type are kept in
 * members for that reason, and Run releases the filter, the worker and the track list at the end.
 */
#include "editor/effecthost/split_wave_dialog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "com/global_memory.h"
#include "com/ref_count.h"
#include "com/task_memory.h"
#include "common/format/path_util.h"
#include "common/format/temp_files.h"
#include "common/registry/settings_store.h"
#include "dshow/interfaces.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/effecthost/processing_tools_ids.h"
#include "editor/effecthost/silence_settings_dialog.h"
#include "editor/kit/program_dll.h"
#include "filters/divide_file/divide_file_interface.h"
#include "kernel/files.h"
#include "kernel/find.h"
#include "kernel/registry.h"
#include "shell/folder_browse.h"
#include "ui/framework/app.h"
#include "ui/icons.h"
#include "ui/property_page.h"

using vs::com::ComPtr;

namespace {

constexpr const char* kSection = "Settings";
// The top bit is set, so it counts as a failure and OnOK keeps the dialog open.
constexpr HRESULT kEmptyParameter = static_cast<HRESULT>(0x83E80001u);

struct FileType {
  const char* text;
  const char* extension;
};
// Indexed directly by the divide type, in FillTypes for the text and in Extension for the ending.
// The rows must keep the order of the type constants.
constexpr FileType kFileTypes[] = {
    {"Wave (Microsoft) (*.wav)", ".wav"},
    {"MPEG Audio Layer-3/mp3PRO (*.mp3)", ".mp3"},
    {"Next/Sun (Java) File (*.au)", ".au"},
    {"Macintosh AIFF (*.aif)", ".aif"},
    {"Raw File (*.raw)", ".raw"},
    {"Ogg Vorbis (*.ogg)", ".ogg"},
    {"Windows Media Audio (*.wma)", ".wma"},
    {"Olympus DSS File (*.dss)", ".dss"},
    {"Keru IC Recorder (RZMA) File (*.kvr)", ".kvr"},
};

// A local static exists from the first call on, so the runner can be set at any time, even during
// static initialisation. While it is empty, OnAdvanced shows nothing.
AdvancedSettingsRunner& Runner() {
  static AdvancedSettingsRunner runner;
  return runner;
}

EditHost* AppHost() {
  DocumentAppLink* app = GetDocumentAppLink();
  return app ? app->GetEditHost() : nullptr;
}

std::string Text(UINT id) {
  EditHost* host = AppHost();
  return host ? host->LoadText(id) : std::string();
}

void ReportPluginError(HRESULT code) {
  if (DocumentAppLink* app = GetDocumentAppLink()) app->ReportError(code, Text(IDS_PLUGIN).c_str(), MB_ICONWARNING);
}

// An empty folder stays empty, since adding a separator would turn it into the root. "/music"
// becomes "/music/", and a path that already ends in either kind of slash is unchanged.
std::string WithSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder;
}

// An existing folder in which a file can be created and deleted.
bool IsExistingFolder(const std::string& folder) {
  struct stat info{};
  if (folder.empty() || stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  // Creating a real file also catches a read-only volume, which the directory's mode does not
  // show. mkstemp replaces the X characters in place, so probe holds the actual name for unlink.
  std::string probe = WithSeparator(folder) + "VSXXXXXX";
  const int fd = mkstemp(probe.data());
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

bool FileExists(const std::string& path) {
  struct stat info{};
  return stat(path.c_str(), &info) == 0;
}

// The writer page's site: the advanced settings read none of its reports.
class PageSite final : public vs::com::SimpleObject<IPropertyPageSite> {
 public:
  STDMETHODIMP OnStatusChange(DWORD) override { return S_OK; }
  STDMETHODIMP GetLocaleID(LCID* locale) override {
    if (!locale) return E_POINTER;
    *locale = 0x0409;
    return S_OK;
  }
  STDMETHODIMP GetPageContainer(IUnknown** container) override {
    // The out pointer is cleared even though the call fails, so a page that ignores the result
    // does not use a stray value.
    if (container) *container = nullptr;
    return E_NOTIMPL;
  }
  // S_FALSE tells the page that the site did not handle the key.
  STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }

 private:
  bool Answers(REFIID riid) const override { return riid == IID_IPropertyPageSite; }
};

}  // namespace

void SetAdvancedSettingsRunner(AdvancedSettingsRunner runner) { Runner() = std::move(runner); }

BEGIN_MESSAGE_MAP(SplitWaveDialog, CDialog)
ON_BN_CLICKED(IDC_SPLIT_BROWSE, OnBrowse)
ON_BN_CLICKED(IDC_SPLIT_ADVANCED, OnAdvanced)
ON_CBN_SELCHANGE(IDC_SPLIT_FILE_TYPE, OnTypeChange)
ON_BN_CLICKED(IDC_TOOL_HELP, OnHelp)
END_MESSAGE_MAP()

SplitWaveDialog::SplitWaveDialog(CWnd* parent) : CDialog(IDD_SPLIT_WAVE, parent) {
  format_.SetPcm(44100, 16, 1);
  prefix_ = Text(IDS_SPLIT_PREFIX);
  // An empty text or one starting with '#' does not count as a prefix, and the built-in one is
  // used.
  if (prefix_.empty() || prefix_[0] == '#') prefix_ = "Sound_";
  std::string folder;
  ReadSettingString(kSection, "LastSaveDir", "", folder);
  folder_ = WithSeparator(folder);
}

// Covers a dialog destroyed without a finished Run; after one, TearDown finds nothing left to do.
SplitWaveDialog::~SplitWaveDialog() { job_.TearDown(); }

// A type outside the table gets the Wave ending instead of reading past the rows.
const char* SplitWaveDialog::Extension(LONG type) {
  return type >= 0 && type < static_cast<LONG>(std::size(kFileTypes)) ? kFileTypes[type].extension : ".wav";
}

// Everything taken here has to be given back on each way out: the track list, the worker with its
// filter, and divide_. The dialog is modal, so document_ and owner_ serve its handlers and Split
// during this call.
HRESULT SplitWaveDialog::Run(CQnMultiTrackDoc* document, HWND owner) {
  if (!document) return E_POINTER;
  document_ = document;
  owner_ = owner;
  LONG count = 0, centred = 0;
  HGLOBAL block = nullptr;
  int64_t start = 0, length = 0;
  HRESULT result = document->GetSelectionForRender(&count, &block, &start, &length, &centred);
  if (result < 0) return result;
  // The list holds a reference to every track for the time of the split.
  auto releaseTracks = [&] {
    if (!block) return;
    if (auto** tracks = static_cast<ITrack**>(GlobalLock(block))) {
      for (LONG i = 0; i < count; ++i) tracks[i]->Release();
      GlobalUnlock(block);
    }
    GlobalFree(block);
    block = nullptr;
  };
  result = job_.StartWorker();
  if (result < 0) {
    releaseTracks();
    return result;
  }
  if (job_.CreateFilter("VsDivideFilter.dll", CLSID_DivideFile) < 0) {
    job_.TearDown();
    releaseTracks();
    AfxMessageBox(IDS_PLUGIN_LOAD_FAILED, MB_ICONERROR);
    return 0;
  }
  if (job_.Filter()->QueryInterface(IID_IDivideFile, divide_.ReleaseAndGetVoidAddressOf()) < 0) {
    job_.TearDown();
    releaseTracks();
    ReportPluginError(VS_E_PLUGIN_NOT_SUPPORTED);
    return 0;
  }
  WORD bits = 0;
  DWORD rate = 0;
  document->GetDeclaredFormat(&bits, &rate);
  // The declared bit depth wins; 0 means none is declared, and the document's own is used.
  divide_->SetBits(bits ? bits : document->GetBitsPerSample());
  result = job_.AddFilter(document->GetMultiTrack());
  if (result < 0) {
    divide_.Reset();
    job_.TearDown();
    releaseTracks();
    AfxMessageBox(IDS_PLUGIN_LOAD_FAILED, MB_ICONERROR);
    return result;
  }
  // Reset for each run, so that a cancelled dialog does not split because of an earlier OK.
  split_ = false;
  DoModal();
  if (split_) Split();
  // divide_ points into the filter, so it is released before the job lets go of it.
  divide_.Reset();
  job_.TearDown();
  releaseTracks();
  return result;
}

// Surround gives 6 channels, a multitrack that reports one output channel gives 1, and everything
// else, a failed query included, gives 2.
void SplitWaveDialog::BuildDefaultFormat() {
  WORD channels = 2;
  if (document_->GetSurroundFlag()) {
    channels = 6;
  } else if (IMultiTrack* multitrack = document_->GetMultiTrack()) {
    WORD output = 2;
    if (multitrack->GetOutputChannels(&output) >= 0 && output == 1) channels = 1;
  }
  format_.SetPcm(document_->GetSampleRate(), document_->GetBitsPerSample(), channels);
  formatSet_ = true;
}

BOOL SplitWaveDialog::IsVoiceEditorInstalled() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SoftWare\\Keru Corporation\\Parlo Editor", 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return FALSE;
  }
  // Both values are read bounded and terminated; nothing of the editor is ever run.
  char version[33] = {}, folder[261] = {};
  DWORD type = 0, size = sizeof(version) - 1;
  LONG status = RegQueryValueExA(key, "Version", nullptr, &type, reinterpret_cast<BYTE*>(version), &size);
  bool ok = status == ERROR_SUCCESS && type == REG_SZ;
  // The query above overwrote size with the length it read, so it is set again for the larger
  // buffer. Passing one byte less than the array keeps the final zero.
  size = sizeof(folder) - 1;
  status = RegQueryValueExA(key, "AppDir", nullptr, &type, reinterpret_cast<BYTE*>(folder), &size);
  ok = ok && status == ERROR_SUCCESS && type == REG_SZ;
  RegCloseKey(key);
  // The first three characters are compared as text: "2.1.5" is refused, "2.2" and "3.0" pass.
  if (!ok || std::strncmp(version, "2.2", 3) < 0 || folder[0] == 0) return FALSE;
  return FileExists(WithSeparator(folder) + "PrlEdit.exe");
}

// Surround documents get a shorter list, without MP3, AU, DSS and the recorder type. The list
// stays in types_ so that ChooseType can find an entry again.
void SplitWaveDialog::FillTypes() {
  types_.clear();
  if (document_ && document_->GetSurroundFlag()) {
    types_ = {kDivideWav, kDivideAiff, kDivideRaw, kDivideOgg, kDivideWma};
  } else {
    types_ = {kDivideWav, kDivideMp3, kDivideAu, kDivideAiff, kDivideRaw, kDivideOgg, kDivideWma};
    // DSS is offered when its writer can be opened here: a chain for it is built in the temporary
    // folder and given up again when the type is set.
    PathPair pair;
    if (divide_ && divide_->SetFolder(GetProgramTempFolder(pair)) >= 0 && divide_->SetOutputType(kDivideDss) >= 0) {
      types_.push_back(kDivideDss);
    }
    if (IsVoiceEditorInstalled()) types_.push_back(kDivideIcRecorder);
  }
  HWND combo = GetDlgItemHwnd(IDC_SPLIT_FILE_TYPE);
  ::SendMessage(combo, CB_RESETCONTENT, 0, 0);
  for (LONG type : types_) {
    // The type travels as item data at the position the combo returned, so SelectedType does not
    // depend on the order of the entries.
    const auto at = ::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kFileTypes[type].text));
    ::SendMessage(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), type);
  }
  ::SendMessage(combo, CB_SETCURSEL, 0, 0);
}

LONG SplitWaveDialog::SelectedType() const {
  HWND combo = GetDlgItemHwnd(IDC_SPLIT_FILE_TYPE);
  const auto at = ::SendMessage(combo, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL gives -1 when nothing is selected, which counts as Wave.
  if (at < 0) return kDivideWav;
  return static_cast<LONG>(::SendMessage(combo, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
}

BOOL SplitWaveDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  if (HICON icon = LoadIcon(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDI_SPLIT_FOLDER))) {
    ::SendMessage(GetDlgItemHwnd(IDC_SPLIT_BROWSE), BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
  }
  // Has to come before the filter is set up: the DSS probe can leave it with the temporary folder
  // and the DSS type, which the calls below replace.
  FillTypes();
  // A format that is already set is kept; otherwise one is derived from the document.
  if (!formatSet_) BuildDefaultFormat();
  if (divide_) {
    // The filter takes folder and prefix as one string, for example "/music/Sound_".
    divide_->SetFolder((folder_ + prefix_).c_str());
    divide_->SetFormat(&format_);
    divide_->SetChannelMask(channelMask);
    divide_->SetOutputType(kDivideWav);
  }
  SetDlgItemText(m_hWnd, IDC_SPLIT_PREFIX, prefix_.c_str());
  SetDlgItemText(m_hWnd, IDC_SPLIT_FOLDER, folder_.c_str());
  return TRUE;
}

// CB_SETCURSEL sends no CBN_SELCHANGE, so OnTypeChange is called here to pass the type to the
// filter. A type that is not offered leaves the selection as it was.
void SplitWaveDialog::ChooseType(LONG type) {
  HWND combo = GetDlgItemHwnd(IDC_SPLIT_FILE_TYPE);
  for (size_t i = 0; i < types_.size(); ++i) {
    if (types_[i] == type) ::SendMessage(combo, CB_SETCURSEL, i, 0);
  }
  OnTypeChange();
}

void SplitWaveDialog::OnTypeChange() {
  if (divide_) divide_->SetOutputType(SelectedType());
}

void SplitWaveDialog::OnBrowse() {
  char text[MAX_PATH] = {};
  GetDlgItemText(m_hWnd, IDC_SPLIT_FOLDER, text, sizeof(text));
  vs::shell::FolderBrowse request;
  request.title = Text(IDS_BROWSE_TITLE);
  request.initial = text;
  request.invalidMessage = Text(IDS_BROWSE_INVALID);
  const std::optional<std::string> chosen = vs::shell::BrowseForFolder(m_hWnd, request);
  // Cancelling the browser leaves folder_, the edit and the filter unchanged.
  if (!chosen) return;
  folder_ = WithSeparator(*chosen);
  SetDlgItemText(m_hWnd, IDC_SPLIT_FOLDER, folder_.c_str());
  if (divide_) {
    // prefix_ may be older than the text in the edit at this point; OnOK reads the edit, and Split
    // sets the folder again.
    divide_->SetFolder((folder_ + prefix_).c_str());
    divide_->SetFormat(&format_);
  }
}

// Opens the first property page the filter names, from the filter's own module, and lets the
// installed runner show it. Any step that fails ends the call without a message.
void SplitWaveDialog::OnAdvanced() {
  if (!divide_ || !job_.Filter()) return;
  ComPtr<ISpecifyPropertyPages> specify;
  if (job_.Filter()->QueryInterface(IID_ISpecifyPropertyPages, specify.ReleaseAndGetVoidAddressOf()) < 0) return;
  CAUUID pages{};
  if (specify->GetPages(&pages) < 0) return;
  // The class id is copied out before the array is freed; only the count is read from pages after
  // that.
  const CLSID first = pages.cElems > 0 ? pages.pElems[0] : GUID_NULL;
  CoTaskMemFree(pages.pElems);
  if (pages.cElems == 0) return;
  ComPtr<IPropertyPage> page;
  if (CreateModuleObject(job_.Module(), first, IID_IPropertyPage, page.ReleaseAndGetVoidAddressOf()) < 0) return;
  ComPtr<IPropertyPageSite> site;
  site.Attach(new (std::nothrow) PageSite());
  if (!site || page->SetPageSite(site.Get()) < 0) return;
  IUnknown* object = divide_.Get();
  if (page->SetObjects(1, &object) < 0) {
    // The site was already accepted, so it has to be taken back before leaving.
    page->SetPageSite(nullptr);
    return;
  }
  if (Runner()) Runner()(this, page.Get());
  // Objects first, then the site: the page gives up its references to the filter and to the site
  // before it is released itself.
  page->SetObjects(0, nullptr);
  page->SetPageSite(nullptr);
}

// Number 3 with folder "/music/", prefix "Sound_" and type Wave gives "/music/Sound_0003.wav".
// Four digits are a minimum, so 10000 simply takes five. The type comes from the combo, so the
// window has to exist.
std::string SplitWaveDialog::OutputPath(int number) const {
  char digits[16];
  std::snprintf(digits, sizeof(digits), "%04d", number);
  return folder_ + prefix_ + digits + Extension(SelectedType());
}

// Fills the filter's divide points by basis: 0 is a fixed interval, 1 a silence search, anything
// else the cue points. A failure makes OnOK stop before the split.
HRESULT SplitWaveDialog::AddDividePoints() {
  if (!divide_) return E_POINTER;
  // A refused OK must leave nothing behind for the next one.
  divide_->ClearDividePoints();
  if (!document_) return E_FAIL;
  if (basis == 0) {
    if (interval == 0) return kEmptyParameter;
    // The interval is in milliseconds and the step in whole frames: 1500 at 44100 Hz gives 66150.
    const int64_t step = static_cast<int64_t>(
        std::trunc(static_cast<double>(document_->GetSampleRate()) * static_cast<double>(interval) * 0.001));
    const int64_t length = document_->GetTotalLength();
    // With a step of 0 the loop below would never move on.
    if (step <= 0) return kEmptyParameter;
    // A length of 200000 with a step of 66150 gives points at 66150, 132300 and 198450, so four
    // files. A point exactly at the end is not set, as nothing would follow it.
    for (int64_t p = step; p < length; p += step) divide_->AddDividePoint(p);
    return S_OK;
  }
  if (basis == 1) {
    SilenceSettingsDialog search;
    search.SetSearch(silenceThreshold, silenceLevel, silenceDuration, 0, TRUE);
    std::vector<int64_t> found;
    // With output set, the search returns positions and adds no cue points, whatever the other
    // arguments say.
    search.output = &found;
    const HRESULT result = search.FindSilence(document_, owner_);
    // A failed or cancelled search leaves found empty, so no points are added and the failure goes
    // to the caller.
    for (int64_t p : found) divide_->AddDividePoint(p);
    return result;
  }
  // Every cue point of the collection once, in its order; one at 0 or past the end divides nothing.
  MarkerCollection& markers = document_->Markers();
  const int64_t length = document_->GetTotalLength();
  for (LONG i = 0; i < markers.Size(); ++i) {
    MarkerRecord record{};
    // The low byte of type is compared on its own, because further bits may be set above it; a
    // record with bit 0x100 or a negative id is passed over.
    if (!markers.GetAt(i, &record) || record.id < 0 || (record.type & 0xFF) != kMarkerCue || record.type & 0x100) continue;
    if (record.start != 0 && record.start <= length) divide_->AddDividePoint(record.start);
  }
  return S_OK;
}

// Needs the divide points already set, since their count decides how many names are checked. FALSE
// keeps the dialog open.
BOOL SplitWaveDialog::CheckOutputNames() {
  // FindFirstFile does not take a path with a trailing separator. A single "/" is left alone, or
  // the root would become an empty string.
  std::string bare = folder_;
  while (bare.size() > 1 && (bare.back() == '/' || bare.back() == '\\')) bare.pop_back();
  WIN32_FIND_DATAA data{};
  HANDLE find = FindFirstFileA(bare.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE || !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
    AfxMessageBox(IDS_FOLDER_MISSING, MB_ICONWARNING);
    return FALSE;
  }
  FindClose(find);
  if (prefix_.find_first_of("\\/:,;*?\"<>|") != std::string::npos) {
    AfxMessageBox(IDS_BAD_PREFIX, MB_ICONWARNING);
    return FALSE;
  }
  // Each point adds a region, so 3 points mean 4 files, numbered from 1.
  const LONG regions = divide_ ? divide_->GetDividePointCount() + 1 : 1;
  for (LONG n = 1; n <= regions; ++n) {
    if (!FileExists(OutputPath(static_cast<int>(n)))) continue;
    // The question comes once, at the first name that exists, and the answer holds for all of
    // them.
    return AfxMessageBox(IDS_FILES_EXIST, MB_YESNO | MB_ICONWARNING) == IDYES;
  }
  return TRUE;
}

// The checks run in a fixed order: writer, folder, divide points, file names. Each failure returns
// with the dialog still open, and the split itself waits until Run has the window closed.
void SplitWaveDialog::OnOK() {
  if (!divide_) return;
  // A writer without settings takes any; one with settings answers for the current ones.
  LONG canSave = divide_->GetSettingsState();
  if (!canSave) {
    RECT none{0, 0, 0, 0};
    // The settings window is made without being kept, and the state is asked again while the
    // answer is still 0. A writer that returns no window has no settings and counts as ready.
    HWND settings = divide_->CreateSettingsWindow(m_hWnd, &none, nullptr, 0);
    if (settings) ::DestroyWindow(settings);
    canSave = settings ? divide_->GetSettingsState() : 1;
  }
  if (!canSave) {
    AfxMessageBox(IDS_WRITER_REFUSES, MB_ICONWARNING);
    return;
  }
  char text[MAX_PATH] = {};
  GetDlgItemText(m_hWnd, IDC_SPLIT_PREFIX, text, sizeof(text));
  prefix_ = text;
  GetDlgItemText(m_hWnd, IDC_SPLIT_FOLDER, text, sizeof(text));
  folder_ = WithSeparator(text);
  if (!IsExistingFolder(folder_)) {
    AfxMessageBox(IDS_FOLDER_NOT_WRITABLE, MB_ICONWARNING);
    return;
  }
  if (!PathUtil::EnsureFolder(folder_)) return;
  if (AddDividePoints() < 0) return;
  if (!CheckOutputNames()) return;
  // Split runs after the window is gone and can no longer ask the combo, so the type is kept here.
  chosenType_ = SelectedType();
  split_ = true;
  EndDialog(IDOK);
}

// Selects the whole song and all tracks for the run, passes the final choices to the filter, and
// puts both selections back whether the run succeeded or not.
HRESULT SplitWaveDialog::Split() {
  WaveEditTool* tool = document_->GetEditTool();
  IMultiTrack* multitrack = document_->GetMultiTrack();
  int64_t savedStart = 0, savedEnd = 0;
  if (tool) {
    tool->GetSelection(&savedStart, &savedEnd);
    tool->SetSelection(0, document_->GetTotalLength(), 1);
  }
  TrackSelectionSaver saved(multitrack);
  if (!saved.Selection()) {
    // The edit selection has already been changed at this point, so it is restored before leaving.
    if (tool) tool->SetSelection(savedStart, savedEnd, 1);
    return E_NOINTERFACE;
  }
  saved.Selection()->SelectAll(1);
  WORD bits = 0;
  DWORD rate = 0;
  document_->GetDeclaredFormat(&bits, &rate);
  divide_->SetBits(bits ? bits : document_->GetBitsPerSample());
  divide_->SetChannelMask(channelMask);
  // The folder is remembered only for a confirmed split, not when it is merely browsed to.
  WriteSettingString(kSection, "LastSaveDir", folder_.c_str());
  // Folder, prefix and type are set again because the user may have typed new ones just before OK.
  divide_->SetFolder((folder_ + prefix_).c_str());
  divide_->SetOutputType(chosenType_);
  const HRESULT result = job_.Run(owner_);
  if (result >= 0) document_->SetModifiedFlag(TRUE);
  // A cancel by the user is not reported as an error.
  if (result < 0 && result != VS_E_EFFECT_CANCELLED) ReportPluginError(result);
  document_->RefreshViews();
  if (tool) tool->SetSelection(savedStart, savedEnd, 1);
  saved.Restore();
  return result;
}

void SplitWaveDialog::OnHelp() {
  EditHost* host = AppHost();
  // Shows the general topic when the host cannot show the dialog's own.
  if (host && !host->ShowHelpTopic(kHelpTopic)) host->ShowHelpTopic(600);
}
