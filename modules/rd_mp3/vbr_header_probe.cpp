/*
 * Scans a buffer for the first valid MPEG frame header, then looks inside that frame for a
 * Xing/Info or VBRI tag to get duration, average bitrate and a seek table. Parse resets the result
 * and tries the tag parsers in turn; both pass their counts through TakeCounts, and if neither
 * succeeds the duration is estimated from the first frame's bitrate. The seek methods read the
 * tables a parse has stored, so they depend on Parse having run. The offsets they return are
 * relative to the first frame, not to the start of the buffer.
 */
#include "modules/rd_mp3/vbr_header_probe.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "kernel/byte_reader.h"
#include "common/mpeg/mpeg_frame_header.h"

namespace {

// VBR headers store their numbers most significant byte first.
bool BigEndian(vs::kernel::ByteReader& reader, size_t bytes, uint64_t* value) {
  std::span<const BYTE> span;
  if (!reader.Bytes(bytes, span)) return false;
  uint64_t result = 0;
  for (BYTE b : span) result = result << 8 | b;
  *value = result;
  return true;
}

constexpr uint32_t kXingFrames = 1;
constexpr uint32_t kXingBytes = 2;
constexpr uint32_t kXingToc = 4;

}  // namespace

bool VbrHeaderProbe::Parse(const BYTE* buffer, size_t length, uint64_t dataSize) {
  parsed_ = false;
  header_ = Header();
  xingToc_.clear();
  vbriOffsets_.clear();
  if (!buffer) return false;
  const vs::kernel::ByteReader bytes(std::span<const BYTE>(buffer, length));
  // The bound keeps four bytes available for each header read and also rejects buffers shorter
  // than that.
  for (size_t at = 0; at + 4 <= length; ++at) {
    if (buffer[at] != 0xFF) continue;
    const MpegFrameHeader frame(bytes.U32BeAt(at));
    if (!frame.IsValid()) continue;
    samplesPerFrame_ = frame.SamplesPerFrame();
    firstFrameLength_ = frame.Length();
    header_.channels = frame.Channels();
    header_.sampleRate = frame.SampleRate();
    header_.bitrate = frame.Bitrate();
    // Bytes ahead of the first frame are not audio, so they are taken off before any rate or
    // duration is worked out.
    streamBytes_ = dataSize > at ? dataSize - at : 0;
    const BYTE* first = buffer + at;
    const size_t left = length - at;
    // This fallback relies on the bitrate still being the first frame's, as failed parsers leave
    // it alone. For example, 4000000 bytes at 128000 bits per second give 250000 ms.
    if (!ParseXing(first, left, streamBytes_) && !ParseVbri(first, left, streamBytes_)) {
      header_.durationMs = static_cast<uint32_t>(std::min<uint64_t>(streamBytes_ * 8000 / header_.bitrate, UINT32_MAX));
    }
    parsed_ = true;
    return true;
  }
  return false;
}

// Derives duration and average bitrate, and writes them only when both are plausible. With 1000
// frames of 1152 samples at 44100 Hz and 500000 bytes, the result is 26122 ms and 153127 bits per
// second.
bool VbrHeaderProbe::TakeCounts(uint64_t frames, uint64_t bytes) {
  if (frames == 0 || header_.sampleRate == 0) return false;
  const uint64_t ms = frames * static_cast<uint64_t>(samplesPerFrame_) * 1000 / header_.sampleRate;
  if (ms == 0 || ms > UINT32_MAX) return false;
  const uint64_t bitrate = bytes * 8000 / ms;
  // The lowest and highest rates MPEG audio has, with room for a rough count.
  if (bitrate < 4000 || bitrate > 1000000) return false;
  header_.durationMs = static_cast<uint32_t>(ms);
  header_.bitrate = static_cast<int>(bitrate);
  return true;
}

bool VbrHeaderProbe::ParseXing(const BYTE* frame, size_t length, uint64_t dataSize) {
  const MpegFrameHeader first(vs::kernel::ByteReader(std::span<const BYTE>(frame, length)).U32BeAt(0));
  if (first.Layer() != 3) return false;
  // The tag sits behind the four header bytes and the side information, whose size depends on the
  // frame. Capping the span near the frame's end keeps the tag fields from being read out of
  // distant data.
  vs::kernel::ByteReader reader(std::span<const BYTE>(frame, std::min<size_t>(length, first.Length() + 4u)),
                                4 + first.SideInfoSize());
  std::span<const BYTE> tag;
  if (!reader.Bytes(4, tag)) return false;
  const bool xing = std::memcmp(tag.data(), "Xing", 4) == 0;
  if (!xing && std::memcmp(tag.data(), "Info", 4) != 0) return false;
  // Set before the counts are checked, so it stays true even when the tag is then rejected.
  header_.tagFrame = true;
  uint64_t flags = 0, frames = 0, bytes = 0;
  if (!BigEndian(reader, 4, &flags)) return false;
  if ((flags & kXingFrames) && !BigEndian(reader, 4, &frames)) return false;
  if ((flags & kXingBytes) && !BigEndian(reader, 4, &bytes)) return false;
  const bool claimsMore = (flags & kXingBytes) && bytes > dataSize;
  // A missing, zero or oversized byte count is replaced by the bytes really present; only the
  // oversized case marks the stream as cut short.
  if (!(flags & kXingBytes) || bytes == 0 || bytes > dataSize) bytes = dataSize;
  std::span<const BYTE> toc;
  // The optional fields follow each other in this order, so the table can be read only after the
  // counts. A truncated table costs just the seek table, not the whole tag.
  const bool hasToc = (flags & kXingToc) && reader.Bytes(100, toc);
  // A count that gives no plausible stream leaves the first frame's values in place.
  if (!(flags & kXingFrames) || !TakeCounts(frames, bytes)) return false;
  streamBytes_ = bytes;
  header_.cutShort = claimsMore;
  if (!xing) {
    // The constant-rate form: its own frame's rate is the stream's.
    header_.bitrate = first.Bitrate();
  }
  header_.vbr = xing;
  if (hasToc) {
    xingToc_.assign(toc.begin(), toc.end());
    header_.hasSeekTable = true;
  }
  return true;
}

