/*
 * Lists the audio tracks of the CD in the chosen drive, previews them and reads the checked ones
 * into documents. Refresh fills the list from device_, each row carrying its index in the device's
 * track table as item data; preview and import turn that index back into a track and its .cda
 * path. ImportTracks ends the dialog and then works through the rows: a track goes in through the
 * document's ImportFile, or, when several are read as one, the later ones through AppendTrack.
 * Cancel sets cancelRequested, which OnProgress hands to the running work.
 */
#include "editor/tools/cd/cd_extract_dialog.h"

#include <cstdio>
#include <string>

#include "cd/volumes.h"
#include "common/fileio/file_helper_interface.h"
#include "common/records/file_records.h"
#include "common/registry/settings_store.h"
#include "editor/document/document_command_factory.h"
#include "editor/document/document_links.h"
#include "editor/document/file_opening.h"
#include "editor/document/project_file.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/app_settings.h"
#include "editor/kit/audio_renderer_choice.h"
#include "editor/kit/help_launcher.h"
#include "editor/kit/progress_request.h"
#include "editor/kit/resource_text.h"
#include "editor/tools/cd/cd_dialogs_ids.h"
#include "editor/tools/cd/media_change_record.h"
#include "engine/core/engine_exports.h"
#include "engine/core/instance_interfaces.h"
#include "ui/framework/frames.h"
#include "ui/list_view_images.h"
#include "kernel/files.h"
#include "kernel/sync.h"
#include "user/device_change.h"

using vs::com::ComPtr;

namespace {

constexpr HRESULT kNoPlaybackDevice = static_cast<HRESULT>(0x83E80450u);
constexpr HRESULT kDriveNotReady = static_cast<HRESULT>(0x83EA000Au);
constexpr LONG kCdAudioTrackKind = 11;
constexpr UINT kStringPreview = 20371;
constexpr UINT kStringStop = 20372;
// A COLORREF keeps red in its low byte, so 255 is pure red; pixels of that colour become
// transparent in the check box images.
constexpr COLORREF kMaskColour = 255;

std::string Text(UINT id) { return ResourceText().Load(id); }

// Drive D and track 1 give "D:\Track01.cda", the name under which Windows shows an audio track as
// a file.
std::string TrackPath(char letter, int number) {
  char path[32];
  std::snprintf(path, sizeof path, "%c:\\Track%02d.cda", letter, number);
  return path;
}

// Null when the main window is not an MDI frame, no child window is open, or the active child
// holds another kind of document.
CQnMultiTrackDoc* ActiveDocument() {
  auto* frame = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
  CMDIChildWnd* child = frame ? frame->MDIGetActive() : nullptr;
  return child ? dynamic_cast<CQnMultiTrackDoc*>(child->GetActiveDocument()) : nullptr;
}

EditHost* Host() {
  DocumentAppLink* app = GetDocumentAppLink();
  return app ? app->GetEditHost() : nullptr;
}

// The index of the track the group's "importfile" child filled, or -1.
LONG ImportedTrack(CQnMultiTrackDoc* document, IEditCommand* group) {
  ComPtr<IEditCommandList> list;
  LONG count = 0;
  // A missing group, or one that cannot list its children, counts as nothing found.
  if (!group || group->QueryInterface(IID_IEditCommandList, list.ReleaseAndGetVoidAddressOf()) < 0 ||
      list->GetCount(&count) < 0)
    return -1;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IEditCommand> child;
    if (list->GetAt(i, child.ReleaseAndGetAddressOf()) < 0 || !child) continue;
    char name[128] = {};
    child->GetTypeName(name, sizeof name - 1);
    // The first child of this type decides the answer; if its track cannot be found in the
    // document the search ends with -1 and does not try the others.
    if (std::string(name) != "importfile") continue;
    ComPtr<IEditCommandTarget> target;
    ComPtr<ITrack> track;
    LONG index = -1;
    if (child->QueryInterface(IID_IEditCommandTarget, target.ReleaseAndGetVoidAddressOf()) < 0 ||
        target->GetTarget(IID_ITrack, track.ReleaseAndGetVoidAddressOf()) < 0 || !track ||
        document->GetMultiTrack()->IndexOfTrack(track.Get(), &index) != S_OK)
      return -1;
    return index;
  }
  return -1;
}

