/*
 * Holds a time range and one flag per channel row, each with a moving end, so a selection dragged
 * backwards keeps its direction. A change is written to the members first and then passed on: the
 * range through PushRange, the rows through PushTrackSelection, which turns row flags into track
 * selections and channel masks. SetSelection and SelectChannelRows also save the former values,
 * from which InvalidateChangedArea works out what to redraw. Row numbers follow from the
 * document's channel counts, so SyncRowCount has to run before flags are written by index.
 */
#include "editor/document/wave_edit_tool.h"

#include <algorithm>

#include "editor/document/qn_multitrack_doc.h"
#include "ui/ui_start.h"

HRESULT WaveEditTool::Attach(CQnMultiTrackDoc* document) {
  if (!document) return VS_E_NO_DOCUMENT;
  document_ = document;
  return S_OK;
}

TrackChannelCounts WaveEditTool::Channels() const {
  return document_ ? document_->GetTrackChannelCounts() : TrackChannelCounts{};
}

MultiTrackViewLink* WaveEditTool::View() const { return document_ ? document_->GetMultiTrackView() : nullptr; }

MainFrameLink* WaveEditTool::MainFrame() const {
  DocumentAppLink* app = GetDocumentAppLink();
  return app ? app->GetMainFrame() : nullptr;
}

LONG WaveEditTool::GetSelection(int64_t* start, int64_t* end) {
  if (start) *start = start_;
  if (end) *end = end_;
  return start_ != end_ ? 1 : 0;
}

// The stored range may run backwards, since start_ is the fixed end and end_ the moving one. A
// range stored as 500 to 200 comes back here as 200 and 500, while GetSelection returns it as
// stored.
LONG WaveEditTool::GetOrderedSelection(int64_t* start, int64_t* end) {
  const int64_t low = std::min(start_, end_), high = std::max(start_, end_);
  if (start) *start = low;
  if (end) *end = high;
  return start_ != end_ ? 1 : 0;
}

int64_t WaveEditTool::GetSelectionLength(int64_t* orderedStart) {
  if (orderedStart) *orderedStart = std::min(start_, end_);
  return start_ < end_ ? end_ - start_ : start_ - end_;
}

// While the view is in an edit mode other than 0 the call is dropped and nothing changes, not even
// the previous range.
void WaveEditTool::SetSelection(int64_t start, int64_t end, LONG force) {
  MultiTrackViewLink* view = View();
  if (view && view->GetEditMode() != 0) return;
  // previousStart_ is -1 until the first call, so that call goes through even when it sets the
  // initial range of 0 to 0. It must be read before the next line overwrites it.
  const bool neverSet = previousStart_ == -1;
  previousStart_ = start_;
  previousEnd_ = end_;
  bool changed;
  if (start != start_) {
    start_ = start;
    changed = true;
  } else {
    changed = neverSet || force != 0;
  }
  // A new end alone is enough to go on. With both ends unchanged, the refresh and the push are
  // skipped unless this is the first call or `force` is set.
  if (end != end_) end_ = end;
  else if (!changed) return;
  // An edit on a worker thread must not touch the windows directly, so it posts the refresh
  // through the view. Without a view that refresh is left out, but the engine still gets the
  // range.
  if (vs::ui::IsGuiThread()) {
    RefreshSelectionWindows();
  } else if (view) {
    view->PostSelectionRefresh();
  }
  if (!suspended_) PushRange(start_, end_);
}

void WaveEditTool::RefreshSelectionWindows() {
  MultiTrackViewLink* view = View();
  if (MainFrameLink* frame = MainFrame()) {
    frame->SelectionControlRefresh();
    // The controller's presence decides about all three updates below, the overview's included.
    if (frame->HasController()) {
      if (view) view->UpdatePlaySelectionState();
      frame->ControllerUpdateDisplay();
      if (view) view->OverviewRefresh();
    }
  }
}

void WaveEditTool::CollapseSelection(int which) {
  if (which == -1) {
    SelectChannelRows(current_, current_, 0);
    SetSelection(end_, end_, 0);
  } else {
    SelectChannelRows(anchor_, anchor_, 0);
    SetSelection(start_, start_, 0);
  }
}

// Fits the flags to the present channel counts. Added rows start unselected and surplus ones are
// cut from the end; flags are not moved when a track in the middle comes or goes.
int WaveEditTool::SyncRowCount() {
  const int rows = ChannelRowCount(Channels());
  rowFlags_.resize(static_cast<size_t>(std::max(rows, 0)), 0);
  return rows;
}

