/*
 * Runs the CD burning dialog: it builds a track list from the open document (windowMode_) or from
 * files the user picks, and hands it with the chosen drive to a burn job. List row r shows
 * tracks_[r], so an edit changes tracks_, refills the list and then calls UpdateButtons. The jobs
 * call back through the site methods, which lock the dialog while one is busy. The constructor
 * loads the module and the drives, and OnInitDialog gives up if either is missing. Disc changes
 * reread the drive speeds, and a timer retries a drive that is not ready.
 */
#include "editor/tools/cd/cd_burn_dialog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "common/fileio/file_helper_interface.h"
#include "common/records/file_records.h"
#include "common/registry/settings_store.h"
#include "editor/document/document_links.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/app_settings.h"
#include "editor/kit/audio_renderer_choice.h"
#include "editor/kit/file_dialog_runners.h"
#include "editor/kit/help_launcher.h"
#include "editor/kit/helpers.h"
#include "editor/kit/progress_request.h"
#include "editor/kit/resource_text.h"
#include "editor/kit/time_text.h"
#include "editor/kit/progress_dialog.h"
#include "editor/tools/cd/cd_burn_advanced_dialog.h"
#include "editor/tools/cd/cd_burn_job.h"
#include "editor/tools/cd/cd_burn_ids.h"
#include "editor/tools/cd/cd_burn_track_list.h"
#include "editor/tools/cd/check_list_ctrl.h"
#include "editor/tools/cd/media_change_record.h"
#include "user/device_change.h"
#include "editor/tools/cd/cd_erase_dialog.h"
#include "editor/tools/cd/cd_erase_job.h"
#include "editor/tools/filedialogs/open_dlg.h"
#include "editor/view/pre_gap_dialog.h"
#include "editor/view/view_app_link.h"
#include "engine/core/track_interfaces.h"
#include "ui/framework/view.h"
#include "ui/icons.h"

namespace list = cd_burn_list;

namespace {

// The first width of the Start, End and Length columns.
constexpr int kTimeColumnWidth = 90;

// Windows assigns the number at run time from the string, so it cannot be a constexpr, and a
// sender has to use this number or register the same string.
const UINT kPreviewStopMessage = RegisterWindowMessageA("QnTracksStop");
const UINT kConvertNotifyMessage = CdConvertNotifyMessage();
constexpr UINT kFileHelperEvent = 0x0400 + 310;  // WM_USER+310
constexpr HRESULT kNoPlaybackDevice = static_cast<HRESULT>(0x83E80450);
// A file answered with this code is listed for the user as unsupported; AddAudioFiles skips other
// failures without a message.
constexpr HRESULT kUnsupportedFormat = static_cast<HRESULT>(0x83EA0003);
constexpr DWORD kChooseOptions = OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;

std::string Text(UINT id) {
  ResourceText text;
  return text.Load(id);
}

// The resource string itself is the printf format, so each translation of it must take exactly two
// ints. Results longer than 255 characters are cut.
std::string Formatted(UINT id, int a, int b) {
  char text[256];
  std::snprintf(text, sizeof text, Text(id).c_str(), a, b);
  return text;
}

IFileHelper* FileHelper() {
  DocumentAppLink* app = GetDocumentAppLink();
  return app ? app->GetFileHelper() : nullptr;
}

void ReportError(HRESULT code, UINT type) {
  if (DocumentAppLink* app = GetDocumentAppLink()) app->ReportError(code, nullptr, type);
}

}  // namespace

BEGIN_MESSAGE_MAP(CdBurnDialog, CDialog)
ON_BN_CLICKED(IDC_BURN_PRE_GAP, OnPreGapCommand)
ON_COMMAND(ID_BURN_PRE_GAP, OnPreGapCommand)
ON_BN_CLICKED(IDC_BURN_ADVANCED, OnAdvancedSettings)
ON_BN_CLICKED(IDC_BURN_ADD, OnAddCommand)
ON_COMMAND(ID_BURN_ADD_FILES, OnAddCommand)
ON_BN_CLICKED(IDC_BURN_PREVIEW, OnPreviewCommand)
ON_COMMAND(ID_BURN_PREVIEW, OnPreviewCommand)
ON_BN_CLICKED(IDC_BURN_UP, OnUp)
ON_BN_CLICKED(IDC_BURN_DOWN, OnDown)
ON_BN_CLICKED(IDC_BURN_HELP, OnHelp)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_BURN_LIST, OnListItemChanged)
ON_BN_CLICKED(IDC_BURN_DELETE, OnDeleteCommand)
ON_COMMAND(ID_BURN_DELETE_FILES, OnDeleteCommand)
ON_COMMAND(ID_BURN_COMBINE, OnCombineCommand)
ON_BN_CLICKED(IDC_BURN_ERASE, OnErase)
ON_WM_TIMER()
ON_WM_PAINT()
ON_WM_INITMENUPOPUP()
ON_MESSAGE(WM_CONTEXTMENU, OnContextMenu)
ON_WM_DESTROY()
ON_MESSAGE(kProgressRecordMessage, OnProgressRecord)
ON_REGISTERED_MESSAGE(kPreviewStopMessage, OnPreviewStopped)
ON_MESSAGE(kFileHelperEvent, OnPlayEvent)
ON_MESSAGE(WM_DEVICECHANGE, OnDeviceChange)
ON_REGISTERED_MESSAGE(kConvertNotifyMessage, OnConvertNotify)
END_MESSAGE_MAP()

