// The application's File New, File Open and recent-file commands. They open nothing themselves:
// they fill the pending-open options that the document reads, then hand over to the framework.
#include <cstring>

#include "common/fileio/file_helper_interface.h"
#include "common/format/path_util.h"
#include "common/registry/settings_store.h"
#include "editor/kit/app_settings.h"
#include "editor/kit/file_dialog_runners.h"
#include "editor/kit/helpers.h"
#include "editor/kit/resource.h"
#include "editor/shell/main_frame.h"
#include "editor/shell/open_filter.h"
#include "editor/shell/qn_app.h"
#include "editor/document/document_type_dialog.h"
#include "kernel/byte_reader.h"
#include "ui/framework/doc_template.h"

namespace {

// The chosen files all come back in one answer, so the multiple-selection bit 0x200 goes with the
// answer buffer below.
constexpr DWORD kOpenManyOptions = 0x1A04;  // hide read-only, multiple selection, path and file must exist
// The same bits without 0x200, so the dialog accepts a single file.
constexpr DWORD kOpenOneOptions = 0x1804;
// One buffer receives the names of a whole multiple selection, so it is far larger than a single
// path needs.
constexpr size_t kAnswerSize = 64 * 1024;

// Overwrites the four bytes at offset 4 and leaves the rest of the record alone, so the record
// needs at least 8 bytes. A value of -1 is stored as 0xFFFFFFFF.
void SetFormatTypeWord(std::span<BYTE> record, LONG value) {
  vs::kernel::ByteWriter(record).U32At(4, static_cast<uint32_t>(value));
}

}  // namespace

// A function set in openDialog_ takes the place of the system dialog. OpenDocumentFiles tests the
// same member and then bypasses the program's own dialog too.
BOOL CQnApp::RunOpenDialog(OPENFILENAME& dialog) {
  return openDialog_ ? openDialog_(dialog) : GetOpenFileName(&dialog);
}

// Answers false while there is no main frame, so the commands stay enabled then.
bool CQnApp::IsTransportBusy() {
  CMainFrame* frame = MainFrame();
  return frame && frame->IsTransportBusy();
}

// Returns 1 only when at least one path was appended to `paths` and the pending type and channel
// choice were set. Every other result is 0 and leaves `paths` as it was. The format word is reset
// before the first exit, so it changes even when the user cancels.
int CQnApp::OpenDocumentFiles(std::vector<std::string>& paths, UINT command, LONG flag, IMultiTrack* multiTrack) {
  SetFormatTypeWord(pending_.formatRecord, -1);
  const std::string title = LoadText(command == ID_FILE_OPEN_CMD ? IDS_OPEN_TITLE : IDS_IMPORT_TITLE);
  auto* helper = static_cast<IFileHelper*>(fileHelper_);
  if (!helper) return 0;
  LONG count = 0;
  BYTE* records = nullptr;
  // The record buffer has to be released here: on this early exit, or right after whichever dialog
  // ran, before its answer is tested.
  if (FAILED(helper->GetFileTypes(&count, &records, command == ID_FILE_IMPORT)) || count < 1) {
    GlobalFreePtr(records);
    return 0;
  }
  std::vector<FileTypeRecord> types;
  std::vector<bool> offered;
  for (LONG i = 0; i < count; ++i) {
    // Records lie end to end, so record 2 starts at twice the record size. Unavailable formats are
    // marked in `offered` and not removed, which keeps an index into `types` equal to the helper's
    // record index.
    types.push_back(FileTypeRecord::Read(records + static_cast<size_t>(i) * kFileTypeRecordSize));
    // The dictation decoder is looked for only by its full path in the system folder.
    const bool shown = types.back().code == kFileKindDss          ? DssDecoderAvailable()
                       : types.back().code == kFileKindIcRecorder ? IcRecorderAvailable()
                                                                  : true;
    offered.push_back(shown);
  }
  const OpenFilter filter = BuildOpenFilter(types, offered, LoadText(IDS_ALL_SOUND_FILES), LoadText(IDS_ALL_FILES));
  // The system dialog wants NUL between the filter's parts and two NULs at the end. With
  // "Wave|*.wav|" the last bar becomes the first of these and c_str() supplies the second.
  std::string zeroed = filter.text;
  for (char& c : zeroed) {
    if (c == '|') c = '\0';
  }
  std::string lastLoad;
  ReadSettingString(kSettingsSection, "LastLoadDir", "", lastLoad);
  const std::string folder = InitialOpenFolder(lastLoad);
  // Open and Import may return several files; any other command gets one.
  const DWORD options = command == ID_FILE_OPEN_CMD || command == ID_FILE_IMPORT ? kOpenManyOptions : kOpenOneOptions;
  std::vector<std::string> files;
  DWORD filterIndex = 1;
  LONG split = 0;
  if (!openDialog_ && GetFileDialogRunners().open) {
    // The program's own dialog: it examines the file under the cursor and asks about its channels.
    OpenDialogRequest request;
    request.command = command;
    request.helper = helper;
    // Each filter entry holds an index into `types`, or a negative number when it stands for no
    // single format. The negative ones must be skipped before indexing.
    for (LONG entry : filter.entryTypes) {
      if (entry >= 0) request.formats.push_back(types[static_cast<size_t>(entry)]);
    }
    request.filter = filter.text;
    request.flags = options;
    request.title = title;
    request.initialFolder = folder;
    request.multiTrack = multiTrack;
    request.parent = MainFrame();
    const int answer = GetFileDialogRunners().open(request);
    GlobalFreePtr(records);
    if (answer != IDOK) return FALSE;
    files = request.paths;
    filterIndex = request.filterIndex;
    split = request.splitChannels;
  } else {
    // The zero fill matters: the dialog reads this buffer as the initial file name, and an empty
    // one starts it with no name.
    std::vector<char> answer(kAnswerSize, '\0');
    OPENFILENAME dialog{};
    dialog.lStructSize = sizeof(dialog);
    CMainFrame* frame = MainFrame();
    dialog.hwndOwner = frame ? frame->m_hWnd : nullptr;
    dialog.lpstrFilter = zeroed.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = answer.data();
    dialog.nMaxFile = static_cast<DWORD>(answer.size());
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    dialog.lpstrTitle = title.c_str();
    dialog.Flags = options;
    dialog.lCustData = flag;
    const BOOL chosen = RunOpenDialog(dialog);
    GlobalFreePtr(records);
    if (!chosen) return chosen;
    files = ChosenPaths(answer.data(), answer.size());
    filterIndex = dialog.nFilterIndex;
    // The system dialog doesn't ask about channels, so the stored setting decides.
    split = ReadSettingInt(kSettingsSection, "ChannelSplit", 0);
  }
  if (files.empty()) return 0;
  WriteSettingString(kSettingsSection, "LastLoadDir", PathUtil::GetFolder(files.front(), false).c_str());
  // The dialog counts filters from 1: index 3 reads entryTypes[2]. Index 0 is treated like 1, and
  // an index past the list gives -1, no chosen type.
  const size_t entry = filterIndex >= 1 ? filterIndex - 1 : 0;
  pending_.fileTypeIndex = entry < filter.entryTypes.size() ? filter.entryTypes[entry] : -1;
  pending_.splitChannels = split != 0;
  paths.insert(paths.end(), files.begin(), files.end());
  return 1;
}

