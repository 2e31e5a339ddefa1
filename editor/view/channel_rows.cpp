/*
 * Converts between (track, channel) pairs and document-wide row numbers by adding up channel
 * counts from the first track on.
 */
#include "editor/view/channel_rows.h"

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
    // With counts {2, 1, 2}, row 3 passes the ends 2 and 3 and lies below 5: track 2, channel 0. A
    // track of 0 channels is stepped over.
    if (row < first + channels[t]) {
      if (channel) *channel = row - first;
      return static_cast<int>(t);
    }
    first += channels[t];
  }
  return -1;
}
