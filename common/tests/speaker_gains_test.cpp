/*
 * Checks how level, balance and the other mix parameters become one gain per speaker, for six
 * speakers and for stereo. Tables of hand-worked cases fix the surround law first; the
 * single-speaker functions are then compared with that result, so an error in the law shows up in
 * the tables. Comparisons are exact, with no tolerance, which makes the rounding of the products
 * part of what is tested.
 */
#include "common/dsp/speaker_gains.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Gains = std::array<float, kSurroundSpeakers>;

Gains Surround(const MixParams& p, DWORD mask) {
  Gains g{};
  SurroundGains(p, mask, g.data());
  return g;
}

TEST(SpeakerGains, SurroundLawTable) {
  struct Case {
    const char* what;
    MixParams params;
    DWORD mask;
    Gains expected;  // FL, FR, C, LFE, BL, BR
  };
  // Worked from "front-right quarter": balance 0.5 halves the left side and 0.25 towards the front
  // takes a quarter off the rear, so at level 2 back left is 2 * 0.5 * 0.75 = 0.75 and back right
  // 2 * 0.75 = 1.5.
  const Case cases[] = {
      {"defaults", {1, 0, 0, 0.5f, 1}, kAllSpeakers, {1, 1, 0.5f, 1, 1, 1}},
      {"level scales all", {0.5f, 0, 0, 0.5f, 1}, 0x3F, {0.5f, 0.5f, 0.25f, 0.5f, 0.5f, 0.5f}},
      {"full right", {1, 1, 0, 0, 0}, kAllSpeakers, {0, 1, 0, 0, 0, 1}},
      {"half left", {1, -0.5f, 0, 0, 0}, kAllSpeakers, {1, 0.5f, 0, 0, 1, 0.5f}},
      {"rear only", {1, 0, -1, 0, 0}, kAllSpeakers, {0, 0, 0, 0, 1, 1}},
      {"front only", {1, 0, 1, 0, 0}, kAllSpeakers, {1, 1, 0, 0, 0, 0}},
      {"front-right quarter", {2, 0.5f, 0.25f, 1, 1}, kAllSpeakers, {1, 2, 2, 2, 0.75f, 1.5f}},
      {"centre only", {0.8f, 0, 0, 0.5f, 1}, 0x4, {0, 0, 0.4f, 0, 0, 0}},
      {"quad mask", {1, 0, 0, 0.5f, 1}, 0x33, {1, 1, 0, 0, 1, 1}},
      {"empty mask", {1, 0, 0, 0.5f, 1}, 0, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Surround(c.params, c.mask), c.expected) << c.what;
  }
}

TEST(SpeakerGains, NamedGainsMatchTheLaw) {
  const MixParams p{0.3f, -0.7f, 0.1f, 0.9f, 0.6f};
  const Gains g = Surround(p, kAllSpeakers);
  EXPECT_EQ(GainFrontLeft(p, kAllSpeakers), g[0]);
  EXPECT_EQ(GainFrontRight(p, kAllSpeakers), g[1]);
  EXPECT_EQ(GainFrontCentre(p, kAllSpeakers), g[2]);
  EXPECT_EQ(GainLowFrequency(p, kAllSpeakers), g[3]);
  EXPECT_EQ(GainBackLeft(p, kAllSpeakers), g[4]);
  EXPECT_EQ(GainBackRight(p, kAllSpeakers), g[5]);
  // Products of three float factors are rounded once, from extended precision.
  const long double exact = static_cast<long double>(1.0f + -0.7f) * (1.0L - 0.1f) * 0.3f;
  EXPECT_EQ(GainBackRight(p, kAllSpeakers), static_cast<float>(exact));
  EXPECT_EQ(SurroundGain(p, 0x20, Speaker::BackRight), exact);
  // Bit 0x10 is the back left speaker, so the back right one is masked out and gets zero.
  EXPECT_EQ(SurroundGain(p, 0x10, Speaker::BackRight), 0.0L);
}

TEST(SpeakerGains, StereoBalanceLaw) {
  struct Case {
    float level, balance;
    float left, right;
  };
  const Case cases[] = {{1, 0, 1, 1}, {1, 1, 0, 1}, {1, -1, 1, 0}, {2, -0.5f, 2, 1}, {0.5f, 0.5f, 0.25f, 0.5f}};
  for (const Case& c : cases) {
    // The three 0.9 values must have no effect: level 2 with balance -0.5 gives 2 on the left and
    // 2 * 0.5 = 1 on the right.
    const StereoGains g = StereoBalanceLaw({c.level, c.balance, 0.9f, 0.9f, 0.9f});
    EXPECT_EQ(g.left, c.left) << c.level << " " << c.balance;
    EXPECT_EQ(g.right, c.right) << c.level << " " << c.balance;
  }
  EXPECT_EQ(StereoLowFrequencyWeight(true), 1.0f);
  EXPECT_EQ(StereoLowFrequencyWeight(false), 0.5f);
}

}  // namespace
