// The frame pipeline and the transient stage of one channel: block counts, the vocoder's phases and
// magnitudes, silence, the envelope, where onsets are pasted and the staging steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <deque>
#include <random>
#include <vector>

#include "effects/timescale/phase_vocoder.h"
#include "effects/timescale/tests/engine_runs.h"
#include "effects/timescale/time_scale_channel.h"

namespace {

TEST(FramePipeline, BlocksMakeTheSynthesisFramesTheirAnalysisFramesCover) {
  const struct {
    float ratio;
    uint32_t first, later;
  } cases[] = {{2.0f, 18, 20}, {0.5f, 5, 5}, {1.3f, 12, 13}, {0.7f, 7, 7}};
  const size_t n = 2048, hop = n / 4;
  const auto tone = engine_runs::Tone(13 * n / 4 + 4 * 10 * hop, 1, 44100, 1000, 0.5);
  for (const auto& c : cases) {
    TimeScaleChannel channel(44100);
    ASSERT_TRUE(channel.SetUp(n, 1.0 / static_cast<double>(c.ratio), 1.0f / c.ratio));
    channel.Push(tone.data(), tone.size());
    EXPECT_EQ(channel.BlockFrames(), (std::vector<uint32_t>{c.first, c.later, c.later, c.later, c.later})) << c.ratio;
    EXPECT_EQ(channel.Base(), 5u * 9u + 4u) << "each block uses up all but its last analysis frame";
  }
}

TEST(FramePipeline, SynthesisPhasesFollowTheAnalysisPhaseDifferences) {
  const size_t n = 16, bins = n / 2 + 1;
  FramePool pool(n + 2);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-1, 1);
  std::deque<float*> analysis, synthesis;
  for (int f = 0; f < 11; ++f) {
    float* frame = pool.Take();
    for (size_t k = 0; k < n + 2; ++k) frame[k] = value(random);
    analysis.push_back(frame);
  }
  const auto bin = [&](const float* frame, size_t k) { return std::complex<double>(frame[k], frame[bins + k]); };

  // m = 1: synthesis frame j is analysis frame j, its phases reached by adding up the phase
  // differences from frame 0 on.
  PhaseVocoder vocoder;
  vocoder.Init(n);
  uint64_t base = 0, produced = 0;
  ASSERT_EQ(vocoder.Stretch(1.0, base, produced, analysis, synthesis, pool), 10u);
  EXPECT_EQ(base, 10u);
  EXPECT_EQ(produced, 10u);
  for (size_t j = 0; j < 10; ++j) {
    for (size_t k = 0; k < bins; ++k) {  // DC and Nyquist included
      EXPECT_LT(std::abs(bin(synthesis[j], k) - bin(analysis[j], k)), 1e-5) << j << " " << k;
    }
  }
  // The next block goes on from the phases reached, not from the analysis frames' own.
  std::deque<float*> next;
  next.push_back(analysis.back());
  for (int f = 0; f < 10; ++f) {
    float* frame = pool.Take();
    for (size_t k = 0; k < n + 2; ++k) frame[k] = value(random);
    next.push_back(frame);
  }
  const double phase = vocoder.Phase(3);
  ASSERT_EQ(vocoder.Stretch(1.0, base, produced, next, synthesis, pool), 10u);
  EXPECT_NEAR(std::arg(bin(synthesis[0], 3)), std::remainder(-phase, 2 * M_PI), 1e-5);
  for (size_t j = 1; j < 10; ++j) {
    const double step = std::arg(bin(next[j], 3)) - std::arg(bin(next[j - 1], 3));
    const double made = std::arg(bin(synthesis[j], 3)) - std::arg(bin(synthesis[j - 1], 3));
    EXPECT_NEAR(std::remainder(made - step, 2 * M_PI), 0.0, 1e-4) << j;
  }

  // m = 0.5: odd frames lie half-way, with the mean of the two magnitudes.
  PhaseVocoder slow;
  slow.Init(n);
  base = produced = 0;
  ASSERT_EQ(slow.Stretch(0.5, base, produced, analysis, synthesis, pool), 20u);
  for (size_t k = 0; k < bins; ++k) {
    const double mean = 0.5 * (std::abs(bin(analysis[0], k)) + std::abs(bin(analysis[1], k)));
    EXPECT_NEAR(std::abs(bin(synthesis[1], k)), mean, 1e-5) << k;
  }
}

