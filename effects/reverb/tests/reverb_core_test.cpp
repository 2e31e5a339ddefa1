// The reverberation network and its blocks against their formulas: the delay line, the feedback
// section's pass count and gain, the band filters, the per-channel spread, the first output sample,
// and the processor's conversions and capacity-bounded blocks and tail.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "common/wave/wave_format.h"
#include "effects/reverb/reverb_effect.h"

namespace {

ReverbParamBlock Defaults() { return {0, 1500, 0, 2, 5000, 10000, 100, 120, 120}; }

// The core after the plug-in's parameter order, with the wet gain set to exactly `wet`.
void Configure(ReverbCore& core, ReverbParamBlock b, float wet = 1.0f) {
  ASSERT_EQ(ReverbParams::Apply(b, core), S_OK);
  core.SetParameter(5, wet);
  core.SetParameter(0, static_cast<float>(b.reflectionType));
}

TEST(ReverbBlocks, ZPassesAtDelayZeroAndDelaysOtherwise) {
  Z line;
  EXPECT_EQ(line.MaxDelay(), 1024);
  line.SetParameter(1, 0);
  for (float x : {1.0f, -2.0f, 3.5f}) EXPECT_EQ(line.Step(x), x);
  line.SetParameter(1, 3);
  std::vector<float> out;
  for (int i = 1; i <= 8; ++i) out.push_back(line.Step(static_cast<float>(i)));
  // The line kept what it was fed at delay 0: those three come back first.
  EXPECT_EQ(out, (std::vector<float>{1.0f, -2.0f, 3.5f, 1, 2, 3, 4, 5}));

  // Beyond the maximum the line grows, zeroed, and the new maximum is the delay.
  line.SetParameter(1, 2000);
  EXPECT_EQ(line.MaxDelay(), 2000);
  EXPECT_EQ(line.Delay(), 2000);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(line.Step(7.0f), 0.0f) << i;
  EXPECT_EQ(line.Step(8.0f), 7.0f);
  // Type 0 sets maximum and delay; a negative length counts as 0.
  line.SetParameter(0, 5);
  EXPECT_EQ(line.Delay(), 5);
  EXPECT_TRUE(line.SetParameter(0, -3));
  EXPECT_EQ(line.MaxDelay(), 0);
  EXPECT_EQ(line.Step(4.0f), 4.0f);
}

TEST(ReverbBlocks, FeedbackSectionsRunThePassesOfTheReverberationTime) {
  ReverbCore core;
  ASSERT_EQ(core.Init(1, 44100), 1);
  Configure(core, Defaults());
  const AllPassComb& first = core.ChannelState(0).feedback[0];
  EXPECT_EQ(first.length, 2205);  // 50 ms
  EXPECT_EQ(first.time, 66150);   // 1500 ms at wet gain 1
  EXPECT_EQ(first.passes, 30);
  EXPECT_NEAR(first.gf, 0.398107, 1e-6);

  // A length of 0, or a wet gain at -30 dB and below, leaves the bare all-pass.
  for (const auto& [length, wet] : {std::pair{0, 1.0f}, {1500, 0.03f}, {1500, 0.001f}}) {
    auto b = Defaults();
    b.reverbLength = length;
    Configure(core, b, wet);
    EXPECT_EQ(core.ChannelState(0).feedback[0].passes, 0) << length << " " << wet;
    EXPECT_EQ(core.ChannelState(0).feedback[0].gf, 0.0f);
  }
}

TEST(ReverbBlocks, BandFiltersUseFixedFractionsBelow5000Hz) {
  for (const auto& [rate, low, high] : {std::tuple{4000, 0.3f, 0.6f}, {44100, 500.0f / 22050.0f, 1000.0f / 22050.0f}}) {
    ReverbCore core;
    ASSERT_EQ(core.Init(2, rate), 1);
    ButterworthLowPass lp;
    lp.Design(low);
    ButterworthHighPass hp;
    hp.Design(high);
    const auto& ch = core.ChannelState(1);
    EXPECT_EQ(ch.low500.b0, lp.b0) << rate;
    EXPECT_EQ(ch.low500.fa1, lp.fa1) << rate;
    EXPECT_EQ(ch.high1000.b1, hp.b1) << rate;
    EXPECT_EQ(ch.high1000.fa2, hp.fa2) << rate;
  }
  // The design itself: K = tan(x pi / 2); at x = 0.5, K = 1 and c = 1 / (2 + sqrt 2).
  ButterworthLowPass lp;
  lp.Design(0.5f);
  const float c = 1.0f / (1.4142135f + 2.0f);
  EXPECT_NEAR(lp.b0, c, 1e-6);
  EXPECT_NEAR(lp.b1, 2 * c, 1e-6);
  EXPECT_NEAR(lp.fa1, 0.0f, 1e-6);
  EXPECT_NEAR(lp.fa2, -(2.0f - 1.4142135f) * c, 1e-6);
  EXPECT_EQ(ReverbCore().Init(0, 44100), 0);
  EXPECT_EQ(ReverbCore().Init(2, 0), 0);
}

TEST(ReverbCore, SpreadOffsetsTheDelaysOfEachChannel) {
  ReverbCore core;
  ASSERT_EQ(core.Init(6, 44100), 1);
  auto b = Defaults();
  b.spread = 5;  // h = 2
  Configure(core, b);
  const int taps[] = {21, 39, 44, 51}, feedback[] = {50, 45, 41};
  for (int i = 0; i < 6; ++i) {
    const int c = i % 3;
    const auto& ch = core.ChannelState(i);
    EXPECT_EQ(ch.taps[0].Delay(), static_cast<int>(44.1 * (taps[0] + 2 * c))) << i;
    EXPECT_EQ(ch.taps[1].Delay(), static_cast<int>(44.1 * (taps[1] - 2 * c))) << i;
    EXPECT_EQ(ch.taps[2].Delay(), static_cast<int>(44.1 * (taps[2] + 2 * c))) << i;
    EXPECT_EQ(ch.taps[3].Delay(), static_cast<int>(44.1 * (taps[3] - 2 * c))) << i;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(ch.feedback[k].length, static_cast<int>(44.1 * (feedback[k] + 5 * c))) << i;
  }
  // An unknown type keeps the tables loaded before and recomputes with the current spread.
  b.reflectionType = 1;
  Configure(core, b);
  b.reflectionType = 9;
  b.spread = 0;
  Configure(core, b);
  EXPECT_EQ(core.ChannelState(1).taps[0].Delay(), static_cast<int>(44.1 * 24));
  EXPECT_EQ(core.ChannelState(1).feedback[0].length, 2205);
  // Taps 2 and 4 are inverted.
  EXPECT_GT(core.TapGains()[0], 0);
  EXPECT_LT(core.TapGains()[1], 0);
  EXPECT_NEAR(core.TapGains()[3], -std::pow(10.0, -15 / 20.0), 1e-6);
}

TEST(ReverbCore, FirstSampleOfAnImpulseTakesTheAllPassPaths) {
  // At n = 0 every line still holds zeros: each feedback section gives -g_inner, each all-pass
  // -g of that, and the pre-delay of 0 passes their sum to the band filters' b0.
  ReverbCore core;
  ASSERT_EQ(core.Init(1, 44100), 1);
  Configure(core, Defaults(), 0.7f);
  const float dry = 5000.0f / 20000.0f;
  const float r = 0.8f * 0.52f + 0.79f * 0.54f + 0.76f * 0.58f;
  const auto& ch = core.ChannelState(0);
  const float low = ch.low500.b0 * r, middle = ch.high500.b0 * ch.low1000.b0 * r, high = ch.high1000.b0 * r;
  const float lowGain = DbToLinear(-2.0f);
  EXPECT_NEAR(core.Step(1.0f, 1), dry + 0.7f * (lowGain * low + middle + high), 1e-6);
}

TEST(ReverbCore, TinyRatesDivideByNothing) {
  ReverbCore core;
  ASSERT_EQ(core.Init(2, 20), 1);
  Configure(core, Defaults());
  EXPECT_EQ(core.ChannelState(0).feedback[0].length, 1);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(std::isfinite(core.Step(i == 0 ? 1.0f : 0.0f, 1 + i % 2)));
}

class ReverbProcessorRuns : public ::testing::Test {
 protected:
  void Start(WORD channels, bool pcm16, ReverbParamBlock b = Defaults()) {
    if (pcm16) {
      format.SetPcm(44100, 16, channels);
    } else {
      format.SetFloat32(44100, channels);
    }
    processor = std::make_unique<ReverbProcessor>();
    processor->SetInputFormat(&format);
    processor->SetOutputFormat(&format);
    ASSERT_EQ(processor->Prepare(), S_OK);
    ASSERT_EQ(ReverbParams::Apply(b, processor->Core()), S_OK);
  }
  // The input in passes of at most `capacity` frames, then the drain in buffers of `capacity`.
  std::vector<int16_t> Run(const std::vector<int16_t>& in, int capacity) {
    const int channels = format.Channels();
    std::vector<int16_t> out;
    std::vector<int16_t> buffer(static_cast<size_t>(capacity) * channels);
    size_t at = 0;
    processor->SetDrain(false);
    while (at < in.size()) {
      const int frames = static_cast<int>((in.size() - at) / channels);
      int written = capacity;
      EXPECT_EQ(processor->Process(reinterpret_cast<const BYTE*>(in.data() + at), frames, reinterpret_cast<BYTE*>(buffer.data()), &written), S_OK);
      out.insert(out.end(), buffer.begin(), buffer.begin() + written * channels);
      at += static_cast<size_t>(written) * channels;
    }
    processor->SetDrain(true);
    for (HRESULT hr = S_OK; hr == S_OK;) {
      int written = capacity;
      hr = processor->Process(nullptr, 0, reinterpret_cast<BYTE*>(buffer.data()), &written);
      EXPECT_TRUE(SUCCEEDED(hr));
      out.insert(out.end(), buffer.begin(), buffer.begin() + written * channels);
    }
    return out;
  }