CdBurnDialog::CdBurnDialog(CWnd* parent)
    : CDialog(IDD_CD_BURN, parent),
      burnJob_(std::make_unique<CdBurnJob>(static_cast<CdJobSite&>(*this))),
      eraseJob_(std::make_unique<CdEraseJob>(static_cast<CdJobSite&>(*this))) {
  // A failed load is only remembered here as a null module_; OnInitDialog tells the user and
  // closes the dialog.
  module_ = LoadCdBurnModule(host_);
  if (module_) LoadDriveList();
}

CdBurnDialog::~CdBurnDialog() {
  // The jobs end with the module's object still there; the object goes before its host unloads
  // the module's code.
  burnJob_.reset();
  eraseJob_.reset();
  if (module_) module_->Destroy();
  module_ = nullptr;
  // Set only when OnInitDialog really opened the progress dialog, so a dialog that gave up early
  // does not close one it never opened.
  if (progressOpened_) {
    if (ViewAppLink* app = GetViewAppLink()) app->CloseProgressDialog();
  }
  drives_.clear();
  preview_.Stop();
}

// Call this before the dialog is shown: OnInitDialog reads windowMode_ to choose the columns, the
// buttons and the source of the tracks. It also turns the mode off again when the view has no
// multitrack document.
void CdBurnDialog::SetActiveView(CView* view) {
  if (view != view_) windowMode_ = true;
  view_ = view;
}

EditDocument* CdBurnDialog::Document() const {
  return view_ ? dynamic_cast<CQnMultiTrackDoc*>(view_->GetDocument()) : nullptr;
}

int CdBurnDialog::Message(UINT textId, UINT type) { return AfxMessageBox(Text(textId).c_str(), type); }

BOOL CdBurnDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  if (!module_) {
    Message(IDS_BURN_INIT_ERROR, MB_OK);
    // EndDialog only marks the dialog for closing, and the window goes once this handler has
    // returned. The return right after it keeps the remaining setup from running.
    EndDialog(IDCANCEL);
    return TRUE;
  }
  if (drives_.empty()) {
    Message(IDS_BURN_NO_DRIVE, MB_ICONWARNING);
    EndDialog(IDCANCEL);
    return TRUE;
  }
  EditDocument* document = Document();
  // From here on windowMode_ implies a document, which is why the next test and TracksFromDocument
  // use the pointer unchecked.
  if (windowMode_ && !document) windowMode_ = false;
  if (windowMode_ && document->GetSurroundFlag()) {
    Message(IDS_BURN_MULTICHANNEL_DOCUMENT, MB_ICONWARNING);
    EndDialog(IDCANCEL);
    return TRUE;
  }
  const HINSTANCE instance = AfxGetInstanceHandle();
  for (const auto& [button, icon] : {std::pair{IDC_BURN_UP, IDI_BURN_UP}, {IDC_BURN_DOWN, IDI_BURN_DOWN}}) {
    // A button does not take ownership of an icon set with BM_SETIMAGE, so the handles are kept
    // for OnDestroy to free.
    icons_.push_back(LoadIcon(instance, MAKEINTRESOURCE(icon)));
    ::SendMessage(GetDlgItemHwnd(button), BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icons_.back()));
  }
  ::EnableWindow(GetDlgItemHwnd(IDC_BURN_UP), FALSE);
  ::EnableWindow(GetDlgItemHwnd(IDC_BURN_DOWN), FALSE);
  ::SetWindowText(GetDlgItemHwnd(IDC_BURN_PREVIEW), Text(IDS_BURN_PREVIEW).c_str());
  if (windowMode_) {
    for (int id : {IDC_BURN_ADD, IDC_BURN_DELETE, IDC_BURN_UP, IDC_BURN_DOWN}) ::ShowWindow(GetDlgItemHwnd(id), SW_HIDE);
  }
  ShowTotal(0);
  ::SendMessage(GetDlgItemHwnd(IDC_BURN_BAR), PBM_SETRANGE32, 0, list::kBarSeconds);
  SetupColumns();
  if (windowMode_) {
    // Window mode takes its tracks from the document once, at opening. Later edits such as Combine
    // change tracks_ alone, not the document.
    tracks_ = list::TracksFromDocument(document);
    RefreshWindowList();
  }
  UpdateButtons(false);
  if (ViewAppLink* app = GetViewAppLink()) progressOpened_ = app->OpenProgressDialog(this) != FALSE;
  return TRUE;
}

// ---- the list ----

int CdBurnDialog::BarX(int minutes) const {
  // Maps minutes to an x position in dialog coordinates, with the bar's full width standing for 80
  // minutes. A bar starting at 10 and 400 wide puts the 20 minute mark at 10 + 400 * 20 / 80 =
  // 110. The labels and the painted ticks both use this, so they stay aligned.
  RECT bar{};
  ::GetClientRect(GetDlgItemHwnd(IDC_BURN_BAR), &bar);
  ::MapWindowPoints(GetDlgItemHwnd(IDC_BURN_BAR), m_hWnd, reinterpret_cast<POINT*>(&bar), 2);
  return bar.left + (bar.right - bar.left) * minutes / 80;
}

