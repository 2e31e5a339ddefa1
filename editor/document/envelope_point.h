// A point of a mix envelope or an effect span: a sample position on the document's time line and
// its value (volume and gain 0 to 1.5, pan -1 to +1).
#pragma once

#include <cstdint>

struct EnvelopePoint {
  int64_t position = 0;
  float value = 0;
  friend bool operator==(const EnvelopePoint&, const EnvelopePoint&) = default;
};
