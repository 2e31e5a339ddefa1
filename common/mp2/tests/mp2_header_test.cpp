// The shared header code: table choices, rate look-ups, the offered bit rates and the frame CRC.
#include <gtest/gtest.h>

#include <cstring>

#include "common/mp2/mp2_header.h"
#include "common/mp2/tests/mp2_test_support.h"
#include "testing/test_support.h"

using namespace mp2test;

// The table follows from the sampling rate and the bit rate per channel. At 48 kHz, 112 kbit/s in
// stereo is 56 a channel and takes table 0 with 27 subbands, while 96 is 48 a channel and drops to
// table 2 with 8. The low sampling frequencies take table 4 at each rate tried.
TEST(Mp2Header, AllocationTableChoices) {
  struct Case {
    int rate, kbps, channels, table, sblimit;
  } cases[] = {
      {48000, 112, 2, 0, 27}, {48000, 96, 2, 2, 8},  {48000, 64, 1, 0, 27}, {48000, 384, 2, 0, 27},
      {44100, 192, 2, 1, 30}, {44100, 64, 2, 2, 8},  {44100, 128, 2, 0, 27}, {44100, 32, 1, 2, 8},
      {32000, 64, 2, 3, 12},  {32000, 192, 1, 1, 30}, {32000, 48, 1, 3, 12}, {22050, 8, 1, 4, 30},
      {24000, 160, 2, 4, 30}, {16000, 64, 1, 4, 30},
  };
  for (const Case& c : cases) {
    Mp2FrameParams p;
    int version = -1;
    // This has to come first, as the version it finds decides which bit-rate row the next look-up
    // uses.
    p.header.samplingFrequency = SampleRateIndex(c.rate, &version);
    p.header.version = version;
    p.header.layer = 2;
    p.header.bitrateIndex = BitRateIndex(2, c.kbps, version);
    p.header.mode = c.channels == 1 ? 3 : 0;
    DeriveFrameParams(p);
    EXPECT_EQ(p.tableNumber, c.table) << c.rate << " " << c.kbps << " " << c.channels;
    EXPECT_EQ(p.sblimit, c.sblimit);
    // Without joint stereo no subband is shared between the channels, so the bound sits at the
    // limit.
    EXPECT_EQ(p.jsbound, p.sblimit);
    EXPECT_EQ(p.channels, c.channels);
  }
  const int rows[5] = {288, 300, 80, 112, 196};
  for (int t = 0; t < 5; ++t) {
    int count = 0;
    ASSERT_NE(AllocTableRows(t, &count), nullptr);
    EXPECT_EQ(count, rows[t]) << t;
  }
  // A number past the last table gives null, and here the count pointer may be null as well.
  EXPECT_EQ(AllocTableRows(5, nullptr), nullptr);
}

TEST(Mp2Header, RateLookUps) {
  struct Rate {
    int hz, index, version;
  } rates[] = {{44100, 0, 1}, {48000, 1, 1}, {32000, 2, 1}, {22050, 0, 0}, {24000, 1, 0}, {16000, 2, 0}};
  // The index alone is ambiguous: 44100 and 22050 both have index 0, and only the version tells
  // them apart.
  for (const Rate& r : rates) {
    int version = -1;
    EXPECT_EQ(SampleRateIndex(r.hz, &version), r.index) << r.hz;
    EXPECT_EQ(version, r.version);
  }
  // 7 is no version, so it shows whether a failed look-up wrote to the output.
  int version = 7;
  EXPECT_EQ(SampleRateIndex(11025, &version), -1);
  EXPECT_EQ(version, 7) << "untouched";
  EXPECT_EQ(BitRateIndex(2, 384, 1), 14);
  EXPECT_EQ(BitRateIndex(2, 32, 1), 1);
  EXPECT_EQ(BitRateIndex(2, 160, 0), 14);
  EXPECT_EQ(BitRateIndex(2, 8, 0), 1);
  // 8 kbit/s exists only at the low sampling frequencies and 384 only at the high ones, so the
  // wrong version gives -1.
  EXPECT_EQ(BitRateIndex(2, 8, 1), -1);
  EXPECT_EQ(BitRateIndex(2, 384, 0), -1);
  // Each layer has its own row: index 14 is 448 in layer I, 384 in layer II and 320 in layer III.
  EXPECT_EQ(BitRateIndex(1, 448, 1), 14);
  EXPECT_EQ(BitRateIndex(3, 320, 1), 14);
}

