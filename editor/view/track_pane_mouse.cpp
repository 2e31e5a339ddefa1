// The track pane's left press: moving a track in time by its top bar, the marker drags, the
// envelope and span handles, and the selection press of everything else.
#include <algorithm>
#include <cstdlib>

#include "editor/document/document_command_factory.h"
#include "editor/document/marker_commands.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/document/sample_commands.h"
#include "editor/document/track_structure_commands.h"
#include "editor/kit/set_value_dialog.h"
#include "editor/view/envelope_drag.h"
#include "editor/view/envelope_span.h"
#include "editor/view/modal_drag.h"
#include "editor/viewmodel/channel_rows.h"
#include "editor/viewmodel/double_click.h"
#include "editor/viewmodel/offset_drag.h"
#include "editor/view/multitrack_view.h"
#include "editor/view/track_pane.h"
#include "editor/view/view_app_link.h"

namespace {

// Captions of the undo steps: loaded by id through the edit host, with an English literal instead
// when there is no host.
inline constexpr UINT kStringTrackOffset = 21013;
inline constexpr UINT kStringGain = 21014;

// Null without an application link or a host, so callers test it before they load a caption or
// report an error.
EditHost* Host() {
  DocumentAppLink* app = GetDocumentAppLink();
  return app ? app->GetEditHost() : nullptr;
}

// Empty for a null document, no engine, a negative index or a failed GetTrack. The sign is tested
// before the cast, which would turn -1 into a huge DWORD.
vs::com::ComPtr<ITrack> EngineTrack(CQnMultiTrackDoc* document, int track) {
  vs::com::ComPtr<ITrack> out;
  IMultiTrack* multiTrack = document ? document->GetMultiTrack() : nullptr;
  if (!multiTrack || track < 0 || multiTrack->GetTrack(static_cast<DWORD>(track), out.ReleaseAndGetAddressOf()) < 0) return {};
  return out;
}

// A missing track gives 0, the same as a track that starts at 0; a caller that must tell them
// apart asks EngineTrack first.
int64_t TrackStart(CQnMultiTrackDoc* document, int track) {
  int64_t start = 0;
  if (vs::com::ComPtr<ITrack> t = EngineTrack(document, track)) t->GetStart(&start);
  return start;
}

// 0 for an empty track and for a missing one alike.
int64_t TrackLength(CQnMultiTrackDoc* document, int track) {
  int64_t length = 0;
  if (vs::com::ComPtr<ITrack> t = EngineTrack(document, track)) t->GetLength(&length);
  return length;
}

}  // namespace

// The order of the tests is the priority of the targets: top bar, marker, marker edge, then the
// handles and the selection inside a channel row. The first that takes the press ends it, and only
// presses in a row reach the meter refresh at the end.
void TrackPane::OnLButtonDown(UINT flags, CPoint point) {
  OwnerDrawWnd::OnLButtonDown(flags, point);
  if (!view_) return;
  CQnMultiTrackDoc* document = view_->Document();
  // While playing the press still edits the selection; a take or a pause locks it.
  if (!document || document->IsControllerBusy() || view_->IsControllerPaused()) return;
  const int code = HitTest(point.x, point.y);
  if (code == kHitNone || code == kHitMarkerLane || code == kHitSpectrum) return;
  if (code == kHitTopBarData) {
    const int track = view_->Geometry().TrackFromY(point.y, true);
    if (track >= 0) PressTopBar(track, point);
    return;
  }
  if (code == kHitMarker) {
    // The cursor line is drawn by inversion, so it is taken off before the drag repaints beneath
    // it and put back afterwards.
    UpdateCursor(FALSE);
    view_->TrackMarkerDrag(point.x, point.y);
    UpdateCursor(TRUE);
    document->SetModifiedFlag(TRUE);
    return;
  }
  if (view_->IsOverMarkerEdge()) {
    view_->OnMarkerTrackClick(this, view_->GetHotMarker(), point.x, point.y, flags);
    return;
  }
  if (view_->Geometry().ChannelRowFromY(point.y, false) < 0) return;
  // The edit mode picks which kind of handle may claim the press; false means no handle was hit
  // and the press goes to the selection tool.
  const bool handled = view_->GetEditMode() != 0 ? SpanClickHandler(view_, code, point.x, point.y)
                                                  : EnvelopeClickHandler(view_, code, point.x, point.y);
  if (!handled) {
    if (pressCode_ == kHitPencil && code == kHitPencil) {
      // The selection tool places the cursor on the pressed sample first; the pencil takes it there.
      const int row = view_->Geometry().ChannelRowFromY(point.y, false);
      view_->OnSelectionLButtonDown(this, point.x, point.y, flags);
      int64_t p = 0, end = 0;
      if (WaveEditTool* tool = document->GetEditTool()) tool->GetSelection(&p, &end);
      // The point is tested again because the selection press may have changed what lies under it.
      // The row was read beforehand, and p is the position the tool has just set.
      if (HitTest(point.x, point.y) == kHitPencil) TrackSampleDrag(p, row);
    } else {
      view_->OnSelectionLButtonDown(this, point.x, point.y, flags);
    }
  }
  view_->RefreshMixerMeters();
}

