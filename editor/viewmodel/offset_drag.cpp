/*
 * Works out, without keeping state, how an offset in samples is limited and snapped and what it
 * does to a marker.
 */
#include "editor/viewmodel/offset_drag.h"

#include <algorithm>
#include <cmath>

int64_t LowestTrackOffset(int64_t start, const std::vector<int64_t>& movingStarts) {
  int64_t smallest = start;
  for (int64_t s : movingStarts) smallest = std::min(smallest, s);
  return start - std::max<int64_t>(smallest, 0);
}

int64_t SnapToFrameSteps(int64_t offset, double frameSeconds, int step, uint32_t rate) {
  if (frameSeconds <= 0 || step <= 0 || rate == 0) return offset;
  const double frame = static_cast<double>(rate) * frameSeconds;
  // Rounds to the nearest frame, then down to a whole step. At rate 48000 and 0.04 seconds, offset
  // 5000 is 2.6 frames, rounds to 3, drops to 2 with step 2 and gives 3840.
  auto frames = static_cast<int64_t>(static_cast<double>(offset) / frame + 0.5);
  frames = step * (frames / step);
  return static_cast<int64_t>(static_cast<double>(rate) * static_cast<double>(frames) * frameSeconds);
}

int64_t SnapToTicks(int64_t offset, int64_t tick) {
  if (tick <= 0) return offset;
  // Division truncates toward zero, so a negative offset needs one tick less: -5 on a grid of 4
  // gives -4, then -8.
  const int64_t snapped = offset / tick * tick;
  return snapped > offset ? snapped - tick : snapped;
}

MarkerShift ShiftMarker(long kind, int64_t start, int64_t end, int64_t delta) {
  MarkerShift shift;
  if ((kind & 0xFF) == 0) return shift;
  if (start + delta < 0) {
    shift.kind = MarkerShift::kDelete;
    return shift;
  }
  shift.kind = MarkerShift::kMove;
  shift.start = start + delta;
  shift.end = end + delta;
  return shift;
}
