// The channel rows of a multitrack document: a track of n channels takes n consecutive rows, and
// rows are numbered from 0 over the whole document. Free functions over the tracks' channel
// counts, so that the selection works without a view and the view uses the same arithmetic.
#pragma once

#include <cstddef>
#include <vector>

using TrackChannelCounts = std::vector<int>;

// The number of rows of all tracks.
int ChannelRowCount(const TrackChannelCounts& channels);
// The first row of a track; the row count for a track past the last, 0 for a negative one.
int FirstRowOfTrack(const TrackChannelCounts& channels, int track);
// The row of (track, channel); -1 when the track or the channel does not exist.
int RowOfTrackChannel(const TrackChannelCounts& channels, int track, int channel);
// The track a row belongs to and, when asked, its channel in it; -1 for a row outside the tracks.
int TrackOfRow(const TrackChannelCounts& channels, int row, int* channel = nullptr);
