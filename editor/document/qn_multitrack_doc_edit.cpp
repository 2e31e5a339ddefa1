// The Edit menu and track commands as the document runs them through its history: undo and redo,
// cut, copy, paste, delete and trim, the track commands, Import, the track operations the view asks
// for, Refresh Waveforms, the new marker commands and the view's follow-up after an edit.
#include <cstring>

#include "editor/document/command_clipboard.h"
#include "editor/document/delete_drop_commands.h"
#include "editor/document/document_command_factory.h"
#include "editor/document/marker_commands.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/document/sample_commands.h"
#include "editor/document/track_commands.h"
#include "ui/clipboard.h"
#include "ui/window_functions.h"

namespace {

// An id known to this file, for which RefreshAfterEdit redraws the view and leaves scroll position
// and edit cursor alone.
constexpr UINT kCommandRefreshView = 1050;
// Undo and redo each have a plain text and a named one. UpdateHistoryItem takes the named text
// when there is a step and puts the step's name in place of its %s.
constexpr UINT kStringUndo = 21000;
constexpr UINT kStringUndoNamed = 21001;
constexpr UINT kStringRedo = 21002;
constexpr UINT kStringRedoNamed = 21003;
constexpr UINT kStringCut = 21005;
constexpr UINT kStringPaste = 21006;
constexpr UINT kStringDelete = 21007;
constexpr UINT kStringTrim = 21008;
constexpr UINT kStringAddTrack = 21009;
constexpr UINT kStringDeleteTrack = 21010;
constexpr UINT kStringMoveTrack = 21011;
constexpr UINT kStringCopyTrack = 21012;
constexpr UINT kStringCue = 21018;
constexpr UINT kStringSection = 21019;
constexpr UINT kStringLoop = 21020;
constexpr UINT kStringImport = 21024;
constexpr UINT kStringSplitTrack = 21036;

// Returns a copy, so the c_str() of a call written inside an argument list is valid until that
// whole statement ends and no longer. Keep the string in a local when the text is needed later.
std::string Text(UINT id) {
  CString text;
  text.LoadString(id);
  return text.GetString();
}

// Takes over the reference a newly created command starts with. Attach does not add one, so the
// command goes away with its last holder; assigning the raw pointer the usual way would leave one
// reference too many.
vs::com::ComPtr<IEditCommand> Held(IEditCommand* command) {
  vs::com::ComPtr<IEditCommand> held;
  held.Attach(command);
  return held;
}

// The program-wide busy flag: a command arriving while it is set is ignored. The transport and
// the track headers draw themselves greyed while it is set: once it is cleared they are drawn
// again, as a click in the view would have them.
class CommandBusyGuard {
 public:
  // Remembers whether the flag was already set by someone else. In that case the guard is refused
  // and must not touch the flag; without an application link it neither sets the flag nor refuses.
  explicit CommandBusyGuard(CQnMultiTrackDoc* document) : app_(GetDocumentAppLink()), document_(document) {
    busy_ = app_ && app_->IsBusy();
    if (app_ && !busy_) app_->SetBusy(TRUE);
  }
  ~CommandBusyGuard() {
    // A refused guard leaves the flag to the command that set it. Clearing it here would let
    // further commands in while that one is still running.
    if (!app_ || busy_) return;
    // The flag is cleared before the redraws, as the panes would otherwise be painted greyed once
    // more.
    app_->SetBusy(FALSE);
    if (!document_) return;
    document_->RefreshController();
    if (MultiTrackViewLink* view = document_->GetMultiTrackView()) view->RepaintTrackPanes();
  }
  bool Refused() const { return busy_; }

 private:
  DocumentAppLink* app_;
  CQnMultiTrackDoc* document_;
  bool busy_ = false;
};

// The name of the newest step of an enumeration (undo or redo); false when there is none.
bool NewestName(IEditHistory* history, bool undo, std::string* name) {
  // False also covers a missing history and an enumeration that fails. The name may be null when
  // the caller asks just whether a step exists, as the Refresh Waveforms commands do.
  if (!history) return false;
  vs::com::ComPtr<IEnumEditCommand> steps;
  if ((undo ? history->EnumUndo(steps.ReleaseAndGetAddressOf()) : history->EnumRedo(steps.ReleaseAndGetAddressOf())) < 0 ||
      !steps)
    return false;
  vs::com::ComPtr<IEditCommand> newest;
  // Compared with S_OK and not tested for a negative value: an enumerator at its end answers
  // S_FALSE, which is a success code.
  if (steps->Next(newest.ReleaseAndGetAddressOf()) != S_OK || !newest) return false;
  // The buffer is zeroed and GetName is told one byte less than its size, so up to 255 characters
  // arrive and a terminator follows them. The result of GetName is not tested: a step without a
  // readable name still counts as a step.
  char buffer[256] = {};
  newest->GetName(buffer, sizeof(buffer) - 1);
  if (name) *name = buffer;
  return true;
}

}  // namespace

