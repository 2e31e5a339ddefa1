// The dynamics processor against its formulas: the look-ahead and the drain, the gain computer at
// its settled level, the attack curve, six channels, growing blocks, and the float entries of a
// channel slot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "common/wave/wave_format.h"
#include "effects/compressor/dynamics_processor.h"

namespace {

WaveFormat Format(WORD channels, bool pcm16, DWORD rate = 44100) {
  WaveFormat f;
  if (pcm16) {
    f.SetPcm(rate, 16, channels);
  } else {
    f.SetFloat32(rate, channels);
  }
  return f;
}

struct Settings {
  double threshold = 0, ratio = 1, gain = 0, attack = 0, release = 0;
};

class Dynamics {
 public:
  Dynamics(WORD channels, bool pcm16, Settings s = {}) : format_(Format(channels, pcm16)), settings_(s) {
    core_.SetInputFormat(&format_);
    core_.SetOutputFormat(&format_);
  }
  // One block as the plug-in runs it: every setter, then Process. Returns the frames written.
  int Block(const void* in, int frames, void* out, int capacity, bool drain = false) {
    core_.SetThreshold(settings_.threshold);
    core_.SetRatio(settings_.ratio);
    core_.SetGain(settings_.gain);
    core_.SetDrain(drain ? 1 : 0);
    core_.SetAttack(settings_.attack);
    core_.SetRelease(settings_.release);
    int written = capacity;
    EXPECT_EQ(core_.Process(static_cast<const BYTE*>(in), frames, static_cast<BYTE*>(out), &written), S_OK);
    return written;
  }
  // The whole input in blocks of `block` frames, then the drain.
  template <typename T>
  std::vector<T> Stream(const std::vector<T>& in, int block, std::vector<int>* counts = nullptr) {
    const int channels = format_.Channels();
    const int frames = static_cast<int>(in.size()) / channels;
    std::vector<T> out(in.size() + 400 * static_cast<size_t>(channels));
    int written = 0;
    for (int at = 0; at < frames; at += block) {
      const int n = std::min(block, frames - at);
      const int w = Block(in.data() + static_cast<size_t>(at) * channels, n, out.data() + static_cast<size_t>(written) * channels, n);
      if (counts) counts->push_back(w);
      written += w;
    }
    const int tail = Block(nullptr, 0, out.data() + static_cast<size_t>(written) * channels, 400, true);
    if (counts) counts->push_back(tail);
    out.resize(static_cast<size_t>(written + tail) * channels);
    return out;
  }
  DynamicsProcessor& core() { return core_; }

 private:
  WaveFormat format_;
  Settings settings_;
  DynamicsProcessor core_;
};

std::vector<int16_t> Tone(size_t frames, int channels, double amplitude) {
  std::vector<int16_t> v(frames * static_cast<size_t>(channels));
  for (size_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      v[f * static_cast<size_t>(channels) + static_cast<size_t>(c)] = static_cast<int16_t>(amplitude * std::sin(0.01 * (c + 1) * static_cast<double>(f)));
  return v;
}

TEST(DynamicsProcessor, CoreBaseReportsTheBytesPerSampleOfItsFormats) {
  for (const auto& [pcm16, bytes] : {std::pair{true, 2}, {false, 4}}) {
    const WaveFormat f = Format(2, pcm16);
    DynamicsProcessor core;
    core.SetInputFormat(&f);
    core.SetOutputFormat(&f);
    EXPECT_EQ(core.InputBytes(), bytes);
    EXPECT_EQ(core.OutputBytes(), bytes);
  }
}

TEST(DynamicsProcessor, DefaultPassesTheSignalApartFromTheOutputGainWithoutLookAhead) {
  const auto in = Tone(5000, 2, 12000);
  for (double gain : {0.0, 3.0, -6.0}) {
    Dynamics d(2, true, {0, 1, gain, 0, 0});
    std::vector<int> counts;
    const auto out = d.Stream(in, 1000, &counts);
    ASSERT_EQ(out.size(), in.size());
    EXPECT_EQ(counts.back(), 0) << "no look-ahead, nothing to drain";
    const double factor = std::pow(10.0, 0.05 * gain);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], static_cast<int16_t>(in[i] * factor)) << gain << " at " << i;
  }
}