  WaveFormat format;
  std::unique_ptr<ReverbProcessor> processor;
};

TEST_F(ReverbProcessorRuns, ConvertsSixteenBitSamplesOnTheirOwnScales) {
  EXPECT_EQ(Pcm16ToFloat(-32768), -1.0f);
  EXPECT_EQ(Pcm16ToFloat(16384), 0.5f);
  const struct {
    float in;
    int16_t out;
  } cases[] = {{1.0f, 32767}, {-1.5f, -32768}, {-1.0f, -32768}, {0.5f, 16384}, {-0.99999f, -32767}, {0.00001f, 0}};
  for (const auto& c : cases) EXPECT_EQ(FloatToPcm16(c.in), c.out) << c.in;
}

TEST_F(ReverbProcessorRuns, BlocksLargerThanTheOutputAndLongTailsLeaveInPieces) {
  std::vector<int16_t> in(2 * 9000);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>(8000 * std::sin(0.01 * static_cast<double>(i)));
  Start(2, true);
  const auto whole = Run(in, 200000);
  ASSERT_EQ(whole.size(), in.size() + 2 * 66150) << "a tail of 1.5 s";
  Start(2, true);
  EXPECT_EQ(Run(in, 1000), whole);
  // Both channels of the tail carry the reverberation.
  double left = 0, right = 0;
  for (size_t f = in.size() / 2; f < whole.size() / 2; ++f) {
    left += std::abs(whole[2 * f]);
    right += std::abs(whole[2 * f + 1]);
  }
  EXPECT_GT(left, 0);
  EXPECT_GT(right, 0);
}

TEST_F(ReverbProcessorRuns, NoLengthNoTailAndBlocksOfNothingAreHarmless) {
  auto b = Defaults();
  b.reverbLength = 0;
  Start(1, false, b);
  float buffer[16] = {};
  int written = 16;
  processor->SetDrain(true);
  EXPECT_EQ(processor->Process(nullptr, 0, reinterpret_cast<BYTE*>(buffer), &written), S_FALSE);
  EXPECT_EQ(written, 0);
  processor->SetDrain(false);
  written = 16;
  EXPECT_EQ(processor->Process(nullptr, 0, reinterpret_cast<BYTE*>(buffer), &written), S_OK);
  EXPECT_EQ(written, 0);
}

}  // namespace