// ---- undo and redo ----

namespace {

// The Undo or Redo item: its text names the newest step, and it is enabled while there is one.
void UpdateHistoryItem(CQnMultiTrackDoc* document, CCmdUI* ui, bool undo) {
  std::string name;
  const bool any = NewestName(document->GetHistory(), undo, &name);
  MultiTrackViewLink* view = document->GetMultiTrackView();
  std::string text = Text(undo ? (any ? kStringUndoNamed : kStringUndo) : (any ? kStringRedoNamed : kStringRedo));
  if (any) {
    // The name is spliced in by hand instead of through a format call, so a percent sign in a
    // step's name is shown as it is. For example "Undo %s" with the name "Cut" becomes "Undo Cut";
    // a text without %s is shown unchanged.
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, name);
  }
  ui->SetText(text.c_str());
  // The item is grey while the view is in an edit mode or the document is busy, though its text
  // still names the step.
  ui->Enable(any && !(view && view->GetEditMode() != 0) && !document->IsBusy());
}

}  // namespace

void CQnMultiTrackDoc::OnUpdateEditUndo(CCmdUI* ui) { UpdateHistoryItem(this, ui, true); }
void CQnMultiTrackDoc::OnUpdateEditRedo(CCmdUI* ui) { UpdateHistoryItem(this, ui, false); }

namespace {

// Runs one step back or forward and then brings everything that shows the document up to date:
// view, selection, analysis window, mixer, transport and marker list. The busy guard spans all of
// it, and a refused call leaves without a message.
void StepHistory(CQnMultiTrackDoc* document, bool undo) {
  CommandBusyGuard busy(document);
  if (busy.Refused() || !document->GetHistory()) return;
  DocumentAppLink* app = GetDocumentAppLink();
  // An open in-place edit is closed first, so it does not outlive the state it was opened on.
  if (app) app->CloseInPlaceEdit();
  MultiTrackViewLink* view = document->GetMultiTrackView();
  // The display is frozen while the step runs. Both the failure path and the normal path below
  // have to thaw it again.
  if (view) view->FreezeDisplay(TRUE);
  const HRESULT result = undo ? document->GetHistory()->Undo() : document->GetHistory()->Redo();
  if (result < 0) {
    if (EditHost* host = document->GetHost()) host->ReportError(result, MB_ICONWARNING);
    if (view) view->FreezeDisplay(FALSE);
    return;
  }
  // Set after an undo as well as a redo, since both change the document.
  document->SetModifiedFlag(TRUE);
  if (view) {
    view->FreezeDisplay(FALSE);
    // The cursor line is hidden until the selection has been set again further down, and then
    // shown at its new place.
    view->ShowCursorLine(FALSE);
    // The unit is read from the header after the step has run, so the column follows whatever the
    // header holds now.
    view->TrackValueColumnSetFormat(document->Header().Get32(ProjectHeader::kTimeUnit), 0);
    view->RecalcLayout();
    view->UpdateScrollBars(TRUE, TRUE);
    view->RefreshAll();
  }
  int64_t start = 0, end = 0;
  WaveEditTool* tool = document->GetEditTool();
  // Read after the step, so this is the selection the step left behind. Both ends stay 0 if the
  // tool has none to give.
  tool->GetSelection(&start, &end);
  // An undo scrolls to the end of the selection, a redo to its start.
  if (view) view->EnsureVisible(undo ? end : start);
  tool->SetSelection(start, end, 1);
  if (view) {
    view->ShowCursorLine(TRUE);
    view->SyncToolWindows();
  }
  if (app) app->RefreshAnalysisWnd(0);
  // The transport is refreshed here while the busy flag is still set; the guard refreshes it a
  // second time after clearing the flag, which takes the grey away.
  document->RebuildMixer();
  document->RefreshController();
  if (app) app->RefreshMarkerList(-1);
}

}  // namespace

void CQnMultiTrackDoc::OnEditUndo() { StepHistory(this, true); }
void CQnMultiTrackDoc::OnEditRedo() { StepHistory(this, false); }

// ---- cut, copy, paste, delete, trim ----

void CQnMultiTrackDoc::OnUpdateEditSelectionCommand(CCmdUI* ui) { ui->Enable(CanEditSelection(ui->m_nID)); }

