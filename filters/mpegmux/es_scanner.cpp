/*
 * Finds the frames and pictures in MPEG audio, AC-3 and MPEG video bytes, tests each against the
 * current time range and stamps those inside it. A scan moves the caller's RangeCursor from
 * waiting to inside to past, and reports how many bytes it used and which stretch of them to keep.
 * Bytes after the used ones must come back at the front of the next scan, and StagingBuffer holds
 * them until then. A scan never leaves the past state: the caller does that with Advance. Clocks
 * and counters live in the scanners and run on between scans.
 */
#include "filters/mpegmux/es_scanner.h"

#include <cmath>
#include <cstring>

#include "kernel/byte_reader.h"
#include "common/mpeg/mpeg_frame_header.h"

namespace {

// A/52 frame sizes in 16-bit words by frame-size code and sample-rate code (48, 44.1, 32 kHz),
// and the nominal bit rates in kbit/s by half the frame-size code.
constexpr uint16_t kAc3Words[38][3] = {
    {64, 69, 96},       {64, 70, 96},       {80, 87, 120},      {80, 88, 120},      {96, 104, 144},
    {96, 105, 144},     {112, 121, 168},    {112, 122, 168},    {128, 139, 192},    {128, 140, 192},
    {160, 174, 240},    {160, 175, 240},    {192, 208, 288},    {192, 209, 288},    {224, 243, 336},
    {224, 244, 336},    {256, 278, 384},    {256, 279, 384},    {320, 348, 480},    {320, 349, 480},
    {384, 417, 576},    {384, 418, 576},    {448, 487, 672},    {448, 488, 672},    {512, 557, 768},
    {512, 558, 768},    {640, 696, 960},    {640, 697, 960},    {768, 835, 1152},   {768, 836, 1152},
    {896, 975, 1344},   {896, 976, 1344},   {1024, 1114, 1536}, {1024, 1115, 1536}, {1152, 1253, 1728},
    {1152, 1254, 1728}, {1280, 1393, 1920}, {1280, 1394, 1920}};
// Two neighbouring size codes share a bit rate, hence the halved index: codes 8 and 9 are both 64
// kbit/s and differ only in their 44.1 kHz size.
constexpr uint16_t kAc3Kbps[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};

}  // namespace

void RangeCursor::Reset(const MuxRangeList& ranges) {
  index = 0;
  start = ranges.empty() ? kOpenTime : ranges[0].start;
  stop = ranges.empty() ? kOpenTime : ranges[0].stop;
  // An open start has nothing to wait for, so the first unit is already kept.
  state = start == kOpenTime ? kRangeInside : kRangeWaiting;
}

void RangeCursor::Advance(const MuxRangeList& ranges) {
  if (++index >= ranges.size()) {
    state = kRangeNone;
    return;
  }
  start = ranges[index].start;
  stop = ranges[index].stop;
  state = start == kOpenTime ? kRangeInside : kRangeWaiting;
}

// Offsets into the buffer being scanned. A range already inside when the scan begins opens the
// region at offset 0.
struct AudioScanner::Region {
  bool open = false;
  bool ended = false;
  uint32_t start = 0;
  uint32_t end = 0;
};

void AudioScanner::Unit(Region& region, RangeCursor& range, uint32_t position, int64_t duration, ScanResult& result) {
  // The range test looks at the clock before this frame.
  if (range.state == kRangeWaiting) {
    if (range.start != kOpenTime && clock >= range.start) {
      range.state = kRangeInside;
      region.open = true;
      region.start = position;
      result.entered = true;
    }
  } else if (range.state == kRangeInside || range.state == kRangePast) {
    if (range.stop != kOpenTime && clock >= range.stop) {
      range.state = kRangePast;
      if (region.open && !region.ended) {
        region.ended = true;
        region.end = position;
      }
      // With both ends open, later frames can't trigger the range again. The cursor stays past
      // until Advance loads the next range.
      range.start = range.stop = kOpenTime;
    }
  }
  // The clock counts frames outside ranges too, while framesPlaced counts only kept ones, so that
  // joined ranges get continuous stamps. With 24 ms frames and a first range from 1 s, frames 0 to
  // 41 are cut and frame 42, at 1.008 s, is stamped 0.
  clock += duration;
  if (range.state == kRangeInside) {
    result.stamps.push_back({position - region.start, static_cast<int64_t>(framesPlaced) * duration, 0});
    ++framesPlaced;
  }
}

