// The 72-byte table that says which file channel carries which speaker, as the AIFF modules keep it
// in the profile and hand it to the channel-assign settings objects:
//   0 u32 count N   4 order[32]   36 u32 speaker count   40 speakers[32] (Lfe = 3, Ls = 4, ...)
#pragma once

#include <cstdint>
#include <cstring>

#include "kernel/byte_reader.h"
#include "kernel/types.h"

struct ChannelTable {
  static constexpr DWORD kSize = 72;
  static constexpr DWORD kMaxEntries = 32;

  DWORD count = 0;
  uint8_t order[kMaxEntries] = {};
  DWORD speakerCount = 0;
  uint8_t speakers[kMaxEntries] = {};

  static ChannelTable FromBytes(const void* data) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    ChannelTable table;
    const vs::kernel::ByteReader fields({bytes, kSize});
    table.count = fields.U32At(0);
    std::memcpy(table.order, bytes + 4, kMaxEntries);
    table.speakerCount = fields.U32At(36);
    std::memcpy(table.speakers, bytes + 40, kMaxEntries);
    return table;
  }
  void ToBytes(void* data) const {
    uint8_t* bytes = static_cast<uint8_t*>(data);
    vs::kernel::ByteWriter fields({bytes, kSize});
    fields.U32At(0, count);
    std::memcpy(bytes + 4, order, kMaxEntries);
    fields.U32At(36, speakerCount);
    std::memcpy(bytes + 40, speakers, kMaxEntries);
  }

  // Both halves hold the same count of 1 to 32 entries; the order is a permutation of 0 to N-1 and
  // the speakers are distinct positions of a channel mask. Tables from the profile or a caller are
  // used only when this holds.
  bool IsValidMapping() const {
    if (count < 1 || count > kMaxEntries || speakerCount != count) return false;
    uint32_t seenOrder = 0;
    uint32_t seenSpeakers = 0;
    for (DWORD i = 0; i < count; ++i) {
      if (order[i] >= count || speakers[i] >= 32) return false;
      if (seenOrder & (1u << order[i]) || seenSpeakers & (1u << speakers[i])) return false;
      seenOrder |= 1u << order[i];
      seenSpeakers |= 1u << speakers[i];
    }
    return true;
  }

  friend bool operator==(const ChannelTable& a, const ChannelTable& b) {
    return a.count == b.count && a.speakerCount == b.speakerCount &&
           std::memcmp(a.order, b.order, kMaxEntries) == 0 && std::memcmp(a.speakers, b.speakers, kMaxEntries) == 0;
  }
};