// The common path of Cut, Delete and Trim. The id picks the command and the later view refresh,
// while captionId serves both the whole-track check and the name of the undo step.
void CQnMultiTrackDoc::RunSelectionEdit(UINT id, UINT captionId) {
  CommandBusyGuard busy(this);
  if (busy.Refused() || !history_) return;
  int64_t start = 0, end = 0;
  // The selection is asked first, so the whole-track check runs just when there is something
  // selected. Either refusal leaves the document and the history as they were.
  if (!tool_->GetSelection(&start, &end) || !CheckWholeTracksForEdit(captionId)) return;
  const std::string caption = Text(captionId);
  vs::com::ComPtr<IEditCommand> command;
  HRESULT result = S_OK;
  // Trim is the branch for whatever is neither Cut nor Delete. It comes from the factory, which
  // can report a failed allocation through the result; the other two leave the result at S_OK.
  if (id == kCommandCut) command = Held(new CutCommand(caption.c_str(), this));
  else if (id == kCommandDelete) command = Held(new DeleteCommand(caption.c_str(), this));
  else result = doccmd::Trim(caption.c_str(), this, command.ReleaseAndGetAddressOf());
  MultiTrackViewLink* view = GetMultiTrackView();
  if (result >= 0) {
    if (view) view->FreezeDisplay(TRUE);
    // Perform both runs the command and records it, in contrast to Push, which other commands here
    // use for work already done.
    result = history_->Perform(command.Get(), 1);
    if (view) view->FreezeDisplay(FALSE);
  }
  // Reached for a failed creation and for a failed run alike, with the display thawed in either
  // case. The document is not marked as modified.
  if (result < 0) {
    if (EditHost* host = GetHost()) host->ReportError(result, MB_ICONWARNING);
    return;
  }
  SetModifiedFlag(TRUE);
  if (id == kCommandDelete && view) view->ShowCursorLine(FALSE);
  RefreshAfterEdit(id);
  if (id == kCommandDelete && view) view->ShowCursorLine(TRUE);
}

void CQnMultiTrackDoc::OnEditCut() { RunSelectionEdit(kCommandCut, kStringCut); }
void CQnMultiTrackDoc::OnEditDelete() { RunSelectionEdit(kCommandDelete, kStringDelete); }
void CQnMultiTrackDoc::OnEditTrim() { RunSelectionEdit(kCommandTrim, kStringTrim); }

void CQnMultiTrackDoc::OnEditCopy() {
  CommandBusyGuard busy(this);
  if (busy.Refused()) return;
  MultiTrackViewLink* view = GetMultiTrackView();
  // Thawed again before the result is looked at, so a failure message does not appear over a
  // frozen view.
  if (view) view->FreezeDisplay(TRUE);
  // A copy changes nothing: it is run directly and never recorded.
  vs::com::ComPtr<IEditCommand> command = Held(new CopyCommand(nullptr, this));
  const HRESULT result = command->Execute();
  if (view) view->FreezeDisplay(FALSE);
  if (result < 0) {
    if (EditHost* host = GetHost()) host->ReportError(result, MB_ICONWARNING);
  }
}

void CQnMultiTrackDoc::OnUpdateEditPaste(CCmdUI* ui) {
  MultiTrackViewLink* view = GetMultiTrackView();
  // Besides the usual conditions, the clipboard must hold the editor's own copy format; other
  // clipboard contents leave the item grey.
  ui->Enable(CanEditNow() && !(view && view->GetEditMode() != 0) && GetTrackCount() > 0 &&
             IsClipboardFormatAvailable(GetCopyClipboardFormat()));
}

void CQnMultiTrackDoc::OnEditPaste() {
  CommandBusyGuard busy(this);
  if (busy.Refused() || !history_) return;
  // Asked before the paste, because afterwards the document is no longer empty. It decides below
  // whether the view zooms to the new content or keeps its zoom.
  const bool wasEmpty = IsEmpty();
  MultiTrackViewLink* view = GetMultiTrackView();
  vs::com::ComPtr<IEditCommand> command;
  HRESULT result = doccmd::Paste(Text(kStringPaste).c_str(), this, command.ReleaseAndGetAddressOf());
  if (result >= 0) {
    if (view) view->FreezeDisplay(TRUE);
    result = history_->Perform(command.Get(), 1);
    if (view) view->FreezeDisplay(FALSE);
  }
  if (result < 0) {
    if (EditHost* host = GetHost()) host->ReportError(result, MB_ICONWARNING);
    return;
  }
  SetModifiedFlag(TRUE);
  if (wasEmpty && view) view->ZoomToFit();
  RefreshAfterEdit(kCommandPaste);
}

