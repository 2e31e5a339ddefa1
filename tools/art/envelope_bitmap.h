// The time stretch page's envelope picture: a trapezoid on a light grid with arrows A, B and C
// under its rise, top and fall, 219 x 117 pixels, written as a 24-bit bitmap file.
#pragma once

#include "wave_bitmaps.h"

namespace art {

BitmapFile EnvelopeBitmap();

}  // namespace art