// Executes the command and adds it to the group.
HRESULT ExecuteInto(IEditCommand* group, IEditCommand* command, HRESULT made) {
  // A command that could not be made is never touched, so its pointer may be null here. Execution
  // comes before Add, which keeps a command that failed out of the group.
  if (made < 0) return made;
  HRESULT result = command->Execute();
  if (result >= 0) result = doccmd::Add(group, command);
  return result;
}

}  // namespace

BEGIN_MESSAGE_MAP(CdExtractDialog, CDialog)
  ON_BN_CLICKED(IDC_CD_EXTRACT_SELECT_ALL, OnSelectAll)
  ON_BN_CLICKED(IDC_CD_EXTRACT_DESELECT_ALL, OnDeselectAll)
  ON_BN_CLICKED(IDC_CD_EXTRACT_REFRESH, OnRefresh)
  ON_CBN_SELCHANGE(IDC_CD_EXTRACT_DRIVES, OnRefresh)
  ON_BN_CLICKED(IDC_CD_EXTRACT_CANCEL, OnCancelImport)
  ON_BN_CLICKED(IDC_CD_EXTRACT_NEW_WINDOW, OnImportNew)
  ON_BN_CLICKED(IDC_CD_EXTRACT_ACTIVE_WINDOW, OnImportActive)
  ON_BN_CLICKED(IDC_CD_EXTRACT_PREVIEW, OnPreview)
  ON_BN_CLICKED(IDC_CD_HELP, OnHelp)
  ON_NOTIFY(NM_CLICK, IDC_CD_EXTRACT_TRACKS, OnListClick)
  ON_NOTIFY(LVN_ITEMCHANGED, IDC_CD_EXTRACT_TRACKS, OnItemChanged)
  ON_MESSAGE(kProgressRecordMessage, OnProgress)
  ON_MESSAGE(WM_DEVICECHANGE, OnDeviceChange)
  ON_MESSAGE(WM_DRAWITEM, OnDrawItem)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CdExtractDialog::CdExtractDialog(CWnd* parent, HANDLE cancelEvent)
    : CDialog(kTemplate, parent), cancelEvent_(cancelEvent) {}

CdExtractDialog::~CdExtractDialog() {
  if (states_) ImageList_Destroy(states_);
}

IFileHelper* CdExtractDialog::Helper() const {
  DocumentAppLink* app = GetDocumentAppLink();
  return app ? app->GetFileHelper() : nullptr;
}

void CdExtractDialog::DoDataExchange(CDataExchange* dx) { DDX_Check(dx, IDC_CD_EXTRACT_AS_ONE_TRACK, readAsOneTrack); }

BOOL CdExtractDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  // Subclassing comes before any rows are added, as check marks, clicks and drawing of the list
  // all go through list_.
  list_.SubclassWindow(GetDlgItemHwnd(IDC_CD_EXTRACT_TRACKS));
  FillDriveList();
  HWND drives = GetDlgItemHwnd(IDC_CD_EXTRACT_DRIVES);
  std::string last;
  ReadSettingString(kSettingsSection, "LastCdDrive", "", last);
  // The drive last used, or the first when it is not listed any more.
  int chosen = 0;
  if (!last.empty()) {
    // FillDriveList stores capital letters, so the saved one is raised to match. Only its first
    // character counts.
    const char wanted = static_cast<char>(std::toupper(static_cast<unsigned char>(last[0])));
    for (int i = 0, n = static_cast<int>(::SendMessage(drives, CB_GETCOUNT, 0, 0)); i < n; ++i) {
      if (static_cast<char>(::SendMessage(drives, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == wanted) chosen = i;
    }
  }
  ::SendMessage(drives, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);

  HWND list = list_.Handle();
  if (!states_) {
    states_ = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 2, 0);
    if (HBITMAP bitmap = LoadBitmap(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDB_CD_CHECK_BOXES))) {
      // The image list takes its own copy of the picture, so the bitmap can be deleted straight
      // away.
      ImageList_AddMasked(states_, bitmap, kMaskColour);
      DeleteObject(bitmap);
    }
  }
  ::SendMessage(list, LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(states_));
  ::SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_GRIDLINES, LVS_EX_GRIDLINES);
  RECT client{};
  ::GetClientRect(list, &client);
  // The file name column takes what is left of the list's width: a client width of 500 gives it
  // 264.
  InsertListColumns(list, {{IDS_CD_COLUMN_NUMBER, 100, LVCFMT_LEFT},
                           {IDS_CD_COLUMN_FILENAME, static_cast<int>(client.right - client.left) - 236, LVCFMT_LEFT},
                           {IDS_CD_COLUMN_LENGTH, 60, LVCFMT_RIGHT}});
  Refresh();
  // CD tracks come in with their channels together while the dialog is open.
  if (EditHost* host = Host()) {
    // The mode belongs to the shared host, not to this dialog, so the old value is kept for
    // OnDestroy to put back.
    savedChannelSplit = host->GetChannelSplitMode();
    host->SetChannelSplitMode(0);
  }
  return TRUE;
}