// ---- go to, select all ----

void CQnMultiTrackDoc::OnUpdateGoTo(CCmdUI* ui) { ui->Enable(CanEditNow() && GetTrackCount() > 0); }

void CQnMultiTrackDoc::OnGoToStart() {
  // The view gets a Home key instead of a cursor position from here; OnGoToEnd does the same with
  // End.
  if (MultiTrackViewLink* view = GetMultiTrackView()) view->PostKey(VK_HOME);
}

void CQnMultiTrackDoc::OnGoToEnd() {
  if (MultiTrackViewLink* view = GetMultiTrackView()) view->PostKey(VK_END);
}

void CQnMultiTrackDoc::OnUpdateEditSelectAll(CCmdUI* ui) {
  MultiTrackViewLink* view = GetMultiTrackView();
  ui->Enable(CanEditNow() && !(view && view->GetEditMode() != 0) && GetTotalLength() != 0);
}

void CQnMultiTrackDoc::OnEditSelectAll() {
  CommandBusyGuard busy(this);
  if (busy.Refused()) return;
  // A negative total length is taken as 0, so the selection never ends before it starts.
  const int64_t length = std::max<int64_t>(0, GetTotalLength());
  // Rows count channels, not tracks: two stereo tracks have 4 channels, so rows 0 to 3 are
  // selected.
  tool_->SelectChannelRows(0, GetTotalChannelCount() - 1, 0);
  tool_->SetSelection(0, length, 0);
  tool_->InvalidateChangedArea();
  RefreshAfterEdit(kCommandSelectAll);
}

// ---- tracks ----

void CQnMultiTrackDoc::OnUpdateAddTrack(CCmdUI* ui) { ui->Enable(CanEditNow()); }
// Six-channel tracks are offered just in channel mode 1; AddTrack tests the same again.
void CQnMultiTrackDoc::OnUpdateAddSurroundTrack(CCmdUI* ui) { ui->Enable(CanEditNow() && GetChannelMode() == 1); }
void CQnMultiTrackDoc::OnAddMonoTrack() { AddTrack(1); }
void CQnMultiTrackDoc::OnAddStereoTrack() { AddTrack(2); }
void CQnMultiTrackDoc::OnAddSurroundTrack() { AddTrack(6); }

void CQnMultiTrackDoc::OnAddDefaultTrack() {
  ProjectHeader defaults;
  DocumentAppLink* app = App();
  BYTE* block = app ? app->GetDefaultHeader() : nullptr;
  // The application keeps its defaults as a raw byte block. It is copied into a ProjectHeader so
  // that the field can be read by its offset.
  if (block) defaults.CopyFrom(block);
  // Without a default block the document's own header supplies the channel count.
  const WORD channels = block ? defaults.Get16(ProjectHeader::kNewDocumentChannels) : header_.Get16(ProjectHeader::kNewDocumentChannels);
  AddTrack(channels);
}

void CQnMultiTrackDoc::AddTrack(WORD channels) {
  CommandBusyGuard busy(this);
  if (busy.Refused() || !history_) return;
  // Needed besides the disabled menu item, because OnAddDefaultTrack passes a stored channel count
  // that may be 6 in a document of another mode. The call then does nothing and shows no message.
  if (channels == 6 && GetChannelMode() != 1) return;
  vs::com::ComPtr<IEditCommand> command = Held(new AppendTrackCommand(Text(kStringAddTrack).c_str(), this, channels));
  const HRESULT result = history_->Perform(command.Get(), 1);
  if (result < 0) {
    if (EditHost* host = GetHost()) host->ReportError(result, MB_ICONWARNING);
    return;
  }
  SetModifiedFlag(TRUE);
  RefreshAfterEdit(kCommandAddTrack);
  MultiTrackViewLink* view = GetMultiTrackView();
  // Comes after RefreshAfterEdit, which has updated the scroll bars for the added rows.
  if (view) view->ScrollToLastRow();
  tool_->CollapseSelection(0);
  if (view) view->UpdateZoomStatus();
  DocumentAppLink* app = App();
  if (app) app->RefreshMarkerList(-1);
  RebuildMixer();
  RefreshController();
  if (app) app->RefreshAnalysisWnd(0);
}

void CQnMultiTrackDoc::OnUpdateDeleteSelectedTracks(CCmdUI* ui) {
  MultiTrackViewLink* view = GetMultiTrackView();
  ui->Enable(CanEditNow() && !(view && view->GetEditMode() != 0) && GetTrackCount() > 0);
}