bool VbrHeaderProbe::ParseVbri(const BYTE* frame, size_t length, uint64_t dataSize) {
  // Unlike the Xing tag, this one is at a fixed offset, 32 bytes after the frame header.
  vs::kernel::ByteReader reader(std::span<const BYTE>(frame, length), 4 + 32);
  std::span<const BYTE> tag;
  if (!reader.Bytes(4, tag) || std::memcmp(tag.data(), "VBRI", 4) != 0) return false;
  uint64_t version = 0, delay = 0, quality = 0, bytes = 0, frames = 0, entries = 0, scale = 0, entrySize = 0,
           framesPerEntry = 0;
  // The reads must keep this order, since each one starts where the last ended. The first three
  // values are read only to get past them.
  if (!BigEndian(reader, 2, &version) || !BigEndian(reader, 2, &delay) || !BigEndian(reader, 2, &quality) ||
      !BigEndian(reader, 4, &bytes) || !BigEndian(reader, 4, &frames) || !BigEndian(reader, 2, &entries) ||
      !BigEndian(reader, 2, &scale) || !BigEndian(reader, 2, &entrySize) || !BigEndian(reader, 2, &framesPerEntry)) {
    return false;
  }
  const bool claimsMore = bytes > dataSize;
  if (bytes == 0 || bytes > dataSize) bytes = dataSize;
  if (!TakeCounts(frames, bytes)) return false;
  streamBytes_ = bytes;
  header_.cutShort = claimsMore;
  header_.vbr = true;
  header_.flag = 1;
  if (entries > 0 && entrySize >= 1 && entrySize <= 4 && framesPerEntry > 0) {
    // The table starts after the VBRI frame; entries past the bytes at hand are not there.
    uint64_t offset = static_cast<uint64_t>(firstFrameLength_);
    for (uint64_t i = 0; i < entries; ++i) {
      uint64_t size = 0;
      if (!BigEndian(reader, entrySize, &size)) break;
      // Each entry's start is stored before its size is added. With a first frame of 417 bytes,
      // scale 100 and sizes 10 and 12, the offsets are 417 and 1417.
      vbriOffsets_.push_back(std::min(offset, bytes));
      offset += size * std::max<uint64_t>(scale, 1);
    }
    const uint64_t ms = framesPerEntry * samplesPerFrame_ * 1000 / header_.sampleRate;
    vbriEntryMs_ = static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX));
    header_.hasSeekTable = !vbriOffsets_.empty() && vbriEntryMs_ > 0;
  }
  return true;
}

uint64_t VbrHeaderProbe::SeekPointForPercent(float percent) const {
  if (!xingToc_.empty()) {
    const float p = std::clamp(percent, 0.0f, 100.0f);
    // Capped at 99 so that 100 percent interpolates from the last entry up to 256, the end of the
    // stream. At 50.5 percent, entries of 120 and 124 give 122, which is byte 476562 of 1000000.
    const int a = std::min(static_cast<int>(p), 99);
    const float fa = xingToc_[a];
    const float fb = a < 99 ? xingToc_[a + 1] : 256.0f;
    const float fx = fa + (fb - fa) * (p - a);
    return static_cast<uint64_t>(fx / 256.0f * static_cast<float>(streamBytes_));
  }
  if (!vbriOffsets_.empty()) {
    // This table is indexed by time, so the percentage is first turned into a position within the
    // duration.
    const double ms = std::clamp(static_cast<double>(percent), 0.0, 100.0) * header_.durationMs / 100.0;
    return SeekPointForTime(static_cast<uint32_t>(ms));
  }
  return 0;
}

uint64_t VbrHeaderProbe::SeekPointForTime(uint32_t milliseconds) const {
  if (vbriOffsets_.empty() || vbriEntryMs_ == 0) return 0;
  // Rounds down to the start of an entry, so 5000 ms with 2000 ms entries picks index 2. Times
  // past the end use the last entry.
  const uint64_t index = std::min<uint64_t>(milliseconds / vbriEntryMs_, vbriOffsets_.size() - 1);
  return vbriOffsets_[index];
}
