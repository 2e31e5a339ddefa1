// The bit rates LAME offers through the encoder glue, per MPEG version and channel count.
#include <gtest/gtest.h>

#include <vector>

#include "filters/divide_file/mp3_bitrates.h"

namespace {

// Asks twice, first with no buffer for the count, then with a buffer one element longer. For a
// count of 14 the buffer has 15 slots filled with -1, and the last must still be -1 after the
// call. A negative count is treated as 0, so back() always has an element to look at.
std::vector<LONG> Rates(LONG rate, LONG channels) {
  const LONG count = QueryMp3Bitrates(rate, channels, nullptr);
  std::vector<LONG> rates(static_cast<size_t>(count > 0 ? count : 0) + 1, -1);
  EXPECT_EQ(QueryMp3Bitrates(rate, channels, rates.data()), count);
  EXPECT_EQ(rates.back(), -1) << "written past the count";
  rates.pop_back();
  return rates;
}

TEST(Mp3BitrateTest, Mpeg1StereoIsTheLayerThreeTable) {
  const std::vector<LONG> expected{32000,  40000,  48000,  56000,  64000,  80000,  96000,
                                   112000, 128000, 160000, 192000, 224000, 256000, 320000};
  // Comparing whole vectors checks the ascending order as well as the 14 values.
  EXPECT_EQ(Rates(44100, 2), expected);
  EXPECT_EQ(Rates(48000, 2), expected);
  EXPECT_EQ(Rates(32000, 2), expected);
}

TEST(Mp3BitrateTest, EveryRateLiesInItsChannelRange) {
  for (LONG rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}) {
    const std::vector<LONG> mono = Rates(rate, 1);
    const std::vector<LONG> stereo = Rates(rate, 2);
    EXPECT_FALSE(mono.empty()) << rate;
    EXPECT_FALSE(stereo.empty()) << rate;
    for (LONG r : mono) EXPECT_TRUE(r >= 8000 && r <= 128000) << rate << " " << r;
    for (LONG r : stereo) EXPECT_TRUE(r >= 20000 && r <= 320000) << rate << " " << r;
  }
  // MPEG-2 at 22.05 kHz goes down to 8 kbit/s in mono, never above 160 kbit/s.
  const std::vector<LONG> low = Rates(22050, 1);
  // front() and back() stand for the lowest and highest rate, which holds only while the list is
  // ascending.
  EXPECT_EQ(low.front(), 8000);
  EXPECT_LE(Rates(22050, 2).back(), 160000);
}

TEST(Mp3BitrateTest, UnsupportedRatesAndChannelCountsGiveNothing) {
  // 44000 lies close to the supported 44100 and must still give nothing, so rates are not rounded
  // to a neighbour. The -7 shows that the buffer stays unwritten when the count is 0.
  for (auto [rate, channels] : {std::pair<LONG, LONG>{96000, 2}, {44100, 6}, {44100, 0}, {44000, 2}}) {
    LONG untouched = -7;
    EXPECT_EQ(QueryMp3Bitrates(rate, channels, &untouched), 0) << rate << " " << channels;
    EXPECT_EQ(untouched, -7);
  }
  EXPECT_EQ(CreateMp3EncoderContext(96000, 2, 0), nullptr);
  EXPECT_EQ(FreeMp3EncoderContext(nullptr), 0);
  Mp3EncoderContext* context = CreateMp3EncoderContext(44100, 1, 1);
  // Stops the test here on a null context, since the next lines dereference it.
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->bitRate, 64000);
  EXPECT_EQ(ListMp3Configurations(context)->configurationCount, 9u);
  EXPECT_EQ(FreeMp3EncoderContext(context), 1);
}

}  // namespace
