// The content kind of a disc or image from its layout and its first volume descriptor.
#pragma once

#include <cstdint>
#include <vector>

#include "cd/discwriter/records.h"

namespace discwriter {

// ContentKind.
inline constexpr int32_t kContentUnknown = 0xC1, kContentBlank = 0xB1;

// The bytes of the first volume descriptor as the classification reads them: an 8-byte subheader,
// then the descriptor, so that its system identifier is at 16 and its volume identifier at 48.
inline constexpr int kSector16Bytes = 2352 + 8;

struct DiscLayout {
  std::vector<SessionEntry> sessions;
  std::vector<TrackLayout> tracks;
};

// `sector16` holds kSector16Bytes (zero when it was not or could not be read); `videoCdInfo` whether
// the disc holds a readable, non-empty "\VCD\INFO.VCD".
int32_t ClassifyContent(int32_t medium, bool open, const DiscLayout& layout, const uint8_t* sector16,
                        bool videoCdInfo);

}  // namespace discwriter