// `first` becomes the anchor and `last` the moving row, in either order. With 6 rows, a call with
// 4 and 1 stores anchor 4 and current 1 and flags rows 1 to 4. A negative `last` means the last
// row.
void WaveEditTool::SelectChannelRows(int first, int last, int keepFlags) {
  const int rows = SyncRowCount();
  const int max = rows - 1;
  previousAnchor_ = anchor_;
  previousCurrent_ = current_;
  if (last < 0) last = max;
  first = std::min(first, max);
  last = std::min(last, max);
  anchor_ = first;
  current_ = last;
  // Without rows `max` is -1, so both ends have become -1 and there is no flag to set.
  if (first < 0) return;
  // The all-rows state survives only a selection that spans from the first row to the last.
  if (allRows_ && std::abs(last - first) != max) allRows_ = FALSE;
  if (keepFlags) return;
  const int low = std::min(first, last), high = std::max(first, last);
  for (int row = 0; row < rows; ++row) rowFlags_[static_cast<size_t>(row)] = row >= low && row <= high ? 1 : 0;
  if (!suspended_) PushTrackSelection(-1);
  UpdateMidiLights(Channels());
}

// Sets the rows of one track, or of all tracks for a negative index, and leaves the other rows
// alone, so selected tracks need not be adjacent.
HRESULT WaveEditTool::SelectTrack(LONG track, LONG value) {
  const int rows = SyncRowCount();
  const TrackChannelCounts channels = Channels();
  if (track >= 0) {
    if (track >= static_cast<LONG>(channels.size())) return VS_E_TRACK_OUT_OF_RANGE;
    const int first = FirstRowOfTrack(channels, track);
    const int count = channels[static_cast<size_t>(track)];
    if (first + count > rows) return VS_E_TRACK_OUT_OF_RANGE;
    for (int row = first; row < first + count; ++row) rowFlags_[static_cast<size_t>(row)] = value ? 1 : 0;
  } else {
    std::fill(rowFlags_.begin(), rowFlags_.end(), value ? 1 : 0);
  }
  // These start values stand for an empty selection. If no flag is left, the anchor and current
  // rows become `rows` and -1 in some order; both lie outside the flags, so GetRows and
  // GetRowRange then return FALSE.
  int firstSelected = rows, lastSelected = -1;
  for (int row = 0; row < rows; ++row) {
    if (!rowFlags_[static_cast<size_t>(row)]) continue;
    firstSelected = std::min(firstSelected, row);
    lastSelected = row;
  }
  // The ends move to the outermost selected rows but keep their direction: with rows 2 and 5
  // selected, an upward selection gets anchor 5 and current 2.
  if (anchor_ <= current_) {
    anchor_ = firstSelected;
    current_ = lastSelected;
  } else {
    anchor_ = lastSelected;
    current_ = firstSelected;
  }
  PushTrackSelection(track);
  UpdateMidiLights(channels);
  return S_OK;
}

BOOL WaveEditTool::IsChannelRowSelected(int row) const {
  if (row < 0 || row >= static_cast<int>(rowFlags_.size())) return FALSE;
  return rowFlags_[static_cast<size_t>(row)] != 0;
}

bool WaveEditTool::TrackSelectedIn(const TrackChannelCounts& channels, LONG track) const {
  if (track < 0 || track >= static_cast<LONG>(channels.size())) return false;
  const int first = FirstRowOfTrack(channels, track);
  const int k = channels[static_cast<size_t>(track)];
  // The flags can be shorter than the counts until SyncRowCount runs again; rows beyond them count
  // as unselected.
  if (k <= 0 || first >= static_cast<int>(rowFlags_.size())) return false;
  for (int row = first; row < first + k; ++row) {
    if (IsChannelRowSelected(row)) return true;
  }
  return false;
}

bool WaveEditTool::ChannelSelectedIn(const TrackChannelCounts& channels, LONG track, int channel) const {
  if (track < 0 || track >= static_cast<LONG>(channels.size())) return false;
  return IsChannelRowSelected(RowOfTrackChannel(channels, track, channel));
}

LONG WaveEditTool::IsTrackSelected(LONG track) {
  if (track < 0 || !document_) return FALSE;
  IMultiTrack* multiTrack = document_->GetMultiTrack();
  LONG count = 0;
  if (!multiTrack || multiTrack->GetTrackCount(&count) < 0 || track >= count) return FALSE;
  return TrackSelectedIn(Channels(), track) ? TRUE : FALSE;
}

BOOL WaveEditTool::IsTrackChannelSelected(LONG track, int channel) {
  if (track < 0 || !document_ || track >= document_->GetTrackCount()) return FALSE;
  return ChannelSelectedIn(Channels(), track, channel) ? TRUE : FALSE;
}

LONG WaveEditTool::CountSelectedChannels() {
  return static_cast<LONG>(std::count_if(rowFlags_.begin(), rowFlags_.end(), [](int flag) { return flag != 0; }));
}

// Full flags alone are not enough: the all-rows state must be on as well.
BOOL WaveEditTool::AreAllRowsSelected() {
  if (rowFlags_.empty() || !allRows_) return FALSE;
  const int rows = std::min(ChannelRowCount(Channels()), static_cast<int>(rowFlags_.size()));
  for (int row = 0; row < rows; ++row) {
    if (!rowFlags_[static_cast<size_t>(row)]) return FALSE;
  }
  return TRUE;
}

BOOL WaveEditTool::GetRows(int* anchor, int* current) const {
  if (anchor) *anchor = anchor_;
  if (current) *current = current_;
  return IsChannelRowSelected(current_);
}

