/*
 * Resolves a mouse position in the track pane by asking the most specific targets first. HitTest
 * finds the track from y, lets the span or envelope probes answer, then walks the track's areas
 * down to a channel row, where RowCode picks between selection edge, pencil point and plain row;
 * CursorForCode turns the code into a cursor. Rectangles and pixel positions come from the shared
 * ViewGeometry, which is held by reference and must outlive the object. The methods keep no state
 * between calls: the press code belongs to the caller, who passes it in again on each move.
 */
#include "editor/viewmodel/track_pane_hits.h"

#include <cstdlib>

#include "editor/viewmodel/view_numbers.h"

bool TrackPaneHits::EnvelopeShown(int type) const {
  const ViewSource& source = g_.Source();
  switch (type) {
    case 0: return source.Option(kOptionVolumeEnvelope);
    case 1: return source.Option(kOptionPanLeftRight);
    case 2: return source.OutputChannels() == 6 && source.Option(kOptionPanFrontRear);
    default: return false;
  }
}

// The order of the tests is the priority where targets overlap. `pressCode` may be null.
int TrackPaneHits::HitTest(int32_t x, int32_t y, int* pressCode) const {
  const int track = g_.TrackFromY(y, true);
  if (track < 0) return kHitNone;
  const ViewState& state = g_.State();
  if (state.editMode == 1 || state.editMode == 2) {
    const int hit = probes_.span ? probes_.span(track, x, y) : -1;
    // In these edit modes any answer from 0 up is final, so a track with a span hides its other
    // areas. Only -1, for no span or no probe, goes on to the areas below.
    if (hit >= 0) return hit == 7 ? kHitSpanPoint : hit == 6 ? kHitSpanSegment : kHitNone;
  } else if (g_.Source().MixOption() && probes_.envelope) {
    // The lowest type wins where envelopes cross. Codes step by 2 per type: a segment of type 1 is
    // -12 - 2 = -14, a point of type 2 is -13 - 4 = -17.
    for (int type = 0; type < 3; ++type) {
      if (!EnvelopeShown(type)) continue;
      const int hit = probes_.envelope(track, type, x, y);
      if (hit == 6) return kHitVolumeSegment - 2 * type;
      if (hit == 7) return kHitVolumePoint - 2 * type;
    }
  }
  // Cleared before the areas are tested, and RowCode sets it again if the pencil point is still
  // hit. The returns above leave the press code as it was.
  if (pressCode && *pressCode == 1) *pressCode = 0;
  const ViewRect v = g_.GetVisibleTrackRect(track);
  // The first and last pixel columns of the track belong to its border and hit nothing.
  if (!v.Contains(x, y) || x == v.left || x == v.right - 1) return kHitNone;
  if (g_.GetSpectrumRect(track).Contains(x, y)) return kHitSpectrum;
  if (g_.GetMarkerLaneRect(track).Contains(x, y)) {
    return probes_.marker && probes_.marker(track, x, y) ? kHitMarker : kHitMarkerLane;
  }
  if (g_.GetTrackTopBarRect(track).Contains(x, y)) {
    const SampleSpan data = g_.Source().TrackData(track);
    const int64_t p = g_.XToSample(x);
    // The end position counts as part of the bar here, whereas the pencil stops one sample
    // earlier.
    return p >= data.start && p <= data.end && g_.Source().CanEditNow() ? kHitTopBarData : kHitNone;
  }
  const int row = g_.ChannelRowFromY(y, false);
  const ViewRect c = g_.GetChannelRect(row, -1);
  if (row >= g_.RowCount() || !c.Contains(x, y)) return kHitNone;
  return RowCode(row, c, x, y, pressCode);
}

// Selection edges are offered only on selected rows, and the pencil only when there is no range,
// so the two never compete.
int TrackPaneHits::RowCode(int row, const ViewRect& c, int32_t x, int32_t y, int* pressCode) const {
  const SelectionInput& selection = g_.Source().Selection();
  if (selection.HasRange()) {
    if (!selection.RowSelected(row)) return kHitRow;
    // The end is tested before the start, so it wins when a narrow selection puts both within 4
    // pixels. The subtraction is done in 64 bits because pixel positions far off screen could
    // overflow 32.
    if (std::llabs(int64_t{x} - g_.PixelX(selection.end)) <= 4) return kHitSelectionEnd;
    if (std::llabs(int64_t{x} - g_.PixelX(selection.start)) <= 4) return kHitSelectionStart;
    return kHitRow;
  }
  if (!g_.State().sampleLevelZoom) return kHitRow;
  // The sample pencil: a 6 x 6 box around the sample's point, in the middle of its column.
  const int64_t p = g_.XToSample(x);
  const int32_t v = GetChannelValue(row, p);
  // The same 2 pixel inset, magnification and scale that the strokes are drawn with; if they
  // differ, the box leaves the visible point.
  const ViewRect inner{c.left, c.top + 2, c.right, c.bottom - 2};
  const int32_t y0 = ValueToY(inner, v, g_.State().magnification, FullScale(g_.Source().BitsPerSample()));
  // Half a sample's width in pixels: at zoom 0.125 a sample is 8 pixels wide and the shift is 0.5
  // / 0.125 = 4.
  const int64_t shift = TruncToInt64(0.5 / g_.GetZoom());
  const int64_t px = int64_t{g_.PixelX(p)} + shift;
  const int track = g_.TrackFromChannelRow(row, false);
  const SampleSpan data = g_.Source().TrackData(track);
  if (x >= px - 3 && x < px + 3 && y >= y0 - 3 && y < y0 + 3 && p >= data.start && p < data.end) {
    if (pressCode) *pressCode = 1;
    return kHitPencil;
  }
  return kHitRow;
}