namespace {

// The deletion of a track with every marker bound to it, added to `transaction`.
HRESULT AddTrackDeletion(CQnMultiTrackDoc* document, IEditCommand* transaction, LONG track) {
  vs::com::ComPtr<IEditCommand> deletion;
  HRESULT result = doccmd::DeleteTrack(document, track, deletion.ReleaseAndGetAddressOf());
  if (result >= 0) result = doccmd::Add(transaction, deletion.Get());
  std::vector<MarkerRecord> bound;
  // The markers are gathered into a list of their own once the track deletion has been added;
  // after an earlier failure the list stays empty and the loop does nothing.
  if (result >= 0) document->Markers().FindOverlapping(track, &bound, 0, -1, -1);
  for (const MarkerRecord& marker : bound) {
    if (result < 0) break;
    // Each removal names its marker by id, not by its place in the list.
    vs::com::ComPtr<IEditCommand> removal = Held(new DelMarkCommand(nullptr, &document->Markers(), marker.id));
    result = doccmd::Add(transaction, removal.Get());
  }
  return result;
}

}  // namespace

void CQnMultiTrackDoc::OnDeleteSelectedTracks() {
  CommandBusyGuard busy(this);
  if (busy.Refused() || !history_) return;
  vs::com::ComPtr<IEditCommand> transaction;
  HRESULT result = doccmd::Transaction(Text(kStringDeleteTrack).c_str(), transaction.ReleaseAndGetAddressOf());
  // Runs from the last track to the first, because every deletion holds an index taken now but
  // carried out later. With tracks 1 and 3 selected, 3 goes first and 1 still means the same
  // track; the other way round, the former track 3 would have moved to 2.
  for (LONG t = GetTrackCount() - 1; t >= 0 && result >= 0; --t) {
    if (tool_->IsTrackSelected(t)) result = AddTrackDeletion(this, transaction.Get(), t);
  }
  // The whole selection is one step, so a single undo brings back all the tracks and their
  // markers.
  if (result >= 0) result = history_->Perform(transaction.Get(), 1);
  if (result < 0) {
    if (EditHost* host = GetHost()) host->ReportError(result, MB_ICONWARNING);
    return;
  }
  SetModifiedFlag(TRUE);
  RefreshAfterEdit(kCommandDeleteTrack);
  DocumentAppLink* app = App();
  if (app) app->RefreshMarkerList(-1);
  RebuildMixer();
  RefreshController();
  if (app) app->RefreshAnalysisWnd(0);
}

// Answers 1 when the move was done and recorded and 0 otherwise. It shows no message, takes no
// busy flag and refreshes no view, so these are left to the caller; CopyTrack works in the same
// way.
LONG CQnMultiTrackDoc::MoveTrack(LONG source, LONG target) {
  if (!history_) return 0;
  vs::com::ComPtr<IEditCommand> command;
  if (doccmd::MoveTrack(Text(kStringMoveTrack).c_str(), this, source, target, command.ReleaseAndGetAddressOf()) < 0 ||
      history_->Perform(command.Get(), 1) < 0)
    return 0;
  SetModifiedFlag(TRUE);
  return 1;
}

LONG CQnMultiTrackDoc::CopyTrack(LONG source, LONG target) {
  if (!history_) return 0;
  vs::com::ComPtr<IEditCommand> command;
  if (doccmd::CopyTrack(Text(kStringCopyTrack).c_str(), this, source, target, command.ReleaseAndGetAddressOf()) < 0 ||
      history_->Perform(command.Get(), 1) < 0)
    return 0;
  SetModifiedFlag(TRUE);
  return 1;
}

// Uses the same collection as OnDeleteSelectedTracks, so the markers bound to the track go with it
// and return with one undo.
LONG CQnMultiTrackDoc::DeleteTrack(LONG track) {
  if (!history_) return 0;
  vs::com::ComPtr<IEditCommand> transaction;
  HRESULT result = doccmd::Transaction(Text(kStringDeleteTrack).c_str(), transaction.ReleaseAndGetAddressOf());
  if (result >= 0) result = AddTrackDeletion(this, transaction.Get(), track);
  if (result >= 0) result = history_->Perform(transaction.Get(), 1);
  // Silent like Move and Copy, but a failure is no longer answered as done.
  return result < 0 ? 0 : 1;
}

// Returns a command that has already been executed. The caller must record it with Push, as
// SplitTrack does; Perform would split a second time.
HRESULT CQnMultiTrackDoc::CreateSplitTrackCommand(LONG track, IEditCommand** out) {
  if (out) *out = nullptr;
  vs::com::ComPtr<IEditCommand> command;
  HRESULT result = doccmd::SplitTrack(this, track, command.ReleaseAndGetAddressOf());
  if (result >= 0) result = command->Execute();
  if (result < 0) {
    if (EditHost* host = GetHost()) host->ReportError(result, MB_ICONWARNING);
    return result;
  }
  // Detach passes the reference on to the caller, so the local pointer does not release the
  // command on return.
  if (out) *out = command.Detach();
  return result;
}

