// The cursors over the view's track rows: a pointing finger over the track number and an open
// hand over the rest of a row. Written as cursor files with their hot spots.
#pragma once

#include <vector>

#include "knob_cursors.h"

namespace art {

std::vector<CursorFile> PaneCursors();

}  // namespace art
