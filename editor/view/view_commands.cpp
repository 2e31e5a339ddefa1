// The view's own commands: the pane and envelope display options, Properties, the marker commands,
// Go to Selection, the handle edit modes' commands, and one update handler that asks the rules.
#include <algorithm>
#include <vector>

#include "editor/document/marker_commands.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/tool_window_hooks.h"
#include "editor/view/marker_interaction.h"
#include "editor/view/multitrack_view.h"
#include "editor/view/properties_dialog.h"
#include "editor/view/view_app_link.h"
#include "ui/drop_files.h"
#include "ui/framework/frames.h"

namespace {

// Null both without an application link and when that link has no host, so callers test the result
// before they load texts or report errors.
EditHost* Host() {
  DocumentAppLink* app = GetDocumentAppLink();
  return app ? app->GetEditHost() : nullptr;
}

void CloseInPlaceEdit() {
  if (DocumentAppLink* app = GetDocumentAppLink()) {
    if (app->IsInPlaceEditOpen()) app->CloseInPlaceEdit();
  }
}

}  // namespace

// Null when there is no main window or when it does not implement MainFrameLink; the lookups below
// pass that null on.
MainFrameLink* CQnMultiTrackView::MainFrame() { return dynamic_cast<MainFrameLink*>(AfxGetMainWnd()); }

// With create false the window is only looked up among the frame's tool windows, so null then
// means it is not there or is no ControllerHost.
ControllerHost* CQnMultiTrackView::GetControllerView(bool create) {
  MainFrameLink* frame = MainFrame();
  if (!frame) return nullptr;
  if (create) return frame->GetControlFrame();
  return dynamic_cast<ControllerHost*>(frame->FindToolWindow(ViewToolWindow::Controller));
}

MixerHost* CQnMultiTrackView::GetMixerView(bool create) {
  MainFrameLink* frame = MainFrame();
  if (!frame) return nullptr;
  if (create) return frame->GetMixerView();
  return dynamic_cast<MixerHost*>(frame->FindToolWindow(ViewToolWindow::Mixer));
}

// -1 stands for no Controller, so the tests against 2 (playing) and 3 (paused) below come out
// false without one.
LONG CQnMultiTrackView::ControllerState(ControllerHost* controller) {
  return controller ? controller->GetSoundCtrlState() : -1;
}

// These ask the Controller only when it exists: a query makes no window.
BOOL CQnMultiTrackView::IsControllerPaused() { return ControllerState(GetControllerView(false)) == 3 ? TRUE : FALSE; }

BOOL CQnMultiTrackView::IsControllerPlaying() { return ControllerState(GetControllerView(false)) == 2 ? TRUE : FALSE; }

BOOL CQnMultiTrackView::IsTransportIdle() {
  // A play display that has not ended yet counts as busy, whatever the Controller says.
  if (!state_.playbackEnded) return FALSE;
  ControllerHost* controller = GetControllerView(false);
  return !controller || !controller->IsTransportBusy() ? TRUE : FALSE;
}

WaveEditTool* CQnMultiTrackView::Tool() const {
  CQnMultiTrackDoc* document = Document();
  return document ? document->GetEditTool() : nullptr;
}

// Appends without clearing and returns the list's whole size, so entries that were already there
// count too. Part 0 adds starts, 1 adds ends, 2 adds both, start before end: with tracks 0 and 2
// selected, part 2 gives start0, end0, start2, end2.
int CQnMultiTrackView::CollectSelectedTrackData(std::vector<int64_t>* list, int part) {
  CQnMultiTrackDoc* document = Document();
  WaveEditTool* tool = Tool();
  if (!list) return 0;
  if (!document || !tool) return static_cast<int>(list->size());
  const LONG n = document->GetTrackCount();
  for (LONG t = 0; t < n; ++t) {
    if (!tool->IsTrackSelected(t)) continue;
    // The document's parts: -1 the data start, 1 its end.
    if (part != 1) list->push_back(document->GetTrackExtent(t, -1));
    if (part != 0) list->push_back(document->GetTrackExtent(t, 1));
  }
  return static_cast<int>(list->size());
}