void CQnMultiTrackDoc::SplitTrack(LONG track) {
  // Needs a track with some length and at least two channels, as there is nothing to separate in a
  // mono one. Otherwise the call ends without a message.
  if (IsBusy() || !history_ || GetTrackExtent(track, 0) <= 0 || GetTrackChannels(track) < 2) return;
  DisplayFreezeGuard freeze(this);
  vs::com::ComPtr<IEditCommand> split;
  if (CreateSplitTrackCommand(track, split.ReleaseAndGetAddressOf()) >= 0 && split) {
    vs::com::ComPtr<IEditCommand> transaction;
    HRESULT result = doccmd::Transaction(Text(kStringSplitTrack).c_str(), transaction.ReleaseAndGetAddressOf());
    // The split command was created without a caption, so it is wrapped in a transaction that
    // carries the name for the undo menu.
    if (result >= 0) result = doccmd::Add(transaction.Get(), split.Get());
    if (result >= 0) result = history_->Push(transaction.Get(), 1);
    if (result < 0) {
      if (EditHost* host = GetHost()) host->ReportError(result, MB_ICONWARNING);
    }
  }
  // The redraw is done whether or not the split succeeded.
  if (MultiTrackViewLink* view = GetMultiTrackView()) view->RefreshAll();
  RebuildMixer();
  if (DocumentAppLink* app = App()) app->RefreshAnalysisWnd(0);
}

// ---- Refresh Waveforms ----

void CQnMultiTrackDoc::OnUpdateRefreshWaveforms(CCmdUI* ui) {
  // Offered when the history reports changes and holds a step to undo, because the refresh is
  // recorded inside that step and not as one of its own.
  ui->Enable(history_ && history_->IsUnmodified() != 1 && NewestName(history_.Get(), true, nullptr) &&
             GetTotalLength() > 0 && CanEditNow());
}

void CQnMultiTrackDoc::OnRefreshWaveforms() {
  // The conditions are tested again, since the code below takes the newest step off the history
  // and relies on there being one.
  if (!history_ || history_->IsUnmodified() == 1 || !NewestName(history_.Get(), true, nullptr) || GetTotalLength() <= 0)
    return;
  EditHost* host = GetHost();
  vs::com::ComPtr<IEditCommand> refresh;
  HRESULT result = doccmd::RefreshPeak(this, refresh.ReleaseAndGetAddressOf());
  // The factory reports the general COM code; it is exchanged for the program's own before it can
  // reach ReportError.
  if (result == E_OUTOFMEMORY) result = VS_E_OUT_OF_MEMORY;
  // Run before the history is touched, so a failed refresh leaves the undo steps exactly as they
  // were.
  if (result >= 0) result = refresh->Execute();
  if (result < 0) {
    if (host) host->ReportError(result, MB_ICONWARNING);
    return;
  }
  vs::com::ComPtr<IEditCommand> newest;
  // From here on the newest step is held by this method alone. Each way out has to push it back,
  // either merged with the refresh or as it was.
  if (history_->Pop(newest.ReleaseAndGetAddressOf()) != S_OK || !newest) return;
  // The refresh joins the newest step and keeps its name.
  vs::com::ComPtr<IEditCommand> merged;
  vs::com::ComPtr<IEditCommandList> group;
  // A step that is already a group takes the refresh as one more child. Any other step is wrapped,
  // together with the refresh, in a new transaction.
  if (newest.As(&group) >= 0) {
    result = group->Add(refresh.Get());
    merged = newest;
  } else {
    char name[261] = {};
    // The name is read from the old step and given to the transaction, so the undo menu shows no
    // difference. The buffer has room for 260 characters and a terminator.
    newest->GetName(name, 260);
    result = doccmd::Transaction(name, merged.ReleaseAndGetAddressOf());
    // The old step is added before the refresh, which is the order in which the two were run.
    if (result >= 0) result = doccmd::Add(merged.Get(), newest.Get());
    if (result >= 0) result = doccmd::Add(merged.Get(), refresh.Get());
  }
  // Push and not Perform, as both parts have already been executed.
  if (result >= 0) result = history_->Push(merged.Get(), 1);
  if (result < 0) {
    // The newest step must not be lost: put it back as it was.
    if (group) {
      LONG count = 0;
      if (group->GetCount(&count) >= 0 && count > 0) {
        vs::com::ComPtr<IEditCommand> last;
        // The refresh is taken out only if it really is the last child. When Add itself was what
        // failed, the last child belongs to the original step and must stay.
        if (group->GetAt(count - 1, last.ReleaseAndGetAddressOf()) >= 0 && last.Get() == refresh.Get())
          group->RemoveAt(count - 1);
      }
    }
    history_->Push(newest.Get(), 1);
    if (host) host->ReportError(result, MB_ICONWARNING);
  }
}