// On the pencil's row its value is returned for every position, so the hit box follows the value
// being drawn and not the stored sample.
int32_t TrackPaneHits::GetChannelValue(int row, int64_t position) const {
  if (pencil_.row >= 0 && row == pencil_.row) return pencil_.value;
  const int track = g_.TrackFromChannelRow(row, false);
  if (track < 0 || track >= static_cast<int>(g_.Channels().size())) return 0;
  LONG value = 0;
  const int channel = row - g_.FirstChannelRowOfTrack(track, false);
  return g_.Source().SampleValue(track, channel, position, &value) ? value : 0;
}

// Zoom 0.125 gives x + 4 - 3 = x + 1, zoom 0.25 gives x + 2 - 3 = x - 1. From one sample per pixel
// upwards, or without a zoom, x is returned unchanged.
int32_t TrackPaneHits::MouseMoveX(int32_t x) const {
  const double z = g_.GetZoom();
  if (z > 0 && z < 1) return ClampPixel(int64_t{x} + TruncToInt64(0.5 / z) - 3);
  return x;
}

// The line is shown only after playback has ended, with no pencil and no range, on the track of
// the last selected row, and while the start lies in view. Otherwise it is hidden, except that any
// edit mode leaves it unchanged.
CursorLineState TrackPaneHits::UpdateCursor(bool show) const {
  const ViewState& state = g_.State();
  const SelectionInput& selection = g_.Source().Selection();
  CursorLineState out;
  if (state.playbackEnded && g_.Source().TrackCount() > 0 && show && pencil_.row < 0 && !selection.HasRange()) {
    int last = -1;
    for (int r = static_cast<int>(selection.rowFlags.size()) - 1; r >= 0; --r) {
      if (selection.rowFlags[static_cast<size_t>(r)]) {
        last = r;
        break;
      }
    }
    const int track = last < 0 ? -1 : g_.TrackFromChannelRow(last, false);
    if (track >= 0 && track < g_.Source().TrackCount()) {
      const ViewRect rows = g_.GetTrackRowsRect(track);
      // Saturating arithmetic keeps a start far from the scroll origin far off screen; wrapped
      // around, it could land inside the rows and show a false line.
      const int64_t x = SaturatingAdd(rows.left, TruncToInt64(g_.SampleToPixel(SaturatingSub(selection.start, state.scrollOrigin))));
      if (state.editMode != 0) {
        out.action = CursorLineState::kUnchanged;
        return out;
      }
      if (x >= rows.left && x < rows.right) {
        out.action = CursorLineState::kShow;
        out.x = static_cast<int32_t>(x);
        return out;
      }
    }
  }
  if (state.editMode != 0) out.action = CursorLineState::kUnchanged;
  return out;
}

DataBar TrackPaneHits::TopBarDataBar(int track, int64_t offsetDrag, int pressCode) const {
  DataBar bar;
  const ViewRect t = g_.GetTrackTopBarRect(track);
  SampleSpan data = g_.Source().TrackData(track);
  data.start = SaturatingAdd(data.start, offsetDrag);
  data.end = SaturatingAdd(data.end, offsetDrag);
  if (data.Empty()) return bar;
  const int64_t origin = g_.State().scrollOrigin;
  const int64_t left = SaturatingAdd(t.left, TruncToInt64(g_.SampleToPixel(SaturatingSub(data.start, origin))));
  int64_t right = SaturatingAdd(t.left, TruncToInt64(g_.SampleToPixel(SaturatingSub(data.end, origin))));
  const double z = g_.GetZoom();
  const int64_t k = TruncToInt64(z);
  // A last pixel that is only partly filled still counts: 1001 samples at zoom 4 leave a remainder
  // of 1, so the bar grows by one pixel. Testing the zoom first keeps the divisor from being 0.
  if (z >= 1 && (data.end - data.start) % k != 0) right = SaturatingAdd(right, 1);
  bar.shown = true;
  bar.rect = {ClampPixel(left), t.top + 1, ClampPixel(right), t.bottom - 3};
  bar.pressed = pressCode == kHitTopBarData;
  return bar;
}

PaneCursor CursorForCode(int code, int pressCode, bool labelEditOpen) {
  // A held pencil keeps its cross wherever the mouse goes, except over envelope and span targets
  // and the top bar's data.
  if (pressCode == 1 && !IsEnvelopeOrSpanCode(code) && code != kHitTopBarData) return PaneCursor::kCross;
  switch (code) {
    case kHitTopBarData: return PaneCursor::kHandOffset;
    case kHitMarker: return labelEditOpen ? PaneCursor::kDefault : PaneCursor::kUpArrow;
    case kHitPencil: return PaneCursor::kCross;
    case kHitSelectionStart:
    case kHitSelectionEnd: return PaneCursor::kSizeWestEast;
    default: break;
  }
  // Segments have even codes and points odd ones, from -10 down to -17. The test is against 0
  // because the remainder of a negative odd number is -1.
  if (IsEnvelopeOrSpanCode(code)) return code % 2 == 0 ? PaneCursor::kCross : PaneCursor::kSizeAll;
  return PaneCursor::kDefault;
}