TEST(DynamicsProcessor, LookAheadIsHeldBackAndDrainedSoTheStreamKeepsItsLength) {
  // 300 ms release at 44.1 kHz with 4410-frame blocks: min(6615, 44, 4409) = 44 frames.
  const auto in = Tone(44100, 2, 9000);
  Dynamics d(2, true, {0, 1, 0, 0, 0.3});
  std::vector<int> counts;
  const auto out = d.Stream(in, 4410, &counts);
  EXPECT_EQ(d.core().LookAhead(), 44);
  ASSERT_EQ(counts.size(), 11u);
  EXPECT_EQ(counts[0], 4366);
  for (size_t i = 1; i < 10; ++i) EXPECT_EQ(counts[i], 4410);
  EXPECT_EQ(counts[10], 44);
  EXPECT_EQ(out, in) << "unity settings: the delayed frames come out aligned";

  // A short first block bounds the look-ahead by its length less one.
  Dynamics small(1, true, {0, 1, 0, 0, 0.3});
  const auto shortIn = Tone(30, 1, 9000);
  counts.clear();
  EXPECT_EQ(small.Stream(shortIn, 30, &counts), shortIn);
  EXPECT_EQ(counts, (std::vector<int>{1, 29}));
}

TEST(DynamicsProcessor, EmptyFirstBlockLeavesTheLookAheadToTheFirstDataAndDrainsBeforeDataAreSafe) {
  const auto in = Tone(4410, 1, 9000);
  Dynamics d(1, true, {0, 1, 0, 0, 0.3});
  std::vector<int16_t> out(4410 + 100);
  EXPECT_EQ(d.Block(nullptr, 0, out.data(), 4410), 0);
  const int first = d.Block(in.data(), 4410, out.data(), 4410);
  EXPECT_EQ(first, 4366);
  EXPECT_EQ(d.Block(nullptr, 0, out.data() + first, 100, true), 44);
  out.resize(4410);
  EXPECT_EQ(out, in);

  // A drain with nothing before it emits nothing, twice.
  Dynamics idle(2, false, {-20, 4, 0, 0.01, 0.3});
  float buffer[64] = {};
  EXPECT_EQ(idle.Block(nullptr, 0, buffer, 32, true), 0);
  EXPECT_EQ(idle.Block(nullptr, 0, buffer, 32, true), 0);
}

TEST(DynamicsProcessor, DrainLargerThanTheOutputLeavesInPieces) {
  const auto in = Tone(4410, 1, 9000);
  Dynamics d(1, true, {0, 1, 0, 0, 0.3});
  std::vector<int16_t> out(4410);
  int written = d.Block(in.data(), 4410, out.data(), 4410);
  while (written < 4410) {
    const int n = d.Block(nullptr, 0, out.data() + written, 10, true);
    ASSERT_GT(n, 0);
    ASSERT_LE(n, 10);
    written += n;
  }
  EXPECT_EQ(d.core().Held(), 0);
  EXPECT_EQ(out, in);
}

TEST(DynamicsProcessor, AttackUnderTwelveMillisecondsFollowsTheCubicCurve) {
  const WaveFormat f = Format(1, true);
  DynamicsProcessor core;
  core.SetInputFormat(&f);
  const struct {
    double set, acts;
  } cases[] = {{0.006, 0.0015}, {0.012, 0.012}, {0.05, 0.05}, {0.0, 0.0}, {0.003, 0.012 / 64}};
  for (const auto& c : cases) {
    core.SetAttack(c.set);
    EXPECT_NEAR(core.Attack(), c.acts, 1e-15) << c.set;
  }
}

TEST(DynamicsProcessor, FullScaleSquareSettlesAtTheRatiosGain) {
  // -20 dB, 20:1: the level above the threshold is cut by 0.95 of its excess.
  std::vector<int16_t> in(44100);
  for (size_t i = 0; i < in.size(); ++i) in[i] = (i / 50) % 2 ? 32767 : -32767;
  Dynamics d(1, true, {-20, 20, 0, 0.001, 0.05});
  std::vector<int16_t> out(in.size());
  int written = 0;
  for (size_t at = 0; at < in.size(); at += 4410) written += d.Block(in.data() + at, 4410, out.data() + written, 4410);
  const double p = std::pow(32767.0 / 32768.0, 2);
  const double level = 10 * std::log10(CompressorChannel::kDetectorScale * p);
  const double expected = std::pow(10.0, -(level + 20) * 0.95 / 20);
  EXPECT_NEAR(d.core().LastGain(), expected, 1e-6 * expected);
  EXPECT_NEAR(expected, 0.0807, 1e-3);
  // The settled output is the delayed input at that gain, truncated toward zero.
  EXPECT_EQ(out[written - 1], static_cast<int16_t>(in[in.size() - 1 - d.core().LookAhead()] * d.core().LastGain()));
}

