// Video CD sectors cut out of an MPEG-1 system stream: 2336-byte Mode 2 Form 2 sectors of an
// 8-byte subheader, 2324 data bytes and 4 bytes left zero.
#pragma once

#include <cstdint>

#include "cd/discwriter/records.h"

namespace discwriter {

inline constexpr int kVideoCdSector = 2336;
inline constexpr int kVideoCdLeadIn = 30, kVideoCdLeadOut = 45;

// The sectors of the file's track (its packs plus the 75 empty ones around them); 0 when the file
// is no Video CD stream.
int32_t CountVideoCdSectors(const char* path);

// The kit's callback for one track: operation 1 opens the entry's file, 3 closes it, any other
// delivers the next sector. Kit codes: 22 no entry or a bad buffer, 27 the file cannot be opened, 21
// a pack that cannot be formed.
int32_t VideoCdSectorSource(void* entry, int32_t operation, void* buffer, int32_t bufferBytes, int32_t* length);

}  // namespace discwriter