// ---- Import ----

void CQnMultiTrackDoc::OnUpdateFileImport(CCmdUI* ui) {
  MultiTrackViewLink* view = GetMultiTrackView();
  ui->Enable(!IsBusy() && !(view && view->GetEditMode() != 0));
}

// Each chosen file is imported at once and its command collected in a transaction, which is
// recorded at the end as one undo step. If one file fails, the files before it are taken back too.
void CQnMultiTrackDoc::OnFileImport() {
  CommandBusyGuard busy(this);
  if (busy.Refused() || !CanEditNow() || !history_) return;
  DocumentAppLink* app = App();
  std::vector<std::string> paths;
  // Any answer but 1 from the file dialog ends the command before anything has changed.
  if (!app || app->OpenDocumentFiles(paths, kCommandImport, multiTrack_.Get()) != 1) return;
  vs::com::ComPtr<IEditCommand> transaction;
  HRESULT result = doccmd::Transaction(Text(kStringImport).c_str(), transaction.ReleaseAndGetAddressOf());
  bool anyRan = false;
  for (size_t i = 0; i < paths.size() && result >= 0; ++i) {
    vs::com::ComPtr<IEditCommand> single;
    // This is the document's own ImportFile, not the factory function of that name. The command it
    // hands out has already run, which is why it can be undone below and is later pushed instead
    // of performed.
    if (!ImportFile(paths[i].c_str(), single.ReleaseAndGetAddressOf()) || !single) {
      result = E_FAIL;
      break;
    }
    result = doccmd::Add(transaction.Get(), single.Get());
    // An import that was not added is taken back on its own.
    if (result < 0) single->Undo();
    // Remembers whether the transaction holds an import that has run, and so whether a failure
    // leaves something to undo.
    anyRan = anyRan || result >= 0;
    if (MultiTrackViewLink* view = GetMultiTrackView()) view->UpdateZoomStatus();
    // The type hint is reset between files, so one file's hint does not carry over to the next.
    // After the last file it is left as it is.
    if (i + 1 < paths.size()) app->FileValues().fileTypeHint = -1;
  }
  if (result >= 0) result = history_->Push(transaction.Get(), 1);
  if (result < 0) {
    // With three files of which the third fails, this takes back the first two. It also runs when
    // every import succeeded but the step could not be recorded.
    if (anyRan) transaction->Undo();
    return;
  }
  SetModifiedFlag(TRUE);
}

// ---- markers ----

void CQnMultiTrackDoc::OnUpdateNewCuePoint(CCmdUI* ui) {
  MultiTrackViewLink* view = GetMultiTrackView();
  if (view && view->GetEditMode() != 0) return ui->Enable(FALSE);
  // With a selection the New Section item applies instead. Both end in OnNewSection, which picks
  // the caption by the same test.
  if (CanEditNow() && tool_->HasSelection()) return ui->Enable(FALSE);
  ui->Enable(GetTrackCount() > 0);
}

void CQnMultiTrackDoc::OnUpdateNewSection(CCmdUI* ui) {
  MultiTrackViewLink* view = GetMultiTrackView();
  ui->Enable(CanEditNow() && !(view && view->GetEditMode() != 0) && GetTrackCount() > 0 && tool_->HasSelection());
}

void CQnMultiTrackDoc::OnUpdateNewLoop(CCmdUI* ui) {
  MultiTrackViewLink* view = GetMultiTrackView();
  if (!CanEditNow() || (view && view->GetEditMode() != 0)) return ui->Enable(FALSE);
  // With several tracks the selection has to cover every row; with a single track this is not
  // asked.
  if (GetTrackCount() > 1 && !tool_->AreAllRowsSelected()) return ui->Enable(FALSE);
  // The document takes one loop: the item goes grey as soon as a loop marker exists.
  ui->Enable(tool_->HasSelection() && markers_.GetCount(kFileMarkerLoop) < 1);
}

