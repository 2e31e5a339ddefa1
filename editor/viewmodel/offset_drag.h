// Moving a track in time by its top bar: how far it may go and where Alt snaps it.
#pragma once

#include <cstdint>
#include <vector>

// The lowest offset the dragged track may reach: its start less the smallest start of the tracks
// that move with it (its own alone without linking), so that none of them starts before 0.
int64_t LowestTrackOffset(int64_t start, const std::vector<int64_t>& movingStarts);

// Alt's snap to video frames: whole steps of n frames of ft seconds at rate r; none for 0 values.
int64_t SnapToFrameSteps(int64_t offset, double frameSeconds, int step, uint32_t rate);
// Alt's snap to the ruler: the last tick at or before the offset on a grid of `tick` samples.
int64_t SnapToTicks(int64_t offset, int64_t tick);

// What an offset does to one of the track's markers: it moves along, or goes when it would start
// before 0; track labels stay.
struct MarkerShift {
  enum Kind { kKeep, kMove, kDelete } kind = kKeep;
  int64_t start = 0, end = 0;
};
MarkerShift ShiftMarker(long kind, int64_t start, int64_t end, int64_t delta);