// The stretch written with angles: synthesis phases ph start at minus the first frame's angles
// and advance by the analysis angle difference; bin k of a synthesis frame is mag e^{-i ph}.
TEST(FramePipeline, LongStretchesKeepTheAnglesOfThePhaseDifferences) {
  const size_t n = 64, bins = n / 2 + 1, blocks = 300, perBlock = 10;
  std::mt19937 random(11);
  std::uniform_real_distribution<float> value(-1, 1);
  for (const double m : {0.7, 1.0 / 1.3, 2.0}) {
    FramePool pool(n + 2);
    PhaseVocoder vocoder;
    vocoder.Init(n);
    std::vector<std::vector<float>> frames;  // every analysis frame of the stream
    std::deque<float*> block, synthesis;
    std::vector<double> phase(bins, 0.0);
    bool started = false;
    uint64_t base = 0, produced = 0, checked = 0;
    double worst = 0;
    for (size_t b = 0; b < blocks; ++b) {
      // Each block begins with the last frame of the one before.
      for (size_t f = block.empty() ? 0 : 1; f < perBlock + 1; ++f) {
        float* frame = pool.Take();
        for (size_t k = 0; k < n + 2; ++k) frame[k] = value(random);
        frame[bins] = frame[n + 1] = 0.0f;  // DC and Nyquist are real
        frames.emplace_back(frame, frame + n + 2);
        block.push_back(frame);
      }
      const size_t made = vocoder.Stretch(m, base, produced, block, synthesis, pool);
      for (size_t j = 0; j < made; ++j, ++checked) {
        // The frame times as the vocoder forms them, in extended precision.
        const long double t = static_cast<long double>(m) * static_cast<long double>(checked);
        const size_t i = static_cast<size_t>(std::floor(t));
        const double frac = static_cast<double>(t - std::floor(t));
        ASSERT_LT(i + 1, frames.size()) << m;
        const auto bin = [&](size_t f, size_t k) { return std::complex<double>(frames[f][k], frames[f][bins + k]); };
        for (size_t k = 0; k < bins; ++k) {
          if (!started) phase[k] = -std::arg(bin(i, k));
          const double mag = (1 - frac) * std::abs(bin(i, k)) + frac * std::abs(bin(i + 1, k));
          const std::complex<double> expected = std::polar(mag, -phase[k]);
          const std::complex<double> made(synthesis[j][k], synthesis[j][bins + k]);
          worst = std::max(worst, std::abs(made - expected));
          phase[k] += std::arg(bin(i, k)) - std::arg(bin(i + 1, k));
        }
        started = true;
      }
      for (size_t f = 0; f + 1 < block.size(); ++f) pool.Give(block[f]);
      block.erase(block.begin(), block.end() - 1);
    }
    EXPECT_GT(checked, 1000u) << m;
    EXPECT_LT(worst, 1e-5) << m << ": the synthesis frames keep to the angles over the whole stream";
  }
}

TEST(FramePipeline, SilenceGivesSilence) {
  const std::vector<float> silence(44100 * 2, 0.0f);
  const auto run = engine_runs::Stretch(silence, 2, 44100, 1.3f);
  ASSERT_EQ(run.hr, S_OK);
  ASSERT_EQ(run.out.size(), 2u * 57329) << "trunc(44100 x the float nearest 1.3)";
  for (const float x : run.out) ASSERT_EQ(x, 0.0f);
}

TEST(TransientStage, EnvelopeRampsRiseToOneHoldAndFallToZero) {
  const struct {
    int32_t a, b, c;
    std::vector<float> envelope;
  } cases[] = {
      {2, 0, 0, {0, 1}},
      {1, 0, 0, {1}},  // a one-sample ramp has no slope
      {0, 1, 0, {1}},
      {0, 0, 2, {1, 1}},
      {3, 3, 2, {0, 0.5f, 1, 1, 1, 1, 0.5f, 0}},
      {1, 1, 1, {1, 1, 1}},
  };
  TimeScaleChannel channel(44100);
  for (const auto& c : cases) {
    channel.SetEnvelope(c.a, c.b, c.c, 10);
    EXPECT_EQ(channel.Envelope(), c.envelope) << c.a << " " << c.b << " " << c.c;
    EXPECT_EQ(channel.EnvelopeLength(), static_cast<int32_t>(c.envelope.size()));
  }
  channel.SetEnvelope(0, 0, 0, 0);
  EXPECT_EQ(channel.EnvelopeLength(), 2048) << "no envelope steps in 2048 samples";
  channel.SetEnvelope(4, 5, 6, 7);
  EXPECT_EQ(channel.Envelope()[1], static_cast<float>(1.0L / 3));
}

// The pastes of a mono float signal stretched by `ratio` with parts of `ms` milliseconds.
std::vector<std::pair<uint64_t, uint64_t>> PastesOf(const std::vector<float>& signal, float ratio, int32_t ms,
                                                    int32_t hold, int32_t thresholdDb) {
  WaveFormat format;
  format.SetFloat32(44100, 1);
  TimeScaleEngine engine;
  engine.SetInputFormat(&format);
  engine.SetOutputFormat(&format);
  EXPECT_EQ(engine.Init(), S_OK);
  EXPECT_EQ(engine.SetRatio(ratio), S_OK);
  engine.SetTransientEnvelope(ms, ms, hold);
  engine.SetTransientThreshold(thresholdDb);
  std::vector<float> out(signal.size() * 5);
  int32_t written = static_cast<int32_t>(out.size());
  EXPECT_EQ(engine.Process(signal.data(), static_cast<uint32_t>(signal.size()), out.data(), &written), S_OK);
  return engine.Channel(0).Pastes();
}

