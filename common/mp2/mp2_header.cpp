/*
 * Turns sampling rates, bit rates and channel counts into layer II coding parameters, converts
 * header fields to and from their 32-bit word, and computes the frame CRC. Once a header is filled
 * in, DeriveFrameParams settles the channel count, has the allocation table loaded that suits the
 * bit rate per channel, and bounds the subbands coded separately. ComputeFrameCrc relies on those
 * parameters and that table. Questions of bit rate and frame length go through the packed word to
 * MpegFrameHeader.
 */
#include "common/mp2/mp2_header.h"

#include <new>

#include "common/mpeg/mpeg_frame_header.h"

int SampleRateIndex(int rateHz, int* version) {
  switch (rateHz) {
    case 44100: *version = 1; return 0;
    case 48000: *version = 1; return 1;
    case 32000: *version = 1; return 2;
    case 22050: *version = 0; return 0;
    case 24000: *version = 0; return 1;
    case 16000: *version = 0; return 2;
    default: return -1;
  }
}

int BitRateIndex(int layer, int kbps, int version) {
  // Layer and version index the table directly, so both are checked before the search.
  if (layer < 1 || layer > 3 || version < 0 || version > 1) return -1;
  for (int i = 0; i < 15; ++i) {
    if (kMp2BitRates[version][layer - 1][i] == kbps) return i;
  }
  return -1;
}

namespace {

// Decides by the bit rate per channel, so channels must already be 1 or 2. 192 kbit/s in stereo
// counts as 96: table 1 at 44.1 kHz, but table 0 at 48 kHz.
int ChooseTable(const Mp2FrameParams& params) {
  const Mp2FrameHeader& h = params.header;
  if (h.version == 0) return 4;
  const int b = kMp2BitRates[1][1][h.bitrateIndex] / params.channels;
  if (h.samplingFrequency == 1) {
    if (b >= 56) return 0;
    if (b <= 48) return 2;
    return 3;
  }
  if (b >= 56 && b <= 80) return 0;
  if (b >= 96) return 1;
  // Below 56 a channel, 32 kHz takes table 3 at any rate, while 44.1 kHz drops to table 2 at 48 or
  // less.
  if (h.samplingFrequency == 2 || b > 48) return 3;
  return 2;
}

}  // namespace

int SelectAllocTable(Mp2FrameParams& params) {
  const int number = ChooseTable(params);
  if (number != params.tableNumber || !params.alloc) {
    params.alloc.reset();
    // Set to -1 before the allocation, so that if make_unique throws, params claims no table and
    // the next call loads one afresh.
    params.tableNumber = -1;
    params.alloc = std::make_unique<Layer2AllocTable>();
    params.sblimit = LoadAllocTable(number, params.alloc.get());
    params.tableNumber = number;
  }
  return params.sblimit;
}

void DeriveFrameParams(Mp2FrameParams& params) {
  const Mp2FrameHeader& h = params.header;
  params.actualMode = h.mode;
  params.channels = h.mode == 3 ? 1 : 2;
  params.sblimit = h.layer == 2 ? SelectAllocTable(params) : 32;
  // In joint stereo the subbands from jsbound up share one allocation. Extension 2 gives 12; with
  // an sblimit of 8 the next line cuts that to 8, so loops split at jsbound stay within the table.
  params.jsbound = h.mode == 1 ? (h.modeExtension + 1) * 4 : params.sblimit;
  if (params.jsbound > params.sblimit) params.jsbound = params.sblimit;
}

namespace {

class Crc16 {
 public:
  void Feed(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      const uint32_t bit = (value >> i) & 1;
      // The top bit is read before the shift drops it; the polynomial goes in when it differs from
      // the incoming bit, highest bit first.
      const uint32_t top = (crc_ >> 15) & 1;
      crc_ = (crc_ << 1) & 0xFFFF;
      if (bit != top) crc_ ^= 0x8005;
    }
  }
  uint32_t value() const { return crc_ & 0xFFFF; }

 private:
  uint32_t crc_ = 0xFFFF;
};

}  // namespace

void ComputeFrameCrc(const Mp2FrameParams& params, const int alloc[2][32], const int scfsi[2][32], uint32_t* crc) {
  Crc16 c;
  // Only the low half of the header counts, from the bit rate index down to the emphasis.
  c.Feed(PackFrameHeader(params.header) & 0xFFFF, 16);
  const Layer2AllocTable& table = *params.alloc;
  for (int sb = 0; sb < params.sblimit; ++sb) {
    const int width = table.entry[sb][0].bits;
    // From jsbound up the shared allocation is fed once, from channel 0. The scfsi loop below
    // still reads both rows there, so alloc[1] must hold the same values.
    const int coded = sb < params.jsbound ? params.channels : 1;
    for (int ch = 0; ch < coded; ++ch) c.Feed(static_cast<uint32_t>(alloc[ch][sb]), width);
  }
  for (int sb = 0; sb < params.sblimit; ++sb) {
    for (int ch = 0; ch < params.channels; ++ch) {
      if (alloc[ch][sb]) c.Feed(static_cast<uint32_t>(scfsi[ch][sb]), 2);
    }
  }
  *crc = c.value();
}

