// A point of a mix envelope or an effect span: a sample position on the document's time line and
// its value (volume and gain 0 to 1.5, pan -1 to +1).
#pragma once

#include <cstdint>
#include <vector>

struct EnvelopePoint {
  int64_t position = 0;
  float value = 0;
  friend bool operator==(const EnvelopePoint&, const EnvelopePoint&) = default;
};

// One track's effect span while a fade or envelope edit is pending: the gain curve over a sample
// range, its points sorted by position. A track that takes no part has the range -1 to -1.
struct EnvelopeSpanData {
  int64_t rangeStart = -1, rangeEnd = -1;
  std::vector<EnvelopePoint> points;
  bool TakesPart() const { return rangeStart >= 0 && rangeEnd >= rangeStart; }
  // Adds a point, or replaces the value of the one at that position.
  void SetPoint(int64_t position, float value) {
    auto at = points.begin();
    while (at != points.end() && at->position < position) ++at;
    if (at != points.end() && at->position == position) at->value = value;
    else points.insert(at, EnvelopePoint{position, value});
  }
};
