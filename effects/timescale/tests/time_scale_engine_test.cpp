// The time-scale engine: transform lengths, ratio clamps, exact output lengths over any block
// split, channel count, output room and rate, steady tones kept in pitch and level, the limiter.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "effects/timescale/tests/engine_runs.h"
#include "effects/timescale/tests/tone_fit.h"
#include "effects/timescale/time_scale_engine.h"

namespace {

using engine_runs::Stretch;
using engine_runs::Tone;

// The product is formed wider than float and then truncated, so the rounding of the ratio itself
// shows: 1.3f lies just under 1.3, and 30000 frames give 38999.998..., hence 38999 and not 39000.
size_t Expected(size_t frames, float ratio) { return static_cast<size_t>(static_cast<long double>(frames) * ratio); }

TEST(TimeScaleEngine, TransformLengthFollowsTheRate) {
  // Neighbouring rates such as 7999 and 8000, or 176399 and 176400, pin the exact rate at which
  // the length changes; 384000 shows that it stays at 16384 above that.
  const struct {
    uint32_t rate;
    size_t n;
  } cases[] = {{1000, 128},    {7999, 128},    {8000, 256},     {11025, 256},    {12000, 512},   {16000, 1024},
               {22050, 1024},  {24000, 2048},  {44100, 2048},   {48000, 2048},   {63999, 2048},  {64000, 4096},
               {96000, 4096},  {128000, 8192}, {176399, 8192},  {176400, 16384}, {192000, 16384}, {384000, 16384}};
  for (const auto& c : cases) EXPECT_EQ(FftSizeForRate(c.rate), c.n) << c.rate;
}

TEST(TimeScaleEngine, RatioIsClampedAndSetOnce) {
  WaveFormat format;
  format.SetFloat32(44100, 1);
  TimeScaleEngine engine;
  engine.SetInputFormat(&format);
  engine.SetOutputFormat(&format);
  ASSERT_EQ(engine.Init(), S_OK);
  EXPECT_EQ(engine.GetRatio(), 1.0f);
  // NaN compares false with both bounds, so its result depends on how the clamp is written; here
  // it must land on the upper one. The row with 0.5 has to stay last, because the repeated
  // SetRatio(0.5f) below counts on that value being set already.
  const struct {
    float in, stored;
  } cases[] = {{3.0f, 2.0f}, {0.25f, 0.5f}, {std::numeric_limits<float>::quiet_NaN(), 2.0f}, {1.3f, 1.3f}, {0.5f, 0.5f}};
  for (const auto& c : cases) {
    ASSERT_EQ(engine.SetRatio(c.in), S_OK);
    EXPECT_EQ(engine.GetRatio(), c.stored) << c.in;
  }
  // The same value again keeps the running pipeline.
  const auto tone = Tone(20000, 1, 44100, 440, 0.5);
  // No output room, which is why the null output pointer will do: whatever the pipeline makes
  // stays queued, and the last check can compare Pending with the channel's own output.
  int32_t written = 0;
  ASSERT_EQ(engine.Process(tone.data(), 20000, nullptr, &written), S_OK);
  const uint64_t base = engine.Channel(0).Base();
  // A base of 0 would make the comparison after the repeated SetRatio pass even for a restarted
  // pipeline.
  ASSERT_GT(base, 0u);
  ASSERT_EQ(engine.SetRatio(0.5f), S_OK);
  EXPECT_EQ(engine.Channel(0).Base(), base);
  EXPECT_EQ(engine.Pending(), engine.Channel(0).Output().Size());
}

TEST(TimeScaleEngine, RefusesFormatsWithoutRateOrChannelsAndProcessingBeforeARatio) {
  WaveFormat noRate;
  noRate.SetFloat32(0, 2);
  TimeScaleEngine a;
  a.SetInputFormat(&noRate);
  a.SetOutputFormat(&noRate);
  EXPECT_EQ(a.Init(), E_INVALIDARG);
  WaveFormat format;
  format.SetFloat32(44100, 2);
  TimeScaleEngine b;
  b.SetInputFormat(&format);
  b.SetOutputFormat(&format);
  ASSERT_EQ(b.Init(), S_OK);
  float x[4] = {};
  // Room for two stereo frames, the four floats of x, which serve as both input and output.
  int32_t written = 2;
  EXPECT_EQ(b.Process(x, 2, x, &written), E_UNEXPECTED) << "ratio 1.0 has no pipeline";
}

TEST(TimeScaleEngine, AnyBlockSplitGivesTheSameExactLength) {
  const auto tone = Tone(44100, 1, 44100, 440, 0.5);
  // The reference run hands over the whole second in a single call. 1.5 is exact in float, so the
  // length is exactly 44100 x 1.5 = 66150.
  const auto whole = Stretch(tone, 1, 44100, 1.5f, 44100);
  ASSERT_EQ(whole.hr, S_OK);
  ASSERT_EQ(whole.out.size(), 66150u);
  // Blocks down to one frame a call must match the reference sample for sample, so block borders
  // may affect neither the length nor the values.
  for (const size_t block : {1, 17, 441, 4410}) {
    const auto split = Stretch(tone, 1, 44100, 1.5f, block);
    ASSERT_EQ(split.hr, S_OK);
    EXPECT_EQ(split.out, whole.out) << block;
  }
}

TEST(TimeScaleEngine, LengthsAreExactForEveryRatioChannelCountAndOutputRoom) {
  for (const WORD channels : {1, 2, 6}) {
    std::vector<float> in(30000 * channels);
    for (size_t i = 0; i < 30000; ++i)
      for (WORD c = 0; c < channels; ++c) in[i * channels + c] = static_cast<float>(0.4 * std::sin(0.05 * i) + 0.1 * std::sin(0.31 * i));
    for (const float ratio : {0.5f, 0.7f, 1.3f, 2.0f}) {
      SCOPED_TRACE(testing::Message() << channels << " channels at " << ratio);
      const auto roomy = Stretch(in, channels, 44100, ratio, 1024);
      ASSERT_EQ(roomy.hr, S_OK);
      ASSERT_EQ(roomy.out.size(), Expected(30000, ratio) * channels);
      // Every channel got the same input, so every channel comes out the same.
      for (size_t i = 0; i < roomy.out.size(); i += channels)
        for (WORD c = 1; c < channels; ++c) ASSERT_EQ(roomy.out[i + c], roomy.out[i]) << i;
      // Seven frames a call leave nearly all output waiting in the engine. At ratio 2 the 30 input
      // calls take at most 210 of 60000 frames, so at least 8542 draining calls follow, well under
      // the limit of 100000 in Stretch.
      const auto tight = Stretch(in, channels, 44100, ratio, 1024, 7);
      ASSERT_EQ(tight.hr, S_OK);
      EXPECT_EQ(tight.out, roomy.out);
      for (const int w : tight.writes) ASSERT_LE(w, 7);
    }
  }
}

TEST(TimeScaleEngine, RunsFromOneKilohertzToThreeHundredEightyFourAndDrainsAnEmptyStream) {
  for (const DWORD rate : {1000u, 1999u, 384000u}) {
    const auto tone = Tone(rate, 2, rate, 100, 0.5);
    // The parts add up to 360 ms, which is 360 frames at 1 kHz but 138240 at 384 kHz. The latter
    // is more than the 81920 frames of room Stretch gives a call with 4096-frame blocks.
    const auto run = Stretch(tone, 2, rate, 0.7f, 4096, 0, [](TimeScaleEngine& e) { e.SetTransientEnvelope(30, 30, 300); });
    ASSERT_EQ(run.hr, S_OK) << rate;
    EXPECT_EQ(run.out.size(), 2 * Expected(rate, 0.7f)) << rate;
  }
  const auto empty = Stretch({}, 2, 44100, 1.3f);
  EXPECT_EQ(empty.hr, S_OK);
  EXPECT_TRUE(empty.out.empty());
  // With no input the block loop never runs; the one entry is the first draining call, which
  // writes nothing and must already leave the engine drained.
  EXPECT_EQ(empty.writes, std::vector<int>{0});
}

TEST(TimeScaleEngine, SteadyTonesKeepTheirPitchAndLevel) {
  const struct {
    DWORD rate;
    double hz;
  } tones[] = {{8000, 440}, {44100, 1000}, {96000, 1000}};
  for (const auto& t : tones) {
    // Two seconds of input, so that even ratio 0.5 leaves one second of output, half of which
    // remains once the edges are cut.
    const auto in = Tone(2 * t.rate, 1, t.rate, t.hz, 0.5);
    for (const float ratio : {0.5f, 0.7f, 1.3f, 2.0f}) {
      SCOPED_TRACE(testing::Message() << t.rate << " Hz at " << ratio);
      const auto run = Stretch(in, 1, t.rate, ratio, 4096, 0, [](TimeScaleEngine& e) { e.SetTransientEnvelope(30, 30, 30); });
      ASSERT_EQ(run.hr, S_OK);
      // The steady part: a quarter second in from each end.
      const size_t edge = t.rate / 4;
      // Also keeps the unsigned length passed to the fit below from wrapping when the output is
      // too short.
      ASSERT_GT(run.out.size(), 3 * edge);
      // The search reaches 0.5 % either side of the tone, five times the tolerance checked next,
      // so a small pitch error is measured instead of being cut off at the limit.
      const auto fit = tone_fit::Measure(run.out.data() + edge, run.out.size() - 2 * edge, t.rate, {t.hz}, 0.005);
      EXPECT_NEAR(fit.frequencies[0] / t.hz, 1.0, 0.001);
      EXPECT_NEAR(20 * std::log10(fit.amplitudes[0] / 0.5), 0.0, 0.5);
      // 30 dB means that what the fit leaves holds at most a thousandth of the tone's energy.
      EXPECT_GE(fit.ToneToResidualDb(), 30.0);
    }
  }
}

TEST(TimeScaleEngine, EachChannelIsStretchedFromItsOwnInput) {
  // Left 440 Hz, right 660 Hz: each output channel holds its own tone and none of the other's.
  auto in = Tone(88200, 2, 44100, 440, 0.4);
  const auto right = Tone(88200, 1, 44100, 660, 0.4);
  // Tone writes the same signal to both channels, so the right one is overwritten here.
  for (size_t f = 0; f < 88200; ++f) in[2 * f + 1] = right[f];
  const auto run = Stretch(in, 2, 44100, 1.3f, 4096, 0, [](TimeScaleEngine& e) { e.SetTransientEnvelope(30, 30, 30); });
  ASSERT_EQ(run.hr, S_OK);
  for (size_t c = 0; c < 2; ++c) {
    std::vector<float> channel;
    for (size_t f = c; f < run.out.size(); f += 2) channel.push_back(run.out[f]);
    // Both frequencies are fitted together, a quarter second in from each end. The amplitudes keep
    // the order of the list, so index c is the channel's own tone and 1 - c the other channel's.
    const auto fit = tone_fit::FitAt(channel.data() + 11025, channel.size() - 22050, 44100, {440, 660});
    EXPECT_NEAR(fit.amplitudes[c], 0.4, 0.02) << "channel " << c;
    // 0.004 is one hundredth of the input amplitude, a separation of 40 dB.
    EXPECT_LT(fit.amplitudes[1 - c], 0.004) << "channel " << c;
  }
}

// The gain the dynamics processor gives a 1 kHz tone of `amplitude` with the limiter's settings at
// `level` dB: the level's gain (less 0.1 dB) for a tone under the threshold at -`level` dB, less
// over it.
double LimiterGainDb(double amplitude, double level, const std::function<double(const std::vector<float>&)>& measure) {
  const auto tone = Tone(88200, 2, 44100, 1000, amplitude);
  WaveFormat format;
  format.SetFloat32(44100, 2);
  DynamicsProcessor reference;
  reference.SetInputFormat(&format);
  reference.SetOutputFormat(&format);
  std::vector<float> limited(tone.size());
  int done = 0;
  // The tone goes through in blocks of 4096 frames, the last one 2184. The settings are given
  // again before each block; level 3 means a threshold of -3 dB and a gain of 2.9 dB.
  for (size_t at = 0; at < 88200; at += 4096) {
    const int n = static_cast<int>(std::min<size_t>(4096, 88200 - at));
    reference.SetThreshold(-level);
    reference.SetRatio(10.0);
    reference.SetGain(level - 0.1);
    reference.SetDrain(0);
    reference.SetAttack(0.001);
    reference.SetRelease(0.05);
    // Goes in as the room in frames and comes back as the frames written, which place the next
    // block in `limited`.
    int written = n;
    reference.Process(reinterpret_cast<const BYTE*>(tone.data() + 2 * at), n, reinterpret_cast<BYTE*>(limited.data() + 2 * done), &written);
    done += written;
  }
  // Cuts the buffer to the frames really written, so unwritten zeros at the end can't lower the
  // measured level.
  limited.resize(2 * static_cast<size_t>(done));
  return 20 * std::log10(measure(limited) / measure(tone));
}

TEST(TimeScaleEngine, LimiterRaisesTonesByTheDynamicsGainAndKeepsTheLength) {
  const auto level = [](const std::vector<float>& stereo) {
    const auto left = tone_fit::Slice(stereo, 2, 0, 0, stereo.size() / 2);
    return tone_fit::FitAt(left.data() + 11025, left.size() - 22050, 44100, {1000}).amplitudes[0];
  };
  const auto quiet = Tone(88200, 2, 44100, 1000, 0.1);  // -20 dBFS
  // The same stretch without a limiter; later gains are taken relative to it, so any level change
  // from the stretching itself cancels out.
  const auto plain = Stretch(quiet, 2, 44100, 1.3f, 4096);
  const auto atZero = Stretch(quiet, 2, 44100, 1.3f, 4096, 0, [](TimeScaleEngine& e) { e.SetLimiterLevel(0.0); });
  ASSERT_EQ(atZero.hr, S_OK);
  EXPECT_EQ(atZero.out, plain.out) << "level 0 leaves the limiter out";

  // At level 3 the threshold is -3 dB: amplitude 0.1 is -20 dBFS and stays under it, while 1.0 is
  // 0 dBFS and lies 3 dB over, so the loud tone must gain at least 1 dB less.
  const double quietGain = LimiterGainDb(0.1, 3.0, level), loudGain = LimiterGainDb(1.0, 3.0, level);
  EXPECT_GT(quietGain, 1.5);
  EXPECT_LT(loudGain, quietGain - 1.0);
  // 0 selects the default room of Stretch; 100 makes the limited output leave in small pieces,
  // which may change neither length nor level.
  for (const size_t room : {size_t{0}, size_t{100}}) {
    const auto raised = Stretch(quiet, 2, 44100, 1.3f, 4096, room, [](TimeScaleEngine& e) { e.SetLimiterLevel(3.0); });
    ASSERT_EQ(raised.hr, S_OK);
    ASSERT_EQ(raised.out.size(), plain.out.size()) << room;
    EXPECT_NEAR(20 * std::log10(level(raised.out) / level(plain.out)), quietGain, 0.2) << room;
  }
  const auto loud = Tone(88200, 2, 44100, 1000, 1.0);
  const auto plainLoud = Stretch(loud, 2, 44100, 1.3f, 4096);
  const auto raisedLoud = Stretch(loud, 2, 44100, 1.3f, 4096, 0, [](TimeScaleEngine& e) { e.SetLimiterLevel(3.0); });
  ASSERT_EQ(raisedLoud.out.size(), plainLoud.out.size());
  EXPECT_NEAR(20 * std::log10(level(raisedLoud.out) / level(plainLoud.out)), loudGain, 0.2);

  // A level set after the stream began only re-sets the limiter: no frame is lost.
  int calls = 0;
  // The callback runs before each Process call, so the first five see level 0 and the rest 3. The
  // output must still equal the plain run sample for sample.
  const auto late = Stretch(quiet, 2, 44100, 1.3f, 4096, 0, [&](TimeScaleEngine& e) { e.SetLimiterLevel(++calls > 5 ? 3.0 : 0.0); });
  EXPECT_EQ(late.out, plain.out);
  // The count carries on from the run before, so either level may come first; they then alternate
  // on each call. Only the length is compared here.
  const auto changed = Stretch(quiet, 2, 44100, 1.3f, 4096, 0, [&](TimeScaleEngine& e) { e.SetLimiterLevel(++calls % 2 ? 3.0 : 0.5); });
  EXPECT_EQ(changed.out.size(), plain.out.size());
}

}  // namespace
