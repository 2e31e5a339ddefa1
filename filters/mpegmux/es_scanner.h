// Scanning of elementary streams for the MPEG muxer's inputs: access units are found, stamped from
// the pin's own counters and kept or cut by the current time range. Video is cut at group-of-
// pictures boundaries, with the last sequence header seen put back in front and the group time
// codes rewritten, so that joined ranges play with continuous stamps.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "filters/mpegmux/mpeg_mux_interface.h"
#include "filters/mpegmux/stream_muxer.h"

enum RangeState { kRangeWaiting = 0, kRangeInside = 1, kRangePast = 2, kRangeNone = 3 };

// A pin's place in the range list.
struct RangeCursor {
  int state = kRangeInside;
  size_t index = 0;
  int64_t start = kOpenTime;
  int64_t stop = kOpenTime;

  // The first range of `ranges` (both ends open when there is none).
  void Reset(const MuxRangeList& ranges);
  // After a range's stop: the next one, or kRangeNone when the list is done.
  void Advance(const MuxRangeList& ranges);
};

// What one scan gives: the bytes stepped over (whole units; the rest is carried over), the region
// inside the range and the stamps of its units, offsets counted from the region's start.
struct ScanResult {
  uint32_t consumed = 0;
  uint32_t regionStart = 0;
  uint32_t regionSize = 0;
  StampList stamps;
  // The scan moved the range from waiting to inside.
  bool entered = false;
};

class AudioScanner {
 public:
  // MPEG audio frames; a header that is not one is stepped over a byte at a time.
  ScanResult ScanMpeg(const BYTE* data, uint32_t length, RangeCursor& range);
  // AC-3 frames in either byte order, queued as they came; unknown rate or size codes are stepped
  // over a byte at a time.
  ScanResult ScanAc3(const BYTE* data, uint32_t length, RangeCursor& range);

  int64_t clock = 0;          // duration of every frame scanned, 100 ns
  int32_t framesPlaced = 0;   // frames inside ranges so far

 private:
  struct Region;
  void Unit(Region& region, RangeCursor& range, uint32_t position, int64_t duration, ScanResult& result);
};

class VideoScanner {
 public:
  // Rewrites group headers in place.
  ScanResult Scan(BYTE* data, uint32_t length, RangeCursor& range);
  // The time code and broken link of a group header: the 4 bytes after its start code.
  void RewriteGopTimeCode(BYTE* header, int brokenLink) const;
  int64_t Clock() const { return static_cast<int64_t>(picturesSeen) * frameDuration; }

  int32_t frameDuration = 333333;
  int32_t picturesPlaced = 0;
  int32_t picturesSeen = 0;
  int32_t picturesSinceGroup = 0;
  // The bytes from the last sequence header seen while waiting for a range up to its group.
  std::vector<BYTE> savedSequenceHeader;
};

// Bytes carried from one sample to the next: starts at `size`, grows to 16 times that at most, and
// never to less than `least`, the most that one frame or picture of the stream can need, however
// small the samples it comes in.
class StagingBuffer {
 public:
  explicit StagingBuffer(size_t size = 0, size_t least = 0) : limit_(std::max(size * 16, least)) { bytes_.reserve(size); }
  bool Append(const BYTE* data, size_t length);
  // Keeps the bytes from `offset` on.
  void Drop(size_t offset);
  void Clear() { bytes_.clear(); }
  BYTE* Data() { return bytes_.data(); }
  size_t Size() const { return bytes_.size(); }
  bool Empty() const { return bytes_.empty(); }

 private:
  std::vector<BYTE> bytes_;
  size_t limit_;
};
