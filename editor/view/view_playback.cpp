// The view following the transport: timer 450, the play and edit cursors, the windows that show the
// position, the end of a take, the transport commands and the registered stop message.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/program_flags.h"
#include "editor/kit/tool_window_hooks.h"
#include "editor/view/multitrack_view.h"
#include "editor/view/recording_timer_dialog.h"

namespace {

EditHost* Host() {
  DocumentAppLink* app = GetDocumentAppLink();
  return app ? app->GetEditHost() : nullptr;
}

void Report(HRESULT result) {
  // Any success code is silent, including those other than S_OK. A failure without an edit host is
  // dropped.
  if (result >= 0) return;
  if (EditHost* host = Host()) host->ReportError(result, MB_ICONWARNING);
}

}  // namespace

// Registered at program start, so that any window of the program can stop playback through it.
const UINT kMessageStopPlay = ::RegisterWindowMessageA("QnTracksStopPlay");

// ---- the display ----

void CQnMultiTrackView::StartPlayDisplay() {
  // The tool writes straight into the saved pair, which SetPlayCursor later compares with the
  // selection at the end of playback.
  if (WaveEditTool* tool = Tool()) tool->GetOrderedSelection(&state_.savedSelectionStart, &state_.savedSelectionEnd);
  videoStrip_.NotifyPlayStarted();
  if (m_hWnd) state_.playbackTimer = static_cast<unsigned>(SetTimer(kPlayDisplayTimer, kPlayDisplayMs, nullptr));
  if (MixerHost* mixer = GetMixerView(false)) mixer->StartMeterTimer();
  state_.playbackEnded = false;
  trackPane_.ShowPlayCursor(FALSE);
  trackPane_.Invalidate(FALSE);
  PlayCursorOverlay& overlay = trackPane_.Overlay();
  // The rows are fixed from the tracks selected at the start. They are rebuilt before shown is
  // set, so the overlay is not marked visible with the rows of an earlier playback.
  overlay.RebuildRows(Source().Selection());
  overlay.drawnPosition = -1;
  overlay.shown = true;
}

bool CQnMultiTrackView::IsPlayTimerRunning() const { return state_.playbackTimer != 0; }

void CQnMultiTrackView::KillPlayTimer() {
  if (state_.playbackTimer && m_hWnd) KillTimer(kPlayDisplayTimer);
  // Cleared even when the window is gone, because IsPlayTimerRunning and OnStopPlay go by this
  // field alone.
  state_.playbackTimer = 0;
}

void CQnMultiTrackView::OnTimer(UINT_PTR id) {
  if (id == kPlayDisplayTimer) OnControllerStateChanged(0);
}

// Runs on each timer tick and may be called directly as well. It handles four cases: a failed
// query ends the display, a pause moves both cursors, running moves the play position, and any
// other state mostly clears the playing bit.
void CQnMultiTrackView::OnControllerStateChanged(int noMeterRefresh) {
  ControllerHost* controller = GetControllerView(false);
  if (!controller) return;
  const LONG state = controller->GetSoundCtrlState();
  if (state < 0) {
    SetPlayPosition(-1);
    KillPlayTimer();
    return;
  }
  // The floor of 0 keeps the bounds of the clamp in order, as std::clamp requires.
  const int64_t length = std::max<int64_t>(Source().Length(), 0);
  int64_t position = 0;
  const bool known = controller->GetPlayPosition(&position) >= 0;
  // With a length of 48000, a reported 50000 becomes 48000. A failed query gives 0.
  position = known ? std::clamp<int64_t>(position, 0, length) : 0;
  if (state == 3) {
    // Ticks during a pause end here as long as the position stands still, so nothing is redrawn.
    if (position == state_.playPosition) return;
    SetEditCursor(state_.playPosition);
    SetPlayPosition(position);
    EnsureVisible(position);
    SetEditCursor(position);
    if (timeRuler_.m_hWnd) timeRuler_.Invalidate(FALSE);
    RefreshRuler();
    return;
  }
  if (state != 2) {
    MultiTrackViewLink* self = this;
    // For the attached view a stopped transport needs nothing more here. Another view falls
    // through after clearing its playing bit.
    if (controller->GetAttachedView() == self) return;
    state_.transportState &= ~2u;
  }
  // Without a running timer the position is not taken over, and EnsureVisible works with the one
  // already stored.
  if (state_.playbackTimer) SetPlayPosition(position);
  EnsureVisible(state_.playPosition);
  if (!state_.deferredUpdate && videoStrip_.m_hWnd) {
    // UpdateWindow paints before it returns, so the flag is off for just this paint. It must be
    // set again directly afterwards, or later paints would find it off too.
    state_.rulerCursorMarkAllowed = false;
    videoStrip_.UpdateWindow();
    state_.rulerCursorMarkAllowed = true;
  }
  if (!noMeterRefresh) RefreshMixerMeters();
}