// Runs the whole gesture inside the button-down message: TrackOffsetDrag returns only when the
// drag has ended, so the pointer clip, the pressed state and the cursor line are all restored
// below it.
void TrackPane::PressTopBar(int track, CPoint point) {
  CQnMultiTrackDoc* document = view_->Document();
  ::SetCursor(::LoadCursor(AfxGetInstanceHandle(), "CUR_HOLD_H"));
  // A selection collapses to its start before the track moves: 1000 to 5000 becomes 1000 to 1000.
  // The tool is suspended around the change and invalidates the changed area once it is active
  // again.
  if (WaveEditTool* tool = document->GetEditTool(); tool && tool->HasSelection()) {
    int64_t s = 0, e = 0;
    tool->GetOrderedSelection(&s, &e);
    tool->SetSuspended(TRUE);
    tool->SetSelection(s, s, 0);
    tool->SetSuspended(FALSE);
    tool->InvalidateChangedArea();
  }
  // PressCode() reports the bar as held from here until the drag is over; the inner area is
  // invalidated at both changes.
  pressCode_ = kHitTopBarData;
  const ViewRect bar = view_->Geometry().GetTrackTopBarRect(track);
  RECT inner{bar.left, bar.top + 1, bar.right, bar.bottom - 1};
  ::InvalidateRect(m_hWnd, &inner, FALSE);
  // The pointer runs along a line 5 pixels into the bar.
  POINT line{point.x, bar.top + 5};
  ::ClientToScreen(m_hWnd, &line);
  POINT left{bar.left, 0}, right{bar.right, 0};
  ::ClientToScreen(m_hWnd, &left);
  ::ClientToScreen(m_hWnd, &right);
  // In screen coordinates, as ClipCursor needs. Equal top and bottom leave the pointer only
  // horizontal travel, between the ends of the bar.
  const RECT clip{left.x, line.y, right.x, line.y};
  ::ClipCursor(&clip);
  ::SetCursorPos(line.x, line.y);
  UpdateCursor(FALSE);
  TrackOffsetDrag(point.x, bar.top + 5, track);
  UpdateCursor(TRUE);
  ::ClipCursor(nullptr);
  pressCode_ = kHitNone;
  ::InvalidateRect(m_hWnd, &inner, FALSE);
  ::SetCursor(::LoadCursor(AfxGetInstanceHandle(), "CUR_HAND_OFS"));
}

