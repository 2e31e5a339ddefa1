// One MPEG audio frame header (ISO/IEC 11172-3 and 13818-3): its fields, whether a frame scan may
// take it, and the frame's length in bytes.
#pragma once

#include <cstdint>

struct MpegFrameHeader {
  uint32_t bits = 0;  // the four header bytes, most significant first

  explicit MpegFrameHeader(uint32_t value = 0) : bits(value) {}

  // Sync, layer, version, rate and a bit-rate index other than free format (0) and 15.
  bool IsValid() const;
  // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5; only for a valid header.
  int Version() const;
  int Layer() const { return 4 - static_cast<int>((bits >> 17) & 3); }
  int SampleRate() const;
  int Bitrate() const;  // bits per second
  int Padding() const { return (bits >> 9) & 1; }
  int ChannelMode() const { return (bits >> 6) & 3; }
  int Channels() const { return ChannelMode() == 3 ? 1 : 2; }
  // Decoded frames of one frame: 384 for Layer I, 1152 for Layer II and MPEG-1 Layer III, else 576.
  int SamplesPerFrame() const;
  int Length() const;
  // Bytes between the header and a Xing or "Info" header in a Layer III frame.
  int SideInfoSize() const;
};