// Opens the chosen files one after another. The pending options must be complete before each
// OpenDocumentFile call, because the document reads them while it opens.
void CQnApp::OnFileOpen() {
  std::vector<std::string> paths;
  if (OpenDocumentFiles(paths, ID_FILE_OPEN_CMD, 0) != 1) return;
  pending_.documentType = static_cast<LONG>(defaults_.documentType);
  for (size_t i = 0; i < paths.size(); ++i) {
    OpenDocumentFile(paths[i].c_str());
    // Only the first file takes the type chosen in the dialog.
    pending_.fileTypeIndex = -1;
  }
}

void CQnApp::OnUpdateFileOpen(CCmdUI* cmdUI) { cmdUI->Enable(!IsTransportBusy()); }

// OnFileNew gives no result, so the new document is looked up afterwards. This relies on the first
// template being the one used and on its list having the newest document last.
CDocument* CQnApp::NewDocument() {
  if (!m_pDocManager) return nullptr;
  m_pDocManager->OnFileNew();
  const auto& templates = m_pDocManager->Templates();
  if (templates.empty()) return nullptr;
  const std::vector<CDocument*> documents = templates.front()->Documents();
  return documents.empty() ? nullptr : documents.back();
}

// The pending type is written only after OK, so a cancelled dialog changes nothing.
void CQnApp::OnFileNew() {
  DocumentTypeDialog dialog(m_pMainWnd);
  dialog.documentType = static_cast<LONG>(defaults_.documentType);
  if (dialog.DoModal() != IDOK) return;
  pending_.documentType = dialog.documentType;
  NewDocument();
}

// No dialog runs on this path, so all the pending options are set here; otherwise choices left
// from an earlier open would apply to this file. TRUE is returned whatever came of the open.
BOOL CQnApp::OnOpenRecentFile(UINT id) {
  pending_.fileTypeIndex = -1;
  SetFormatTypeWord(pending_.formatRecord, -1);
  pending_.documentType = static_cast<LONG>(defaults_.documentType);
  pending_.splitChannels = ReadSettingInt(kSettingsSection, "ChannelSplit", 0) != 0;
  CWinApp::OnOpenRecentFile(id);
  return TRUE;
}

// The base class runs first because it may rebuild the items, and the greying has to be applied to
// the final menu.
void CQnApp::OnUpdateRecentFileMenu(CCmdUI* cmdUI) {
  CWinApp::OnUpdateRecentFileMenu(cmdUI);
  if (!IsTransportBusy() || !cmdUI->m_pMenu) return;
  // Goes through 15 consecutive command ids. Items are found by id, so ids that have no item in
  // the menu simply have no effect.
  for (UINT id = ID_FILE_MRU_FIRST_CMD; id < ID_FILE_MRU_FIRST_CMD + 15; ++id) {
    EnableMenuItem(cmdUI->m_pMenu, id, MF_BYCOMMAND | MF_GRAYED);
  }
}