// The pressed track alone when linking is off or it has no group. Otherwise the group's members in
// track order, without empty ones, though the pressed track stays even if empty: with tracks 0, 3
// and 5 grouped and 3 empty, pressing 0 gives 0 and 5.
std::vector<int> TrackPane::MovingTracks(int track) {
  CQnMultiTrackDoc* document = view_->Document();
  std::vector<int> tracks;
  const LONG group = document->GetTrackGroupId(track);
  if (!document->GetLinkTracks() || group <= 0) return {track};
  for (LONG t = 0; t < document->GetTrackCount(); ++t) {
    if (document->GetTrackGroupId(t) == group && (t == track || TrackLength(document, static_cast<int>(t)) > 0))
      tracks.push_back(static_cast<int>(t));
  }
  return tracks;
}

// The engine's tracks stay where they are during the drag. Only offsetCurrent_ follows the
// pointer, DragOffsetOf hands the difference to the drawing, and ApplyOffset does the real move
// once, after the release.
void TrackPane::TrackOffsetDrag(int x, int y, int track) {
  CQnMultiTrackDoc* document = view_->Document();
  IEditHistory* history = document ? document->GetHistory() : nullptr;
  if (!history) return;
  const int64_t start = TrackStart(document, track);
  offsetStart_ = offsetCurrent_ = start;
  const std::vector<int> moving = MovingTracks(track);
  std::vector<int64_t> starts;
  for (int t : moving) starts.push_back(TrackStart(document, t));
  // The lower limit for the pressed track's start, worked out from the starts of all moving tracks
  // because they share one delta.
  const int64_t lowest = LowestTrackOffset(start, starts);
  const int64_t p0 = view_->XToSample(x);
  offsetTrack_ = track;
  movingTracks_ = moving;
  ::SetCapture(m_hWnd);
  bool moved = false, cancelled = false;
  for (;;) {
    const DragEvent event = NextDragEvent(m_hWnd);
    if (event == DragEvent::kEscaped) cancelled = true;
    // Anything but a move ends the loop; Escape also cancels, which makes the delta 0 below.
    if (event != DragEvent::kMoved) break;
    POINT at{};
    ::GetCursorPos(&at);
    ::ScreenToClient(m_hWnd, &at);
    // Less than 2 pixels of travel counts as a click. Once the drag has begun the test is off, so
    // the track can also be brought back to its exact start.
    if (!moved && std::abs(at.x - x) < 2) continue;
    moved = true;
    // The grabbed sample stays under the pointer: a track at 48000 pressed at sample 60000 and
    // dragged to 72000 gets 48000 + 12000 = 60000.
    int64_t next = std::max(start + (view_->XToSample(at.x) - p0), lowest);
    // Alt is read at each move, so snapping can be switched during the drag. It is the track's new
    // start that snaps, to video frames if there is a video and to ruler ticks otherwise.
    if (::GetKeyState(VK_MENU) < 0) {
      VideoTrackStrip& strip = view_->VideoStrip();
      if (strip.HasVideo()) {
        next = SnapToFrameSteps(next, strip.GetFrameDurationSeconds(), strip.FrameStep(), view_->Source().SampleRate());
      } else {
        next = view_->Ruler().SnapToTick(next);
      }
      // Snapping can round to a value below the limit, so the limit is applied a second time.
      next = std::max(next, lowest);
    }
    if (next == offsetCurrent_) continue;
    offsetCurrent_ = next;
    for (int t : moving) {
      const ViewRect bar = view_->Geometry().GetTrackTopBarRect(t);
      // Only the top bars are repainted during the drag, at once; the other panes follow when it
      // ends.
      PaintBuffered(ToRect(bar));
    }
  }
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  // The delta is taken before the drag state is cleared, and the state is cleared before
  // ApplyOffset. Otherwise DragOffsetOf would still add the drag distance to tracks that have
  // really moved.
  const int64_t delta = cancelled ? 0 : offsetCurrent_ - offsetStart_;
  offsetStart_ = offsetCurrent_ = 0;
  offsetTrack_ = -1;
  movingTracks_.clear();
  if (delta != 0) ApplyOffset(moving, delta);
  // Needed after a cancelled drag too, since the bars were painted at their dragged places.
  if (moved) view_->InvalidateAllPanes();
}