namespace {
constexpr int kHighStereo[] = {384, 320, 256, 224, 192, 160, 128, 112, 96, 64};
constexpr int kHighMono[] = {192, 160, 128, 112, 96, 80, 64, 56, 48, 32};
constexpr int kLow[] = {160, 144, 128, 112, 96, 80, 64, 56, 48, 40, 32, 24, 16, 8};
}  // namespace

const int* AllowedBitRates(int rateHz, int channels, int* count) {
  int version = -1;
  if (SampleRateIndex(rateHz, &version) < 0) {
    *count = 0;
    return nullptr;
  }
  if (version == 0) {
    *count = static_cast<int>(std::size(kLow));
    return kLow;
  }
  if (channels == 2) {
    *count = static_cast<int>(std::size(kHighStereo));
    return kHighStereo;
  }
  *count = static_cast<int>(std::size(kHighMono));
  return kHighMono;
}

bool IsAllowedBitRate(int rateHz, int channels, int kbps) {
  int count = 0;
  const int* rates = AllowedBitRates(rateHz, channels, &count);
  // An unknown sampling rate leaves count at 0, so the null list is not read.
  for (int i = 0; i < count; ++i) {
    if (rates[i] == kbps) return true;
  }
  return false;
}

// Masks each field to its width, so an out-of-range value cannot spill into its neighbours. The
// layer is stored as 4 minus its number and the protection bit inverted: MPEG-1 layer II without
// protection begins 0xFFFD.
uint32_t PackFrameHeader(const Mp2FrameHeader& h) {
  uint32_t w = 0xFFFu << 20;
  w |= static_cast<uint32_t>(h.version & 1) << 19;
  w |= static_cast<uint32_t>((4 - h.layer) & 3) << 17;
  w |= static_cast<uint32_t>((1 - h.errorProtection) & 1) << 16;
  w |= static_cast<uint32_t>(h.bitrateIndex & 15) << 12;
  w |= static_cast<uint32_t>(h.samplingFrequency & 3) << 10;
  w |= static_cast<uint32_t>(h.padding & 1) << 9;
  w |= static_cast<uint32_t>(h.privateBit & 1) << 8;
  w |= static_cast<uint32_t>(h.mode & 3) << 6;
  w |= static_cast<uint32_t>(h.modeExtension & 3) << 4;
  w |= static_cast<uint32_t>(h.copyright & 1) << 3;
  w |= static_cast<uint32_t>(h.original & 1) << 2;
  w |= static_cast<uint32_t>(h.emphasis & 3);
  return w;
}

// Fills the fields even when the syncword is absent, so check the result before using them. Layer
// bits of 0 come back as layer 4.
bool UnpackFrameHeader(uint32_t w, Mp2FrameHeader* h) {
  h->version = (w >> 19) & 1;
  h->layer = 4 - static_cast<int>((w >> 17) & 3);
  h->errorProtection = 1 - static_cast<int>((w >> 16) & 1);
  h->bitrateIndex = (w >> 12) & 15;
  h->samplingFrequency = (w >> 10) & 3;
  h->padding = (w >> 9) & 1;
  h->privateBit = (w >> 8) & 1;
  h->mode = (w >> 6) & 3;
  h->modeExtension = (w >> 4) & 3;
  h->copyright = (w >> 3) & 1;
  h->original = (w >> 2) & 1;
  h->emphasis = w & 3;
  return (w >> 20) == 0xFFF;
}

// The rates and lengths are the shared MPEG audio header's; the fields above are layer II's own.
bool IsDecodableHeader(const Mp2FrameHeader& h) {
  return h.layer == 2 && MpegFrameHeader(PackFrameHeader(h)).IsValid();
}

int HeaderBitRate(const Mp2FrameHeader& h) { return MpegFrameHeader(PackFrameHeader(h)).Bitrate() / 1000; }

int HeaderSampleRate(const Mp2FrameHeader& h) { return MpegFrameHeader(PackFrameHeader(h)).SampleRate(); }

// Padding is cleared in a copy, so padded and unpadded headers give the same count: 192 kbit/s at
// 44.1 kHz is 626.9 slots, cut to 626.
int FrameSlots(const Mp2FrameHeader& h) {
  Mp2FrameHeader unpadded = h;
  unpadded.padding = 0;
  return MpegFrameHeader(PackFrameHeader(unpadded)).Length();
}