TEST(DynamicsProcessor, StaticCurveIsUnityBelowTheThresholdAndTheRatioAbove) {
  // A settled 1 kHz sine from -60 to 0 dBFS: at and below the threshold only the output gain;
  // above it each step of the input moves the output by the step over the ratio.
  const struct {
    double threshold, ratio, gain;
  } curves[] = {{-20, 2, 0}, {-20, 4, 0}, {-20, 20, 0}, {-20, 4, 6}, {-19, 2, 3}, {-30, 3, -2}};
  for (const auto& c : curves) {
    double previous = 0;
    for (double in = -60; in <= 0; in += 5) {
      SCOPED_TRACE("threshold " + std::to_string(c.threshold) + ", ratio " + std::to_string(c.ratio) + ", gain " +
                   std::to_string(c.gain) + ", input " + std::to_string(in) + " dBFS");
      const double amplitude = std::pow(10.0, in / 20);
      // Two seconds, the last half second measured: the envelope's times grow as the threshold falls.
      std::vector<float> tone(88200);
      for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / 44100));
      Dynamics d(1, false, {c.threshold, c.ratio, c.gain, 0.012, 0.3});
      const auto out = d.Stream(tone, 4410);
      ASSERT_EQ(out.size(), tone.size());
      double sum = 0;
      for (size_t i = 66150; i < out.size(); ++i) sum += static_cast<double>(out[i]) * out[i];
      const double level = 10 * std::log10(2 * sum / static_cast<double>(out.size() - 66150));
      if (in <= c.threshold) {
        EXPECT_NEAR(level, in + c.gain, 0.05);
      } else {
        EXPECT_LT(level, in + c.gain);
        // The first step over the knee starts below it.
        if (in - 5 > c.threshold) EXPECT_NEAR(level - previous, 5 / c.ratio, 0.05);
      }
      previous = level;
    }
  }
}

TEST(DynamicsProcessor, TheDetectorAveragesTheChannelsAndAttacksFasterThanItReleases) {
  // Left a square at -6 dBFS, right one at -12 dBFS: the shared gain follows the mean of the two
  // powers, not their sum or either one alone.
  const double left = std::pow(10.0, -6.0 / 20), right = std::pow(10.0, -12.0 / 20);
  std::vector<float> in(2 * 44100);
  for (size_t f = 0; f < 44100; ++f) {
    const float sign = (f / 50) % 2 ? 1.0f : -1.0f;
    in[2 * f] = static_cast<float>(sign * left);
    in[2 * f + 1] = static_cast<float>(sign * right);
  }
  Dynamics d(2, false, {-20, 4, 0, 0.001, 0.05});
  std::vector<float> out(in.size());
  int written = 0;
  for (size_t at = 0; at < 44100; at += 4410)
    written += d.Block(in.data() + 2 * at, 4410, out.data() + 2 * static_cast<size_t>(written), 4410);
  const double level = 10 * std::log10(CompressorChannel::kDetectorScale * (left * left + right * right) / 2);
  EXPECT_NEAR(20 * std::log10(d.core().LastGain()), -(level + 20) * 0.75, 0.01);

  // A 50 ms burst at 0 dBFS in quiet: the gain falls within a few milliseconds of its start and
  // is still well down 20 ms after its end, with 1 ms attack and 500 ms release.
  std::vector<float> burst(2 * 22050, 0.001f);
  for (size_t f = 4410; f < 4410 + 2205; ++f) burst[2 * f] = burst[2 * f + 1] = (f / 20) % 2 ? 1.0f : -1.0f;
  Dynamics timed(2, false, {-20, 10, 0, 0.001, 0.5});
  std::vector<float> gains;
  for (size_t f = 0; f < 22050; ++f) {
    float frame[2];
    timed.Block(burst.data() + 2 * f, 1, frame, 1);
    gains.push_back(static_cast<float>(timed.core().LastGain()));
  }
  EXPECT_LT(20 * std::log10(gains[4410 + 441]), -10.0) << "10 ms into the burst";
  EXPECT_LT(20 * std::log10(gains[4410 + 2205 + 882]), -6.0) << "20 ms after it";
}

TEST(DynamicsProcessor, SixChannelsShareOneGain) {
  const auto in = Tone(8820, 6, 20000);
  std::vector<float> fin(in.begin(), in.end());
  for (float& v : fin) v /= 32768.0f;
  Dynamics d(6, false, {-30, 8, 2, 0.005, 0.1});
  const auto out = d.Stream(fin, 882);
  ASSERT_EQ(out.size(), fin.size());
  // Every frame's channels carry the same gain over their own input.
  for (size_t f = 100; f < 8820; f += 97) {
    double ratio = 0;
    for (size_t c = 0; c < 6; ++c) {
      const float x = fin[f * 6 + c];
      if (std::fabs(x) < 0.01f) continue;
      const double r = out[f * 6 + c] / x;
      if (ratio == 0) ratio = r;
      EXPECT_NEAR(r, ratio, 1e-5) << f << " " << c;
    }
    EXPECT_LT(ratio, 1.26);  // +2 dB at most
  }
}

