// The filter core against its design and difference equations: coefficients, DC through both
// types, the cutoff's limits, histories across a slope switch, and clamped overshoot.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/wave/wave_format.h"
#include "effects/filter/filter_core.h"

namespace {

// Couples a core with the format its sample buffers use, so that a test can set all parameters in
// one call and run typed vectors in place.
class Filter {
 public:
  Filter(WORD channels, bool pcm16, DWORD rate = 44100) {
    if (pcm16) {
      format_.SetPcm(rate, 16, channels);
    } else {
      format_.SetFloat32(rate, channels);
    }
    core.SetFormat(&format_);
  }
  void Set(float cutoff, int type, int slope) {
    core.SetCutoff(cutoff);
    core.SetType(type);
    core.SetSlope(slope);
  }
  template <typename T>
  void Run(std::vector<T>& data) {
    // The core counts frames, not samples: 600 floats in six channels are 100 frames.
    core.Process(reinterpret_cast<BYTE*>(data.data()), static_cast<int>(data.size() / format_.Channels()));
  }
  FilterCore core;

 private:
  WaveFormat format_;
};

TEST(FilterCore, DesignsTheBilinearButterworthCoefficients) {
  Filter f(1, false);
  // With w = 1 the first order has a0 = 1 + w = 2, so b0 = b1 = 1 / 2, and a1 = (w - 1) / 2
  // vanishes. The check of a1 uses an absolute tolerance because a relative one is too strict
  // around zero.
  f.Set(11025, 0, 0);  // fs / 4: w = 1
  EXPECT_FLOAT_EQ(f.core.Coefs().b0, 0.5f);
  EXPECT_FLOAT_EQ(f.core.Coefs().b1, 0.5f);
  EXPECT_NEAR(f.core.Coefs().a1, 0.0f, 1e-7);
  f.Set(11025, 1, 0);
  EXPECT_FLOAT_EQ(f.core.Coefs().b0, 0.5f);
  EXPECT_FLOAT_EQ(f.core.Coefs().b1, -0.5f);
  // The second order at w = 1 has a0 = 1 + sqrt 2 + 1, a1 = 2 - 2 = 0 and a2 = 2 - sqrt 2 before
  // the division by a0.
  f.Set(11025, 0, 1);  // a0 = 2 + sqrt 2
  const float a0 = 2.0f + 1.4142135f;
  EXPECT_FLOAT_EQ(f.core.Coefs().b0, 1 / a0);
  EXPECT_FLOAT_EQ(f.core.Coefs().b1, 2 / a0);
  EXPECT_NEAR(f.core.Coefs().a1, 0.0f, 1e-7);
  EXPECT_FLOAT_EQ(f.core.Coefs().a2, (2.0f - 1.4142135f) / a0);
  f.Set(11025, 1, 1);
  EXPECT_FLOAT_EQ(f.core.Coefs().b1, -2 / a0);
}

// At 44100 and 48000 Hz the ceiling is 0.45 of the rate, 19845 and 21600. The outer cases expect
// 900 and 86400, which are 0.45 of 2000 and 192000 rather than of the rates given.
TEST(FilterCore, LimitsTheCutoffToTheRate) {
  const struct {
    DWORD rate;
    float set, acts;
  } cases[] = {{44100, 30000, 19845}, {44100, 5, 20}, {44100, 1000, 1000}, {48000, 96000, 21600}, {1000, 5000, 900}, {400000, 190000, 86400}};
  for (const auto& c : cases) {
    Filter f(2, true, c.rate);
    f.core.SetCutoff(c.set);
    EXPECT_FLOAT_EQ(f.core.Cutoff(), c.acts) << c.rate << " " << c.set;
  }
}

TEST(FilterCore, LowPassPassesDirectCurrentAndHighPassRemovesIt) {
  for (int slope : {0, 1}) {
    Filter low(2, true), high(2, true);
    low.Set(250, 0, slope);
    high.Set(250, 1, slope);
    // At 250 Hz, 20000 frames are ample for the start-up transient to die away, so the last frame
    // shows the steady state. The first frame shows the step itself: the first-order low-pass lets
    // through only about 175 of 10000, the high-pass about 9825.
    std::vector<int16_t> a(2 * 20000, 10000), b = a;
    low.Run(a);
    high.Run(b);
    EXPECT_NEAR(a[a.size() - 1], 10000, 1) << slope;
    EXPECT_NEAR(a[a.size() - 2], 10000, 1) << slope;
    EXPECT_EQ(b[b.size() - 1], 0) << slope;
    EXPECT_LT(a[0], 10000);
    EXPECT_GT(b[0], 9000);
  }
}

TEST(FilterCore, SlopeSwitchContinuesWithTheKeptHistories) {
  Filter f(1, false);
  f.Set(2000, 0, 0);
  std::vector<float> first(300);
  for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<float>(std::sin(0.2 * static_cast<double>(i)));
  const std::vector<float> input = first;
  f.Run(first);
  // Copied before the second Run, which moves the histories on. x2 and y2 must be kept up even
  // though the first order does not use them, or the switch to the second order would start from
  // stale values.
  const FilterCore::History h = f.core.ChannelHistory(0);
  EXPECT_EQ(h.x1, input[299]);
  EXPECT_EQ(h.x2, input[298]);
  EXPECT_EQ(h.y1, first[299]);
  EXPECT_EQ(h.y2, first[298]);
  f.Set(2000, 0, 1);
  std::vector<float> next = {0.5f, -0.25f};
  f.Run(next);
  const auto& k = f.core.Coefs();
  const double y0 = k.b0 * 0.5 + k.b1 * h.x1 + k.b2 * h.x2 - k.a1 * h.y1 - k.a2 * h.y2;
  EXPECT_NEAR(next[0], y0, 1e-6);
  // One sample later everything has shifted by one place: 0.5 and y0 are now the latest values,
  // and h.x1 and h.y1 the ones before.
  const double y1 = k.b0 * -0.25 + k.b1 * 0.5 + k.b2 * h.x1 - k.a1 * y0 - k.a2 * h.y1;
  EXPECT_NEAR(next[1], y1, 1e-6);
}

TEST(FilterCore, OvershootOfSixteenBitOutputIsClamped) {
  Filter f(1, true);
  f.Set(8000, 0, 1);
  std::vector<int16_t> square(4000);
  // A full-scale square wave with 100 samples per half period. The second-order low-pass
  // overshoots after each edge, which 16 bits cannot hold.
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 100) % 2 ? 32767 : -32768;
  const auto input = square;
  f.Run(square);
  int top = 0, bottom = 0;
  for (size_t i = 1; i < square.size(); ++i) {
    top += square[i] == 32767;
    bottom += square[i] == -32768;
    // A wrapped sample would jump across the range at once.
    ASSERT_LT(std::abs(square[i] - square[i - 1]), 40000) << i;
  }
  EXPECT_GT(top, 10);
  EXPECT_GT(bottom, 10);
  // Float output keeps the overshoot.
  Filter g(1, false);
  g.Set(8000, 0, 1);
  std::vector<float> fsquare(input.begin(), input.end());
  // Scaled this way the input stays within -1 and just under 1, so a peak above 1 can only come
  // from the filter.
  for (float& v : fsquare) v /= 32768.0f;
  g.Run(fsquare);
  float peak = 0;
  for (float v : fsquare) peak = std::max(peak, v);
  EXPECT_GT(peak, 1.0f);
}

TEST(FilterCore, ChannelsKeepTheirOwnStateAndEmptyBlocksAreHarmless) {
  Filter six(6, false);
  six.Set(500, 1, 1);
  std::vector<float> data(6 * 100, 0.0f);
  // Only channel 3 carries a signal, so anything but exact zero elsewhere means that state or
  // samples leaked between channels.
  for (size_t f = 0; f < 100; ++f) data[f * 6 + 3] = 1.0f;
  six.Run(data);
  for (size_t f = 0; f < 100; ++f) {
    for (size_t c = 0; c < 6; ++c) ASSERT_TRUE(c == 3 || data[f * 6 + c] == 0.0f) << f << " " << c;
  }
  EXPECT_NE(data[3], 0.0f);
  six.core.Process(reinterpret_cast<BYTE*>(data.data()), 0);
  // Ten frames are announced without a buffer, so the core has to check the pointer before
  // reading. Nothing is asserted; returning is the test.
  six.core.Process(nullptr, 10);
}

}  // namespace