// The offered lists: every entry is a bit rate of the version; stereo leaves out the rates the
// standard allows only for mono and mono those it allows only for stereo.
TEST(Mp2Header, OfferedBitRates) {
  struct Case {
    int rate, channels;
    std::vector<int> list;
  } cases[] = {
      {44100, 2, {384, 320, 256, 224, 192, 160, 128, 112, 96, 64}},
      {48000, 1, {192, 160, 128, 112, 96, 80, 64, 56, 48, 32}},
      {32000, 2, {384, 320, 256, 224, 192, 160, 128, 112, 96, 64}},
      {22050, 2, {160, 144, 128, 112, 96, 80, 64, 56, 48, 40, 32, 24, 16, 8}},
      {16000, 1, {160, 144, 128, 112, 96, 80, 64, 56, 48, 40, 32, 24, 16, 8}},
  };
  for (const Case& c : cases) {
    int count = 0;
    const int* rates = AllowedBitRates(c.rate, c.channels, &count);
    // Comparing whole vectors also fixes the order, highest rate first.
    ASSERT_EQ(std::vector<int>(rates, rates + count), c.list) << c.rate << " " << c.channels;
    int version = 0;
    SampleRateIndex(c.rate, &version);
    for (int kbps : c.list) EXPECT_GE(BitRateIndex(2, kbps, version), 0);
  }
  // 32 is offered at 44100 Hz for mono only, 256 for stereo only, and 11025 Hz has no list at all.
  // The low sampling frequencies make no such split, so 8 is fine in stereo.
  EXPECT_FALSE(IsAllowedBitRate(44100, 2, 32));
  EXPECT_FALSE(IsAllowedBitRate(44100, 1, 256));
  EXPECT_FALSE(IsAllowedBitRate(11025, 1, 64));
  EXPECT_TRUE(IsAllowedBitRate(24000, 2, 8));
}

TEST(Mp2Header, HeaderWordRoundTrip) {
  Mp2FrameHeader h{1, 2, 1, 9, 1, 1, 1, 1, 2, 1, 0, 3};
  Mp2FrameHeader back{};
  const uint32_t word = PackFrameHeader(h);
  EXPECT_EQ(word >> 20, 0xFFFu);
  EXPECT_EQ((word >> 16) & 1, 0u) << "protection bit is 1 - error protection";
  ASSERT_TRUE(UnpackFrameHeader(word, &back));
  // Compares the whole struct at once, so a field that is added to it but not packed shows up here
  // as soon as it is given a non-zero value.
  EXPECT_EQ(std::memcmp(&h, &back, sizeof h), 0);
  // The word lacks the twelve set bits at the top, so it is no header.
  EXPECT_FALSE(UnpackFrameHeader(0x12345678, &back));
}

// What a header word says of its frame: decodable or not, its rates and its slots.
TEST(Mp2Header, WordsReadAsFrames) {
  // In 0xFFFD8000 the digit 8 is the bit-rate index for 128 kbit/s, and the two bits after it pick
  // 44.1 kHz. The slots are rounded down: 144 * 128000 / 44100 is 417.96 and reads as 417.
  struct Case {
    uint32_t word;
    bool decodable;
    int kbps, rate, slots;
  } cases[] = {
      {0xFFFD8000, true, 128, 44100, 417},   // MPEG-1, 128 kbit/s, 44.1 kHz
      {0xFFFD8200, true, 128, 44100, 417},   // padded: the slots leave the padding out
      {0xFFFDE400, true, 384, 48000, 1152},  // 384 kbit/s at 48 kHz
      {0xFFFD1800, true, 32, 32000, 144},
      {0xFFF5E000, true, 160, 22050, 1044},  // low sampling frequencies
      {0xFFF51800, true, 8, 16000, 72},
      {0xFFFD0000, false, 0, 44100, 0},      // free format
      {0xFFFDF000, false, 0, 44100, 0},      // bit-rate index 15
      {0xFFFD9C00, false, 0, 0, 0},          // reserved rate
      {0xFFFB9000, false, 0, 0, 0},          // layer III
      {0xFFFF9000, false, 0, 0, 0},          // layer I
  };
  for (const Case& c : cases) {
    Mp2FrameHeader h{};
    // Unpacking succeeds for the undecodable words too, as they carry the sync bits. Whether a
    // decoder can use the frame is a separate question that IsDecodableHeader answers.
    ASSERT_TRUE(UnpackFrameHeader(c.word, &h)) << std::hex << c.word;
    EXPECT_EQ(IsDecodableHeader(h), c.decodable) << std::hex << c.word;
    if (!c.decodable) continue;
    EXPECT_EQ(HeaderBitRate(h), c.kbps) << std::hex << c.word;
    EXPECT_EQ(HeaderSampleRate(h), c.rate) << std::hex << c.word;
    EXPECT_EQ(FrameSlots(h), c.slots) << std::hex << c.word;
  }
}

