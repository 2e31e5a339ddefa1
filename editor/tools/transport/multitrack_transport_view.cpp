/*
 * Adapts the multitrack view to what the transport controller asks of a bound view. Most calls
 * pass straight to the view, its state or its document, turning BOOL into bool on the way.
 * Automation switches go to the application link instead, and the marker and track queries gather
 * their answers from the document. The object holds no transport state of its own here, so the
 * view must outlive its use.
 */
#include "editor/tools/transport/multitrack_transport_view.h"

#include "editor/document/qn_multitrack_doc.h"
#include "editor/document/marker_collection.h"
#include "editor/document/wave_edit_tool.h"
#include "editor/view/multitrack_view.h"
#include "editor/view/view_app_link.h"

EditDocument* MultiTrackTransportView::Document() { return view_->Document(); }

// Hands out a reference into the view's state, so a write by the caller changes the view's own
// transport word.
uint32_t& MultiTrackTransportView::TransportWord() { return view_->State().transportState; }

std::string MultiTrackTransportView::DocumentPath() {
  CQnMultiTrackDoc* document = view_->Document();
  return document ? std::string(static_cast<const char*>(document->GetPathName())) : std::string();
}

std::string MultiTrackTransportView::EditJournalPath() {
  CQnMultiTrackDoc* document = view_->Document();
  return document ? document->GetJournalPath() : std::string();
}

bool MultiTrackTransportView::IsBusy() { return view_->IsBusy() != FALSE; }

bool MultiTrackTransportView::IsTransportIdle() { return view_->IsTransportIdle() != FALSE; }

double MultiTrackTransportView::SamplesToTime(int64_t samples) { return view_->SamplesToTime(samples); }

void MultiTrackTransportView::HideEditCursor() { view_->SetEditCursor(-1); }

void MultiTrackTransportView::StartPlayDisplay() { view_->StartPlayDisplay(); }

bool MultiTrackTransportView::IsPlayTimerRunning() { return view_->IsPlayTimerRunning(); }

void MultiTrackTransportView::KillPlayTimer() { view_->KillPlayTimer(); }

int64_t MultiTrackTransportView::StoredPlayPosition() { return view_->State().savedSelectionStart; }

// Both ends are set to -1 together, so no half of the old range is left behind.
void MultiTrackTransportView::ClearStoredPlayPosition() {
  view_->State().savedSelectionStart = -1;
  view_->State().savedSelectionEnd = -1;
}

void MultiTrackTransportView::SetPlayCursor(int64_t position) { view_->SetPlayCursor(position); }

void MultiTrackTransportView::AfterStop() {
  view_->UpdateScrollBars(TRUE, TRUE);
  view_->InvalidateAllPanes();
  view_->UpdatePlaySelectionState();
}

void MultiTrackTransportView::SendCommand(UINT id) { view_->SendCommand(id); }

// The view takes its letter keys as characters.
void MultiTrackTransportView::SendKey(UINT key) {
  // SendMessage returns only after the view has handled the key, so its effect is in place when
  // the caller goes on.
  if (view_->m_hWnd) view_->SendMessage(WM_CHAR, key, 0);
}

void MultiTrackTransportView::ShowCursorLine(bool show) { view_->ShowCursorLine(show ? TRUE : FALSE); }

void MultiTrackTransportView::TakeFocus() {
  if (view_->m_hWnd) view_->SetFocus();
}

void MultiTrackTransportView::RefreshCursorIfPlaying() { view_->RefreshCursorIfPlaying(); }

void MultiTrackTransportView::InvalidateTrackPane() { view_->RepaintTrackPanes(); }

void MultiTrackTransportView::SetAutomationRead(bool on) {
  // Without an application link the switch is dropped silently.
  if (ViewAppLink* app = GetViewAppLink()) app->SetReadAutomation(on ? TRUE : FALSE);
}

void MultiTrackTransportView::SetAutomationWrite(bool on) {
  if (ViewAppLink* app = GetViewAppLink()) app->SetWriteAutomation(on ? TRUE : FALSE);
}

// Takes the first loop marker in collection order, which need not be the earliest in time. When it
// returns false, `start` and `end` are left untouched, so callers must not read them.
bool MultiTrackTransportView::FirstLoopMarker(int64_t* start, int64_t* end) {
  CQnMultiTrackDoc* document = view_->Document();
  if (!document) return false;
  MarkerCollection& markers = document->Markers();
  MarkerRecord record{};
  for (LONG i = 0; i < markers.Size(); ++i) {
    if (!markers.GetAt(i, &record)) continue;
    // Only the low byte of the type is compared, so higher bits do not keep a marker from
    // matching.
    if (record.id > 0 && (record.type & 0xFF) == kMarkerLoop) {
      *start = record.start;
      *end = record.end;
      return true;
    }
  }
  return false;
}

// Returns -1 without a document, which ApplyGoToMarker treats as no marker because it accepts only
// ids above 0.
LONG MultiTrackTransportView::FindNearestMarker(int64_t position, LONG direction) {
  CQnMultiTrackDoc* document = view_->Document();
  return document ? document->Markers().FindNearest(-1, position, direction, -1, 1) : -1;
}

// Adds two edges for each selected track, in track order and with duplicates kept; ApplyGoToMarker
// sorts them itself. The list is empty when there is no document, no edit tool or no selected
// track, and stepping then goes by markers alone.
std::vector<int64_t> MultiTrackTransportView::SelectedTrackBoundaries() {
  std::vector<int64_t> bounds;
  CQnMultiTrackDoc* document = view_->Document();
  WaveEditTool* tool = document ? document->GetEditTool() : nullptr;
  if (!tool) return bounds;
  for (LONG t = 0; t < document->GetTrackCount(); ++t) {
    if (!tool->IsTrackSelected(t)) continue;
    bounds.push_back(document->GetTrackExtent(t, -1));
    bounds.push_back(document->GetTrackExtent(t, 1));
  }
  return bounds;
}

int64_t MultiTrackTransportView::GetSelectionEnd() { return view_->GetSelectionEnd(); }

void MultiTrackTransportView::InvalidateSelectionArea(int64_t first, int64_t last) {
  view_->InvalidateSelectionArea(0, -1, first, last);
}

void MultiTrackTransportView::RebuildMixer() {
  // Does nothing when the view has no document.
  if (CQnMultiTrackDoc* document = view_->Document()) document->RebuildMixer();
}
