/*
 * Converts between samples, time and pixels and lays out tracks and rows for one pane size. The
 * constructor copies the channel counts and sums the track heights into trackY_, while zoom,
 * scroll position and options are read through the references at each call. The object must
 * therefore not outlive its source and state, and has to be rebuilt when the tracks, the amplitude
 * zoom, a minimized flag or the marker option change. Vertical positions are document heights less
 * OriginY, and each track's rectangles build on one another from the top bar down. RecalcLayout is
 * independent of the class and places the panes themselves.
 */
#include "editor/viewmodel/view_geometry.h"

#include <cmath>
#include <limits>

#include "editor/viewmodel/view_numbers.h"

// Positions far outside the pane stop at the 32-bit limits, where a plain cast would wrap them to
// the other side.
int32_t ClampPixel(int64_t x) {
  return static_cast<int32_t>(std::clamp<int64_t>(x, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int32_t ClampPixel(double x) { return ClampPixel(TruncToInt64(x)); }

ViewGeometry::ViewGeometry(const ViewSource& source, const ViewState& state, int32_t paneWidth, int32_t paneHeight)
    : source_(source), state_(state), width_(std::max(paneWidth, 0)), height_(std::max(paneHeight, 0)) {
  const int count = std::max(source.TrackCount(), 0);
  channels_.resize(static_cast<size_t>(count));
  for (int t = 0; t < count; ++t) channels_[static_cast<size_t>(t)] = std::max(source.TrackChannels(t), 0);
  rowCount_ = ChannelRowCount(channels_);
  trackY_.resize(static_cast<size_t>(count) + 1, 0);
  // TrackHeight reads channels_, so the counts must be filled first. Two stereo tracks at
  // amplitude zoom 4 without markers are 277 pixels each, giving 0, 277, 554.
  for (int t = 0; t < count; ++t) trackY_[static_cast<size_t>(t) + 1] = trackY_[static_cast<size_t>(t)] + TrackHeight(t);
}

double ViewGeometry::GetZoom(bool raw) const {
  if (!HasZoom()) return 0;
  // The raw zoom counts 64ths of a sample per pixel: 64 is one sample per pixel, 16 gives 0.25,
  // that is four pixels per sample.
  return raw ? static_cast<double>(state_.rawZoom) : static_cast<double>(state_.rawZoom) / 64.0;
}

int ViewGeometry::AmplitudeZoom() const {
  return state_.amplitudeZoom == -1 ? 4 : std::clamp(state_.amplitudeZoom, 1, 16);
}

double ViewGeometry::SampleToPixel(int64_t n) const {
  const double z = GetZoom();
  return z > 0 ? static_cast<double>(n) / z : 0.0;
}

int64_t ViewGeometry::PixelToSample(double x) const { return TruncToInt64(GetZoom() * x); }

double ViewGeometry::SamplesToTime(int64_t n) const {
  const DWORD rate = source_.SampleRate();
  // Time runs in units of 1/10000 second: 44100 samples at 44100 Hz give 10000.
  return rate ? static_cast<double>(n) * 10000.0 / rate : 0.0;
}

int64_t ViewGeometry::TimeToSamples(double t) const { return TruncToInt64(source_.SampleRate() * t * 0.0001); }

double ViewGeometry::PixelsToTime(int64_t x) const {
  const DWORD rate = source_.SampleRate();
  return rate ? GetZoom() * (static_cast<double>(x) * 10000.0 / rate) : 0.0;
}

double ViewGeometry::TimeToPixel(double t) const {
  const double z = GetZoom();
  return z > 0 ? source_.SampleRate() * t * 0.0001 / z : 0.0;
}

// Rounds to the nearest pixel, whereas PixelX truncates, so the two can differ by one for the same
// position.
int64_t ViewGeometry::TimeToPixels(double t) const { return TruncToInt64(std::round(TimeToPixel(t))); }

int64_t ViewGeometry::XToSample(int32_t x) const {
  const ViewRect r = GetTrackRowsRect(-1);
  if (x < r.left) return -1;
  // The outer max covers a pane so narrow that its right edge lies left of its left edge; the
  // offset is then 0.
  return SaturatingAdd(state_.scrollOrigin, PixelToSample(std::max(std::min(x, r.right) - r.left, 0)));
}

int64_t ViewGeometry::GetVisibleRange(int64_t* first, int64_t* last) const {
  const ViewRect r = GetTrackRowsRect(-1);
  const int64_t f = state_.scrollOrigin;
  // A pane 1002 pixels wide has a 1000 pixel track area; at raw zoom 640 (10 samples per pixel) it
  // spans 10000 samples.
  const int64_t l = SaturatingAdd(f, PixelToSample(r.right - r.left));
  if (first) *first = f;
  if (last) *last = l;
  return l - f;
}

int32_t ViewGeometry::PixelX(int64_t position) const {
  return ClampPixel(SaturatingAdd(GetTrackRowsRect(-1).left, TruncToInt64(SampleToPixel(SaturatingSub(position, state_.scrollOrigin)))));
}

int ViewGeometry::TrackChannels(int track) const {
  // The fallback of 1 lets the space below the last track be laid out as one-row tracks.
  return track >= 0 && track < static_cast<int>(channels_.size()) ? channels_[static_cast<size_t>(track)] : 1;
}

int ViewGeometry::GetRowHeight(int track) const {
  const bool minimized = track >= 0 && track < static_cast<int>(channels_.size()) && source_.TrackMinimized(track);
  const int a = minimized ? 1 : AmplitudeZoom();
  // Works out as 5 + 32 * a: 37 pixels for a minimized track, 133 at zoom 4 and 517 at zoom 16.
  return 5 - static_cast<int>(std::trunc(a / 4.0 * -128.0));
}

int ViewGeometry::GetMarkerLaneHeight() const { return source_.Option(kOptionMarkers) ? 20 : 0; }

// Track 0's row height sets this for every track, so minimizing track 0 changes the height
// everywhere.
int ViewGeometry::GetSpectrumHeight() const { return source_.Option(kOptionSpectrum) ? GetRowHeight(0) / 2 + 1 : 0; }

int ViewGeometry::GetRowPitch(int row) const {
  const int track = TrackFromChannelRow(row, true);
  const int h = GetRowHeight(track);
  const bool first = row >= rowCount_ || row == FirstChannelRowOfTrack(track, false);
  // The first row's pitch also carries the top bar, the marker lane and the gap. Over a track the
  // pitches add up to TrackHeight: for two rows of 133 without markers, 143 + 134 = 277. Change
  // both together, or scrolling and drawing drift apart.
  return first ? h + 8 + GetMarkerLaneHeight() + 2 : h + 1;
}

int64_t ViewGeometry::TrackHeight(int track) const {
  return 9 + GetMarkerLaneHeight() + static_cast<int64_t>(TrackChannels(track)) * (GetRowHeight(track) + 1);
}

int64_t ViewGeometry::TrackY(int track) const {
  const int count = static_cast<int>(channels_.size());
  if (track <= 0) return 0;
  if (track <= count) return trackY_[static_cast<size_t>(track)];
  // Past the last track the bands go on as one-row tracks.
  return trackY_.back() + static_cast<int64_t>(track - count) * TrackHeight(count);
}

int ViewGeometry::FirstVisibleTrack() const {
  const int row = std::max(FirstVisibleRow(), 0);
  const int count = static_cast<int>(channels_.size());
  for (int t = 0; t < count; ++t) {
    const int first = FirstRowOfTrack(channels_, t);
    const int n = channels_[static_cast<size_t>(t)];
    // A track without rows counts as visible when it stands at the first visible row.
    if (first + n > row || (n == 0 && first >= row)) return t;
  }
  // Past the last row each row stands for one track: row 7 with 5 rows and 2 tracks gives track 4.
  return count + (row - rowCount_);
}

int64_t ViewGeometry::OriginY() const {
  const int row = std::max(FirstVisibleRow(), 0);
  const int track = FirstVisibleTrack();
  if (track >= static_cast<int>(channels_.size())) return TrackY(track);
  const int within = row - FirstChannelRowOfTrack(track, false);
  const int64_t y = TrackY(track);
  // When scrolling starts inside a track, the origin skips the bar, the lane and the rows above.
  // At its first row the origin is the track's top, so the top bar stays in view.
  return within > 0 ? y + 9 + GetMarkerLaneHeight() + static_cast<int64_t>(within) * (GetRowHeight(track) + 1) : y;
}

ViewRect ViewGeometry::GetTrackRect(int track) const {
  if (width_ <= 0 || height_ <= 0) return {};
  // A negative track means the whole pane.
  if (track < 0) return ClientRect();
  const int64_t top = TrackTop(track);
  return {0, ClampPixel(top), width_ - 1, ClampPixel(top + TrackHeight(track))};
}

ViewRect ViewGeometry::GetVisibleTrackRect(int track) const { return GetTrackRect(track).Intersect(ClientRect()); }

ViewRect ViewGeometry::GetVisibleRowsRect() const {
  // The difference turns negative once the view is scrolled past the last track; the rectangle
  // then has no height.
  const int64_t bottom = TrackY(static_cast<int>(channels_.size())) - OriginY();
  return {0, 0, width_ - 1, ClampPixel(std::min<int64_t>(height_, std::max<int64_t>(bottom, 0)))};
}

// The bands below the top bar follow the track's own top, so that the rows stand where the
// vertical scroll's pitches put them also when the track starts above the pane.
ViewRect ViewGeometry::GetTrackTopBarRect(int track) const {
  const ViewRect client = ClientRect();
  if (track < 0) return {client.left + 1, 0, client.right, 8};
  const int64_t top = TrackTop(track);
  return {client.left + 1, ClampPixel(top), client.right, ClampPixel(top + 8)};
}

ViewRect ViewGeometry::GetMarkerLaneRect(int track) const {
  ViewRect r = GetTrackTopBarRect(track);
  r.top = r.bottom;
  // With markers off the lane has no height, and the rows start right under the top bar.
  r.bottom = ClampPixel(static_cast<int64_t>(r.top) + GetMarkerLaneHeight());
  return r;
}

ViewRect ViewGeometry::GetTrackRowsRect(int track) const {
  if (track < 0) return {1, 0, width_ - 1, height_};
  ViewRect r = GetMarkerLaneRect(track);
  r.top = r.bottom;
  // Each row is followed by a one pixel line; the -1 leaves out the last one. A track without
  // channels would give -1, which the max below turns into 0.
  const int64_t rows = static_cast<int64_t>(TrackChannels(track)) * (GetRowHeight(track) + 1) - 1;
  r.bottom = ClampPixel(static_cast<int64_t>(r.top) + std::max<int64_t>(rows, 0));
  return r;
}

ViewRect ViewGeometry::GetSpectrumRect(int track) const {
  ViewRect r = GetTrackRowsRect(track);
  // Starts one pixel under the rows, or at their top when the track has none.
  r.top = r.Height() > 0 ? r.bottom + 1 : r.top;
  r.bottom = ClampPixel(static_cast<int64_t>(r.top) + GetSpectrumHeight());
  return r;
}

ViewRect ViewGeometry::GetChannelRect(int a, int b) const {
  int track = a, channel = b;
  if (b == -1) {
    track = TrackFromChannelRow(a, true);
    // Rows past the last belong to one-row tracks, so their channel is 0.
    channel = a >= rowCount_ ? 0 : a - FirstChannelRowOfTrack(track, false);
  }
  ViewRect r = GetTrackRowsRect(track);
  const int h = GetRowHeight(track);
  r.top = ClampPixel(static_cast<int64_t>(r.top) + static_cast<int64_t>(channel) * (h + 1));
  r.bottom = ClampPixel(static_cast<int64_t>(r.top) + h);
  return r;
}

int ViewGeometry::TrackFromY(int32_t y, bool strict) const {
  if (y < 0) return -1;
  const int count = static_cast<int>(channels_.size());
  const int64_t origin = OriginY();
  for (int t = FirstVisibleTrack(); t < count; ++t) {
    // Compares with the next track's top, so the pixels between two tracks count for the upper
    // one.
    if (y < TrackY(t + 1) - origin) return t;
  }
  return strict ? -1 : count;
}

int ViewGeometry::ChannelRowFromY(int32_t y, bool withHeader) const {
  const int firstTrack = FirstVisibleTrack();
  // Tells whether y falls in a row, and through below whether the row starts under y. Rows run
  // downward, so the loop can stop at the first such row.
  auto holds = [&](int row, bool* below) {
    ViewRect r = GetChannelRect(row, -1);
    const int track = TrackFromChannelRow(row, true);
    if (withHeader && (row >= rowCount_ || row == FirstChannelRowOfTrack(track, false))) {
      // A track's rows end two pixels above the next track's top. Taking those two pixels as well
      // closes the gap, so y hits a row there too; the first visible track has nothing above it to
      // join.
      r.top = GetTrackTopBarRect(track).top - (track > firstTrack ? 2 : 0);
    }
    *below = r.top > y;
    return y >= r.top && y < r.bottom;
  };
  bool below = false;
  for (int row = std::max(FirstVisibleRow(), 0); row < rowCount_; ++row) {
    if (holds(row, &below)) return row;
    if (below) break;
  }
  if (!withHeader) return rowCount_;
  // Rows past the last, each the first row of a one-row track: the first whose rectangle reaches y.
  const int first = std::max(FirstVisibleRow(), rowCount_);
  const int64_t firstBottom = GetChannelRect(first, -1).bottom;
  const int64_t height = TrackHeight(static_cast<int>(channels_.size()));
  // Without markers at zoom 4 and unscrolled past-the-end rows, firstBottom is 141 and height 143:
  // y = 140 gives 0, 141 gives 1 and 284 gives 2. The cap below keeps the quotient within int for
  // the cast.
  const int64_t past = y < firstBottom ? 0 : (y - firstBottom) / height + 1;
  return first + static_cast<int>(std::min<int64_t>(past, 1 << 30));
}

ViewGeometry::Repaint ViewGeometry::InvalidateRange(int64_t start, int64_t end, int firstRow, int lastRow) const {
  const ViewRect area = GetTrackRowsRect(-1);
  // The ends may come in either order. Anything before the scroll origin collapses onto the area's
  // left edge.
  const int64_t a = std::max<int64_t>(SaturatingSub(std::min(start, end), state_.scrollOrigin), 0);
  const int64_t b = std::max<int64_t>(SaturatingSub(std::max(start, end), state_.scrollOrigin), 0);
  int64_t left = SaturatingAdd(area.left, TruncToInt64(SampleToPixel(a)));
  int64_t right = SaturatingAdd(area.left, TruncToInt64(SampleToPixel(b)));
  const double z = GetZoom();
  if (z >= 1) {
    // The right edge is exclusive, so one more pixel includes the column of the end sample.
    right += 1;
  } else if (z > 0) {
    // Below one sample per pixel a sample spans 1/z pixels, and what is drawn for it can reach
    // into its neighbours. At z = 0.25 the span grows by 4 pixels on the left and 5 on the right.
    const int64_t widen = TruncToInt64(1 / z);
    left = SaturatingSub(left, widen);
    right = SaturatingAdd(right, SaturatingAdd(widen, 1));
  }
  left = std::clamp<int64_t>(left, area.left, area.right);
  right = std::clamp<int64_t>(right, area.left, area.right);
  if (lastRow == -1) lastRow = rowCount_ - 1;
  Repaint out;
  out.rulerLeft = static_cast<int32_t>(left);
  out.rulerRight = static_cast<int32_t>(right);
  const ViewRect last = GetChannelRect(lastRow, -1);
  // Without rows lastRow is still -1 here; that case, rows past the last and rows cut off by the
  // pane all repaint down to the pane's bottom.
  const int32_t bottom = lastRow >= rowCount_ || lastRow < 0 || last.bottom > height_ ? height_ : last.bottom;
  out.pane = {static_cast<int32_t>(left), GetChannelRect(firstRow, -1).top, static_cast<int32_t>(right), bottom};
  return out;
}

ViewGeometry::Repaint ViewGeometry::InvalidateTrackRange(int64_t start, int64_t end, int firstTrack, int lastTrack) const {
  // Both tracks are included: from the first row of firstTrack to the last row of lastTrack.
  return InvalidateRange(start, end, FirstChannelRowOfTrack(firstTrack, false), FirstChannelRowOfTrack(lastTrack, true));
}

ViewGeometry::Repaint ViewGeometry::InvalidateSelection(int track) const {
  const SelectionInput& selection = source_.Selection();
  if (!selection.HasRange()) return {};
  const SampleSpan range = selection.Ordered();
  // Starts at the first visible row, since rows scrolled out above need no repaint; -1 extends it
  // to the last row.
  if (track < 0) return InvalidateRange(range.start, range.end, FirstVisibleRow(), -1);
  return InvalidateTrackRange(range.start, range.end, track, track);
}

PaneLayout RecalcLayout(int32_t width, int32_t height, bool timeRuler, bool trackHeader, bool videoTrack,
                        ImageSize viewTopLeft, ImageSize viewRuler2, ImageSize naviBackground) {
  PaneLayout out;
  // Pane ids start at 101. Negative sizes become 0, so a client too small for its fixed strips
  // yields empty panes, not inverted ones.
  auto place = [&](int id, int32_t x, int32_t y, int32_t w, int32_t h) {
    out.panes[id - 101] = {x, y, x + std::max(w, 0), y + std::max(h, 0)};
  };
  const int32_t wa = trackHeader ? viewTopLeft.width : 0;
  const int32_t wb = viewRuler2.width;
  const int32_t y0 = videoTrack ? 50 : 0;
  place(102, 0, 0, width, y0);
  // Panes 106 and 112 get no height but still have a position and the full width.
  place(106, 0, y0, width, 0);
  place(107, 0, y0, width, naviBackground.height);
  const int32_t y1 = y0 + naviBackground.height;
  const int32_t ruler = timeRuler ? viewTopLeft.height : 0;
  place(113, 0, y1, wa, trackHeader ? ruler : 0);
  place(114, wa, y1, wb, ruler);
  // The 16 pixels taken off here and from the heights below leave room for the strips at the right
  // and bottom edges.
  place(104, wa + wb, y1, width - wa - wb - 16, ruler);
  const int32_t y2 = y1 + ruler;
  place(103, 0, y2, wa, height - 16 - y2);
  place(105, wa, y2, wb, height - 16 - y2);
  // The track pane takes what is left. For a 1000 x 600 client with wa = 100, wb = 40 and y2 = 54
  // it starts at (140, 54) and measures 844 x 530.
  place(101, wa + wb, y2, width - wa - wb - 16, height - 16 - y2);
  // The right strip ends 48 pixels above the bottom, leaving 32 for pane 108 and 16 for corner
  // pane 115. The bottom strip is split the same way between 111, 109 and that corner.
  place(110, width - 16, y1, 16, height - 48 - y1);
  place(108, width - 16, height - 48, 16, 32);
  place(115, width - 16, height - 16, 16, 16);
  place(111, 0, height - 16, width - 48, 16);
  place(109, width - 48, height - 16, 32, 16);
  place(112, 0, height, width, 0);
  return out;
}
