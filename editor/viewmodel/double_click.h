// What a double click in a track's rows selects: the stretch between the markers around the
// click, the track's data, and with Shift the selection widened to it.
#pragma once

#include <cstdint>
#include <optional>

struct ClickRange {
  int64_t start = 0, end = 0;
  bool operator==(const ClickRange&) const = default;
};

struct DoubleClickInput {
  int64_t trackStart = 0, trackEnd = 0;  // the track's data
  int64_t position = 0;                  // under the click
  ClickRange selection;                 // ordered
  std::optional<ClickRange> previousMarker, nextMarker;
  ClickRange mixRange;                  // the data of the selected tracks
  bool shift = false;
};

// The new selection; none when the click leaves it as it is (outside an empty track).
std::optional<ClickRange> DoubleClickSelection(const DoubleClickInput& in);