// A quiet tone with single loud samples at `spikes`, stretched by 1.5 with 30 ms parts.
std::vector<std::pair<uint64_t, uint64_t>> Pastes(int32_t thresholdDb, float spike, const std::vector<size_t>& spikes) {
  auto signal = engine_runs::Tone(88200, 1, 44100, 300, 0.01);
  for (const size_t p : spikes) signal[p] = spike;
  return PastesOf(signal, 1.5f, 30, 30, thresholdDb);
}

TEST(TransientStage, OnsetsArePastedWhereTheirInputLandsInTheOutput) {
  const int64_t a = 1323;  // 30 ms at 44.1 kHz
  const long double r = 1.0f / 1.5f;
  const size_t p = 50000;
  const auto one = Pastes(-20, 0.5f, {p});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].first, p - a);
  EXPECT_EQ(one[0].second, static_cast<uint64_t>(static_cast<long double>(p - a) / r));
  EXPECT_EQ(Pastes(-20, 0.5f, {p, p + 100}).size(), 1u) << "within the hold-off";
  EXPECT_EQ(Pastes(-20, 0.5f, {p, p + 6174 + 100}).size(), 2u);
  EXPECT_TRUE(Pastes(-20, 0.5f, {1000}).empty()) << "within the first ramp-in of the stream";

  const struct {
    int32_t dB;
    float spike;
    bool pasted;
  } thresholds[] = {{0, 1.0f, false}, {0, 1.01f, true}, {-20, 0.099f, false}, {-20, 0.101f, true}, {-1, 0.9f, true}};
  for (const auto& t : thresholds) EXPECT_EQ(!Pastes(t.dB, t.spike, {p}).empty(), t.pasted) << t.dB << " " << t.spike;
}

TEST(TransientStage, OutputMovesInWholeEnvelopeSteps) {
  const auto tone = engine_runs::Tone(44100 * 2, 1, 44100, 500, 0.5);
  const struct {
    int32_t ms;  // each part; -1 keeps the creation defaults
    int step;
  } cases[] = {{-1, 6144}, {0, 2048}, {10, 1323}};
  for (const auto& c : cases) {
    const auto run = engine_runs::Stretch(tone, 1, 44100, 0.7f, 1000, 0, [&](TimeScaleEngine& e) {
      if (c.ms >= 0) e.SetTransientEnvelope(c.ms, c.ms, c.ms);
    });
    ASSERT_EQ(run.hr, S_OK);
    int nonEmpty = 0;
    for (size_t i = 0; i + 1 < run.writes.size(); ++i) {  // the drain completes the length
      if (run.writes[i] == 0) continue;
      ++nonEmpty;
      EXPECT_EQ(run.writes[i] % c.step, 0) << c.ms << " call " << i;
    }
    EXPECT_GT(nonEmpty, 3) << c.ms;
  }
}

}  // namespace

TEST(TransientStage, ASustainedLoudSoundIsOneOnsetAndEachRiseAnother) {
  // The drum preset's detector (-20 dB, 5/5/20 ms) at 0.7: a steady 440 + 660 Hz chord at -11 dBFS
  // rises over the threshold once; hits every 250 ms over a sustained bass under the threshold are
  // one onset each.
  const auto run = [](const std::vector<float>& signal) { return PastesOf(signal, 0.7f, 5, 20, -20); };
  const double amplitude = std::pow(10.0, -11.0 / 20) / 2;
  auto chord = engine_runs::Tone(88200, 1, 44100, 440, amplitude);
  const auto fifth = engine_runs::Tone(88200, 1, 44100, 660, amplitude);
  for (size_t i = 0; i < chord.size(); ++i) chord[i] += fifth[i];
  EXPECT_LE(run(chord).size(), 1u);

  auto drums = engine_runs::Tone(88200, 1, 44100, 55, 0.05);
  std::vector<uint64_t> hits;
  for (size_t at = 11025; at + 2205 < drums.size(); at += 11025) {
    hits.push_back(at);
    for (size_t j = 0; j < 2205; ++j)
      drums[at + j] += static_cast<float>(0.6 * std::exp(-static_cast<double>(j) / 300) * std::sin(0.9 * static_cast<double>(j)));
  }
  const auto pastes = run(drums);
  ASSERT_EQ(pastes.size(), hits.size());
  // Each paste starts one ramp-in (5 ms) before its hit's first loud sample, the one after its start.
  for (size_t k = 0; k < hits.size(); ++k) EXPECT_EQ(pastes[k].first + 220, hits[k] + 1) << k;
}