int64_t CQnMultiTrackView::SetPlayPosition(int64_t position) {
  if (position == state_.playPosition) return state_.playPosition;
  const ViewGeometry g = Geometry();
  const int64_t origin = state_.scrollOrigin;
  // Counts whole columns from the scroll origin. If 256 samples make one pixel and the origin is
  // 0, positions 1000 and 1020 both give column 3 and 1024 gives 4. The step to 1020 only updates
  // the clock; the step to 1024 also refreshes the overview and sends the notification.
  const auto column = [&](int64_t p) { return static_cast<int64_t>(g.SampleToPixel(p) - static_cast<double>(origin)); };
  // Both are taken before playPosition changes, since the first depends on its old value.
  const int64_t before = column(state_.playPosition), after = column(position);
  state_.playPosition = position;
  if (before != after && position >= 0) {
    overview_.Refresh();
    NotifyPositionChanged(position);
  } else if (position >= 0) {
    // Zoomed out, one column spans seconds: the clock still follows every tick of the timer.
    UpdateControllerClock(position);
  }
  return state_.playPosition;
}

void CQnMultiTrackView::UpdateControllerClock(int64_t position) {
  ControllerHost* controller = GetControllerView(false);
  MultiTrackViewLink* self = this;
  // Only the attached view may write to the Controller's clock; otherwise two open views would
  // overwrite each other's time.
  if (!controller || controller->GetAttachedView() != self) return;
  // Playing, the clock shows the play position; stopped, the cursor the user moved.
  const LONG state = controller->GetSoundCtrlState();
  // In pause, and after a failed query, the clock keeps what it shows. When stopped, a negative
  // position is also ignored, and so is any position while recording.
  if (state == 2 || (state == 1 && position >= 0 && !controller->IsRecording())) {
    controller->SetDisplayPosition(position);
    controller->DrawTime();
  }
}

void CQnMultiTrackView::NotifyPositionChanged(int64_t position) {
  // The clock comes before the fallback below, so it receives the position as passed and not the
  // end of the selection.
  UpdateControllerClock(position);
  if (scaleColumn_.m_hWnd) {
    // The value column shows the samples under the position, row by row.
    scaleColumn_.Invalidate(FALSE);
    // Paints at once; an invalidated area alone would wait until the message queue is empty and
    // lag behind during playback.
    scaleColumn_.UpdateWindow();
  }
  if (position < 0) position = GetSelectionEnd();
  const double t = SamplesToTime(position);
  const bool idle = IsTransportIdle() != FALSE;
  // With the transport idle, the video strip is moved to the frame at this time; otherwise the
  // view follows the position instead.
  if (idle) videoStrip_.UpdatePlayFrame(t);
  else FollowPlayPosition(position);
  const UINT unit = timeRuler_.Unit();
  // With this bit clear the status text uses the ruler's own time format. With it set, the plain
  // sample number is shown, or nothing if the position is still negative after the fallback.
  if (!(unit & 8)) {
    SetStatusText(0, timeRuler_.FormatLabel(t));
  } else if (position >= 0) {
    // Room enough: a non-negative 64-bit number has at most 19 digits plus the terminating zero.
    char text[32];
    std::snprintf(text, sizeof(text), "%" PRId64, position);
    SetStatusText(0, text);
  } else {
    SetStatusText(0, std::string());
  }
}

