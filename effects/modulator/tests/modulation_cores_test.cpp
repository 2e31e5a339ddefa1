// The modulation cores against their formulas: periods of the tremolo and the ring modulator,
// the gain's swing, counters and phases restarting, and the vibrato line's delays.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/modulator/modulation_cores.h"

namespace {

TEST(AmplitudeModulation, PeriodsFollowTheModeAndTheRate) {
  const struct {
    int rate;
    int mode;
    float value;
    int period;
    double hz;
  } cases[] = {
      {44100, 0, 0, 44100, 1.0},   {44100, 0, 10000, 4409, 10.0000004}, {44100, 0, 6666, 6300, 6.9994},
      {44100, 1, 10000, 4, 10000}, {22050, 1, 10000, 3, 7349.27},       {44100, 1, 0, 4410, 10.0},
  };
  for (const auto& c : cases) {
    AmplitudeModulationCore core;
    ASSERT_EQ(core.Init(2, c.rate), 1);
    core.SetParameter(1, static_cast<float>(c.mode));
    core.SetParameter(2, c.value);
    EXPECT_EQ(core.Period(), c.period) << c.rate << " " << c.mode << " " << c.value;
    EXPECT_NEAR(core.Frequency(), c.hz, c.hz * 1e-4) << c.rate << " " << c.mode << " " << c.value;
  }
  // A rate whose period truncates to nothing still has one sample, and silly rates are refused.
  AmplitudeModulationCore tiny;
  ASSERT_EQ(tiny.Init(1, 3), 1);
  tiny.SetParameter(1, 0);
  tiny.SetParameter(2, 10000);  // 10 Hz at 3 Hz: 0.3 samples
  EXPECT_EQ(tiny.Period(), 1);
  float out = 0, in = 1;
  tiny.Process(&in, &out, 1);
  EXPECT_TRUE(std::isfinite(out));
  EXPECT_EQ(AmplitudeModulationCore().Init(-1, 44100), 0);
  EXPECT_EQ(AmplitudeModulationCore().Init(2, 0), 0);
}

TEST(AmplitudeModulation, GainSwingsBetweenOneLessTheDepthAndOne) {
  for (float depth : {0.0f, 0.5f, 1.0f}) {
    AmplitudeModulationCore core;
    core.Init(1, 44100);
    core.SetParameter(0, depth);
    core.SetParameter(1, 0);
    core.SetParameter(2, 0);  // 1 Hz
    core.SetParameter(3, 0);  // sine
    float low = 2, high = 0;
    for (int i = 0; i < 44100; ++i) {
      const float in = 0.8f;
      float out = 0;
      core.Process(&in, &out, 1);
      // The gain at counter p: ((0.5 sin(2 pi p / period) - 0.5) x depth + 1).
      const float expected = static_cast<float>((core.Table(0, static_cast<int>(static_cast<int64_t>(i) * 1024 / 44100)) - 0.5f) * depth + 1.0f) * in;
      ASSERT_FLOAT_EQ(out, expected) << depth << " at " << i;
      low = std::min(low, out / in);
      high = std::max(high, out / in);
    }
    EXPECT_NEAR(low, 1 - depth, 1e-4) << depth;
    EXPECT_NEAR(high, 1, 1e-6) << depth;
  }
  // The sawtooth ramps from 1 - depth up to just under 1 over each period.
  AmplitudeModulationCore saw;
  saw.Init(1, 44100);
  saw.SetParameter(0, 1);
  saw.SetParameter(1, 0);
  saw.SetParameter(2, 6666);
  saw.SetParameter(3, 2);
  std::vector<float> gains;
  for (int i = 0; i < saw.Period(); ++i) {
    const float in = 1;
    float out = 0;
    saw.Process(&in, &out, 1);
    gains.push_back(out);
  }
  EXPECT_EQ(gains.front(), 0.0f);
  EXPECT_NEAR(gains.back(), 1.0f - 1.0f / 1024, 1e-3);
  EXPECT_TRUE(std::is_sorted(gains.begin(), gains.end()));
}

TEST(AmplitudeModulation, ChannelsCountApartAndRestartWhenThePeriodShrinks) {
  AmplitudeModulationCore core;
  core.Init(2, 44100);
  core.SetParameter(1, 0);
  core.SetParameter(2, 0);
  const float in = 1;
  float out;
  for (int i = 0; i < 30000; ++i) core.Process(&in, &out, 1);
  for (int i = 0; i < 100; ++i) core.Process(&in, &out, 2);
  EXPECT_EQ(core.Counter(1), 30000);
  EXPECT_EQ(core.Counter(2), 100);
  core.SetParameter(2, 10000);  // period 4409: channel 1's counter is past it
  EXPECT_EQ(core.Counter(1), 0);
  EXPECT_EQ(core.Counter(2), 100);
}

TEST(Vibrato, DelaysThroughATenMillisecondLine) {
  VibratoCore core;
  ASSERT_EQ(core.Init(1, 44100), 1);
  EXPECT_EQ(core.LineLength(), 441);
  core.SetParameter(0, 1.0f);
  EXPECT_EQ(core.Depth(), 440.0f);
  // The rectangle holds the delay at its largest for half a cycle: 440 samples.
  core.SetParameter(2, 0.0f);  // 1 Hz
  core.SetParameter(3, 1);
  std::vector<float> out;
  for (int i = 0; i < 2000; ++i) {
    const float in = static_cast<float>(i + 1);
    float y = 0;
    core.Process(&in, &y, 1);
    out.push_back(y);
  }
  for (int i = 440; i < 2000; ++i) ASSERT_EQ(out[static_cast<size_t>(i)], static_cast<float>(i + 1 - 440)) << i;
  for (int i = 0; i < 440; ++i) ASSERT_EQ(out[static_cast<size_t>(i)], 0.0f) << i;
  EXPECT_NEAR(core.PhaseStep(), 2048.0 / 44100 * 0.5, 1e-12);

  // Depth 0 passes through and restarts the oscillators.
  core.SetParameter(0, 0.0f);
  EXPECT_EQ(core.Phase(1), 0.0);
  for (float x : {3.0f, -1.0f, 0.25f}) {
    float y = 0;
    core.Process(&x, &y, 1);
    EXPECT_EQ(y, x);
  }
  // "Vibrato, Weak": (0.0344 x 19.5 + 0.5) x 2 cycles a second.
  core.SetParameter(2, 0.0344f);
  EXPECT_NEAR(core.PhaseStep() * 44100 / 1024, (0.0344 * 19.5 + 0.5) * 2, 1e-6);
  EXPECT_EQ(VibratoCore().Init(1, 0), 0);
  VibratoCore tiny;
  ASSERT_EQ(tiny.Init(1, 50), 1);
  EXPECT_EQ(tiny.LineLength(), 1);
}

TEST(Vibrato, SineDelaysSweepFromNothingToTheWholeLine) {
  VibratoCore core;
  core.Init(2, 44100);
  core.SetParameter(0, 1.0f);
  core.SetParameter(2, 1.0f);  // 40 Hz: a cycle in 1102.5 samples
  core.SetParameter(3, 0);
  // Fed with a ramp, the output tells the delay of each sample: input index less output value.
  int smallest = 1000, largest = -1;
  for (int i = 0; i < 4000; ++i) {
    const float in = static_cast<float>(i);
    float y = 0;
    core.Process(&in, &y, 1);
    if (i >= 441) {
      const int delay = i - static_cast<int>(y);
      smallest = std::min(smallest, delay);
      largest = std::max(largest, delay);
    }
  }
  EXPECT_EQ(smallest, 0);
  EXPECT_EQ(largest, 440);
}

}  // namespace
