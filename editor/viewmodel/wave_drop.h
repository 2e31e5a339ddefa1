// Where selected audio dragged from one view lands in a target view: the target row the pressed
// row may take, the first target track, the marks that show the drop, and the channel mask of a
// drop on a later row of a track. Rows past a view's last row count as one-row tracks.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/viewmodel/channel_rows.h"
#include "editor/viewmodel/view_inputs.h"

class ViewGeometry;

// The dragged rows of the source view (ascending, as selected at the press) and the pressed one.
class WaveDropRule {
 public:
  WaveDropRule(const TrackChannelCounts& source, std::vector<int> draggedRows, int pressedRow);

  bool Empty() const { return dragged_.empty(); }
  // The distinct tracks of the dragged rows, ascending.
  const std::vector<int>& SourceTracks() const { return tracks_; }
  // The track of the first dragged row and of the pressed row.
  int FirstTrack() const { return first_; }
  int PressedTrack() const { return pressed_; }

  // The row of the target that receives the pressed row when the pointer is over row `u`: never
  // so high that the first dragged track would land above track 0, nor lower than the target's
  // rows plus the dragged ones.
  int TargetRow(const TrackChannelCounts& target, int u) const;
  // The target track that receives the first dragged track (may be the track count or more: new
  // tracks; may be negative, which a drop clamps to 0).
  int FirstTargetTrack(const TrackChannelCounts& target, int targetRow) const;

 private:
  TrackChannelCounts source_;
  std::vector<int> dragged_;
  std::vector<int> tracks_;
  int pressedRow_;
  int first_ = 0, pressed_ = 0;
};

// The marks in the target's track pane for a drop whose first dragged track lands on target track
// `firstTarget` at pixel x: one line per source track over the target track's rows, or for a track
// the drop would create, its channels' height stacked below the last track. None outside the track
// area.
std::vector<ViewRect> DropMarkRects(const ViewGeometry& target, const TrackChannelCounts& source,
                                    const WaveDropRule& rule, int firstTarget, int32_t x);

// The insert channel mask for a drop on `targetRow`: the channels from the row's own to the
// track's last, when the row is a later row of an existing track; 0 (leave the mask) otherwise.
long DropChannelMask(const TrackChannelCounts& target, int targetRow);