void CQnMultiTrackView::SetPlayCursor(int64_t position) {
  WaveEditTool* tool = Tool();
  int64_t start = 0, end = 0;
  const bool range = tool && tool->GetOrderedSelection(&start, &end);
  int64_t c = range ? start : 0;
  // A given position wins, then the start of the selection, then 0.
  if (position >= 0) c = position;
  // Holds c only while this method runs. SetEditCursor sends its notification when this field is
  // -1, so setting it first keeps that call quiet.
  state_.playPosition = c;
  SetEditCursor(c);
  state_.savedSelectionEnd = c;
  EnsureVisible(c);
  state_.playbackEnded = true;
  if (tool && !tool->HasSelection()) {
    // The tool is suspended just around this change and must be released again right after it, or
    // it would stay suspended once playback has ended.
    tool->SetSuspended(TRUE);
    tool->SetSelection(c, c, 0);
    tool->SetSuspended(FALSE);
  }
  int64_t nowStart = 0, nowEnd = 0;
  // Read again because the caret may have been moved just above; the values from the beginning
  // would no longer match.
  if (tool) tool->GetOrderedSelection(&nowStart, &nowEnd);
  // The pair is kept only when the selection is empty and stands where playback began. A saved
  // start of 1000 and a caret at 1000 keep it; a caret at 5000 clears both, after which OnPause no
  // longer offers the way back.
  if (!(state_.savedSelectionStart == nowStart && nowStart == nowEnd)) {
    state_.savedSelectionStart = -1;
    state_.savedSelectionEnd = -1;
  }
  PlayCursorOverlay& overlay = trackPane_.Overlay();
  // The second inversion removes the line and needs the old drawnPosition, so it has to come
  // before the two resets.
  if (overlay.shown && overlay.drawnPosition >= 0) InvertOverlayOnScreen();
  overlay.shown = false;
  overlay.drawnPosition = -1;
  state_.playPosition = -1;
  trackPane_.UpdateCursor(TRUE);
}

// ---- the transport commands ----

bool CQnMultiTrackView::Guarded() { return BusyGuard::Busy(); }

void CQnMultiTrackView::OnPlayStop() {
  // The test comes before this method takes its own guard, which lasts until the method returns. A
  // command that arrives while the Controller is still working is dropped, not queued.
  if (Guarded()) return;
  if (state_.editMode != 0) {
    OnHandlePreview();
    return;
  }
  BusyGuard busy;
  if (DocumentAppLink* app = GetDocumentAppLink()) {
    if (app->IsInPlaceEditOpen()) app->CloseInPlaceEdit();
  }
  ControllerHost* controller = GetControllerView();
  // During a recording this command neither plays nor stops; OnRecord and OnPause handle that
  // case. An open in-place edit has already been closed by then.
  if (!controller || controller->IsRecording()) return;
  // Only a running transport is stopped. From pause, as from stop, Play is called.
  Report(controller->GetSoundCtrlState() == 2 ? controller->Stop() : controller->Play());
}

void CQnMultiTrackView::OnRecord() {
  if (Guarded()) return;
  BusyGuard busy;
  ControllerHost* controller = GetControllerView();
  if (!controller) return;
  // One command for three cases: it starts a recording, resumes a paused one, and stops one that
  // is running.
  if (!controller->IsRecording()) Report(controller->StartRecording());
  else if (controller->IsPaused()) Report(controller->TogglePause());
  else Report(controller->Stop());
}

