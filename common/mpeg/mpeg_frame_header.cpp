/*
 * Decodes the fields of one 32-bit header by shifts and table lookups, and computes the frame's
 * byte length from them. IsValid must pass first: the other methods index the tables unchecked,
 * and a rate index of 3 would read past its row.
 */
#include "common/mpeg/mpeg_frame_header.h"

namespace {

// kbit/s by [MPEG-1 ? 0 : 1][layer - 1][index].
constexpr int kBitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};

constexpr int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

}  // namespace

bool MpegFrameHeader::IsValid() const {
  const uint32_t layer = (bits >> 17) & 3;
  const uint32_t version = (bits >> 19) & 3;
  const uint32_t rate = (bits >> 10) & 3;
  const uint32_t bitrate = (bits >> 12) & 15;
  // The eleven top bits are the sync word; layer bits 0 and version bits 1 are reserved values.
  return (bits & 0xFFE00000u) == 0xFFE00000u && layer != 0 && version != 1 && rate != 3 && bitrate != 0 &&
         bitrate != 15;
}

int MpegFrameHeader::Version() const {
  switch ((bits >> 19) & 3) {
    case 3: return 0;
    case 2: return 1;
    default: return 2;
  }
}

int MpegFrameHeader::SampleRate() const { return kRates[Version()][(bits >> 10) & 3]; }

int MpegFrameHeader::Bitrate() const {
  // Both lower versions share the second table; the entries are in thousands of bits.
  return kBitrates[Version() == 0 ? 0 : 1][Layer() - 1][(bits >> 12) & 15] * 1000;
}

int MpegFrameHeader::SamplesPerFrame() const {
  if (Layer() == 1) return 384;
  if (Layer() == 2 || Version() == 0) return 1152;
  return 576;
}

int MpegFrameHeader::Length() const {
  const int rate = SampleRate();
  const int bitrate = Bitrate();
  if (Layer() == 1) return (12 * bitrate / rate + Padding()) * 4;
  if (Layer() == 3 && Version() != 0) return 72 * bitrate / rate + Padding();
  // 1152 samples are 144 bytes per bit of rate: 128000 at 44100 gives 417, or 418 with padding.
  return 144 * bitrate / rate + Padding();
}

int MpegFrameHeader::SideInfoSize() const {
  if (Version() == 0) return Channels() == 1 ? 17 : 32;
  return Channels() == 1 ? 9 : 17;
}
