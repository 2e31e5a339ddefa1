// The view's side of the transport: it follows the Controller's position while playback runs,
// keeps bit 7 of its transport word from the selection, places the cursors when the transport ends,
// and attaches the Controller when it becomes the active view.
#include <algorithm>

#include "editor/document/qn_multitrack_doc.h"
#include "editor/shell/main_frame.h"
#include "editor/shell/tool_window_hooks.h"
#include "editor/view/multitrack_view.h"
#include "editor/view/wave_edit_tool.h"
#include "engine/devices/sound_ctrl_interfaces.h"
#include "ui/framework/app.h"

namespace {

// Masks for the transport word. The second is set when there is nothing to play, so a clear bit
// means that playing is possible.
constexpr uint32_t kWordPlaying = 2, kWordNothingToPlay = 0x80;

// The Controller as the main frame has it; none before it exists.
ControllerHost* Controller() {
  // A null or different main window makes the cast give null, which callers treat as having no
  // Controller.
  auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
  if (!frame) return nullptr;
  return dynamic_cast<ControllerHost*>(frame->GetControllerView());
}

// The Controller's state: 1 stopped, 2 running, 3 paused; -1 without one or when its query fails.
LONG ControllerState(ControllerHost* controller) { return controller ? controller->GetSoundCtrlState() : -1; }

}  // namespace

// Idle takes two things: SetPlayCursor has marked the playback as ended, and the Controller is not
// busy. Without a Controller the flag alone decides.
BOOL CQnMultiTrackView::IsTransportIdle() {
  if (!state_.playbackEnded) return FALSE;
  ControllerHost* controller = Controller();
  return !controller || !controller->IsTransportBusy() ? TRUE : FALSE;
}

// A missing Controller or a failed query gives -1, which matches no state, so both this and
// IsControllerPlaying then answer FALSE.
BOOL CQnMultiTrackView::IsControllerPaused() { return ControllerState(Controller()) == kCtrlPaused ? TRUE : FALSE; }

BOOL CQnMultiTrackView::IsControllerPlaying() { return ControllerState(Controller()) == kCtrlRunning ? TRUE : FALSE; }

void CQnMultiTrackView::StartPlayDisplay() {
  CQnMultiTrackDoc* document = Document();
  WaveEditTool* tool = document ? document->GetEditTool() : nullptr;
  int64_t start = 0, end = 0;
  // The selection goes through locals, so the saved pair is overwritten only when the tool really
  // has one. SetPlayCursor compares against this pair when playback ends.
  if (tool && tool->GetOrderedSelection(&start, &end)) {
    state_.savedSelectionStart = start;
    state_.savedSelectionEnd = end;
  }
  videoStrip_.NotifyPlayStarted(nullptr);
  // SetTimer returns 0 on failure, and 0 is also the mark for no timer. OnControllerStateChanged
  // then leaves the play position alone.
  if (m_hWnd) state_.playbackTimer = static_cast<unsigned>(SetTimer(kPlayDisplayTimer, kPlayDisplayMs));
  state_.playbackEnded = false;
  trackPane_.ShowPlayCursor(TRUE);
  if (trackPane_.m_hWnd) trackPane_.Invalidate(FALSE);
  PlayCursorOverlay& overlay = trackPane_.Overlay();
  overlay.RebuildRows(Source().Selection());
  // Nothing has been inverted on screen yet. With -1 here, SetPlayCursor knows that there is no
  // line to take away.
  overlay.drawnPosition = -1;
  overlay.shown = true;
}

void CQnMultiTrackView::KillPlayTimer() {
  if (state_.playbackTimer && m_hWnd) KillTimer(kPlayDisplayTimer);
  state_.playbackTimer = 0;
}

void CQnMultiTrackView::OnControllerStateChanged(int noMeterRefresh) {
  ControllerHost* controller = Controller();
  if (!controller) return;
  const LONG state = controller->GetSoundCtrlState();
  // A failed state query ends the following: the position is dropped and the timer stopped, so the
  // error is not met again on each tick.
  if (state < 0) {
    SetPlayPosition(-1);
    KillPlayTimer();
    return;
  }
  int64_t position = 0;
  if (state == kCtrlPaused) {
    // In pause the timer may go on ticking; an unchanged position returns here and avoids
    // redrawing both cursors.
    if (controller->GetPlayPosition(&position) < 0 || position == state_.playPosition) return;
    SetPlayPosition(position);
    EnsureVisible(position);
    SetEditCursor(position);
    return;
  }
  // A failed query counts as position 0. In the clamp below, the inner max keeps the upper bound
  // from falling under the lower one, which std::clamp requires.
  if (controller->GetPlayPosition(&position) < 0) position = 0;
  // The length bounds what a Controller may report.
  if (CQnMultiTrackDoc* document = Document()) position = std::clamp<int64_t>(position, 0, std::max<int64_t>(document->GetTotalLength(), 0));
  if (state != kCtrlRunning) {
    // The cast yields the same base pointer that the Controller holds; with several bases its
    // address can differ from this. Only a view that is not attached clears its playing bit here.
    if (controller->GetAttachedView() == static_cast<MultiTrackViewLink*>(this)) return;
    state_.transportState &= ~kWordPlaying;
  }
  if (state_.playbackTimer) SetPlayPosition(position);
  EnsureVisible(state_.playPosition);
  if (!noMeterRefresh) RefreshMixerMeters();
}