void CQnMultiTrackView::OnPause() {
  if (Guarded()) return;
  ControllerHost* controller = GetControllerView();
  if (!controller) return;
  // A second pause during a recording ends it. This must be tested before CanPause, which could
  // otherwise take the branch that resumes it.
  if (controller->IsRecording() && controller->IsPaused()) {
    BusyGuard busy;
    Report(controller->Stop());
  } else if (controller->CanPause()) {
    BusyGuard busy;
    Report(controller->TogglePause());
  } else if (!controller->IsMarkedBusy() && state_.savedSelectionStart >= 0) {
    OnGoToPlayStart();
  }
}

void CQnMultiTrackView::OnLoop() {
  if (Guarded()) return;
  BusyGuard busy;
  if (ControllerHost* controller = GetControllerView()) controller->ToggleLoop();
}

void CQnMultiTrackView::OnRecordWhilePlaying() {
  if (ControllerHost* controller = GetControllerView()) controller->ToggleRecordWhilePlaying();
}

void CQnMultiTrackView::OnGoToPlayStart() {
  // There is no separate jump: the command consists of stopping the Controller, and a failure is
  // reported.
  if (ControllerHost* controller = GetControllerView()) Report(controller->Stop());
}

void CQnMultiTrackView::OnReadAutomation() {
  if (Guarded()) return;
  BusyGuard busy;
  if (ControllerHost* controller = GetControllerView()) controller->ToggleReadAutomation();
}

void CQnMultiTrackView::OnWriteAutomation() {
  if (Guarded()) return;
  BusyGuard busy;
  if (ControllerHost* controller = GetControllerView()) controller->ToggleWriteAutomation();
}

void CQnMultiTrackView::OnRecordingTimer() {
  RecordingTimerDialog dialog(this);
  dialog.DoModal();
}

void CQnMultiTrackView::OnMarkerStep(UINT id) {
  ControllerHost* controller = GetControllerView();
  if (!controller) return;
  // The two UpdateCursor calls enclose the jump. An early return added between them would leave
  // out the second.
  trackPane_.UpdateCursor(FALSE);
  if (id == kCommandPreviousMarker) controller->GoToPreviousMarker();
  else controller->GoToNextMarker();
  trackPane_.UpdateCursor(TRUE);
}

LRESULT CQnMultiTrackView::OnStopPlay(WPARAM wParam, LPARAM) {
  // One last tick brings the display up to the position reached before the transport is stopped.
  if (state_.playbackTimer) OnTimer(kPlayDisplayTimer);
  if (ControllerHost* controller = GetControllerView(false)) controller->Stop();
  // WPARAM is 64 bits wide in a 64-bit build. Cutting it to LONG restores the sign, so 0x80004005
  // becomes negative and is reported, while 0 stops playback without a message.
  const auto code = static_cast<HRESULT>(static_cast<LONG>(wParam));
  if (code < 0) Report(code);
  return 1;
}

void CQnMultiTrackView::OnDestroy() {
  ControllerHost* controller = GetControllerView(false);
  if (controller) {
    const LONG state = controller->GetSoundCtrlState();
    // A paused transport is stopped as well as a running one, so that it does not outlast the
    // view's window.
    if (state == 2 || state == 3) Report(controller->Stop());
  }
  // Must come before the base class call, while the window handle that KillTimer needs is still
  // valid.
  KillPlayTimer();
  CView::OnDestroy();
}

void CQnMultiTrackView::RefreshCursorIfPlaying() {
  if (IsControllerPlaying()) trackPane_.RedrawCursor();
}

void CQnMultiTrackView::SetEngineLoop(bool on) {
  CQnMultiTrackDoc* document = Document();
  // Without a document or an engine object the request is dropped and not remembered, so it has to
  // be made again once they exist.
  if (IMultiTrack* multiTrack = document ? document->GetMultiTrack() : nullptr) multiTrack->SetLoopMode(on ? 1 : 0);
}