int CQnMultiTrackView::GetSelectedTrackStarts(std::vector<int64_t>* list) { return CollectSelectedTrackData(list, 0); }
int CQnMultiTrackView::GetSelectedTrackEnds(std::vector<int64_t>* list) { return CollectSelectedTrackData(list, 1); }
int CQnMultiTrackView::GetSelectedTrackRanges(std::vector<int64_t>* list) { return CollectSelectedTrackData(list, 2); }

// Collects what the free rule function of the same name needs: whether the document is empty,
// whether a writable label edit is open, the selected tracks' extents and the selection in
// ascending order.
bool CQnMultiTrackView::CanPlaySelection() {
  CQnMultiTrackDoc* document = Document();
  WaveEditTool* tool = Tool();
  if (!document || !tool) return false;
  DocumentAppLink* app = GetDocumentAppLink();
  const bool writable = app && app->IsInPlaceEditOpen() && app->IsInPlaceEditWritable();
  std::vector<int64_t> ranges;
  GetSelectedTrackRanges(&ranges);
  std::vector<TrackData> tracks;
  // Takes the flat list two at a time, which relies on part 2 pushing each start directly before
  // its end.
  for (size_t i = 0; i + 1 < ranges.size(); i += 2) tracks.push_back(TrackData{ranges[i], ranges[i + 1]});
  int64_t s = 0, e = 0;
  tool->GetOrderedSelection(&s, &e);
  // The leading :: reaches the free function; the plain name would find this member first.
  return ::CanPlaySelection(document->IsEmpty() != FALSE, writable, tracks, s, e);
}

// Bit 0x80 has an inverted sense: it is set while the selection can not be played.
void CQnMultiTrackView::UpdatePlaySelectionState() {
  if (CanPlaySelection()) state_.transportState &= ~0x80u;
  else state_.transportState |= 0x80u;
}

// Takes a snapshot for the enabling rules, so that those need no access to the view. The facts
// that hold without a document come first; with none the function returns there and the others
// keep the defaults of ViewFacts.
ViewFacts CQnMultiTrackView::Facts() {
  ViewFacts f;
  CQnMultiTrackDoc* document = Document();
  WaveEditTool* tool = Tool();
  DocumentAppLink* app = GetDocumentAppLink();
  f.editMode = state_.editMode;
  f.inPlaceEditWritable = app && app->IsInPlaceEditOpen() && app->IsInPlaceEditWritable();
  f.playTimerRunning = state_.playbackTimer != 0;
  // A negative start means that no selection is saved, so a saved start of 0 still counts.
  f.savedSelection = state_.savedSelectionStart >= 0;
  f.hasVideo = videoStrip_.HasVideo();
  if (videoStrip_.m_hWnd) {
    RECT r{};
    ::GetClientRect(videoStrip_.m_hWnd, &r);
    // The strip's window can exist at zero height, so its client height decides, not the window
    // alone.
    f.videoShown = r.bottom > 0;
  }
  f.transportIdle = IsTransportIdle() != FALSE;
  f.paused = IsControllerPaused() != FALSE;
  if (!document) return f;
  f.busy = document->IsBusy() != FALSE;
  f.hasTracks = document->GetTrackCount() > 0;
  f.length = Source().Length();
  f.multichannel = document->GetChannelMode() == 1;
  f.previewRunning = IsEnvelopePreviewRunning();
  HWND capture = ::GetCapture();
  // Capture held by a child pane counts as the view's own.
  f.captureInView = capture && (capture == m_hWnd || ::IsChild(m_hWnd, capture));
  int first = 0, last = 0;
  // One row means that first and last agree and are not negative; rows 2 to 2 qualify, 2 to 3 do
  // not.
  f.singleRow = tool && tool->GetRowRange(&first, &last) && first == last && first >= 0;
  MarkerRecord hit{};
  f.hitMarkerIsLoop = document->Markers().GetHitMarker(&hit) > 0 && MarkerKind(hit) == kMarkerLoop;
  f.canPlaySelection = CanPlaySelection();
  f.timeRuler = document->GetViewOption(kOptionTimeRuler) != FALSE;
  f.markers = document->GetViewOption(kOptionMarkers) != FALSE;
  f.spectrum = document->GetViewOption(kOptionSpectrum) != FALSE;
  f.volumeEnvelopes = document->GetViewOption(kOptionVolumeEnvelope) != FALSE;
  f.panLeftRight = document->GetViewOption(kOptionPanLeftRight) != FALSE;
  f.panFrontRear = document->GetViewOption(kOptionPanFrontRear) != FALSE;
  if (IMultiTrack* multiTrack = document->GetMultiTrack()) {
    // The value goes back to 0 before each query, so one answer can not carry over into the next
    // flag; a failed call reads as off.
    LONG value = 0;
    f.loop = multiTrack->GetLoopMode(&value) >= 0 && value != 0;
    value = 0;
    f.readAutomation = multiTrack->GetReadAutomation(&value) >= 0 && value != 0;
    value = 0;
    f.writeAutomation = multiTrack->GetWriteAutomation(&value) >= 0 && value != 0;
  }
  GetHandleCommands(&f.handleCommands[0], &f.handleCommands[1]);
  return f;
}