void CdExtractDialog::OnDestroy() {
  StopPreview();
  HWND drives = GetDlgItemHwnd(IDC_CD_EXTRACT_DRIVES);
  const LRESULT item = ::SendMessage(drives, CB_GETCURSEL, 0, 0);
  // With no drive selected the setting keeps the letter saved earlier.
  if (item >= 0) {
    const char letter[2] = {static_cast<char>(::SendMessage(drives, CB_GETITEMDATA, static_cast<WPARAM>(item), 0)), 0};
    WriteSettingString(kSettingsSection, "LastCdDrive", letter);
  }
  if (EditHost* host = Host()) host->SetChannelSplitMode(savedChannelSplit);
  CDialog::OnDestroy();
}

void CdExtractDialog::FillDriveList() {
  HWND drives = GetDlgItemHwnd(IDC_CD_EXTRACT_DRIVES);
  ::SendMessage(drives, CB_RESETCONTENT, 0, 0);
  // The device is closed before each drive is opened by a probe of its own.
  if (device_.IsOpen()) device_.Close();
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const char root[4] = {letter, ':', '\\', 0};
    if (GetDriveTypeA(root) != DRIVE_CDROM) continue;
    CdAudioDevice probe;
    // Drives that do not open or cannot play audio are left out, so a CD-ROM drive may be missing
    // from the list.
    if (probe.Open(letter) < 0 || !probe.CanPlay()) continue;
    const std::string text = std::string(1, letter) + ": " + probe.GetDriveDescription();
    const LRESULT item = ::SendMessage(drives, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // The letter travels as item data, so the other methods need not take it out of the shown
    // text.
    if (item >= 0) ::SendMessage(drives, CB_SETITEMDATA, static_cast<WPARAM>(item), letter);
  }
}

char CdExtractDialog::SelectedLetter() const {
  HWND drives = const_cast<CdExtractDialog*>(this)->GetDlgItemHwnd(IDC_CD_EXTRACT_DRIVES);
  const LRESULT item = ::SendMessage(drives, CB_GETCURSEL, 0, 0);
  // Returns 0 when nothing is selected, which OnDeviceChange takes as no drive.
  return item < 0 ? 0 : static_cast<char>(::SendMessage(drives, CB_GETITEMDATA, static_cast<WPARAM>(item), 0));
}

void CdExtractDialog::RefreshTrackList(int item) {
  ::SetDlgItemText(m_hWnd, IDC_CD_EXTRACT_STATUS, "");
  const char letter =
      static_cast<char>(::SendMessage(GetDlgItemHwnd(IDC_CD_EXTRACT_DRIVES), CB_GETITEMDATA, static_cast<WPARAM>(item), 0));
  if (device_.Open(letter) < 0 || device_.ReadToc() < 0) {
    device_.Close();
    return;
  }
  HWND list = list_.Handle();
  ::SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
  const std::string nameFormat = Text(IDS_CD_TRACK_NAME), lengthFormat = Text(IDS_CD_TRACK_LENGTH);
  int row = 0;
  for (size_t i = 0; i < device_.Tracks().size(); ++i) {
    const CdTrack& track = device_.Tracks()[i];
    // Data tracks get no row, so a row number and a track's index can differ: with a data track
    // first, row 0 stands for index 1. This is why the index is stored in lParam below.
    if (!track.IsAudioType()) continue;
    char number[16], name[64], length[32];
    std::snprintf(number, sizeof number, "%02d", track.GetNumber());
    std::snprintf(name, sizeof name, nameFormat.c_str(), track.GetNumber());
    // Whole seconds, with the rest dropped: a length of 185400 gives 185, shown as 3 and 5.
    const int seconds = track.GetLength() / 1000;
    std::snprintf(length, sizeof length, lengthFormat.c_str(), seconds / 60, seconds % 60);
    LVITEM entry{};
    entry.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
    entry.iItem = row;
    entry.pszText = number;
    entry.state = CheckListCtrl::kUnchecked;
    entry.stateMask = LVIS_STATEIMAGEMASK;
    entry.lParam = static_cast<LPARAM>(i);
    const int at = static_cast<int>(::SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&entry)));
    // A row that could not be inserted does not advance the counter, so the next track takes its
    // place.
    if (at < 0) continue;
    for (const auto& [column, text] : {std::pair<int, char*>{1, name}, {2, length}}) {
      LVITEM cell{};
      cell.iSubItem = column;
      cell.pszText = text;
      ::SendMessage(list, LVM_SETITEMTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&cell));
    }
    ++row;
  }
  // The device is open only while the table is read; preview and import later ask device_ for
  // tracks and the letter with it closed.
  device_.Close();
}

