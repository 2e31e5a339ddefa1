// The 72-byte table that says which file channel carries which speaker, as the AIFF modules keep it
// in the profile and hand it to the channel-assign settings objects:
//   0 u32 count N   4 order[32]   36 u32 speaker count   40 speakers[32] (Lfe = 3, Ls = 4, ...)
#pragma once

#include <cstdint>
#include <cstring>

#include "common/records/field_walk.h"
#include "kernel/types.h"

struct ChannelTable {
  static constexpr DWORD kSize = 72;
  static constexpr DWORD kMaxEntries = 32;

  DWORD count = 0;
  uint8_t order[kMaxEntries] = {};
  DWORD speakerCount = 0;
  uint8_t speakers[kMaxEntries] = {};

  static ChannelTable FromBytes(const void* data) {
    ChannelTable table;
    records::FieldReader fields({static_cast<const BYTE*>(data), kSize});
    Walk(fields, table);
    return table;
  }
  void ToBytes(void* data) const {
    records::FieldWriter fields({static_cast<BYTE*>(data), kSize});
    Walk(fields, *this);
  }
  template <class Fields, class Table>
  static void Walk(Fields& f, Table& t) {
    f.Int(0, t.count);
    f.Bytes(4, t.order);
    f.Int(36, t.speakerCount);
    f.Bytes(40, t.speakers);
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