TEST(DynamicsProcessor, BlocksLargerThanTheFirstAreProcessedWhole) {
  // The look-ahead follows the first block alone, so the block sizes after it do not matter.
  const auto in = Tone(12000, 2, 25000);
  const Settings s{-12, 4, 0, 0.002, 0.2};
  Dynamics even(2, true, s);
  const auto expected = even.Stream(in, 500);
  Dynamics growing(2, true, s);
  std::vector<int16_t> out(in.size() + 200);
  int written = 0;
  size_t at = 0;
  for (int frames : {500, 2500, 9000}) {
    written += growing.Block(in.data() + at * 2, frames, out.data() + written * 2, frames);
    at += static_cast<size_t>(frames);
  }
  written += growing.Block(nullptr, 0, out.data() + written * 2, 100, true);
  out.resize(static_cast<size_t>(written) * 2);
  EXPECT_EQ(out, expected);
}

TEST(DynamicsProcessor, ChannelSlotLimitsSamplesAndBlocksUnderItsCeiling) {
  CompressorChannel ch;
  ch.outputGain = 2.0;  // +6 dB
  ch.ratio = ch.reciprocalRatio = 1.0;
  ch.thresholdDb = 0.0;
  ch.envelope.attackCoefficient = ch.envelope.releaseCoefficient = 0.0;
  EXPECT_DOUBLE_EQ(ch.ProcessSample(0.25), 0.5);
  EXPECT_DOUBLE_EQ(ch.State(), 2.0);
  const struct {
    float ceiling;
    float gain;  // what a quiet frame is multiplied by
  } cases[] = {{0.4f, 2.0f}, {0.5f, 2.0f}, {0.8f, 1.25f}, {1.0f, 1.0f}};
  for (const auto& c : cases) {
    float frames[] = {0.1f, -0.2f, 0.05f, 0.0f};
    EXPECT_EQ(ch.ProcessBlock(frames, 2, 2, c.ceiling), 2);
    EXPECT_FLOAT_EQ(frames[0], 0.1f * c.gain) << c.ceiling;
    EXPECT_FLOAT_EQ(frames[1], -0.2f * c.gain) << c.ceiling;
    EXPECT_FLOAT_EQ(frames[2], 0.05f * c.gain) << c.ceiling;
  }
  // Above the threshold the loudest channel of the frame decides: 20:1 at -20 dB on a 1.0 peak.
  ch.thresholdDb = -20.0;
  ch.ratio = 20.0;
  ch.reciprocalRatio = 0.05;
  ch.outputGain = 1.0;
  float loud[] = {1.0f, 0.1f};
  ch.ProcessBlock(loud, 1, 2, 1.0f);
  const double level = 10 * std::log10(CompressorChannel::kDetectorScale);
  const double gain = std::pow(10.0, -(level + 20) * 0.95 / 20);
  EXPECT_NEAR(loud[0], gain, 1e-6);
  EXPECT_NEAR(loud[1], 0.1 * gain, 1e-6);
}

TEST(DynamicsProcessor, DelayLineReturnsThePushOfItsDelayEarlier) {
  SampleDelayLine line;
  EXPECT_EQ(line.GetDelay(), 191);
  line.SetDelay(500);
  EXPECT_EQ(line.GetDelay(), 191);
  for (int d : {0, 1, 44, 191}) {
    line.Clear();
    line.SetDelay(d);
    for (int i = 1; i <= 400; ++i) {
      const double y = line.Push(i);
      ASSERT_EQ(y, i > d ? i - d : 0.0) << d << " at " << i;
    }
  }
  double history[4];
  line.CopyHistory(history, 4);
  // Tap(0) is the slot the next push overwrites; Tap(1) the newest value.
  EXPECT_EQ(history[0], 398);
  EXPECT_EQ(history[1], 399);
  EXPECT_EQ(history[2], 400);
  EXPECT_EQ(history[3], 400 - 191);
}

TEST(DynamicsProcessor, EnvelopeFollowerRisesWithAttackAndFallsWithRelease) {
  EnvelopeFollower env;
  env.attackCoefficient = 0.5;
  env.releaseCoefficient = 0.9;
  EXPECT_DOUBLE_EQ(env.Process(-1.0), 0.5);    // rises: 1 + (0 - 1) x 0.5
  EXPECT_DOUBLE_EQ(env.Process(0.0), 0.45);    // falls: 0 + 0.5 x 0.9
  env.SetState(1e-31);
  EXPECT_EQ(env.Process(0.0), 0.0);           // below 1e-30 becomes 0
  env.resetValue = 0.25;
  env.Reset();
  EXPECT_EQ(env.State(), 0.25);
}

}  // namespace