void CdExtractDialog::Enable(int id, bool on) { ::EnableWindow(GetDlgItemHwnd(id), on ? TRUE : FALSE); }

void CdExtractDialog::Refresh() {
  // A preview plays a track of the list that is about to be replaced, so it stops first.
  StopPreview();
  HWND drives = GetDlgItemHwnd(IDC_CD_EXTRACT_DRIVES);
  const LRESULT item = ::SendMessage(drives, CB_GETCURSEL, 0, 0);
  if (item >= 0) {
    CWaitCursor wait;
    RefreshTrackList(static_cast<int>(item));
  }
  // Without a drive nothing can be imported either.
  for (int id : {IDC_CD_EXTRACT_NEW_WINDOW, IDC_CD_EXTRACT_ACTIVE_WINDOW, IDC_CD_EXTRACT_CANCEL,
                 IDC_CD_EXTRACT_AS_ONE_TRACK, IDC_CD_EXTRACT_PREVIEW})
    Enable(id, false);
}

void CdExtractDialog::OnRefresh() { Refresh(); }

void CdExtractDialog::OnSelectAll() { list_.SetAllChecks(true); }
void CdExtractDialog::OnDeselectAll() { list_.SetAllChecks(false); }

void CdExtractDialog::OnCancelImport() {
  // The flag is what OnProgress reports back, and the event, when the caller gave one, signals
  // whoever waits on it. ImportTracks clears the flag at its start.
  cancelRequested = 1;
  if (cancelEvent_) SetEvent(cancelEvent_);
}

void CdExtractDialog::OnHelp() {
  HelpLauncher help;
  help.OpenHelpTopic(kHelpTopic);
}

void CdExtractDialog::OnListClick(NMHDR* header, LRESULT* result) {
  const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(header);
  list_.OnClick(click->ptAction);
  *result = 0;
}

void CdExtractDialog::OnItemChanged(NMHDR* header, LRESULT* result) {
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
  *result = 0;
  // Check marks are state images, so a change of checks or selection arrives as a state change;
  // changes of text alone need no button update.
  if (!(change->uChanged & LVIF_STATE)) return;
  UpdateButtons();
}

void CdExtractDialog::UpdateButtons() {
  // The import buttons start disabled and are switched on as checked rows are found, so unchecking
  // the last row leaves them off.
  for (int id : {IDC_CD_EXTRACT_NEW_WINDOW, IDC_CD_EXTRACT_ACTIVE_WINDOW, IDC_CD_EXTRACT_AS_ONE_TRACK}) Enable(id, false);
  Enable(IDC_CD_EXTRACT_PREVIEW, list_.GetSelectedRow() >= 0);
  int checked = 0;
  for (int row = 0, count = list_.GetItemCount(); row < count; ++row) {
    if (!list_.IsChecked(row)) continue;
    // The first checked row allows an import and the second allows reading as one track; further
    // rows change nothing, so the loop stops there. Importing to the active window also needs a
    // document in front.
    if (++checked == 1) {
      Enable(IDC_CD_EXTRACT_NEW_WINDOW, true);
      Enable(IDC_CD_EXTRACT_ACTIVE_WINDOW, ActiveDocument() != nullptr);
    } else {
      Enable(IDC_CD_EXTRACT_AS_ONE_TRACK, true);
      break;
    }
  }
}

LRESULT CdExtractDialog::OnDrawItem(WPARAM, LPARAM item) {
  const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(item);
  // Draw requests of other controls are answered FALSE and left alone.
  if (!draw || draw->CtlType != ODT_LISTVIEW || draw->hwndItem != list_.Handle()) return FALSE;
  list_.DrawItem(*draw);
  return TRUE;
}

