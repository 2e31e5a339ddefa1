/*
 * Turns a parsed request into a half-open sector range and the table entry whose parameters serve
 * it. Whole tracks take their bounds from the table through TrackEnd, while a sector range keeps
 * its own bounds and uses EntryOf to find the tracks at both ends. The table must be in ascending
 * order of start address, and out is written only on success.
 */
#include "modules/rd_cda/cda_range.h"

namespace {

constexpr uint8_t kAudio = 1;

uint32_t TrackEnd(const CueSheet& t) {
  // A tail as long as the track or longer gives an empty track, where the unsigned subtraction
  // would wrap.
  const uint32_t length = t.length > t.tail ? t.length - t.tail : 0;
  return t.startAddress + length;
}

// The entry that holds `sector`: its start at or before it, the next entry's start (the last
// track's end) after it. -1 when none.
int EntryOf(const CueSheet* table, unsigned count, long sector) {
  if (sector < 0) return -1;
  for (unsigned i = 0; i < count; ++i) {
    // Between tracks the next start counts, so a tail before it still belongs to the earlier
    // entry.
    const uint32_t next = i + 1 < count ? table[i + 1].startAddress : TrackEnd(table[i]);
    if (static_cast<uint32_t>(sector) >= table[i].startAddress && static_cast<uint32_t>(sector) < next)
      return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

int32_t ResolveCdaRange(const CdaRequest& request, const CueSheet* table, unsigned count, CdaRange* out) {
  switch (request.kind) {
    case CdaRequest::kTrack: {
      if (request.first < 1 || static_cast<unsigned long>(request.first) > count) return kCdaBadRange;
      const CueSheet& t = table[request.first - 1];
      if (t.trackType != kAudio) return kCdaBadRange;
      *out = {t.startAddress, TrackEnd(t), static_cast<int>(request.first - 1)};
      return 0;
    }
    case CdaRequest::kTracks: {
      if (request.first < 1 || request.last < request.first) return kCdaBadName;
      if (static_cast<unsigned long>(request.last) > count) return kCdaBadRange;
      for (long n = request.first; n <= request.last; ++n)
        if (table[n - 1].trackType != kAudio) return kCdaBadRange;
      *out = {table[request.first - 1].startAddress, TrackEnd(table[request.last - 1]), static_cast<int>(request.first - 1)};
      return 0;
    }
    case CdaRequest::kSectors: {
      if (request.last <= request.first) return kCdaBadRange;
      const int first = EntryOf(table, count, request.first);
      // The end is exclusive: the track that holds its last sector.
      const int last = EntryOf(table, count, request.last - 1);
      if (first < 0 || last < 0) return kCdaBadRange;
      // Only the two end tracks must be audio; a data track between them is let through.
      if (table[first].trackType != kAudio || table[last].trackType != kAudio) return kCdaBadRange;
      *out = {static_cast<uint32_t>(request.first), static_cast<uint32_t>(request.last), first};
      return 0;
    }
  }
  return kCdaBadRange;
}