namespace {

// Reads bit fields with the highest bit first, the order of an MPEG audio stream. It keeps a
// reference, so the vector must outlive it.
class Bits {
 public:
  Bits(const std::vector<uint8_t>& b, size_t byte) : b_(b), pos_(byte * 8) {}
  // From the byte 0xA5, Get(3) returns 5 (101) and Get(5) then returns 5 again (00101). The
  // position moves on by n bits and may cross bytes; the caller has to stay inside the vector.
  uint32_t Get(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos_) v = v << 1 | ((b_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1);
    return v;
  }

 private:
  const std::vector<uint8_t>& b_;
  size_t pos_;
};

}  // namespace

// Frames an outside encoder protects: our CRC over their header, allocation and scfsi fields
// equals the one they carry.
TEST(Mp2Header, CrcEqualsOutsideEncoders) {
  if (!HaveTool("twolame")) GTEST_SKIP() << "twolame missing";
  struct Case {
    int rate, channels, kbps;
    const char* mode;
  } cases[] = {{44100, 2, 192, "s"}, {48000, 1, 64, "m"}, {32000, 2, 128, "j"}, {22050, 2, 64, "s"}};
  for (const Case& c : cases) {
    const std::string wav = vs::testing::TestPath("crc.wav"), mp2 = vs::testing::TestPath("crc.mp2");
    MakeSound("crc.wav", c.rate, c.channels, "synth 1 pinknoise gain -6");
    // The -p switch makes twolame add the CRC. The joint stereo case matters, since there the
    // channels can share allocation fields.
    ASSERT_EQ(Shell("twolame --quiet -p -m " + std::string(c.mode) + " -b " + std::to_string(c.kbps) + " '" + wav +
                    "' '" + mp2 + "'"),
              0);
    const auto stream = ReadBytes(mp2);
    const auto frames = WalkFrames(stream);
    // One second holds 19 frames or more at these rates, so a lower count means the walk broke off
    // early.
    ASSERT_GT(frames.size(), 10u);
    for (const FrameSpan& f : frames) {
      Mp2FrameParams p;
      UnpackFrameHeader(f.header, &p.header);
      ASSERT_EQ(p.header.errorProtection, 1);
      DeriveFrameParams(p);
      // The CRC follows the 4 header bytes directly, and the allocation fields start right after
      // its 16 bits.
      Bits bits(stream, f.offset + 4);
      const uint32_t carried = bits.Get(16);
      int alloc[2][32] = {}, scfsi[2][32] = {};
      for (int sb = 0; sb < p.sblimit; ++sb) {
        const int width = p.alloc->entry[sb][0].bits;
        // Below the bound each channel has its own field. From the bound on a single field serves
        // both, so it is read once and stored twice.
        if (sb < p.jsbound) {
          for (int ch = 0; ch < p.channels; ++ch) alloc[ch][sb] = static_cast<int>(bits.Get(width));
        } else {
          alloc[0][sb] = alloc[1][sb] = static_cast<int>(bits.Get(width));
        }
      }
      // A second pass, because the stream holds all allocations before the first scfsi field. A
      // subband with allocation 0 has no scfsi; reading one anyway would shift all that follow.
      for (int sb = 0; sb < p.sblimit; ++sb) {
        for (int ch = 0; ch < p.channels; ++ch) {
          if (alloc[ch][sb]) scfsi[ch][sb] = static_cast<int>(bits.Get(2));
        }
      }
      uint32_t crc = 0;
      ComputeFrameCrc(p, alloc, scfsi, &crc);
      ASSERT_EQ(crc, carried) << c.rate << " frame at " << f.offset;
    }
  }
}