// Without a Controller the defaults of ControllerFacts go back unchanged; present is set only once
// one was found.
ControllerFacts CQnMultiTrackView::TransportFacts() {
  ControllerFacts c;
  ControllerHost* controller = GetControllerView();
  if (!controller) return c;
  c.present = true;
  c.busyMark = controller->IsMarkedBusy() != FALSE;
  c.recording = controller->IsRecording();
  c.canPlayStop = controller->CanPlayStop() != FALSE;
  c.canPause = controller->CanPause() != FALSE;
  c.canRecord = controller->CanRecord() != FALSE;
  c.canLoop = controller->CanLoop() != FALSE;
  c.canRecordWhilePlaying = controller->CanRecordWhilePlaying() != FALSE;
  c.recordWhilePlaying = controller->IsRecordWhilePlaying() != FALSE;
  c.canSetAutomation = controller->CanSetAutomation() != FALSE;
  c.canEdit = controller->CanEdit() != FALSE;
  return c;
}

void CQnMultiTrackView::OnUpdateViewCommand(CCmdUI* ui) {
  const UINT id = ui->m_nID;
  // While the Controller is paused, OnGoToSelection goes to the play position instead, so the
  // selection text is set only when it is not paused. An empty text leaves the item's wording
  // alone.
  if (id == kCommandGoToSelection && !IsControllerPaused()) {
    if (EditHost* host = Host()) {
      const std::string text = host->LoadText(kStringGoToSelection);
      if (!text.empty()) ui->SetText(text.c_str());
    }
  }
  const CommandEnabling rule = ViewCommandEnabling(id, Facts(), TransportFacts());
  ui->Enable(rule.enabled ? TRUE : FALSE);
  // A negative check means that the command has no check state, and the item's mark is left as it
  // is.
  if (rule.check >= 0) ui->SetCheck(rule.check);
}

// ---- the shown panes and envelopes ----

void CQnMultiTrackView::OnTogglePane(UINT id) {
  CQnMultiTrackDoc* document = Document();
  if (!document) return;
  // The command's id is also the key of the view option, so one handler serves every pane. The
  // layout must be recalculated before the scroll bar, which depends on the room that is left.
  document->SetViewOption(id, document->GetViewOption(id) ? FALSE : TRUE);
  RecalcLayout();
  UpdateVertScrollBar();
}

