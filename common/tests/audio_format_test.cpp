// The format record's block align and its conversions at their edges.
#include <gtest/gtest.h>

#include <limits>

#include "common/format/audio_format.h"

namespace {

TEST(AudioFormat, BytesPerSampleSteps) {
  // Up to 32 bits the size rounds up to whole bytes, so 20 bits take 3. Above 32 it jumps to 8, so
  // 33 bits give 8 and not 5. Zero bits still take one byte.
  const struct { DWORD bits; WORD bytes; } cases[] = {
      {0, 1}, {8, 1}, {9, 2}, {12, 2}, {16, 2}, {20, 3}, {24, 3}, {25, 4}, {32, 4}, {33, 8}, {48, 8},
      {0x10008, 1},  // only the low 16 bits count
  };
  for (const auto& c : cases) EXPECT_EQ(BytesPerSample(c.bits), c.bytes) << c.bits;
}

TEST(AudioFormat, DefaultAndBlockAlign) {
  AudioFormat mono;
  EXPECT_EQ(mono.samplesPerSec, 44100u);
  EXPECT_EQ(mono.bitsPerSample, 16);
  EXPECT_EQ(mono.blockAlign, 2u);
  EXPECT_EQ(mono.channels, 1);
  // Block align is bytes per sample times channels: 3 * 2 = 6, then 4 * 6 = 24 and 8 * 2 = 16.
  EXPECT_EQ(AudioFormat(48000, 24, 2).blockAlign, 6u);
  EXPECT_EQ(AudioFormat(96000, 32, 6).blockAlign, 24u);
  EXPECT_EQ(AudioFormat(44100, 64, 2).blockAlign, 16u);
}

TEST(AudioFormat, ConversionsAtTheirEdges) {
  const AudioFormat cd(44100, 16, 2);
  // Times count 100 ns units, so 10000000 is one second.
  EXPECT_EQ(cd.TimeToSamples(10000000), 44100);
  EXPECT_EQ(cd.TimeToSamples(-10000000), -44100);
  EXPECT_EQ(cd.TimeToSamples(226), 0);  // 0.99666 frames truncate toward zero
  EXPECT_EQ(cd.TimeToSamples(227), 1);
  const AudioFormat fast(0xFFFFFFFFu, 16, 2);
  // The true result is about 429 times the input and overflows 64 bits, so it saturates at the
  // limit of the same sign.
  EXPECT_EQ(fast.TimeToSamples(std::numeric_limits<int64_t>::max()), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(fast.TimeToSamples(std::numeric_limits<int64_t>::min()), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(cd.SamplesToTime(44100), 10000000);
  // One frame lasts 226.76 units and truncates to 226, which converts back to 0 frames.
  EXPECT_EQ(cd.SamplesToTime(1), 226);
  EXPECT_EQ(cd.SamplesToTime(-1), -226);
  EXPECT_EQ(cd.BytesToSamples(7), 1);
  EXPECT_EQ(cd.BytesToSamples(-7), -1);
  EXPECT_EQ(cd.BytesToTime(176400), 10000000);
  EXPECT_EQ(cd.SamplesToBytes(int64_t{1} << 40), int64_t{1} << 42);
  EXPECT_EQ(cd.BytesToSamples32(0xFFFFFFFFu), 0x3FFFFFFFu);
  EXPECT_EQ(cd.SamplesToBytes32(3), 12u);

  // Rate and block align are both 0 here, and the conversions that divide by them answer 0.
  const AudioFormat dead(0, 16, 0);
  EXPECT_EQ(dead.SamplesToTime(44100), 0);
  EXPECT_EQ(dead.TimeToSamples(10000000), 0);
  EXPECT_EQ(dead.BytesToSamples(100), 0);
  EXPECT_EQ(dead.BytesToSamples32(100), 0u);
}

}  // namespace
