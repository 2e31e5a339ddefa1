/*
 * Converts between (track, channel) pairs and document rows by summing channel counts from track
 * 0, with no state kept between calls. With counts {2, 1, 2} the tracks start at rows 0, 2 and 3.
 */
#include "editor/viewmodel/channel_rows.h"

int ChannelRowCount(const TrackChannelCounts& channels) {
  int rows = 0;
  for (int count : channels) rows += count;
  return rows;
}

int FirstRowOfTrack(const TrackChannelCounts& channels, int track) {
  int row = 0;
  for (int t = 0; t < track && t < static_cast<int>(channels.size()); ++t) row += channels[static_cast<size_t>(t)];
  return row;
}

int RowOfTrackChannel(const TrackChannelCounts& channels, int track, int channel) {
  if (track < 0 || track >= static_cast<int>(channels.size())) return -1;
  if (channel < 0 || channel >= channels[static_cast<size_t>(track)]) return -1;
  return FirstRowOfTrack(channels, track) + channel;
}

int TrackOfRow(const TrackChannelCounts& channels, int row, int* channel) {
  if (channel) *channel = -1;
  if (row < 0) return -1;
  int first = 0;
  for (size_t t = 0; t < channels.size(); ++t) {
    // A track with zero channels is passed over, because row is at least first here and the test
    // then fails.
    if (row < first + channels[t]) {
      if (channel) *channel = row - first;
      return static_cast<int>(t);
    }
    first += channels[t];
  }
  return -1;
}

int ChannelRowOf(const TrackChannelCounts& channels, int track, int channel) {
  if (track >= 0 && track < static_cast<int>(channels.size()) && channel == -1) {
    channel = channels[static_cast<size_t>(track)] - 1;
  }
  return RowOfTrackChannel(channels, track, channel);
}

int FirstChannelRowOfTrack(const TrackChannelCounts& channels, int track, bool last) {
  const int first = FirstRowOfTrack(channels, track);
  if (!last) return first;
  // A track outside the list counts as one channel, so its last row equals its first.
  const int count = track >= 0 && track < static_cast<int>(channels.size()) ? channels[static_cast<size_t>(track)] : 1;
  return first + count - 1;
}

int TrackFromChannelRow(const TrackChannelCounts& channels, int row, bool extend) {
  int rest = row;
  for (size_t t = 0; t < channels.size(); ++t) {
    if (rest - channels[t] < 0) return static_cast<int>(t);
    rest -= channels[t];
  }
  const int count = static_cast<int>(channels.size());
  // rest is what remains after all rows: counts {2, 1} and row 4 leave 1, so extend gives 3.
  return extend ? count + rest : count;
}