void CQnMultiTrackView::OnToggleEnvelopes(UINT id) {
  CQnMultiTrackDoc* document = Document();
  if (!document) return;
  // Other ids would flip an unrelated view option, since the id is used directly as the key.
  if (id != kOptionVolumeEnvelope && id != kOptionPanLeftRight && id != kOptionPanFrontRear) return;
  document->SetViewOption(id, document->GetViewOption(id) ? FALSE : TRUE);
  if (ViewAppLink* app = GetViewAppLink()) app->UpdateAllDocuments();
}

// ---- Properties, markers and Go to Selection ----

void CQnMultiTrackView::OnProperties() {
  CQnMultiTrackDoc* document = Document();
  WaveEditTool* tool = Tool();
  if (!document) return;
  // The dialog opens on the first selected track, or on track 0 when none is selected or there is
  // no tool.
  int track = 0;
  const LONG n = document->GetTrackCount();
  for (LONG t = 0; tool && t < n; ++t) {
    if (tool->IsTrackSelected(t)) {
      track = static_cast<int>(t);
      break;
    }
  }
  // The dialog's interface references go with it when it closes.
  PropertiesDialog dialog(this);
  dialog.SetView(this, track);
  dialog.DoModal();
}

void CQnMultiTrackView::OnDeleteMarker() {
  CQnMultiTrackDoc* document = Document();
  if (!document) return;
  MarkerRecord hit{};
  // The record is copied here because the steps after the deletion still need its track, when the
  // marker itself is gone.
  const LONG id = document->Markers().GetHitMarker(&hit);
  CloseInPlaceEdit();
  EditHost* host = Host();
  const std::string caption = host ? host->LoadText(kStringCue) : std::string("Cue");
  vs::com::ComPtr<IEditCommand> command;
  // Attach adopts the new command without adding a reference. Without a hit marker the command
  // gets id 0.
  command.Attach(new DelMarkCommand(caption.c_str(), document->GetMarkers(), id > 0 ? hit.id : 0));
  IEditHistory* history = document->GetHistory();
  // Perform both runs the command and enters it in the history; a document without a history fails
  // with E_POINTER and takes the same error path.
  const HRESULT result = history ? history->Perform(command.Get(), 1) : E_POINTER;
  if (result < 0) {
    if (host) host->ReportError(result, MB_ICONWARNING);
    return;
  }
  // A marker with track -1 belongs to no single track and shows on the ruler too, so the ruler is
  // repainted besides the track pane.
  if (hit.track == -1 && timeRuler_.m_hWnd) {
    timeRuler_.Invalidate(FALSE);
    RefreshRuler();
  }
  trackPane_.Invalidate(FALSE);
  trackPane_.UpdateWindow();
  if (DocumentAppLink* app = GetDocumentAppLink()) app->RefreshMarkerList(-1);
}

void CQnMultiTrackView::OnEditMarker() {
  CQnMultiTrackDoc* document = Document();
  DocumentAppLink* app = GetDocumentAppLink();
  if (!document || !app) return;
  MarkerRecord hit{};
  if (document->Markers().GetHitMarker(&hit) <= 0) return;
  // The label editor takes the marker as its byte record, so the hit is serialised first. Without
  // a hit nothing opens.
  BYTE bytes[kMarkerRecordBytes] = {};
  WriteMarkerRecord(hit, bytes);
  app->ShowInPlaceEdit(&document->Markers(), bytes, 0);
}

void CQnMultiTrackView::OnGoToSelection() {
  if (IsControllerPaused()) {
    EnsureVisible(state_.playPosition);
    return;
  }
  WaveEditTool* tool = Tool();
  if (!tool) return;
  int64_t start = 0, end = 0;
  tool->GetSelection(&start, &end);
  trackPane_.UpdateCursor(FALSE);
  SetEditCursor(-1);
  // Held only across the two scrolls and dropped before UpdateWindow paints. A return added in
  // between would leave the flag set and the cursor off.
  state_.deferredUpdate = true;
  // From the left end first, so that the start ends up centred unless it lies in the first half page.
  EnsureVisible(0);
  EnsureVisible(start);
  state_.deferredUpdate = false;
  trackPane_.UpdateCursor(TRUE);
  UpdateWindow();
}