void CdBurnDialog::SetupColumns() {
  for (const auto& [id, minutes] : {std::pair{IDC_BURN_LABEL_20, 20}, {IDC_BURN_LABEL_74, 74}, {IDC_BURN_LABEL_80, 80}}) {
    HWND label = GetDlgItemHwnd(id);
    RECT r{};
    ::GetWindowRect(label, &r);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    ::SetWindowPos(label, nullptr, BarX(minutes), r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  HWND listView = List();
  // RefreshWindowList and RefreshFileList pass their texts in this order, and FitTimeColumns
  // addresses the time columns as 2, 3 and 4. A column added or moved here has to be changed in
  // all three.
  std::vector<ListColumn> columns = {{IDS_BURN_COL_TRACK, 75, LVCFMT_LEFT},
                                     {IDS_BURN_COL_PRE_GAP, 60, LVCFMT_RIGHT},
                                     {IDS_BURN_COL_START, kTimeColumnWidth, LVCFMT_RIGHT},
                                     {IDS_BURN_COL_END, kTimeColumnWidth, LVCFMT_RIGHT},
                                     {IDS_BURN_COL_LENGTH, kTimeColumnWidth, LVCFMT_RIGHT}};
  if (!windowMode_) {
    RECT client{};
    ::GetClientRect(listView, &client);
    // The other six columns take 75 + 60 + 3 * 90 + 100 = 505 pixels. The file name gets what is
    // left of the client width, less another 16.
    columns.push_back({IDS_BURN_COL_FILENAME, static_cast<int>(client.right - client.left) - 521, LVCFMT_LEFT});
    columns.push_back({IDS_BURN_COL_SOURCE, 100, LVCFMT_LEFT});
  }
  InsertListColumns(listView, columns);
  ::SendMessage(listView, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES,
                LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
}

int CdBurnDialog::RowCount() const { return static_cast<int>(::SendMessage(List(), LVM_GETITEMCOUNT, 0, 0)); }

// Starting from -1 and continuing from each hit yields the rows in ascending order. Callers depend
// on that: front() is the topmost selected row and back() the lowest.
std::vector<int> CdBurnDialog::SelectedRows() const {
  std::vector<int> rows;
  for (int row = static_cast<int>(::SendMessage(List(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
       row >= 0; row = static_cast<int>(::SendMessage(List(), LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED))) {
    rows.push_back(row);
  }
  return rows;
}

void CdBurnDialog::SelectOnly(int row) {
  LVITEM item{};
  // Item -1 addresses every row. With state still 0 the first message clears selection and focus
  // everywhere, and the second sets both on the one row.
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  ::SendMessage(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  ::SendMessage(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// Inserts a new row instead of changing an existing one, so the refresh methods empty the list and
// then add rows from 0 upwards. texts must hold at least the first column.
void CdBurnDialog::SetRowTexts(int row, const std::vector<std::string>& texts) {
  LVITEM item{};
  item.mask = LVIF_TEXT;
  item.iItem = row;
  // pszText is a non-const pointer, so the text is copied into a local string that lives through
  // the message.
  std::string first = texts.front();
  item.pszText = first.data();
  ::SendMessage(List(), LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
  for (size_t column = 1; column < texts.size(); ++column) {
    std::string text = texts[column];
    LVITEM sub{};
    sub.iSubItem = static_cast<int>(column);
    sub.pszText = text.data();
    ::SendMessage(List(), LVM_SETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&sub));
  }
}

// Without a document, as in file mode, times are shown in seconds, and FrameRate falls back to 30.
UINT CdBurnDialog::TimeUnit() const {
  auto* document = view_ ? dynamic_cast<CQnMultiTrackDoc*>(view_->GetDocument()) : nullptr;
  return document ? document->Header().Get32(ProjectHeader::kTimeUnit) : kTimeUnitSeconds;
}

double CdBurnDialog::FrameRate() const {
  auto* document = view_ ? dynamic_cast<CQnMultiTrackDoc*>(view_->GetDocument()) : nullptr;
  return document ? document->Header().GetDouble(ProjectHeader::kFramesPerSecond) : 30.0;
}

// The bar stops at kBarSeconds, but the text shows the true total: 4507 seconds become 75 and 7.
void CdBurnDialog::ShowTotal(int seconds) {
  ::SendMessage(GetDlgItemHwnd(IDC_BURN_BAR), PBM_SETPOS, static_cast<WPARAM>(std::min(seconds, list::kBarSeconds)), 0);
  ::SetWindowText(GetDlgItemHwnd(IDC_BURN_TOTAL), Formatted(IDS_BURN_TOTAL, seconds / 60, seconds % 60).c_str());
}

void CdBurnDialog::RefreshWindowList() {
  ::SendMessage(List(), LVM_DELETEALLITEMS, 0, 0);
  const UINT unit = TimeUnit();
  const double frameRate = FrameRate();
  int64_t running = 0;
  int row = 0;
  for (const CdBurnTrack& track : tracks_) {
    char number[16], gap[16];
    std::snprintf(number, sizeof number, "%02d", track.number);
    std::snprintf(gap, sizeof gap, "%d", track.preGap);
    // The gap is in seconds and the positions are in samples at kCdRate. If that is 44100, a 2
    // second gap is 88200 samples; with a track of 441000 samples the row runs from 0 to 529200,
    // and the next one starts there. Start to End thus includes the gap, while Length leaves it
    // out.
    const int64_t g = int64_t{track.preGap} * kCdRate;
    const int64_t length = track.end - track.start;
    std::string start, end, len;
    FormatTimeValue(start, kCdRate, unit, frameRate, running);
    FormatTimeValue(end, kCdRate, unit, frameRate, running + g + length);
    FormatTimeValue(len, kCdRate, unit, frameRate, length);
    SetRowTexts(row++, {number, gap, start, end, len});
    running += g + length;
  }
  totalLength_ = running;
  ShowTotal(list::WindowSeconds(running));
  FitTimeColumns();
}

void CdBurnDialog::RefreshFileList() {
  ::SendMessage(List(), LVM_DELETEALLITEMS, 0, 0);
  // The times depend on the order and gaps of all tracks, so they are worked out again before any
  // row is filled. The loop below reads start and end from tracks_ after this call.
  totalLength_ = list::RefreshFileTimes(tracks_);
  int row = 0;
  for (const CdBurnTrack& track : tracks_) {
    char number[16], gap[16];
    std::snprintf(number, sizeof number, "%02d", track.number);
    std::snprintf(gap, sizeof gap, "%d", track.preGap);
    SetRowTexts(row++, {number, gap, list::FormatDuration(track.start), list::FormatDuration(track.end),
                        list::FormatDuration(track.length), track.fileName, track.folder});
  }
  ShowTotal(list::FileSeconds(totalLength_));
  FitTimeColumns();
}

void CdBurnDialog::RefreshList() {
  if (windowMode_) {
    RefreshWindowList();
  } else {
    RefreshFileList();
  }
}

void CdBurnDialog::FitTimeColumns() {
  // The time unit of the display decides how long the times are; the cell keeps a margin each side.
  constexpr int kMargin = 16;
  HWND listView = List();
  const int rows = RowCount();
  for (int column : {2, 3, 4}) {
    // Each pass starts from the default width, so a column widened for long texts shrinks again
    // when the texts get shorter.
    int width = kTimeColumnWidth;
    for (int row = 0; row < rows; ++row) {
      const std::string text = ListViewItemText(listView, row, column);
      const int textWidth =
          static_cast<int>(::SendMessage(listView, LVM_GETSTRINGWIDTH, 0, reinterpret_cast<LPARAM>(text.c_str())));
      width = std::max(width, textWidth + kMargin);
    }
    if (width != static_cast<int>(::SendMessage(listView, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0)))
      ::SendMessage(listView, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(width, 0));
  }
}

void CdBurnDialog::OnPaint() {
  PAINTSTRUCT paint{};
  HDC dc = ::BeginPaint(m_hWnd, &paint);
  if (!dc) return;
  RECT label{}, bar{};
  ::GetWindowRect(GetDlgItemHwnd(IDC_BURN_LABEL_20), &label);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&label), 2);
  ::GetWindowRect(GetDlgItemHwnd(IDC_BURN_BAR), &bar);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&bar), 2);
  // The ticks run from just below the 20 minute label to just above the bar, so all three take
  // their top from that one label.
  for (int minutes : {20, 74, 80}) {
    const int x = BarX(minutes);
    ::MoveToEx(dc, x, label.bottom + 2, nullptr);
    ::LineTo(dc, x, bar.top - 2);
  }
  ::EndPaint(m_hWnd, &paint);
}

// Besides setting the buttons this records busy_, which OnListItemChanged, OnOK and OnErase test.
// The idle states follow from the row count and the selection, so call it after the list has been
// refilled and reselected. Passing false ends the busy state.
void CdBurnDialog::UpdateButtons(bool busy) {
  busy_ = busy;
  auto enable = [this](int id, bool on) { ::EnableWindow(GetDlgItemHwnd(id), on ? TRUE : FALSE); };
  if (busy) {
    for (int id : {IDC_BURN_ADD, IDOK, IDC_BURN_PREVIEW, IDC_BURN_PRE_GAP, IDC_BURN_DELETE, IDC_BURN_UP, IDC_BURN_DOWN,
                   IDCANCEL, IDC_BURN_ADVANCED, IDC_BURN_HELP, IDC_BURN_ERASE}) {
      enable(id, false);
    }
    return;
  }
  for (int id : {IDC_BURN_ADD, IDCANCEL, IDC_BURN_ADVANCED, IDC_BURN_HELP}) enable(id, true);
  enable(IDC_BURN_ERASE, chosen_.valid && (chosen_.mediaFlags & cd_burn::kMaskCdRw));
  const int n = RowCount();
  const std::vector<int> selected = SelectedRows();
  const int k = static_cast<int>(selected.size());
  enable(IDOK, n >= 1 && n <= list::kMaxTracks);
  enable(IDC_BURN_PREVIEW, k == 1);
  // Row 0 may not be part of the selection. The rows are ascending, so testing the first one is
  // enough: rows 0 and 3 disable the button, rows 1 and 3 enable it.
  enable(IDC_BURN_PRE_GAP, n > 1 && k > 0 && selected.front() != 0);
  if (!windowMode_) {
    enable(IDC_BURN_DELETE, k > 0);
    enable(IDC_BURN_UP, k == 1 && selected.front() != 0);
    enable(IDC_BURN_DOWN, k == 1 && selected.front() != n - 1);
  }
}

void CdBurnDialog::OnListItemChanged(NMHDR*, LRESULT* result) {
  // Selection changes also arrive while a job runs. Without this test they would enable the
  // buttons again and clear busy_.
  if (!busy_) UpdateButtons(false);
  *result = 0;
}

// ---- edits ----

std::vector<std::string> CdBurnDialog::ChooseAudioFiles() {
  IFileHelper* helper = FileHelper();
  const auto& runner = GetFileDialogRunners().open;
  if (!helper || !runner) return {};
  LONG count = 0;
  BYTE* records = nullptr;
  // The helper allocates the record block and the caller frees it with GlobalFreePtr, also when
  // the call fails or reports no types but still left a block.
  if (FAILED(helper->GetFileTypes(&count, &records, 0)) || count < 1 || !records) {
    if (records) GlobalFreePtr(records);
    return {};
  }
  OpenDialogRequest request;
  std::string allSounds;
  for (LONG i = 0; i < count; ++i) {
    FileTypeRecord type = FileTypeRecord::Read(records + static_cast<size_t>(i) * kFileTypeRecordSize);
    if (!list::IsOfferedFileType(type.extensions)) continue;
    // Turns an extension list into a filter pattern by putting "*." before each entry: "wav;aif"
    // becomes "*.wav;*.aif".
    std::string pattern = "*.";
    for (char c : type.extensions) {
      pattern += c;
      if (c == ';') pattern += "*.";
    }
    request.filter += type.description + "|" + pattern + "|";
    // A type whose list ends in a catch-all would make the combined filter match everything, so
    // the pattern is cut there: "*.wav;*.*" adds only "*.wav".
    const size_t any = pattern.find(";*.*");
    if (!allSounds.empty()) allSounds += ";";
    allSounds += any == std::string::npos ? pattern : pattern.substr(0, any);
    request.formats.push_back(std::move(type));
  }
  GlobalFreePtr(records);
  // The filter is a chain of description and pattern pairs separated by '|'. The two general
  // entries come after the single types, and the double bar closes the chain.
  request.filter += Text(IDS_BURN_ALL_SOUND_FILES) + "|" + allSounds + "|";
  request.filter += Text(IDS_BURN_ALL_FILES) + "(*.*)|*.*||";
  std::string folder;
  ReadSettingString(kSettingsSection, "LastLoadDir", "", folder);
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  request.command = kOpenCommandBurnFiles;
  request.helper = helper;
  request.flags = kChooseOptions;
  request.title = Text(IDS_BURN_OPEN);
  request.initialFolder = folder;
  request.parent = this;
  if (runner(request) != IDOK) return {};
  return request.paths;
}

void CdBurnDialog::AddAudioFiles() {
  StopPreview();
  const std::vector<std::string> paths = ChooseAudioFiles();
  if (paths.empty()) return;
  IFileHelper* helper = FileHelper();
  std::vector<std::string> unsupported, multichannel;
  for (const std::string& path : paths) {
    // These are turned away by name alone, before the helper is asked to open the file.
    if (list::IsRefusedExtension(path)) {
      unsupported.push_back(path);
      continue;
    }
    BYTE bytes[kFileInfoRecordSize] = {};
    // The record crosses the interface as raw bytes. The buffer starts out as a valid default
    // record and is decoded again after a successful call.
    FileInfoRecord{}.Write(bytes);
    const HRESULT result = helper ? helper->GetFileFormat(nullptr, path.c_str(), -1, 0, bytes) : E_FAIL;
    if (result == kUnsupportedFormat) {
      unsupported.push_back(path);
      continue;
    }
    if (result < 0) continue;
    const FileInfoRecord info = FileInfoRecord::Read(bytes);
    if (info.Channels() > 2) {
      multichannel.push_back(path);
      continue;
    }
    CdBurnTrack track;
    track.number = static_cast<int32_t>(tracks_.size()) + 1;
    // Only the first track of an empty list gets the fixed starting gap; those added after it
    // begin with 0.
    track.preGap = tracks_.empty() ? list::kFirstPreGap : 0;
    track.length = std::max<int64_t>(info.duration, 0);
    track.sourceRate = static_cast<int32_t>(info.readRate ? info.readRate : info.FormatRate());
    // The folder keeps its trailing separator, so that TogglePreview can rebuild the path by
    // joining the two parts. "C:\Music\a.wav" splits into "C:\Music\" and "a.wav", and a bare name
    // leaves the folder empty.
    const size_t slash = path.find_last_of("/\\");
    track.folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    track.fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    tracks_.push_back(std::move(track));
    RefreshFileList();
  }
  auto report = [](UINT id, const std::vector<std::string>& files) {
    if (files.empty()) return;
    std::string text = Text(id);
    for (const std::string& file : files) text += "\n" + file;
    AfxMessageBox(text.c_str(), MB_OK);
  };
  report(IDS_BURN_UNSUPPORTED_FILES, unsupported);
  report(IDS_BURN_MULTICHANNEL_FILES, multichannel);
  UpdateButtons(false);
}

void CdBurnDialog::CombineTracks() {
  const std::vector<int> selected = SelectedRows();
  if (!windowMode_ || selected.size() != 1) return;
  // A false result means nothing to redraw. The refill after a success drops the selection, so
  // UpdateButtons has to come last.
  if (!list::Combine(tracks_, selected.front())) return;
  RefreshWindowList();
  UpdateButtons(false);
}

void CdBurnDialog::SetPreGap() {
  StopPreview();
  const std::vector<int> selected = SelectedRows();
  if (selected.empty()) return;
  // The dialog opens with the gap of the first selected row other than row 0. For rows 0, 2 and 5
  // that is the gap of track row 2; with only row 0 selected it is 0.
  const auto first = std::find_if(selected.begin(), selected.end(), [](int row) { return row != 0; });
  PreGapSettingsDialog dialog(this);
  dialog.preGap = first == selected.end() ? 0 : tracks_[static_cast<size_t>(*first)].preGap;
  if (dialog.DoModal() != IDOK) return;
  list::SetPreGap(tracks_, selected, dialog.GetPreGap());
  RefreshList();
  // The refresh emptied the list and with it the selection. The same rows are selected again,
  // since otherwise UpdateButtons would find none and disable the gap button.
  for (int row : selected) {
    LVITEM item{};
    item.state = item.stateMask = LVIS_SELECTED;
    ::SendMessage(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  }
  UpdateButtons(false);
}

void CdBurnDialog::DeleteTracks() {
  StopPreview();
  const std::vector<int> selected = SelectedRows();
  if (windowMode_ || selected.empty()) return;
  // Row numbers serve directly as indices into tracks_, so the selection has to be read before the
  // refill and used before anything else changes the order.
  list::Remove(tracks_, selected);
  RefreshFileList();
  UpdateButtons(false);
}

void CdBurnDialog::MoveTrackUp() {
  StopPreview();
  const std::vector<int> selected = SelectedRows();
  // Move stands last in the condition because it changes tracks_; it must run only in file mode
  // with exactly one row selected. A false result leaves the list as displayed.
  if (windowMode_ || selected.size() != 1 || !list::Move(tracks_, selected.front(), -1)) return;
  RefreshFileList();
  // The selection follows the moved track, so pressing the button again moves the same one: row 3
  // becomes row 2.
  SelectOnly(selected.front() - 1);
  UpdateButtons(false);
}

void CdBurnDialog::MoveTrackDown() {
  StopPreview();
  const std::vector<int> selected = SelectedRows();
  if (windowMode_ || selected.size() != 1 || !list::Move(tracks_, selected.front(), +1)) return;
  RefreshFileList();
  SelectOnly(selected.front() + 1);
  UpdateButtons(false);
}

// ---- preview ----

void CdBurnDialog::StopWindowPreview() { preview_.Stop(); }

// Commands call this first, whether or not anything plays; previewing_ makes the extra calls
// harmless. Window mode stops the dialog's own player, file mode the helper's.
void CdBurnDialog::StopPreview() {
  if (!previewing_) return;
  if (windowMode_) {
    StopWindowPreview();
  } else if (IFileHelper* helper = FileHelper()) {
    helper->StopPreview();
  }
  previewing_ = false;
  ::SetWindowText(GetDlgItemHwnd(IDC_BURN_PREVIEW), Text(IDS_BURN_PREVIEW).c_str());
}

void CdBurnDialog::TogglePreview() {
  if (!IsPlaybackDeviceAvailable()) {
    ReportError(kNoPlaybackDevice, MB_ICONWARNING);
    return;
  }
  if (previewing_) {
    StopPreview();
    return;
  }
  const std::vector<int> selected = SelectedRows();
  if (selected.size() != 1) return;
  const CdBurnTrack& track = tracks_[static_cast<size_t>(selected.front())];
  HRESULT result = S_OK;
  if (windowMode_) {
    EditDocument* document = Document();
    IMultiTrack* multitrack = document ? document->GetMultiTrack() : nullptr;
    if (!multitrack) return;
    const DWORD rate = document->GetSampleRate();
    vs::com::ComPtr<IMultiTrackSelection> selection;
    result = multitrack->QueryInterface(IID_IMultiTrackSelection, selection.ReleaseAndGetVoidAddressOf());
    // The track's 44100 Hz positions back on the document's own samples.
    if (result >= 0) result = selection->SetSelection(list::FromCdSamples(track.start, rate), list::FromCdSamples(track.end, rate));
    // The player gets this window and the registered message to announce its end, which
    // OnPreviewStopped handles.
    if (result >= 0) result = preview_.Start(multitrack, m_hWnd, kPreviewStopMessage);
    if (result < 0) {
      ReportError(result, MB_ICONWARNING);
      return;
    }
  } else {
    IFileHelper* helper = FileHelper();
    result = helper ? helper->StartPreview(m_hWnd, (track.folder + track.fileName).c_str()) : E_FAIL;
    if (result < 0) {
      // The preview's own result: the thread's last error may say nothing.
      ReportError(result, MB_ICONWARNING);
      return;
    }
  }
  // Reached only when playback has started. The failing paths above return first, so the flag and
  // the button text still say stopped.
  previewing_ = true;
  ::SetWindowText(GetDlgItemHwnd(IDC_BURN_PREVIEW), Text(IDS_BURN_STOP).c_str());
}

LRESULT CdBurnDialog::OnPreviewStopped(WPARAM, LPARAM cookie) {
  // The cookie ties the message to the current preview. One still queued from an earlier preview
  // does not match and so cannot stop the one now playing.
  if (previewing_ && windowMode_ && cookie == preview_.Cookie()) StopPreview();
  return 0;
}

LRESULT CdBurnDialog::OnPlayEvent(WPARAM, LPARAM) {
  IFileHelper* helper = FileHelper();
  if (!helper) return 0;
  HRESULT answer = 0;
  bool ended = false;
  // Empties the helper's event queue, since one window message may stand for several events. The
  // loop goes on only while the answer is exactly 0. The preview is stopped after the loop, not in
  // the middle of reading.
  do {
    LONG code = 0;
    LONG_PTR first = 0, second = 0;
    answer = helper->GetPreviewEvent(&code, &first, &second, 0);
    if (answer >= 0 && code == 1) ended = true;
  } while (answer == 0);
  if (ended) StopPreview();
  return answer;
}

LRESULT CdBurnDialog::OnProgressRecord(WPARAM kind, LPARAM record) {
  CWnd* main = AfxGetMainWnd();
  // Progress records are passed on to the main window. The test against this keeps the dialog from
  // sending the message to itself without end.
  return main && main->m_hWnd && main != this ? main->SendMessage(kProgressRecordMessage, kind, record) : 0;
}

// ---- menus, help, closing ----

LRESULT CdBurnDialog::OnContextMenu(WPARAM window, LPARAM point) {
  if (reinterpret_cast<HWND>(window) != List()) return 0;
  StopPreview();
  HMENU menu = LoadMenu(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDM_CD_BURN_LIST));
  if (!menu) return 0;
  HWND owner = m_hWnd;
  while (owner && (GetWindowLong(owner, GWL_STYLE) & WS_CHILD)) owner = ::GetParent(owner);
  POINT at{GET_X_LPARAM(point), GET_Y_LPARAM(point)};
  // Windows sends -1, -1 when the menu is opened from the keyboard; the mouse position is used
  // then.
  if (at.x == -1 && at.y == -1) GetCursorPos(&at);
  TrackPopupMenu(GetSubMenu(menu, windowMode_ ? 0 : 1), TPM_RIGHTBUTTON, at.x, at.y, 0, owner, nullptr);
  DestroyMenu(menu);
  return 0;
}

void CdBurnDialog::OnInitMenuPopup(HMENU menu, UINT, BOOL systemMenu) {
  if (systemMenu) return;
  const int n = RowCount();
  const std::vector<int> selected = SelectedRows();
  const int k = static_cast<int>(selected.size());
  auto state = [menu](UINT id, bool on) { EnableMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)); };
  // The same rule as for the pre-gap button in UpdateButtons; change both together.
  const bool preGap = n > 1 && k > 0 && selected.front() > 0;
  if (windowMode_) {
    // Combining needs a following track, so the last row is excluded: with 5 rows, row 4 grays the
    // entry.
    state(ID_BURN_COMBINE, n >= 2 && k == 1 && selected.back() != n - 1);
  } else {
    state(ID_BURN_DELETE_FILES, k > 0);
  }
  state(ID_BURN_PREVIEW, k == 1);
  state(ID_BURN_PRE_GAP, preGap);
}

void CdBurnDialog::OnHelp() {
  StopPreview();
  HelpLauncher help;
  if (!help.OpenHelpTopic(windowMode_ ? kHelpWindowTopic : kHelpFileTopic)) help.OpenHelpTopic(kHelpFallbackTopic);
}

void CdBurnDialog::OnOK() {
  StopPreview();
  // A job may be running although busy_ is not set, so both jobs are asked as well. CDialog::OnOK
  // is not called: starting a burn leaves the dialog open.
  if (busy_ || burnJob_->Running() || eraseJob_->Running() || !chosen_.valid) return;
  if (windowMode_) {
    burnJob_->BurnDocument(Target(), tracks_, dynamic_cast<CQnMultiTrackDoc*>(Document()));
  } else {
    burnJob_->BurnFiles(Target(), tracks_);
  }
}

void CdBurnDialog::OnErase() {
  StopPreview();
  if (busy_ || burnJob_->Running() || eraseJob_->Running() || !chosen_.valid) return;
  eraseJob_->Start(Target());
}

LRESULT CdBurnDialog::OnConvertNotify(WPARAM code, LPARAM tag) {
  burnJob_->OnConvertNotify(code, tag);
  return 0;
}

// ---- the jobs' site ----

CdBurnTarget CdBurnDialog::Target() const {
  // The job receives a copy of the current choices. The module stays the dialog's own, which is
  // why the destructor ends both jobs before destroying it.
  CdBurnTarget target;
  target.module = module_;
  target.drive = chosen_.id;
  target.writableMedia = chosen_.mediaFlags;
  target.writeSpeed = chosen_.writeSpeed;
  target.testWrite = chosen_.testMode;
  return target;
}

void CdBurnDialog::ShowProcessing(WPARAM code) {
  if (auto* frame = dynamic_cast<MainFrameLink*>(AfxGetMainWnd())) frame->ShowProcessingMessage(code);
}

int CdBurnDialog::JobMessage(const std::string& text, UINT type) { return AfxMessageBox(text.c_str(), type); }

void CdBurnDialog::SetJobBusy(bool busy) {
  // Disables the whole window in addition to its buttons, so that neither the list nor the
  // keyboard can change tracks_ during a job.
  EnableWindow(!busy);
  UpdateButtons(busy);
  // The processing window's Cancel is then the only way to stop the job.
  if (busy) {
    if (auto* frame = dynamic_cast<MainFrameLink*>(AfxGetMainWnd())) frame->FocusProgressWindow();
  }
}

// The leading :: selects the helper at the top; without it the method would call itself. The next
// method does the same.
void CdBurnDialog::ReportError(HRESULT code, UINT type) { ::ReportError(code, type); }

int CdBurnDialog::AskEraseMode() { return ::AskEraseMode(this); }

void CdBurnDialog::OnCancel() {
  StopPreview();
  CDialog::OnCancel();
}

void CdBurnDialog::OnDestroy() {
  StopPreview();
  // Pending retries go together with their timer, so no entry is left waiting for a tick that will
  // not come.
  KillTimer(kSpeedRetryTimer);
  speedRetries_.clear();
  CDialog::OnDestroy();
  for (HICON icon : icons_) {
    if (icon) DestroyIcon(icon);
  }
  icons_.clear();
}

// ---- drives and speeds ----

void CdBurnDialog::LoadDriveList() {
  chosen_.testMode = ReadSettingInt(kSettingsSection, "CDWriteTestMode", 0) != 0;
  std::string wanted;
  ReadSettingString(kSettingsSection, "CDWriteDrive", "", wanted);
  // LoadDrives also receives chosen_ to fill in, so the test mode read from the settings is kept
  // aside and put back.
  const bool testMode = chosen_.testMode;
  drives_ = cd_burn_drives::LoadDrives(module_, wanted, chosen_);
  chosen_.testMode = testMode;
}

void CdBurnDialog::OnAdvancedSettings() {
  StopPreview();
  CdBurnAdvancedDialog dialog(drives_, this);
  char device[8];
  // Only the letter and colon are passed in, while OK returns the full text of the list row.
  // Comparisons therefore use the first letter alone.
  std::snprintf(device, sizeof device, "%c:", chosen_.letter);
  dialog.deviceText = device;
  dialog.testMode = chosen_.testMode;
  dialog.speed = chosen_.writeSpeed;
  // Disc changes still arrive while the modal dialog runs, and AfterSpeedsChanged reaches it
  // through this pointer. It refers to a local object and must be cleared as soon as DoModal
  // returns.
  advanced_ = &dialog;
  const INT_PTR answer = dialog.DoModal();
  advanced_ = nullptr;
  if (answer != IDOK) return;
  const char letter = dialog.deviceText.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(dialog.deviceText[0])));
  if (letter != chosen_.letter) {
    for (const CdBurnDrive& drive : drives_) {
      if (drive.Letter() != letter) continue;
      const int32_t speed = chosen_.writeSpeed;
      cd_burn_drives::Choose(drive, chosen_);
      chosen_.writeSpeed = speed;
      // Stored only when the letter belongs to a known drive, so an empty or unknown device text
      // leaves the previous setting alone.
      WriteSettingString(kSettingsSection, "CDWriteDrive", dialog.deviceText.c_str());
      break;
    }
  }
  if (dialog.testMode != chosen_.testMode) {
    chosen_.testMode = dialog.testMode;
    WriteSettingInt(kSettingsSection, "CDWriteTestMode", chosen_.testMode ? 1 : 0);
  }
  // The speed is not written to the settings; it holds for this dialog, until a disc change in the
  // chosen drive resets it.
  chosen_.writeSpeed = dialog.speed;
  UpdateButtons(false);
}

void CdBurnDialog::AfterSpeedsChanged(size_t drive) {
  // The speed list is rebuilt only if the dialog's window exists and shows the very drive that
  // changed. A change in another drive must not disturb the user's pick.
  if (advanced_ && advanced_->m_hWnd && advanced_->SelectedDrive() == static_cast<int>(drive)) advanced_->FillSpeeds();
}

void CdBurnDialog::RefreshDriveSpeeds(size_t drive, bool arrival) {
  const int32_t result = cd_burn_drives::ReadSpeeds(module_, drives_[drive]);
  // A disc that has just arrived may keep the drive busy for a while: read again from the timer.
  if (arrival && result == cd_burn_drives::kNotReady) {
    // A drive has at most one entry. Another arrival while it waits gives it the full number of
    // tries again instead of adding a second entry.
    auto pending = std::find_if(speedRetries_.begin(), speedRetries_.end(), [&](const auto& p) { return p.first == drive; });
    if (pending == speedRetries_.end()) speedRetries_.emplace_back(drive, kSpeedRetries);
    else pending->second = kSpeedRetries;
    SetTimer(kSpeedRetryTimer, kSpeedRetryPeriod);
  } else {
    // The speeds were read, the error is a different one, or the disc has left, so earlier retries
    // for this drive no longer apply.
    std::erase_if(speedRetries_, [&](const auto& p) { return p.first == drive; });
  }
  AfterSpeedsChanged(drive);
}

LRESULT CdBurnDialog::OnDeviceChange(WPARAM event, LPARAM data) {
  // A mask of drive letters; 0 means the event is no media change of interest here.
  const DWORD units = MediaChangeUnits(event, data);
  if (!units || !module_) return TRUE;
  for (size_t i = 0; i < drives_.size(); ++i) {
    if (cd_burn_drives::MaskHolds(units, drives_[i].Letter())) RefreshDriveSpeeds(i, event == DBT_DEVICEARRIVAL);
  }
  // The earlier speed belonged to the previous disc and may not be offered for the new one, so the
  // choice falls back to 0, shown as "MAX".
  if (chosen_.valid && cd_burn_drives::MaskHolds(units, chosen_.letter)) chosen_.writeSpeed = 0;
  return TRUE;
}

void CdBurnDialog::OnTimer(UINT_PTR id) {
  if (id == kSpeedRetryTimer) {
    for (auto it = speedRetries_.begin(); it != speedRetries_.end();) {
      const size_t drive = it->first;
      const int32_t result = cd_burn_drives::ReadSpeeds(module_, drives_[drive]);
      // The count goes down only when the drive is still not ready, because || skips it otherwise.
      // An entry with 1 try left drops to 0 and is removed, even though its speeds were not read.
      const bool done = result != cd_burn_drives::kNotReady || --it->second <= 0;
      // erase invalidates the iterator, which is why the drive index was copied out before this
      // step and is used after it.
      it = done ? speedRetries_.erase(it) : it + 1;
      AfterSpeedsChanged(drive);
    }
    if (speedRetries_.empty()) KillTimer(kSpeedRetryTimer);
    return;
  }
  if (id == kCdJobTimer) {
    // The two jobs share one timer id, so both are told.
    burnJob_->OnTimer(id);
    eraseJob_->OnTimer(id);
  }
  CDialog::Default();
}