// Each track is moved at once by OffsetTrack, and the executed commands are gathered into one
// transaction, so that a group is a single undo step.
HRESULT TrackPane::ApplyOffset(const std::vector<int>& tracks, int64_t delta) {
  CQnMultiTrackDoc* document = view_->Document();
  EditHost* host = Host();
  const std::string caption = host ? host->LoadText(kStringTrackOffset) : std::string("Track Offset");
  vs::com::ComPtr<IEditCommand> transaction;
  HRESULT result = doccmd::Transaction(caption.c_str(), transaction.ReleaseAndGetAddressOf());
  std::vector<vs::com::ComPtr<IEditCommand>> done;
  for (size_t i = 0; i < tracks.size() && result >= 0; ++i) {
    vs::com::ComPtr<IEditCommand> one;
    if (!OffsetTrack(tracks[i], delta, one.ReleaseAndGetAddressOf())) {
      result = E_FAIL;
      break;
    }
    // An empty track succeeds without a command and adds nothing to the step.
    if (one) {
      result = doccmd::Add(transaction.Get(), one.Get());
      // Kept even if Add failed: the command has already been executed, so the rollback must undo
      // it as well.
      done.push_back(one);
    }
  }
  if (result < 0) {
    // A member that failed takes the others back with it: no undo step for half a group.
    for (auto it = done.rbegin(); it != done.rend(); ++it) (*it)->Undo();
    view_->InvalidateAllPanes();
    return result;
  }
  // Push takes over work that is already done, unlike Perform in SetSampleValue, which is given a
  // command not yet executed. If it fails, undoing the transaction puts all its tracks back.
  result = document->GetHistory()->Push(transaction.Get(), 1);
  if (result < 0) {
    transaction->Undo();
    if (host) host->ReportError(result, MB_ICONWARNING);
    return result;
  }
  view_->ClampScrollToLength();
  document->SetModifiedFlag(TRUE);
  if (ViewAppLink* app = GetViewAppLink()) app->RefreshAnalysisWnd(0);
  return S_OK;
}

// Builds the offset and the marker changes as one transaction and executes it. On success the
// caller owns the reference in out; it is null for an empty track and after a failure.
LONG TrackPane::OffsetTrack(int track, int64_t delta, IEditCommand** out) {
  if (out) *out = nullptr;
  CQnMultiTrackDoc* document = view_ ? view_->Document() : nullptr;
  vs::com::ComPtr<ITrack> engine = EngineTrack(document, track);
  if (!engine) return 0;
  // Tested after the engine track, because a missing track also has length 0 but must count as a
  // failure.
  if (TrackLength(document, track) == 0) return 1;
  EditHost* host = Host();
  const std::string caption = host ? host->LoadText(kStringTrackOffset) : std::string("Track Offset");
  vs::com::ComPtr<IEditCommand> transaction;
  HRESULT result = doccmd::Transaction(caption.c_str(), transaction.ReleaseAndGetAddressOf());
  const int64_t start = TrackStart(document, track);
  if (result >= 0) {
    vs::com::ComPtr<IEditCommand> offset;
    // The command takes the new absolute start, not the distance: start 48000 with delta -8000
    // passes 40000.
    offset.Attach(new OffsetTrackCommand(caption.c_str(), document, track, start + delta));
    result = doccmd::Add(transaction.Get(), offset.Get());
  }
  std::vector<MarkerRecord> markers;
  // The markers are read before anything is executed, so their ranges are still those from before
  // the move.
  if (result >= 0) document->Markers().FindOverlapping(track, &markers, 0, -1, -1);
  for (const MarkerRecord& marker : markers) {
    if (result < 0) break;
    // ShiftMarker decides each marker's fate: deleted, moved to the range it returns, or left
    // alone.
    const MarkerShift shift = ShiftMarker(marker.type, marker.start, marker.end, delta);
    vs::com::ComPtr<IEditCommand> command;
    if (shift.kind == MarkerShift::kDelete) {
      command.Attach(new DelMarkCommand(caption.c_str(), document->GetMarkers(), marker.id));
    } else if (shift.kind == MarkerShift::kMove) {
      // The whole record is copied so that the change command alters only the range.
      MarkerRecord changed = marker;
      changed.start = shift.start;
      changed.end = shift.end;
      command.Attach(new ModMarkCommand(caption.c_str(), document->GetMarkers(), changed));
    } else {
      continue;
    }
    result = doccmd::Add(transaction.Get(), command.Get());
  }
  // Nothing in the document changes before this call, so a failure while building needs no undo.
  if (result >= 0) result = transaction->Execute();
  if (result < 0) {
    if (host) host->ReportError(result, MB_ICONWARNING);
    return 0;
  }
  if (out) *out = transaction.Detach();
  return 1;
}

