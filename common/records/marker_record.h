// The marker record: how the marker collection keeps a marker, and its stored form of 284
// little-endian bytes with no gaps, as project files, journals and the file helper's marker
// blocks carry it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "kernel/types.h"

#pragma pack(push, 4)
struct MarkerRecord {
  LONG id = 0;     // 1-based position in the collection; negative when deleted
  LONG type = 0;   // low byte 0 track label, 1 cue, 2 section, 4 loop; 0x100 hidden
  LONG track = 0;  // engine track id, -1 all tracks
  int64_t start = 0;
  int64_t end = 0;
  char name[256] = {};
};
#pragma pack(pop)
static_assert(sizeof(MarkerRecord) == 284);

namespace records {

inline constexpr size_t kMarkerBytes = 284;

// The name goes up to its first zero, at most 255 bytes, and the field is zero-filled behind it.
// False, with nothing written, when `out` holds fewer than kMarkerBytes.
bool WriteMarker(const MarkerRecord& marker, std::span<BYTE> out);
// The name comes back terminated. False, with `marker` untouched, when `in` is short.
bool ReadMarker(std::span<const BYTE> in, MarkerRecord& marker);

}  // namespace records