namespace {

// The shared ending of the marker commands. A failure is reported and nothing else happens; after
// success the views and the marker list are refreshed.
void AfterMarkerCommand(CQnMultiTrackDoc* document, HRESULT result) {
  if (result < 0) {
    if (EditHost* host = document->GetHost()) host->ReportError(result, MB_ICONWARNING);
    return;
  }
  document->SetModifiedFlag(TRUE);
  document->UpdateAllViews(nullptr);
  DocumentAppLink* app = GetDocumentAppLink();
  if (app) app->RefreshMarkerList(-1);
  // Runs after the list has been refreshed, so that it acts on the new entries.
  if (MainFrameLink* frame = app ? app->GetMainFrame() : nullptr) frame->MarkerListSelectItem(-1);
}

}  // namespace

void CQnMultiTrackDoc::OnNewCuePoint() {
  CommandBusyGuard busy(this);
  if (busy.Refused()) return;
  // Cue points and sections share one command. OnNewSection takes no busy guard of its own; if it
  // did, it would find the flag set by this one and refuse.
  OnNewSection();
}

void CQnMultiTrackDoc::OnNewSection() {
  if (!history_) return;
  const std::string caption = Text(tool_->HasSelection() ? kStringSection : kStringCue);
  vs::com::ComPtr<IEditCommand> command = Held(new AddMarksCommand(caption.c_str(), this));
  AfterMarkerCommand(this, history_->Perform(command.Get(), 1));
}

void CQnMultiTrackDoc::OnNewLoop() {
  if (!CanEditNow() || !history_) return;
  int64_t start = 0, end = 0;
  tool_->GetOrderedSelection(&start, &end);
  // 64-bit: a loop longer than 2^31 samples keeps its length.
  const int64_t length = end > start ? end - start : start - end;
  if (length <= 0) return;
  vs::com::ComPtr<IEditCommand> command =
      Held(new AddLoopCommand(Text(kStringLoop).c_str(), &markers_, std::min(start, end), length));
  AfterMarkerCommand(this, history_->Perform(command.Get(), 1));
}

// ---- whole-track tests and the view's follow-up ----

BOOL CQnMultiTrackDoc::IsTrackWhollySelected(LONG track) {
  // Stops at the first channel that is not selected. A track reported with no channels counts as
  // wholly selected.
  const int channels = GetTrackChannels(track);
  for (int c = 0; c < channels; ++c) {
    if (!tool_->IsTrackChannelSelected(track, c)) return FALSE;
  }
  return TRUE;
}

BOOL CQnMultiTrackDoc::AreSelectedTracksWhole() { return WholeTracksSelected(); }

// Brings the view in line after an edit, with the command id choosing how much is redrawn and
// where it scrolls. The cursor line is hidden first, so every early return has to show it again.
// An id without a branch of its own gets the cursor reset and the repaint at the end.
void CQnMultiTrackDoc::RefreshAfterEdit(UINT id) {
  MultiTrackViewLink* view = GetMultiTrackView();
  if (!view) return;
  int64_t start = 0, end = 0;
  // Read before any scrolling, so the branches below work with the selection the command left
  // behind.
  tool_->GetOrderedSelection(&start, &end);
  view->ShowCursorLine(FALSE);
  if (id == kCommandRefreshView) {
    view->UpdateScrollBars(TRUE, TRUE);
    view->RefreshAll();
    view->ShowCursorLine(TRUE);
    return;
  }
  // Selecting changes no content, so the track panes are repainted without a full refresh or new
  // scroll bars.
  if (id == kCommandSelectAll) {
    view->ScrollToRightEnd();
    view->ScrollToLastRow();
    view->SetEditCursor(-1);
    view->RepaintTrackPanes();
    view->ShowCursorLine(TRUE);
    return;
  }
  if (id == kCommandAddTrack || id == kCommandDeleteTrack) {
    // The same range is set again, now that the number of tracks has changed.
    tool_->SetSelection(start, end, 1);
    view->UpdateScrollBars(FALSE, TRUE);
    view->RefreshAll();
    view->SetEditCursor(-1);
    view->ShowCursorLine(TRUE);
    return;
  }
  if (id == kCommandDelete || id == kCommandTrim || id == kCommandCut || id == kCommandPaste) {
    view->UpdateScrollBars(TRUE, TRUE);
    view->RefreshAll();
  }
  // After Delete and Cut the view goes to the start of the selection; after Trim and Paste it goes
  // to the end.
  if (id == kCommandDelete || id == kCommandCut) view->EnsureVisible(start);
  else if (id == kCommandTrim || id == kCommandPaste) view->EnsureVisible(end);
  tool_->GetOrderedSelection(&start, &end);
  view->SetEditCursor(-1);
  view->RepaintTrackPanes();
  view->ShowCursorLine(TRUE);
  view->SyncToolWindows();
}