// offsetTrack_ is -1 outside a drag, which gives 0. During one, every moving track gets the same
// distance: from 48000 to 60000 is 12000.
int64_t TrackPane::DragOffsetOf(int track) const {
  if (offsetTrack_ < 0) return 0;
  return std::find(movingTracks_.begin(), movingTracks_.end(), track) != movingTracks_.end() ? offsetCurrent_ - offsetStart_
                                                                                            : 0;
}

// ---- the sample pencil ----

void TrackPane::TrackSampleDrag(int64_t position, int row) {
  // One copy of the geometry serves the whole drag, so pixels and values keep the same relation
  // throughout.
  const ViewGeometry g = view_->Geometry();
  const double zoom = g.GetZoom();
  // Half a sample's width in pixels once a sample is wider than a pixel: zoom 0.125 gives 4. It
  // moves x from the sample's left edge to its middle, where the point is.
  const int64_t hc = zoom < 1 ? static_cast<int64_t>(0.5 / zoom) : 0;
  const int32_t before = view_->GetChannelValue(row, position);
  pencil_ = PencilState{row, before};
  const int track = g.TrackFromChannelRow(row, false);
  int channel = 0;
  TrackOfRow(g.Channels(), row, &channel);
  const ViewRect c0 = g.GetChannelRect(track, channel);
  // ValueToY and YToValue below must use this same inset rectangle, or the value would jump when
  // the pointer is first moved.
  const ViewRect c{c0.left, c0.top + 2, c0.right, c0.bottom - 2};
  const int32_t full = FullScale(g.Source().BitsPerSample());
  const int magnification = view_->State().magnification;
  int64_t first = 0, last = 0;
  g.GetVisibleRange(&first, &last);
  const int32_t x = c.left + 1 + static_cast<int32_t>(hc) + static_cast<int32_t>(g.SampleToPixel(position - first));
  const int32_t y = ValueToY(c, before, magnification, full);
  const RECT area{x - 3, c.top - 2, x + 3, c.bottom + 2};
  POINT start{x - 1, y};
  ::ClientToScreen(m_hWnd, &start);
  ::SetCursorPos(start.x, start.y);
  view_->ScalePane().Invalidate(FALSE);
  // A column one pixel wide: the pointer can move only up and down, so the drag stays on this
  // sample.
  POINT top{x, c.top}, bottom{x + 1, c.bottom};
  ::ClientToScreen(m_hWnd, &top);
  ::ClientToScreen(m_hWnd, &bottom);
  const RECT column{top.x, top.y, bottom.x, bottom.y};
  ::ClipCursor(&column);
  ::SetCapture(m_hWnd);
  POINT moved{-1, -1};
  bool started = false;
  for (;;) {
    const DragEvent event = NextDragEvent(m_hWnd);
    // With the old value restored, the comparison after the loop finds no change and no undo step
    // is made.
    if (event == DragEvent::kEscaped) {
      pencil_.value = before;
      ::InvalidateRect(m_hWnd, &area, FALSE);
    }
    if (event != DragEvent::kMoved) break;
    POINT at{};
    ::GetCursorPos(&at);
    // Move events that leave the pointer where it was are dropped, such as those that placing it
    // can cause.
    if (at.x == moved.x && at.y == moved.y) continue;
    moved = at;
    // Both values are still in screen coordinates here, so this must come before ScreenToClient.
    // Under 3 pixels of travel the sample keeps its value.
    if (!started && std::abs(at.y - start.y) < 3) continue;
    started = true;
    ::ScreenToClient(m_hWnd, &at);
    const int32_t value = YToValue(c, at.y, magnification, full);
    if (value != pencil_.value) {
      pencil_.value = value;
      ::InvalidateRect(m_hWnd, &area, FALSE);
      ::UpdateWindow(m_hWnd);
    }
  }
  ::ClipCursor(nullptr);
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  // The preview is cleared before the write, so later paints show what the document holds, even if
  // the write fails.
  const int32_t after = pencil_.value;
  pencil_ = PencilState{};
  if (after != before) SetSampleValue(row, position, after);
  ::InvalidateRect(m_hWnd, &area, FALSE);
  view_->ScalePane().Invalidate(FALSE);
  UpdateCursor(TRUE);
}

