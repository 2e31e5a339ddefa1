// Decoding of the CD capabilities and mechanical status mode page.
#pragma once

#include <cstddef>

#include "common/cd/cd_rip.h"

namespace cdrip {

// Decodes the mode data of MODE SENSE(10) of page 0x2A (`size` bytes from the mode header on) into
// `out`, which starts all 0xFF: 1 decoded, 25 when the block descriptors leave no page in the data.
// Only what both the page length and the data reach is decoded.
int DecodeCapabilities(const uint8_t* modeData, size_t size, DriveCapabilities* out);

}  // namespace cdrip