LRESULT CdExtractDialog::OnProgress(WPARAM, LPARAM record) {
  auto* progress = reinterpret_cast<ProgressRecord*>(record);
  if (!progress) return 0;
  // Bit 0 of the flags marks work that cannot be cancelled, so the button follows it with each
  // record.
  Enable(IDC_CD_EXTRACT_CANCEL, (progress->flags & 1) == 0);
  // The record belongs to the sender, which learns of the cancel from this field.
  progress->cancelled = cancelRequested;
  return 0;
}

LRESULT CdExtractDialog::OnDeviceChange(WPARAM event, LPARAM record) {
  const char selected = SelectedLetter();
  if (event == DBT_DEVNODES_CHANGED) {
    if (!selected) return TRUE;
    CWaitCursor wait;
    // Refilling clears the selection, so the letter read above is searched for again: the drive
    // may now stand at another index.
    FillDriveList();
    HWND drives = GetDlgItemHwnd(IDC_CD_EXTRACT_DRIVES);
    for (int i = 0, n = static_cast<int>(::SendMessage(drives, CB_GETCOUNT, 0, 0)); i < n; ++i) {
      if (static_cast<char>(::SendMessage(drives, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) != selected) continue;
      if (::SendMessage(drives, CB_SETCURSEL, static_cast<WPARAM>(i), 0) != CB_ERR) Refresh();
      break;
    }
    return TRUE;
  }
  // Media that arrives in or leaves another drive does not disturb the list or its check marks.
  if (selected && UnitsHoldLetter(MediaChangeUnits(event, record), selected)) Refresh();
  return TRUE;
}

void CdExtractDialog::StopPreview() {
  // Callers need not ask whether a preview is running; without one this does nothing.
  if (!previewing) return;
  if (IFileHelper* helper = Helper()) helper->StopPreview();
  ::SetDlgItemText(m_hWnd, IDC_CD_EXTRACT_PREVIEW, Text(kStringPreview).c_str());
  previewing = false;
}

void CdExtractDialog::TogglePreview() {
  if (!IsPlaybackDeviceAvailable()) {
    if (DocumentAppLink* app = GetDocumentAppLink()) app->ReportError(kNoPlaybackDevice, nullptr, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (previewing) {
    StopPreview();
    return;
  }
  const int row = list_.GetSelectedRow();
  // The item data is the index in the device's table, not the row number.
  const CdTrack* track = row < 0 ? nullptr : device_.GetTrack(static_cast<int>(list_.GetItemData(row)));
  IFileHelper* helper = Helper();
  if (!track || !helper) return;
  // The button and the flag change only after the preview has started, so a failed start leaves
  // both as they were.
  if (helper->StartPreview(m_hWnd, TrackPath(device_.GetDriveLetter(), track->GetNumber()).c_str()) < 0) return;
  ::SetDlgItemText(m_hWnd, IDC_CD_EXTRACT_PREVIEW, Text(kStringStop).c_str());
  previewing = true;
}

// Adds the audio of one more CD track at the end of an existing track. The file is converted to
// temporary files, rendered to the document's format if needed, and opened piece by piece inside
// one transaction. False means that the conversion failed and the import should stop; after other
// failures the result is true and the caller goes on with the next CD track.
bool CdExtractDialog::AppendTrack(CQnMultiTrackDoc* document, const char* path, LONG track) {
  IFileHelper* helper = Helper();
  if (!helper) return true;
  BYTE record[kFileInfoRecordSize] = {};
  if (helper->GetFileFormat(m_hWnd, path, -1, 0, record) < 0) return true;
  std::vector<std::string> files;
  const HRESULT converted = document->ConvertFileWithHelper(path, record, &files);
  if (converted < 0) {
    // Only a drive that is not ready is reported here; other conversion failures stop the import
    // without a message from this method.
    if (converted == kDriveNotReady)
      if (DocumentAppLink* app = GetDocumentAppLink())
        app->ReportError(ShownCdReadFailure(path), Text(kStringOpenFailed).c_str(), MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  auto removeFiles = [&files] {
    for (const std::string& file : files)
      if (!file.empty()) DeleteFileA(file.c_str());
  };
  // Both names are passed to AddNew below, so a shorter list cannot be used and what there is of
  // it is deleted.
  if (files.size() < 2) {
    removeFiles();
    return true;
  }
  const FileInfoRecord info = FileInfoRecord::Read(record);
  WORD documentBits = 16;
  DWORD documentRate = 0;
  document->GetDeclaredFormat(&documentBits, &documentRate);
  // A record that says 0 channels is treated as mono.
  const WORD channels = std::max<WORD>(1, info.Channels());
  // Another rate always needs rendering, but another bit depth only when both sides are below 24.
  // In a document of the same rate, 16 bits into 24 go in as they are, while 20 into 16 are
  // rendered.
  const bool render = info.readRate != documentRate || (info.readBits != documentBits && info.readBits < 24 && documentBits < 24);
  // When rendering, samples of 20 bits or more are described as 32 bits wide; the document's side
  // of the conversion follows the same rule.
  const WORD fileBits = render && info.readBits >= 20 ? 32 : info.readBits;
  StreamInstanceKey key;
  ComPtr<IEnumStreamInstance> list, source;
  HRESULT result = VnCreateEnumStreamInstance(source.ReleaseAndGetAddressOf());
  if (result >= 0 && !MakeInstanceKey(files[0].c_str(), 0, channels, fileBits, info.readRate, &key))
    result = E_FAIL;
  if (result >= 0) result = source->AddNew(&key, files[0].c_str(), files[1].c_str(), 0);
  if (result >= 0 && render) {
    EditHost* host = document->GetHost();
    result = VnCreateEnumStreamInstance(list.ReleaseAndGetAddressOf());
    if (result >= 0 && host)
      result = host->RenderConversion(source.Get(), info.readRate, fileBits, list.Get(), documentRate,
                                      documentBits >= 20 ? 32 : documentBits, host->GetMainWindow());
    else if (result >= 0)
      result = E_POINTER;
    // The source is let go before its files are deleted. After a render the list holds the new
    // instances, so the converted files are no longer needed.
    source.Reset();
    if (result >= 0) removeFiles();
  } else {
    // Without a render the converted files themselves become the track's audio, so they must stay
    // on disk.
    list = source;
  }
  if (result < 0) {
    list.Reset();
    source.Reset();
    removeFiles();
    return true;
  }
  ComPtr<IEditCommand> transaction;
  if (doccmd::Transaction(Text(kStringImport).c_str(), transaction.ReleaseAndGetAddressOf()) < 0) return true;
  list->Reset();
  for (;;) {
    ComPtr<IStreamInstance> instance;
    DWORD value = 0;
    if (list->Next(instance.ReleaseAndGetAddressOf(), &value) != S_OK || !instance) break;
    int64_t start = 0, end = 0;
    // The span is read again for each instance, because the one opened before has moved the end;
    // each piece therefore starts where the last one stopped.
    document->GetTrackSpan(track, &start, &end);
    ComPtr<IEditCommand> open, mark;
    if (ExecuteInto(transaction.Get(), open.Get(),
                    doccmd::OpenFileAt(document, track, end, instance.Get(), open.ReleaseAndGetAddressOf())) < 0)
      break;
    // The mark sits at the old end, which is where the new piece begins.
    HRESULT made = doccmd::AddMark(document->GetMarkers(), track, end, 0, mark.ReleaseAndGetAddressOf());
    if (ExecuteInto(transaction.Get(), mark.Get(), made) < 0) break;
  }
  // This runs even when the loop stopped early: commands already executed are in the transaction
  // and have to reach the history.
  if (const HRESULT pushed = document->GetHistory()->Push(transaction.Get(), 1); pushed < 0)
    if (EditHost* host = document->GetHost()) host->ReportError(pushed, MB_ICONEXCLAMATION);
  if (MultiTrackViewLink* view = document->GetMultiTrackView()) {
    view->RecalcLayout();
    view->ClampScrolling();
    view->EnsureVisible(0);
  }
  document->RefreshViews();
  document->RefreshController();
  return true;
}

// Reads the checked tracks in list order. With newWindow each track gets a document of its own, or
// one document takes all of them when they are read as one; otherwise they go into the active
// document. A failed import or conversion ends the loop and keeps the tracks already read.
void CdExtractDialog::ImportTracks(bool newWindow) {
  std::vector<LPARAM> rows;
  // The choice is copied out before the dialog ends, as indexes into the device's table.
  for (int row = 0, count = list_.GetItemCount(); row < count; ++row)
    if (list_.IsChecked(row)) rows.push_back(list_.GetItemData(row));
  if (rows.empty()) return;
  StopPreview();
  // Brings the check box into readAsOneTrack while the control can still be read.
  UpdateData(TRUE);
  // Ending a modal dialog takes effect after this handler returns, so the window still serves the
  // status text and the calls that need its handle during the import. OnDestroy, which restores
  // the channel split mode, comes after it.
  EndDialog(0);
  DocumentAppLink* app = GetDocumentAppLink();
  EditHost* host = Host();
  if (!app) return;
  cancelRequested = 0;
  bool appended = false;
  LONG target = 0;
  app->FileValues().fileTypeHint = kCdAudioTrackKind;
  const size_t n = rows.size();
  // The window this import opened for itself while nothing is in it yet: a failure closes it.
  CQnMultiTrackDoc* opened = nullptr;
  auto closeOpened = [&opened] {
    if (!opened) return;
    opened->SetModifiedFlag(FALSE);
    opened->OnCloseDocument();
    opened = nullptr;
  };
  for (size_t k = 1; k <= n; ++k) {
    currentRow = static_cast<int>(k - 1);
    char status[32];
    std::snprintf(status, sizeof status, "%zu/%zu", k, n);
    ::SetDlgItemText(m_hWnd, IDC_CD_EXTRACT_STATUS, status);
    const CdTrack* track = device_.GetTrack(static_cast<int>(rows[k - 1]));
    if (!track) continue;
    const std::string path = TrackPath(device_.GetDriveLetter(), track->GetNumber());
    // When tracks are read as one, only the first pass opens a window; the later ones find that
    // document through ActiveDocument.
    if (newWindow && (!readAsOneTrack || k == 1)) {
      if (host) host->SetNewSurroundMode(ReadSettingInt(kSettingsSection, "DefaultDocumentType", 0));
      app->NewMultiTrackDocument();
      opened = ActiveDocument();
    }
    CQnMultiTrackDoc* document = ActiveDocument();
    if (!document) continue;
    // The view is painted now, before the import keeps this handler busy.
    if (CView* view = dynamic_cast<CView*>(document->GetMultiTrackView())) view->UpdateWindow();
    bool done = false;
    // The first track goes in as a normal import even when reading as one; appended then sends the
    // rest to AppendTrack. With three rows checked that is one ImportFile and two appends.
    if (!(readAsOneTrack && appended)) {
      if (newWindow) {
        char title[32];
        std::snprintf(title, sizeof title, Text(IDS_CD_TRACK_NAME).c_str(), track->GetNumber());
        document->SetTitle(title);
      }
      app->FileValues().fileTypeHint = kCdAudioTrackKind;
      ComPtr<IEditCommand> command;
      if (!document->ImportFile(path.c_str(), command.ReleaseAndGetAddressOf()) || !command) {
        // Only a window opened for this import is closed; a document that was already there stays
        // open.
        if (document == opened) closeOpened();
        break;
      }
      if (readAsOneTrack) {
        // AppendTrack needs the index of the track just filled, which is found through the import
        // command's target.
        target = ImportedTrack(document, command.Get());
        if (target < 0) {
          if (document == opened) closeOpened();
          break;
        }
      }
      document->GetHistory()->Push(command.Get(), 1);
      appended = true;
      done = true;
      // The window now holds a track, so a later failure must not close it.
      opened = nullptr;
    } else {
      if (!AppendTrack(document, path.c_str(), target)) break;
      done = true;
    }
    if (done) {
      if (EditSelection* selection = document->GetSelection()) selection->SetSelection(0, 0, 1);
      if (MultiTrackViewLink* view = document->GetMultiTrackView()) view->ZoomToFit();
    }
  }
  // Every way out of the loop passes here, so the hint does not stay set for files opened later.
  app->FileValues().fileTypeHint = -1;
  app->UpdateAllDocuments();
}

void RunCdExtractDialog(CWnd* owner, HANDLE cancelEvent) {
  (void)owner;
  // A document that cannot be edited now keeps the dialog from opening; with no document at all it
  // opens, and tracks can go into new windows.
  if (CQnMultiTrackDoc* document = ActiveDocument(); document && !document->CanEditNow()) return;
  CdExtractDialog dialog(nullptr, cancelEvent);
  dialog.DoModal();
}
