// The rules of a left press and drag of the selection tool, as functions of the selection, the
// rows and the tracks' channel counts: which end a press moves, which rows a press or a drag
// takes, and when playback survives the new selection.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/viewmodel/channel_rows.h"
#include "editor/viewmodel/view_inputs.h"

struct RowSpan {
  int anchor = 0, current = 0;
  bool operator==(const RowSpan&) const = default;
};

struct PressRange {
  int64_t start = 0, end = 0;
  bool operator==(const PressRange&) const = default;
};

// Pixels added to a pointer's x before it becomes a sample: 0 at a sample or more per pixel,
// else half the pixels of a sample less 3, so that a press lands on the sample drawn under it.
int32_t PressPixelOffset(double samplesPerPixel);

// The drop zone of a point in a track whose channel rows are `rows` (top to bottom): channel x 4
// plus the quarter of the row (0 at the top). The gap above a row counts as that row's top
// quarter; a one-channel track and a point in no row give 0.
int DropZone(const std::vector<ViewRect>& rows, int32_t y);

// The rows a plain press on `row` (in a track of `channels` whose first row is `firstRow`) takes:
// a six-channel track whole from the top or bottom quarter of any row, a stereo track both rows
// unless the press is in the first row's top or the second row's bottom quarter.
RowSpan ZoneRows(int channels, int zone, int firstRow, int row);

// Shift + press on `row`: the rows grow to it from the far end of the row selection; across
// tracks they take whole tracks. Inside the rows nothing changes.
RowSpan ShiftRows(const TrackChannelCounts& channels, int anchor, int current, int row);
// Shift + press at p: before or after the range the other end stays; inside it the end farther
// from p stays. The kept end becomes the start and p the end.
PressRange ShiftRange(int64_t start, int64_t end, int64_t p);
// A press on an end of the range (the resize cursor): the end nearer p moves (the start on a tie).
PressRange ResizeRange(int64_t start, int64_t end, int64_t p);

// The rows of one step of a selection drag. `startAnchor` and `startCurrent` are the rows at the
// press and `zone` the press's drop zone.
class DragRowRule {
 public:
  DragRowRule(const TrackChannelCounts& channels, int startAnchor, int startCurrent, int zone)
      : channels_(channels), startAnchor_(startAnchor), startCurrent_(startCurrent), zone_(zone), anchor_(startAnchor) {}

  // The pointer is over `row` (rows past the last count on, one per row height). True when the
  // rows change to `Rows()`.
  bool Step(int row);
  RowSpan Rows() const { return {anchor_, current_}; }
  // Across tracks the rows span whole tracks.
  bool MultiTrack() const { return multiTrack_; }
  // A whole-track span ended once: repaints then cover every row.
  bool SpanEnded() const { return spanEnded_; }

 private:
  int TrackOf(int row) const { return TrackFromChannelRow(channels_, row, true); }
  int FirstRow(int track) const;
  int LastRow(int track) const;

  TrackChannelCounts channels_;
  int startAnchor_, startCurrent_, zone_;
  int anchor_, current_ = -1;
  int lastRow_ = -1;
  bool multiTrack_ = false, spanEnded_ = false;
};

// Whether playback goes on after a press while the transport runs: a range must overlap the
// selected tracks' audio [spanStart, spanEnd] by a sample; an empty selection must not lie after
// its end.
bool PlaybackGoesOn(int64_t start, int64_t end, int64_t spanStart, int64_t spanEnd);