// A region that is open but not ended runs up to the last byte scanned and goes on in the next
// scan.
static void Finish(bool open, bool ended, uint32_t start, uint32_t end, uint32_t position, ScanResult& result) {
  result.consumed = position;
  result.regionStart = start;
  result.regionSize = open ? (ended ? end : position) - start : 0;
}

ScanResult AudioScanner::ScanMpeg(const BYTE* data, uint32_t length, RangeCursor& range) {
  ScanResult result;
  Region region;
  region.open = range.state == kRangeInside;
  const vs::kernel::ByteReader in({data, length});
  uint32_t pos = 0;
  while (length - pos >= 4) {
    const MpegFrameHeader header(in.U32BeAt(pos));
    if (!header.IsValid()) {
      ++pos;
      continue;
    }
    const uint32_t frame = static_cast<uint32_t>(header.Length());
    // Such a length wouldn't even step over the header, and a zero would keep the loop in place
    // for ever.
    if (frame < 4) {
      ++pos;
      continue;
    }
    // The frame is cut off by the end of the buffer. Leaving `pos` at its header has it scanned
    // again once the rest has come.
    if (frame > length - pos) break;
    // 1152 samples at 44100 Hz last 261224 units, the fraction being dropped.
    const int64_t duration = 10000000LL * header.SamplesPerFrame() / header.SampleRate();
    Unit(region, range, pos, duration, result);
    pos += frame;
  }
  Finish(region.open, region.ended, region.start, region.end, pos, result);
  return result;
}

ScanResult AudioScanner::ScanAc3(const BYTE* data, uint32_t length, RangeCursor& range) {
  ScanResult result;
  Region region;
  region.open = range.state == kRangeInside;
  uint32_t pos = 0;
  while (length - pos >= 2) {
    const bool normal = data[pos] == 0x0B && data[pos + 1] == 0x77;
    const bool swapped = data[pos] == 0x77 && data[pos + 1] == 0x0B;
    if (!normal && !swapped) {
      ++pos;
      continue;
    }
    // The sync word is here but the size byte may not be, so wait for more data rather than step
    // over it.
    if (length - pos < 6) break;
    // The fifth header byte; in swapped order the bytes of each word are exchanged.
    const BYTE codes = swapped ? data[pos + 5] : data[pos + 4];
    const int rate = codes >> 6;
    const int size = codes & 0x3F;
    // Either code would index outside kAc3Words.
    if (rate == 3 || size >= 38) {
      ++pos;
      continue;
    }
    // The table counts 16-bit words. Size code 8 at 48 kHz is 128 words or 256 bytes, which at
    // 8000 bytes per second last 320000 units.
    const uint32_t frame = kAc3Words[size][rate] * 2u;
    if (frame > length - pos) break;
    const double bytesPerSecond = kAc3Kbps[size / 2] * 1000.0 / 8;
    const auto duration = static_cast<int64_t>(frame * 10000000.0 / bytesPerSecond);
    Unit(region, range, pos, duration, result);
    pos += frame;
  }
  Finish(region.open, region.ended, region.start, region.end, pos, result);
  return result;
}

void VideoScanner::RewriteGopTimeCode(BYTE* header, int brokenLink) const {
  // Rounded to whole pictures per second, so a frame time of 333667 counts as 30. With 4000
  // pictures placed the time code is then 0 h, 2 min, 13 s and picture 10.
  const int64_t fps = static_cast<int64_t>(std::floor(10000000.0 / frameDuration + 0.5));
  if (fps <= 0) return;
  const int64_t n = picturesPlaced;
  const int64_t s = n / fps;
  const uint32_t hours = static_cast<uint32_t>(s / 3600) % 32;
  const uint32_t minutes = static_cast<uint32_t>((s % 3600) / 60);
  const uint32_t seconds = static_cast<uint32_t>(s % 60);
  const uint32_t pictures = static_cast<uint32_t>(n % fps) & 0x3F;
  const uint32_t old = vs::kernel::ByteReader({header, 4}).U32BeAt(0);
  // Bit 19 is the marker bit that must be set. The closed-group bit (0x40) and the low five bits
  // keep their old values.
  const uint32_t word = hours << 26 | minutes << 20 | 1u << 19 | seconds << 13 | pictures << 7 | (old & 0x40) |
                        static_cast<uint32_t>(brokenLink ? 1 : 0) << 5 | (old & 0x1F);
  vs::kernel::ByteWriter({header, 4}).U32BeAt(0, word);
}