// ---- the handle edit modes ----

int CQnMultiTrackView::EnableFileDrop(int mode) {
  // Sets the edit mode as well as the file drop, and returns the old mode so that a caller can put
  // it back. Files are accepted in mode 0 only, the same condition that OnDropFiles checks.
  const int old = state_.editMode;
  state_.editMode = mode;
  if (m_hWnd) ::DragAcceptFiles(m_hWnd, mode == 0 ? TRUE : FALSE);
  if (CQnMultiTrackDoc* document = Document()) document->RefreshController();
  return old;
}

void CQnMultiTrackView::UpdateMenuForBusyState() {
  MainFrameLink* frame = MainFrame();
  auto* window = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
  ViewAppLink* app = GetViewAppLink();
  if (!frame || !window || !window->m_hWnd || !app) return;
  // The app keeps menus 403, 423 and 424 in that order, leaving out those the resources lack.
  const std::vector<HMENU> menus = app->DocumentMenus();
  // With all three menus the mode is the index: mode 2 takes menu 424. With fewer, an index no
  // longer tells which menu it reaches, so only mode 0 gets one, the first, and the other modes
  // leave the menu bar as it is.
  const int mode = state_.editMode;
  HMENU menu = nullptr;
  if (menus.size() == 3 && mode >= 0 && mode < 3) {
    menu = menus[mode];
  } else if (mode == 0 && !menus.empty()) {
    menu = menus.front();
  }
  if (!menu) return;
  frame->SetSharedMenu(menu);
  if (state_.editMode == 0) {
    // A maximised child shows its system menu first, which moves the items one place right.
    BOOL maximized = FALSE;
    window->MDIGetActive(&maximized);
    // With a maximised child, positions 1 and 3 to 7 become 2 and 4 to 8.
    const UINT shift = maximized ? 1 : 0;
    for (UINT position : {1u, 3u, 4u, 5u, 6u, 7u}) ::EnableMenuItem(menu, position + shift, MF_BYPOSITION | MF_ENABLED);
  }
  // Windows does not repaint a menu bar by itself when its items change.
  window->DrawMenuBar();
}

// The handle mode's own pair wins while there is a mode; the view's pair, which OnHandleShape
// keeps up to date, answers otherwise.
void CQnMultiTrackView::GetHandleCommands(UINT* first, UINT* second) {
  if (handleMode_) {
    handleMode_->GetHandleCommands(first, second);
    return;
  }
  *first = handleCommands_[0];
  *second = handleCommands_[1];
}

bool CQnMultiTrackView::IsEnvelopePreviewRunning() { return handleMode_ && handleMode_->IsEnvelopePreviewRunning(); }

void CQnMultiTrackView::OnHandlePreview() {
  // One command both starts and stops the preview, depending on whether it runs.
  if (state_.editMode == 0 || !handleMode_) return;
  if (handleMode_->IsEnvelopePreviewRunning()) handleMode_->StopEnvelopePreview();
  else handleMode_->StartEnvelopePreview();
}

void CQnMultiTrackView::OnHandleEnd(UINT id) {
  // An edit can not end under a running preview; the preview has to stop first.
  if (state_.editMode == 0 || IsEnvelopePreviewRunning()) return;
  trackPane_.RebuildBackBuffer(TRUE);
  // Only Execute passes true; any other id ends the edit with false. The back buffer is rebuilt on
  // both sides of the call, with TRUE before and FALSE after.
  if (handleMode_) handleMode_->EndEnvelopeEdit(id == kCommandHandleExecute);
  trackPane_.RebuildBackBuffer(FALSE);
}

