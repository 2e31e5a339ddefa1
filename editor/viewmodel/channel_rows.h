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

// As the view counts rows: channel -1 is the track's last channel.
int ChannelRowOf(const TrackChannelCounts& channels, int track, int channel);
// A track's first row, or its last row when `last` is set.
int FirstChannelRowOfTrack(const TrackChannelCounts& channels, int track, bool last);
// The track of a row: a row past the last gives the track count or, with `extend`, the track
// count plus how far past the last row it lies; a negative row gives 0.
int TrackFromChannelRow(const TrackChannelCounts& channels, int row, bool extend);
