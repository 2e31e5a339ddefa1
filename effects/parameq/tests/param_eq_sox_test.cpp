// The parametric equalizer's shelves and peaks beside sox's bass, treble and equalizer effects on
// the same tones, as outside references for the designs.
#include <gtest/gtest.h>

#include "effects/framework/tests/effect_harness.h"
#include "effects/framework/tests/effect_runs.h"
#include "effects/parameq/param_eq_effect.h"
#include "effects/parameq/tests/eq_test_support.h"
#include "testing/test_support.h"

namespace {

constexpr double kRate = 44100;
// All ten tones go into one signal, so a single run through sox and one through the equalizer
// measure each case at every frequency.
const double kTones[] = {40, 90, 200, 440, 1000, 1800, 2200, 4000, 8000, 12000};

// Mono 32-bit float samples held as raw bytes. Each tone is added to the running sum through
// memcpy, since a BYTE buffer may not be read as floats directly.
std::vector<BYTE> Tones(size_t frames) {
  std::vector<BYTE> sum(frames * 4, 0);
  for (double hz : kTones) {
    const auto one = eq_test::Sine(false, 1, kRate, hz, 0.05, frames);
    for (size_t i = 0; i < frames; ++i) {
      float a, b;
      std::memcpy(&a, sum.data() + 4 * i, 4);
      std::memcpy(&b, one.data() + 4 * i, 4);
      a += b;
      std::memcpy(sum.data() + 4 * i, &a, 4);
    }
  }
  return sum;
}

// The whole signal goes through in one Process call. The format is set before Configure, and the
// frame count is bytes / 4 because a mono float frame is 4 bytes.
std::vector<BYTE> Ours(const ParamEqSettings& s, const std::vector<BYTE>& in) {
  const WaveFormat format = effect_harness::Float32(1);
  ParamEqProcessor eq;
  eq.SetFormat(&format);
  ParamEqParams::Configure(eq, s);
  std::vector<BYTE> out(in.size());
  int written = 0;
  eq.Process(in.data(), static_cast<int>(in.size() / 4), out.data(), &written);
  return out;
}

// The shared starting point: each case below changes one shelf or one peak, so any difference from
// sox comes from that band alone.
ParamEqSettings Flat() {
  return {{63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000}, {0}, {1500, 1500, 1500, 1500, 1500, 1500, 1500, 1500, 1500},
          0, 40, 0, 16000, 0, 0};
}

TEST(ParamEqSox, ShelvesMatchBassAndTrebleAndAPeakMatchesEqualizerBelowATwentiethOfTheRate) {
  if (!effect_runs::HaveSox()) GTEST_SKIP() << "sox is not installed";
  // Two seconds at 44100. Only the second half is measured, which leaves the first second for the
  // filters to settle; in the measured second each tone makes a whole number of cycles.
  const size_t frames = 88200;
  const auto in = Tones(frames);
  const std::string source = vs::testing::TestPath("tones.wav"), result = vs::testing::TestPath("sox.wav");
  ASSERT_TRUE(effect_runs::WriteWav(source, effect_harness::Float32(1), in));

  ParamEqSettings bass = Flat(), treble = Flat(), peak = Flat();
  bass.lowShelfFrequency = 200;
  // Gains here are in tenths of a decibel: 90 stands beside sox's "9", -120 beside "-12" and 100
  // beside "10".
  bass.lowShelfGain = 90;
  treble.highShelfFrequency = 3000;
  treble.highShelfGain = -120;
  peak.frequency[0] = 1000;
  peak.gain[0] = 100;
  peak.width[0] = 1000;  // Q 1.414
  const struct {
    const char* what;
    ParamEqSettings s;
    std::vector<std::string> effect;
    // Tones at or above this limit are skipped. For the equalizer it is 44100 / 20 = 2205 Hz, so
    // 2200 is the last tone compared; kRate lets all ten through.
    double tolerance, below;
  } cases[] = {
      {"bass", bass, {"bass", "9", "200", "1s"}, 0.1, kRate},
      {"treble", treble, {"treble", "-12", "3000", "1s"}, 0.1, kRate},
      {"equalizer", peak, {"equalizer", "1000", "1.41421356q", "10"}, 0.5, kRate / 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {source, result};
    args.insert(args.end(), c.effect.begin(), c.effect.end());
    ASSERT_TRUE(effect_runs::Sox(args));
    const auto theirs = effect_runs::ReadWav(result).data;
    ASSERT_EQ(theirs.size(), in.size());
    const auto ours = Ours(c.s, in);
    for (double hz : kTones) {
      if (hz >= c.below) continue;
      const double a = eq_test::Amplitude(ours, false, 1, 0, kRate, hz, frames / 2, frames / 2);
      const double b = eq_test::Amplitude(theirs, false, 1, 0, kRate, hz, frames / 2, frames / 2);
      // The ratio is compared in decibels, so the tolerance is relative: 0.1 dB is about 1.2
      // percent of amplitude whatever the band's gain.
      EXPECT_NEAR(eq_test::Db(a / b), 0.0, c.tolerance) << hz;
    }
  }
}

}  // namespace