void CQnMultiTrackView::OnHandleShape(UINT id) {
  if (state_.editMode == 0 || IsEnvelopePreviewRunning()) return;
  UINT first = 0, second = 0;
  GetHandleCommands(&first, &second);
  // The pair is a direction (fade in or out) and a curve (sine or linear), and a command replaces
  // just its own half. From fade in and linear, choosing sine gives fade in and sine.
  if (id == kCommandHandleFadeIn || id == kCommandHandleFadeOut) first = id;
  if (id == kCommandHandleSine || id == kCommandHandleLinear) second = id;
  handleCommands_[0] = first;
  handleCommands_[1] = second;
  if (handleMode_) {
    // Reset leaves the pair unchanged, so there is nothing to store, but the spans are still
    // shaped again from it.
    if (id != kCommandHandleReset) handleMode_->SetHandleCommands(first, second);
    handleMode_->ShapeFadeSpans(first, second);
  }
  InvalidateAllPanes();
  UpdateWindow();
}

// ---- activation ----

void CQnMultiTrackView::SyncToolWindows(bool refresh) {
  // Brings the Controller and the Mixer to this view. The play bit is refreshed first, so that it
  // is current when the Controller updates its display.
  UpdatePlaySelectionState();
  ControllerHost* controller = GetControllerView();
  if (!controller) return;
  MultiTrackViewLink* self = this;
  // Taken before AttachView changes the answer, because the Mixer's branch below still needs it.
  const bool elsewhere = controller->GetAttachedView() != self;
  // Either of the two low bits forces a new attach even if the Controller already shows this view;
  // they are cleared here, so one request attaches once.
  if (elsewhere || (state_.transportState & 3u)) {
    state_.transportState &= ~3u;
    controller->AttachView(self);
    controller->UpdateDisplay();
  } else if (refresh) {
    controller->UpdateDisplay();
  }
  MixerHost* mixer = GetMixerView();
  if (!mixer) return;
  // The Mixer follows only when the Controller came from another view. Otherwise it is at most
  // rebuilt, and OnActivateView's loop attaches a Mixer that still shows another view.
  if (elsewhere && mixer->GetAttachedView() != self) mixer->AttachView(self);
  else if (refresh) mixer->Rebuild();
}

void CQnMultiTrackView::OnActivateView(BOOL activate, CView* activated, CView* deactivated) {
  CView::OnActivateView(activate, activated, deactivated);
  // Only a real activation of this view goes on; when it is deactivated, its cursor is taken off.
  if (!activate || activated != this) {
    if (!activate) trackPane_.UpdateCursor(FALSE);
    return;
  }
  SyncToolWindows(false);
  MainFrameLink* frame = MainFrame();
  MultiTrackViewLink* self = this;
  if (frame) {
    // FindToolWindow only looks up, so windows that are not there are skipped, as are those that
    // already show this view.
    for (ViewToolWindow which : {ViewToolWindow::SelectionControl, ViewToolWindow::MarkerList, ViewToolWindow::VideoPreview,
                                 ViewToolWindow::Mixer, ViewToolWindow::EffectLauncher}) {
      ToolWindowLink* tool = frame->FindToolWindow(which);
      if (!tool || tool->GetAttachedView() == self) continue;
      tool->AttachView(self);
      if (which == ViewToolWindow::SelectionControl) frame->SelectionControlRefresh();
    }
    frame->AnalysisSetView(this);
  }
  // A preview of another document's handles stops when this one comes to the front.
  if (CDocTemplate* tmpl = m_pDocument ? m_pDocument->GetDocTemplate() : nullptr) {
    for (CDocument* other : tmpl->Documents()) {
      auto* document = dynamic_cast<CQnMultiTrackDoc*>(other);
      auto* view = document && document != m_pDocument ? dynamic_cast<CQnMultiTrackView*>(document->GetMultiTrackView())
                                                        : nullptr;
      if (view && view->state_.editMode != 0 && view->handleMode_ && view->handleMode_->IsEnvelopePreviewRunning()) {
        view->handleMode_->StopEnvelopePreview();
      }
    }
  }
  // The edit mode belongs to the view, so the shared menu and the tool windows have to be set
  // again whenever another view comes to the front.
  UpdateMenuForBusyState();
  EnableToolWindowsForState();
}