// Turns the pane-wide row into a channel of its track (row 4 in a track whose first row is 3 is
// channel 1) and performs the change as one undo step. Returns 0 if there is no such track or the
// step fails.
LONG TrackPane::SetSampleValue(int row, int64_t position, LONG value) {
  CQnMultiTrackDoc* document = view_ ? view_->Document() : nullptr;
  IEditHistory* history = document ? document->GetHistory() : nullptr;
  if (!view_) return 0;
  const ViewGeometry g = view_->Geometry();
  const int track = g.TrackFromChannelRow(row, false);
  if (!history || track < 0 || track >= static_cast<int>(g.Channels().size())) return 0;
  EditHost* host = Host();
  const std::string caption = host ? host->LoadText(kStringGain) : std::string("Gain");
  vs::com::ComPtr<IEditCommand> command;
  command.Attach(new EditSampleCommand(caption.c_str(), document, track,
                                       static_cast<WORD>(row - g.FirstChannelRowOfTrack(track, false)), position, value));
  if (history->Perform(command.Get(), 1) < 0) return 0;
  document->SetModifiedFlag(TRUE);
  return 1;
}

// ---- the double click ----

void TrackPane::OnLButtonDblClk(UINT flags, CPoint point) {
  OwnerDrawWnd::OnLButtonDown(flags, point);
  CQnMultiTrackDoc* document = view_ ? view_->Document() : nullptr;
  WaveEditTool* tool = document ? document->GetEditTool() : nullptr;
  if (!tool || !document->CanEditNow() || view_->GetEditMode() != 0) return;
  const int code = HitTest(point.x, point.y);
  const ViewGeometry g = view_->Geometry();
  const int row = g.ChannelRowFromY(point.y, false);
  if (code == kHitPencil && row >= 0) {
    RunSetValue(row, point.x);
    return;
  }
  if (code == kHitMarker || row < 0) return;
  // Without Shift only the plain row area counts; with Shift other hits inside a row do too,
  // except markers and the pencil, handled above.
  if (!(flags & MK_SHIFT) && code != kHitRow) return;
  const int track = g.TrackFromChannelRow(row, false);
  int anchor = 0, current = 0;
  // Read before any change, since the rows are needed again for reselecting and for the repaint.
  tool->GetRows(&anchor, &current);
  DoubleClickInput in;
  in.trackStart = document->GetTrackExtent(track, -1);
  in.trackEnd = document->GetTrackExtent(track, 1);
  in.position = view_->XToSample(point.x);
  in.shift = (flags & MK_SHIFT) != 0;
  tool->GetOrderedSelection(&in.selection.start, &in.selection.end);
  MarkerCollection& markers = document->Markers();
  auto nearest = [&](LONG direction) -> std::optional<ClickRange> {
    // Positions left of the start search from 0. Either a missing id or a failed lookup means
    // there is no marker on that side.
    const LONG id = markers.FindNearest(track, std::max<int64_t>(in.position, 0), direction, -1, 0);
    MarkerRecord r{};
    if (id <= 0 || markers.GetById(id, &r) <= 0) return std::nullopt;
    return ClickRange{r.start, r.end};
  };
  in.previousMarker = nearest(-1);
  in.nextMarker = nearest(1);
  document->GetMixRange(&in.mixRange.start, &in.mixRange.end, TRUE);
  // Both comparisons are strict, so a click exactly on the track's start or end counts as outside.
  const bool inside = in.position > in.trackStart && in.position < in.trackEnd;
  if (!inside) tool->SelectChannelRows(anchor, current, 0);
  const std::optional<ClickRange> chosen = DoubleClickSelection(in);
  // Without a chosen range the selection stays as it is.
  if (chosen) {
    tool->SetSelection(chosen->start, chosen->end, 1);
    // With Shift the repaint must cover the old selection as well as the new. Old 5000 to 6000,
    // chosen 2000 to 8000 and a track starting at 1000 give 1000 to 8000; a click outside the
    // track stretches it to the track's end.
    const int64_t low = std::min({chosen->start, in.selection.start, in.trackStart});
    const int64_t high = std::max({chosen->end, in.selection.end, inside ? chosen->end : in.trackEnd});
    if (in.shift) view_->InvalidateRange(low, high, 0, -1);
    else view_->InvalidateRange(chosen->start, chosen->end, std::min(anchor, current), std::max(anchor, current));
  }
  if (ViewAppLink* app = GetViewAppLink()) app->RefreshAnalysisWnd(0);
}

