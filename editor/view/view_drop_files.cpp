// Sound files dropped on the view: imported as new tracks, all of them as one undoable step.
#include <string>
#include <vector>

#include "common/fileio/file_helper_interface.h"
#include "common/registry/settings_store.h"
#include "editor/document/document_command_factory.h"
#include "editor/document/project_file.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/view/multitrack_view.h"
#include "ui/drop_files.h"

namespace {

inline constexpr HRESULT kRateTooHigh = static_cast<HRESULT>(0x83E804B4);
// In samples per second; a file at exactly 192000 still passes, as the test is for more than this.
inline constexpr DWORD kHighestRate = 192000;

// One drop at a time in the whole program.
bool g_dropping = false;

std::vector<std::string> DroppedPaths(HDROP drop) {
  std::vector<std::string> paths;
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT count = ::DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = ::DragQueryFile(drop, i, nullptr, 0);
    // The reported length leaves out the terminating null, so the buffer has one character more,
    // and resizing to the copied length drops it again. A name of 8 characters gets a buffer of 9
    // and ends as 8.
    std::string path(length + 1, '\0');
    path.resize(::DragQueryFile(drop, i, path.data(), length + 1));
    paths.push_back(std::move(path));
  }
  return paths;
}

}  // namespace

LRESULT CQnMultiTrackView::OnDropFiles(WPARAM wParam, LPARAM) {
  auto* drop = reinterpret_cast<HDROP>(wParam);
  CQnMultiTrackDoc* document = Document();
  // In an edit mode nothing is dropped.
  if (!document || state_.editMode != 0 || g_dropping || document->IsBusy()) {
    ::DragFinish(drop);
    // 1 tells the sender that the drop was refused, 0 that it was taken.
    return 1;
  }
  g_dropping = true;
  ::SetForegroundWindow(m_hWnd);
  // The names are copied out first, because DragFinish frees the handle's memory.
  const std::vector<std::string> paths = DroppedPaths(drop);
  ::DragFinish(drop);
  const HRESULT result = ImportDroppedFiles(paths);
  (void)result;
  // Without this reset every later drop in the program would be refused.
  g_dropping = false;
  return 0;
}

HRESULT CQnMultiTrackView::ImportDroppedFiles(const std::vector<std::string>& paths) {
  CQnMultiTrackDoc* document = Document();
  DocumentAppLink* app = GetDocumentAppLink();
  EditHost* host = app ? app->GetEditHost() : nullptr;
  IEditHistory* history = document ? document->GetHistory() : nullptr;
  if (!document || !app || !history) return E_POINTER;
  // Each import has already changed the document when its command arrives. The commands are
  // therefore gathered in one transaction that is pushed, not performed, and undone if anything
  // fails.
  vs::com::ComPtr<IEditCommand> transaction;
  const std::string caption = host ? host->LoadText(kStringImport) : std::string("Import");
  HRESULT result = doccmd::Transaction(caption.c_str(), transaction.ReleaseAndGetAddressOf());
  if (host) host->SetChannelSplitMode(ReadSettingInt("Settings", "ChannelSplit", 0));
  app->FileValues().fileTypeHint = -1;
  IFileHelper* helper = app->GetFileHelper();
  bool anyAdded = false;
  // Whether the failure was the examine's, which nothing has reported yet.
  bool unreported = false;
  for (size_t i = 0; i < paths.size() && result >= 0; ++i) {
    BYTE bytes[kFileInfoRecordSize] = {};
    result = helper ? helper->GetFileFormat(nullptr, paths[i].c_str(), -1, 0, bytes) : E_POINTER;
    if (result < 0) {
      unreported = true;
      break;
    }
    if (FileInfoRecord::Read(bytes).readRate > kHighestRate) {
      // The examine succeeded here, so the loop needs an error code of its own to stop and be
      // reported.
      result = kRateTooHigh;
      unreported = true;
      break;
    }
    vs::com::ComPtr<IEditCommand> single;
    if (!document->ImportFile(paths[i].c_str(), single.ReleaseAndGetAddressOf()) || !single) {
      // This failure leaves unreported false, so no second message follows below.
      result = E_FAIL;
      break;
    }
    result = doccmd::Add(transaction.Get(), single.Get());
    // A command that did not get into the transaction is out of reach of the transaction's Undo,
    // so it is undone by itself.
    if (result < 0) single->Undo();
    anyAdded = anyAdded || result >= 0;
  }
  if (result >= 0 && anyAdded) {
    result = history->Push(transaction.Get(), 1);
    // If the history refuses the step, nothing could undo it later, so the imports are taken back
    // at once.
    if (result < 0) {
      transaction->Undo();
      if (host) host->ReportError(result, MB_ICONWARNING);
    } else {
      document->SetModifiedFlag(TRUE);
    }
  } else if (result < 0) {
    // Everything imported so far goes again.
    if (anyAdded) transaction->Undo();
    if (unreported && host) host->ReportError(result, MB_ICONWARNING);
  }
  InvalidateAllPanes();
  RepaintTrackPanes();
  UpdateZoomStatus();
  if (WaveEditTool* tool = Tool()) {
    int64_t s = 0, e = 0;
    tool->GetSelection(&s, &e);
    tool->SetSelection(s, e, 1);
  }
  return result;
}