int64_t CQnMultiTrackView::SetPlayPosition(int64_t position) {
  if (position == state_.playPosition) return position;
  const ViewGeometry g = Geometry();
  // Both columns are computed from one geometry and before playPosition changes, otherwise the old
  // column would be lost. A move within one column is stored but triggers no refresh.
  const int32_t before = PlayCursorOverlay::Column(g, state_.playPosition);
  const int32_t after = PlayCursorOverlay::Column(g, position);
  state_.playPosition = position;
  if (before != after && position >= 0) {
    overview_.Refresh();
    NotifyPositionChanged(position);
  }
  return position;
}

void CQnMultiTrackView::NotifyPositionChanged(int64_t position) {
  ControllerHost* controller = Controller();
  if (controller && controller->GetAttachedView() == static_cast<MultiTrackViewLink*>(this) &&
      controller->GetSoundCtrlState() == kCtrlRunning) {
    controller->SetDisplayPosition(position);
    controller->DrawTime();
  }
  // A negative position falls back to the end of the selection, which may itself be -1 when
  // nothing is selected.
  if (position < 0) position = GetSelectionEnd();
  FollowPlayPosition(position);
}

void CQnMultiTrackView::SetPlayCursor(int64_t position) {
  CQnMultiTrackDoc* document = Document();
  WaveEditTool* tool = document ? document->GetEditTool() : nullptr;
  int64_t start = 0, end = 0;
  const bool any = tool && tool->GetOrderedSelection(&start, &end);
  const bool empty = !any || start == end;
  int64_t c = any ? start : 0;
  if (position >= 0) c = position;
  // Set only for the duration of this method, so that SetEditCursor does not send its own
  // notification; it returns to -1 near the end.
  state_.playPosition = c;
  SetEditCursor(c);
  state_.savedSelectionEnd = c;
  EnsureVisible(c);
  state_.playbackEnded = true;
  if (tool && empty) {
    tool->SetSelection(c, c, 0);
    // The caret has just moved to c, so the comparison below must use the new start and not the
    // one read earlier.
    start = c;
  }
  // The saved pair survives only if playback began at the place where an empty selection now
  // stands. Saved start 1000 with the caret at 1000 is kept; with the caret at 5000, or with a
  // range of 1000 to 9000, both become -1.
  if (!(state_.savedSelectionStart == start && empty)) state_.savedSelectionStart = state_.savedSelectionEnd = -1;
  PlayCursorOverlay& overlay = trackPane_.Overlay();
  // The line is an inversion and has to be inverted again while shown and drawnPosition still
  // describe it. Clearing them first would leave it on screen.
  if (overlay.shown && overlay.drawnPosition >= 0) InvertOverlayOnScreen();
  overlay.shown = false;
  overlay.drawnPosition = -1;
  state_.playPosition = -1;
  trackPane_.UpdateCursor(TRUE);
}

void CQnMultiTrackView::RefreshCursorIfPlaying() {
  if (IsControllerPlaying()) trackPane_.RedrawCursor();
}

BOOL CQnMultiTrackView::CanPlaySelection() {
  CQnMultiTrackDoc* document = Document();
  if (!document || document->GetTrackCount() <= 0 || document->GetTotalLength() <= 0) return FALSE;
  DocumentAppLink* app = GetDocumentAppLink();
  if (app && app->IsInPlaceEditOpen() && app->IsInPlaceEditWritable()) return FALSE;
  WaveEditTool* tool = document->GetEditTool();
  if (!tool) return FALSE;
  // Start values that any real extent replaces; last still at its minimum after the loop means
  // that no track is selected.
  int64_t last = INT64_MIN, first = INT64_MAX;
  for (LONG t = 0; t < document->GetTrackCount(); ++t) {
    if (!tool->IsTrackSelected(t)) continue;
    last = std::max(last, document->GetTrackExtent(t, 1) - 1);
    first = std::min(first, document->GetTrackExtent(t, -1));
  }
  if (last == INT64_MIN) return FALSE;
  int64_t start = 0, end = 0;
  tool->GetOrderedSelection(&start, &end);
  // For material from 1000 up to 5000, last is 4999 and first is 1000. A range of 200 to 800 ends
  // before the material and fails, as does one starting at 5000. A caret at 200 passes, since an
  // empty selection only has to lie before the last sample.
  return start < last && (start == end || end >= first) ? TRUE : FALSE;
}

void CQnMultiTrackView::UpdatePlaySelectionState() {
  if (CanPlaySelection()) state_.transportState &= ~kWordNothingToPlay;
  else state_.transportState |= kWordNothingToPlay;
}

void CQnMultiTrackView::SyncToolWindows() {
  // The word is updated before the Controller is attached or refreshed, so it is current by then.
  // It is also updated when there is no Controller.
  UpdatePlaySelectionState();
  ControllerHost* controller = Controller();
  if (!controller) return;
  if (controller->GetAttachedView() != static_cast<MultiTrackViewLink*>(this)) controller->AttachView(this);
  controller->UpdateDisplay();
}