ScanResult VideoScanner::Scan(BYTE* data, uint32_t length, RangeCursor& range) {
  ScanResult result;
  bool open = range.state == kRangeInside;
  bool ended = false;
  uint32_t start = 0, end = 0;
  bool pending = false;
  uint32_t sequenceAt = 0;
  const vs::kernel::ByteReader in({data, length});
  uint32_t pos = 0;
  while (length - pos >= 4) {
    const uint32_t code = in.U32BeAt(pos);
    if (code == 0x000001B3) {
      pending = true;
      sequenceAt = pos;
      pos += 4;
    } else if (code == 0x000001B8) {
      const int64_t clock = Clock();
      if (range.state == kRangeWaiting) {
        if (pending) {
          // The kept region starts at the group, so the sequence header before it would be lost.
          // The caller puts this copy in front.
          savedSequenceHeader.assign(data + sequenceAt, data + pos);
          pending = false;
        }
        // Both the rewrite and the carry-over need the whole header, so a group cut short waits
        // for the next scan.
        if (length - pos < 8) break;
        if (range.start != kOpenTime && clock >= range.start) {
          range.state = kRangeInside;
          open = true;
          start = pos;
          result.entered = true;
          // Broken link is set when the range doesn't start at 0, because the pictures this group
          // may refer back to were cut away.
          RewriteGopTimeCode(data + pos + 4, range.start != 0 ? 1 : 0);
        }
      } else if (range.state == kRangeInside || range.state == kRangePast) {
        if (range.stop != kOpenTime && clock >= range.stop) {
          range.state = kRangePast;
          if (open && !ended) {
            ended = true;
            end = pos;
          }
          range.start = range.stop = kOpenTime;
        } else {
          if (length - pos < 8) break;
          if (range.start != kOpenTime && range.start != 0) RewriteGopTimeCode(data + pos + 4, 0);
        }
      }
      pos += 4;
      picturesSinceGroup = 0;
    } else if (code == 0x00000100) {
      if (length - pos < 6) break;
      if (range.state == kRangeInside) {
        // The picture's 10-bit place in display order within its group: 8 bits from the first byte
        // and 2 from the next.
        const int32_t t = data[pos + 4] << 2 | data[pos + 5] >> 6;
        const int64_t d = frameDuration;
        // The first time follows display order and the second coding order. For a group coded I P
        // B B with display places 0, 3, 1, 2, from a count of zero, the first times are 1, 4, 2, 3
        // frame durations and the second 0, 1, 2, 3. The + 1 keeps a picture from being shown
        // before it is decoded.
        result.stamps.push_back({pos - start, d * (picturesPlaced + t - picturesSinceGroup + 1), d * picturesPlaced});
        ++picturesPlaced;
      }
      ++picturesSinceGroup;
      ++picturesSeen;
      pos += 6;
    } else if (code == 0x000001B7) {
      pos += 4;
    } else {
      ++pos;
    }
  }
  result.consumed = pos;
  result.regionStart = start;
  result.regionSize = open ? (ended ? end : pos) - start : 0;
  return result;
}

// Takes all the bytes or none: on false the buffer is as it was.
bool StagingBuffer::Append(const BYTE* data, size_t length) {
  if (bytes_.size() + length > limit_) return false;
  bytes_.insert(bytes_.end(), data, data + length);
  return true;
}

void StagingBuffer::Drop(size_t offset) {
  if (offset >= bytes_.size()) {
    bytes_.clear();
  } else {
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(offset));
  }
}
