/*
 * Maps a drag of channel rows onto a target view whose tracks may have other channel counts. The
 * rule object reduces the dragged rows to their tracks at the press; TargetRow then limits the
 * pointer's row, and FirstTargetTrack turns such a row into the track for the topmost dragged
 * track. That track is what DropMarkRects needs to place its marks.
 */
#include "editor/viewmodel/wave_drop.h"

#include <algorithm>
#include <set>

#include "editor/viewmodel/view_geometry.h"

namespace {

int TrackCount(const TrackChannelCounts& channels) { return static_cast<int>(channels.size()); }

// Rows past the last belong to one-row tracks that do not exist yet.
int FirstRowOf(const TrackChannelCounts& channels, int track) {
  const int count = TrackCount(channels);
  if (track < count) return FirstChannelRowOfTrack(channels, std::max(track, 0), false);
  // With channel counts {2, 1}, track 3 starts at row 3 + (3 - 2) = 4.
  return ChannelRowCount(channels) + (track - count);
}

int ChannelsOf(const TrackChannelCounts& channels, int track) {
  return track >= 0 && track < TrackCount(channels) ? channels[static_cast<size_t>(track)] : 1;
}

}  // namespace

WaveDropRule::WaveDropRule(const TrackChannelCounts& source, std::vector<int> draggedRows, int pressedRow)
    : source_(source), dragged_(std::move(draggedRows)), pressedRow_(pressedRow) {
  // Sorting makes front() the topmost dragged row, on which first_ and the lower limit in
  // TargetRow rest.
  std::sort(dragged_.begin(), dragged_.end());
  std::set<int> tracks;
  for (int row : dragged_) tracks.insert(TrackFromChannelRow(source_, row, false));
  tracks_.assign(tracks.begin(), tracks.end());
  if (!dragged_.empty()) first_ = TrackFromChannelRow(source_, dragged_.front(), false);
  pressed_ = TrackFromChannelRow(source_, pressedRow_, false);
}

int WaveDropRule::TargetRow(const TrackChannelCounts& target, int u) const {
  if (dragged_.empty()) return u;
  // As many tracks must fit above the pressed one as the drag has there, so this is the topmost
  // track it can take.
  const int lowestTrack = pressed_ - first_;
  const int channel = pressedRow_ - FirstChannelRowOfTrack(source_, pressed_, false);
  const int r = FirstRowOf(target, lowestTrack) + std::min(channel, ChannelsOf(target, lowestTrack) - 1);
  // With source {2, 2} dragged whole, row 3 pressed and a target of three one-row tracks, r is 1
  // and s is 3 + 3 - 0 = 6: row 0 becomes 1 and row 7 becomes 6.
  const int s = FirstChannelRowOfTrack(source_, pressed_, true) + ChannelRowCount(target) - dragged_.front();
  return u > s ? s : std::max(u, r);
}

int WaveDropRule::FirstTargetTrack(const TrackChannelCounts& target, int targetRow) const {
  const int rows = ChannelRowCount(target);
  const int count = TrackCount(target);
  if (targetRow < rows) return TrackFromChannelRow(target, targetRow, false) + first_ - pressed_;
  const int below = targetRow - rows;
  if (below >= static_cast<int>(dragged_.size())) return count;
  // The source tracks met walking up from the pressed track's last row, one row per row below.
  std::set<int> met;
  const int last = FirstChannelRowOfTrack(source_, pressed_, true);
  for (int row = last; row > last - (below + 1) && row >= 0; --row) met.insert(TrackFromChannelRow(source_, row, false));
  // In the same example, row 3 meets one source track and gives 3 + 1 + 0 - 1 - 1 = 2; row 5 meets
  // two and gives 3.
  return count + static_cast<int>(met.size()) + first_ - pressed_ - 1;
}

std::vector<ViewRect> DropMarkRects(const ViewGeometry& target, const TrackChannelCounts& source,
                                    const WaveDropRule& rule, int firstTarget, int32_t x) {
  std::vector<ViewRect> marks;
  const ViewRect area = target.GetTrackRowsRect(-1);
  if (rule.Empty() || x < area.left || x >= area.right) return marks;
  const TrackChannelCounts& channels = target.Channels();
  const int count = TrackCount(channels);
  const int rowHeight = target.GetRowHeight(count);
  int32_t below = target.GetTrackRowsRect(count).top;
  for (int track : rule.SourceTracks()) {
    const int t = firstTarget + (track - rule.FirstTrack());
    // A track that would land above the target gets no mark and takes no height from the stack
    // below.
    if (t < 0) continue;
    if (t < count) {
      const ViewRect rows = target.GetTrackRowsRect(t);
      marks.push_back({x, rows.top, x + 1, rows.bottom});
      continue;
    }
    const int32_t height = ChannelsOf(source, track) * rowHeight;
    marks.push_back({x, below, x + 1, below + height});
    below += height;
  }
  return marks;
}

long DropChannelMask(const TrackChannelCounts& target, int targetRow) {
  if (targetRow < 0 || targetRow >= ChannelRowCount(target)) return 0;
  int channel = 0;
  const int track = TrackOfRow(target, targetRow, &channel);
  if (track < 0 || channel == 0) return 0;
  long mask = 0;
  // Channel 1 of a four-channel track sets bits 1 to 3, which is 14.
  for (int c = channel; c < ChannelsOf(target, track); ++c) mask |= 1L << c;
  return mask;
}