// The result tells whether the current row is selected, not whether the whole range is.
BOOL WaveEditTool::GetRowRange(int* first, int* last) const {
  if (first) *first = std::min(anchor_, current_);
  if (last) *last = std::max(anchor_, current_);
  return IsChannelRowSelected(current_);
}

void WaveEditTool::GetPreviousRows(int* anchor, int* current) const {
  if (anchor) *anchor = previousAnchor_;
  if (current) *current = previousCurrent_;
}

HRESULT WaveEditTool::PushRange(int64_t start, int64_t end) {
  IMultiTrack* multiTrack = document_ ? document_->GetMultiTrack() : nullptr;
  if (!multiTrack) return E_POINTER;
  vs::com::ComPtr<IMultiTrackSelection> selection;
  HRESULT result = multiTrack->QueryInterface(IID_IMultiTrackSelection, selection.ReleaseAndGetVoidAddressOf());
  if (result < 0) return result;
  return selection->SetSelection(start, end);
}

// A negative `track` pushes every track, otherwise just that one; an index past the last track
// makes the loop run zero times. The first failing engine call ends the loop, leaving earlier
// tracks updated.
HRESULT WaveEditTool::PushTrackSelection(LONG track) {
  IMultiTrack* multiTrack = document_ ? document_->GetMultiTrack() : nullptr;
  HRESULT result = E_POINTER;
  vs::com::ComPtr<IMultiTrackSelection> selection;
  if (multiTrack) result = multiTrack->QueryInterface(IID_IMultiTrackSelection, selection.ReleaseAndGetVoidAddressOf());
  if (result >= 0) {
    const TrackChannelCounts channels = Channels();
    const LONG count = static_cast<LONG>(channels.size());
    const LONG first = track < 0 ? 0 : track;
    const LONG last = track < 0 ? count - 1 : std::min(track, count - 1);
    LONG order[6] = {0, 1, 2, 3, 4, 5};
    if (EditHost* host = document_->GetHost()) host->GetChannelDisplayOrder(order);
    for (LONG t = first; t <= last && result >= 0; ++t) {
      const bool selected = TrackSelectedIn(channels, t);
      result = selection->SetSelected(t, selected ? 1 : 0);
      // An unselected track keeps its former insert mask, as only its selected state is written.
      if (result < 0 || !selected) continue;
      vs::com::ComPtr<ITrack> engineTrack;
      result = multiTrack->GetTrack(static_cast<DWORD>(t), engineTrack.ReleaseAndGetAddressOf());
      if (result < 0) break;
      const int k = channels[static_cast<size_t>(t)];
      LONG mask = 0;
      bool all = true;
      for (int c = 0; c < k; ++c) {
        if (!ChannelSelectedIn(channels, t, c)) {
          all = false;
          continue;
        }
        // Rows appear in display order, while mask bits number the engine's channels. Mono and
        // stereo need no mapping; with more channels the first six go through `order`. If order[2]
        // is 4, selecting only row 2 of a six-channel track gives mask 0x10.
        const LONG bit = k <= 2 ? c : (c < 6 ? order[c] : c);
        // Bit 31 is kept out because it alone means all channels.
        if (bit >= 0 && bit < 31) mask |= 1L << bit;
      }
      // The engine's insert mask is the set of channels an edit reaches.
      result = engineTrack->SetInsertChannelMask(all ? kAllChannelsMask : mask);
    }
  }
  if (MultiTrackViewLink* view = View()) view->PlayCursorRebuildRows();
  return result;
}

// Covers both the former and the present selection, so that what was deselected is redrawn too. If
// the range went from 100-300 to 200-400, samples 100 to 400 are invalidated.
void WaveEditTool::InvalidateChangedArea() {
  MultiTrackViewLink* view = View();
  if (!view) return;
  const int firstRow = std::min({anchor_, current_, previousAnchor_, previousCurrent_});
  const int lastRow = std::max({anchor_, current_, previousAnchor_, previousCurrent_});
  const int64_t first = std::min({start_, end_, previousStart_, previousEnd_});
  const int64_t last = std::max({start_, end_, previousStart_, previousEnd_});
  view->InvalidateSelectionArea(firstRow, lastRow, first, last);
}

int64_t WaveEditTool::GetPlayPosition() {
  MultiTrackViewLink* view = View();
  return view ? view->GetPlayCursorPosition() : -1;
}

void WaveEditTool::UpdateMidiLights(const TrackChannelCounts& channels) {
  MainFrameLink* frame = MainFrame();
  if (!frame || !frame->IsMidiInUse()) return;
  // Light 21 shows track 0 and light 36 track 15. Lights beyond the last track are sent FALSE,
  // which turns off those of removed tracks.
  for (int e = kMidiFirstTrackLight; e < kMidiFirstTrackLight + kMidiTrackLights; ++e)
    frame->MidiSendControlMessage(e, TrackSelectedIn(channels, e - kMidiFirstTrackLight) ? TRUE : FALSE);
}