void TrackPane::RunSetValue(int row, int32_t x) {
  const ViewGeometry g = view_->Geometry();
  const double zoom = g.GetZoom();
  const int32_t hc = zoom < 1 ? static_cast<int32_t>(0.5 / zoom) : 0;
  // The sample's point is drawn half a sample to the right of its left edge, so the same half is
  // taken off before converting; the result never goes below 0.
  const int64_t p = std::max<int64_t>(view_->XToSample(x - hc), 0);
  SetValueDialog dialog;
  dialog.position = p;
  dialog.value = view_->GetChannelValue(row, p);
  dialog.bits = g.Source().BitsPerSample();
  // The dialog opens in the ruler's amplitude unit if one is set, and in decimal otherwise.
  const UINT amplitude = view_->Ruler().Unit() & 0xF00u;
  dialog.unit = amplitude ? amplitude : SetValueDialog::kUnitDecimal;
  // 16 bits give 65535 and 32768. The shift is done in 64 bits, and 32 is left out because its
  // full scale would not fit an int32_t; the dialog then keeps its own defaults.
  if (dialog.bits > 0 && dialog.bits < 32) {
    dialog.fullScale = static_cast<int32_t>((int64_t{1} << dialog.bits) - 1);
    dialog.halfScale = static_cast<int32_t>(int64_t{1} << (dialog.bits - 1));
  }
  if (dialog.DoModal() != IDOK) return;
  SetSampleValue(row, p, dialog.value);
  const int track = g.TrackFromChannelRow(row, false);
  int channel = 0;
  TrackOfRow(g.Channels(), row, &channel);
  const ViewRect c = g.GetChannelRect(track, channel);
  const int32_t px = g.PixelX(p);
  const RECT area{px - hc, c.top, px + hc + 5, c.bottom};
  ::InvalidateRect(m_hWnd, &area, FALSE);
}
