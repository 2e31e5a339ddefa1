/*
 * Decides which rows and which sample range a press, a Shift press or a drag selects. A drop zone
 * found from the pointer's height feeds the row rules, and the range functions return the kept end
 * first and the moving end second, so start may be greater than end. The free functions keep no
 * state; DragRowRule remembers the rows of the press and of the last step, so its steps must come
 * in pointer order.
 */
#include "editor/viewmodel/selection_press.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

int32_t PressPixelOffset(double samplesPerPixel) {
  if (samplesPerPixel >= 1 || samplesPerPixel <= 0) return 0;
  // At 0.125 samples per pixel a sample is 8 pixels wide and the result is 4 - 3 = 1; at 0.25 it
  // is -1, so callers must accept a negative offset.
  return static_cast<int32_t>(std::trunc(std::trunc(1.0 / samplesPerPixel) / 2)) - 3;
}

int DropZone(const std::vector<ViewRect>& rows, int32_t y) {
  if (rows.size() < 2) return 0;
  for (size_t c = 0; c < rows.size(); ++c) {
    const ViewRect& r = rows[c];
    const int channel = static_cast<int>(c);
    if (y < r.top) return c == 0 || y >= rows[c - 1].bottom ? channel * 4 : 0;
    if (y < r.bottom) {
      const int quarter = r.Height() / 4;
      // The cap puts the pixels left over by the division into the last quarter: in a 43-pixel
      // row, offsets 40 to 42 give 3, not 4. Rows under 4 pixels high give 0.
      const int band = quarter > 0 ? std::min((y - r.top) / quarter, 3) : 0;
      return channel * 4 + band;
    }
  }
  return 0;
}

RowSpan ZoneRows(int channels, int zone, int firstRow, int row) {
  if (channels == 6 && (zone % 4 == 0 || zone % 4 == 3)) return {firstRow, firstRow + 5};
  if (channels == 2 && zone >= 1 && zone <= 6) return {firstRow, firstRow + 1};
  return {row, row};
}

RowSpan ShiftRows(const TrackChannelCounts& channels, int anchor, int current, int row) {
  const int lo = std::min(anchor, current), hi = std::max(anchor, current);
  if (lo < row && row < hi) return {anchor, current};
  auto track = [&](int r) { return TrackFromChannelRow(channels, r, false); };
  // The end farther from the pressed row stays as the anchor, and spans across tracks are widened
  // to the outer rows of both tracks.
  if (row >= hi) {
    if (track(row) == track(lo)) return {lo, row};
    return {FirstChannelRowOfTrack(channels, track(lo), false), FirstChannelRowOfTrack(channels, track(row), true)};
  }
  if (track(row) == track(hi)) return {row, hi};
  return {FirstChannelRowOfTrack(channels, track(row), false), FirstChannelRowOfTrack(channels, track(hi), true)};
}

PressRange ShiftRange(int64_t start, int64_t end, int64_t p) {
  const int64_t lo = std::min(start, end), hi = std::max(start, end);
  if (p <= lo) return {hi, p};
  if (p >= hi) return {lo, p};
  // For 100 to 200, p 130 keeps 200 and gives 200 to 130; the midpoint 150 keeps 100.
  return {p - lo >= hi - p ? lo : hi, p};
}

PressRange ResizeRange(int64_t start, int64_t end, int64_t p) {
  // Distances as unsigned magnitudes: the ends may lie anywhere on the time line.
  const uint64_t toStart = start > p ? static_cast<uint64_t>(start) - static_cast<uint64_t>(p)
                                     : static_cast<uint64_t>(p) - static_cast<uint64_t>(start);
  const uint64_t toEnd = end > p ? static_cast<uint64_t>(end) - static_cast<uint64_t>(p)
                                 : static_cast<uint64_t>(p) - static_cast<uint64_t>(end);
  return toStart <= toEnd ? PressRange{end, p} : PressRange{start, p};
}

int DragRowRule::FirstRow(int track) const {
  const int count = static_cast<int>(channels_.size());
  if (track < count) return FirstChannelRowOfTrack(channels_, track, false);
  // Beyond the last track each further index stands for one row: with 3 tracks in 5 rows, track 4
  // is row 6.
  return ChannelRowCount(channels_) + (track - count);
}

int DragRowRule::LastRow(int track) const {
  const int count = static_cast<int>(channels_.size());
  if (track < count) return FirstChannelRowOfTrack(channels_, track, true);
  return FirstRow(track);
}

// Back in the track of the press, the rows are rebuilt from the saved press rows, because a span
// across tracks overwrites anchor_.
bool DragRowRule::Step(int row) {
  int t = row;
  const int home = TrackOf(startAnchor_);
  if (TrackOf(t) == home) {
    const int count = home >= 0 && home < static_cast<int>(channels_.size()) ? channels_[static_cast<size_t>(home)] : 1;
    if (count == 6 && (zone_ % 4 == 0 || zone_ % 4 == 3)) {
      anchor_ = startAnchor_;
      t = startCurrent_;
    } else if (count == 2 && zone_ >= 1 && zone_ <= 6) {
      anchor_ = startAnchor_;
      // Keeps the second stereo row selected even while the pointer is over the first.
      t = std::max(t, startAnchor_ + 1);
    } else if (multiTrack_) {
      anchor_ = startAnchor_;
    }
    if (multiTrack_) {
      multiTrack_ = false;
      spanEnded_ = true;
      lastRow_ = -1;  // the rows from the press come back at once
    }
  }
  if (t == lastRow_) return false;
  lastRow_ = t;
  const int anchorTrack = TrackOf(anchor_), rowTrack = TrackOf(t);
  int current = t;
  if (anchorTrack != rowTrack) {
    const bool above = anchorTrack < rowTrack;
    // Both ends move outward to whole tracks, and the anchor stays on the side where the drag
    // began.
    anchor_ = above ? FirstRow(anchorTrack) : LastRow(anchorTrack);
    current = above ? LastRow(rowTrack) : FirstRow(rowTrack);
    multiTrack_ = true;
  }
  current_ = current;
  return true;
}

bool PlaybackGoesOn(int64_t start, int64_t end, int64_t spanStart, int64_t spanEnd) {
  const int64_t lo = std::min(start, end), hi = std::max(start, end);
  // An empty selection before the audio passes as well; only one after the end fails. For a range,
  // merely touching an end of the span isn't an overlap.
  if (lo == hi) return lo <= spanEnd;
  return lo < spanEnd && hi > spanStart;
}
