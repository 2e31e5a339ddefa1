// VsFxTone in real graphs: each waveform against its formula at 8, 16 and 32 bits, mono and
// stereo, saturation above full scale, and sox's synth beside it as the outside reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "effects/generator/tests/generator_runs.h"
#include "effects/interfaces/tone_generator_params.h"

namespace {

using namespace effect_harness;
using generator_runs::Output;
using generator_runs::RunInto;
using generator_runs::SamplesOf;
using vs::com::ComPtr;

class ToneTest : public generator_runs::GeneratorFixture<IToneGeneratorParams> {
 protected:
  ToneTest() : GeneratorFixture("VsFxTone", CLSID_ToneGenerator) {}
  // The rate is fixed at 44100 because Phase divides by it. gtest allows ASSERT only in functions
  // returning void, so after a failed check the test goes on with whatever came back.
  Output Make(int waveform, double amplitude, int bits, int channels, LONGLONG frames, double hz = 440) {
    EXPECT_EQ(params->SetWaveform(waveform), S_OK);
    params->SetAmplitude(amplitude);
    params->SetFrequency(hz);
    generator_runs::SetFormat(params.Get(), 44100, bits, channels, frames);
    Output r = RunInto(filter.Get());
    EXPECT_EQ(r.ran, S_OK);
    EXPECT_EQ(r.code, EC_COMPLETE);
    return r;
  }

};

// Phase of sample n in radians. Tests compare truncated samples exactly, so changing the
// constant's digits or the order of the products can tip a value next to an integer.
double Phase(size_t n, double hz = 440) { return (hz * 6.283185308) * (static_cast<double>(n) / 44100); }

TEST_F(ToneTest, DefaultSineStartsAtTheMiddleAndSpansOneTo255) {
  const Output r = RunInto(filter.Get());
  ASSERT_EQ(r.bytes.size(), 44100u);
  EXPECT_EQ(r.bytes[0], 128);
  // Truncated toward zero: the troughs reach 1, the crests (never exactly 1.0 here) 254.
  EXPECT_EQ(*std::min_element(r.bytes.begin(), r.bytes.end()), 1);
  EXPECT_EQ(*std::max_element(r.bytes.begin(), r.bytes.end()), 254);
  // A cycle is 44100 / 440, about 100.2 samples, so steps of 97 fall back some 3.2 samples in
  // phase each time and cover the whole cycle in about 31 checks.
  for (size_t n = 0; n < r.bytes.size(); n += 97) {
    EXPECT_EQ(r.bytes[n], static_cast<BYTE>(static_cast<int>(127 * std::sin(Phase(n)) + 128))) << n;
  }
}

TEST_F(ToneTest, SquareAndTriangleFollowTheSineSign) {
  // 32767 * 0.5 = 16383.5 truncates to 16383. At 440 Hz the samples fall on multiples of 1/2205 of
  // a cycle; the one nearest the crest, 551 against 551.25, misses it by 0.25 / 2205 cycle. At the
  // triangle's slope of 4 * 32767 per cycle that is 14.9 lower, which gives 32752.
  struct Case {
    int waveform;
    double amplitude;
    int16_t peak;
  } cases[] = {{1, 100, 32767}, {1, 50, 16383}, {2, 100, 32752}};
  for (const Case& c : cases) {
    const auto v = SamplesOf<int16_t>(Make(c.waveform, c.amplitude, 16, 1, 4410).bytes);
    ASSERT_EQ(v.size(), 4410u);
    for (size_t n = 0; n < v.size(); ++n) {
      const double s = std::sin(Phase(n));
      const double peak = 32767 * c.amplitude / 100;
      // asin turns the sine back into a straight ramp between -pi/2 and pi/2, which 2/pi scales to
      // the peak. A sine of exactly 0, as at n = 0, counts as the square's positive half.
      const auto expected = static_cast<int16_t>(c.waveform == 1 ? (s >= 0 ? peak : -peak)
                                                                  : peak * 2 / 3.141592654 * std::asin(s));
      ASSERT_EQ(v[n], expected) << c.waveform << " at " << n;
    }
    EXPECT_EQ(*std::max_element(v.begin(), v.end()), c.peak) << "the triangle's samples miss its corners";
  }
}

TEST_F(ToneTest, FloatSamplesStayWithinTheAmplitudeWithTagOne) {
  const Output r = Make(0, 50, 32, 1, 44100);
  EXPECT_EQ(r.format.FormatTag(), WAVE_FORMAT_PCM);
  EXPECT_EQ(r.format.BitsPerSample(), 32);
  const auto v = SamplesOf<float>(r.bytes);
  ASSERT_EQ(v.size(), 44100u);
  EXPECT_NEAR(*std::max_element(v.begin(), v.end()), 0.5f, 1e-4f);
  EXPECT_NEAR(*std::min_element(v.begin(), v.end()), -0.5f, 1e-4f);
  EXPECT_FLOAT_EQ(v[100], static_cast<float>(0.5 * std::sin(Phase(100))));
}

TEST_F(ToneTest, EveryChannelOfAFrameHoldsTheSameValue) {
  for (int channels : {2, 6}) {
    const auto v = SamplesOf<int16_t>(Make(0, 100, 16, channels, 1000).bytes);
    ASSERT_EQ(v.size(), 1000u * channels);
    for (size_t f = 0; f < 1000; ++f) {
      for (int c = 1; c < channels; ++c) ASSERT_EQ(v[f * channels + c], v[f * channels]) << f;
    }
    // Silence would also have equal channels, so one frame is checked against the formula.
    EXPECT_EQ(v[5 * channels], static_cast<int16_t>(32767 * std::sin(Phase(5))));
  }
}

TEST_F(ToneTest, AboveFullScaleTheWaveSaturatesInsteadOfWrapping) {
  const auto v16 = SamplesOf<int16_t>(Make(0, 150, 16, 1, 4410).bytes);
  const auto v8 = Make(0, 150, 8, 1, 4410).bytes;
  for (size_t n = 0; n < v16.size(); ++n) {
    const double s = std::sin(Phase(n));
    // Unclamped, a crest of 32767 * 1.5 = 49150 would wrap to -16386 and fail this sign check.
    // Zero passes beside a negative sine because small negatives truncate to it.
    ASSERT_EQ(v16[n] >= 0, s >= 0 || v16[n] == 0) << n;
    ASSERT_EQ(v8[n] >= 128, s >= 0 || v8[n] == 128) << n;
  }
  EXPECT_EQ(*std::max_element(v16.begin(), v16.end()), 32767);
  EXPECT_EQ(*std::min_element(v16.begin(), v16.end()), -32768);
  EXPECT_EQ(*std::max_element(v8.begin(), v8.end()), 255);
  EXPECT_EQ(*std::min_element(v8.begin(), v8.end()), 0);
}

TEST_F(ToneTest, AWaveformOutsideTheThreeIsRefused) {
  for (int w : {-1, 3, 100}) EXPECT_EQ(params->SetWaveform(w), E_INVALIDARG) << w;
  // Starting at -1 shows that the getter really wrote the 0 expected after the refusals.
  int w = -1;
  params->GetWaveform(&w);
  EXPECT_EQ(w, 0);
}

class ToneSoxTest : public ToneTest {
 protected:
  void SetUp() override {
    // The skip returns before the base SetUp; gtest then leaves out the test body but still calls
    // TearDown.
    if (!effect_runs::HaveSox()) GTEST_SKIP() << "sox is not installed";
    ToneTest::SetUp();
  }
  std::string Synth(const std::string& name, const std::string& wave) {
    const std::string path = vs::testing::TestPath(name + ".wav");
    EXPECT_TRUE(effect_runs::Sox({"-r", "44100", "-c", "1", "-n", "-b", "16", path, "synth", "1", wave, "440"}));
    return path;
  }
  std::string Ours(const std::string& name, const Output& r) {
    const std::string path = vs::testing::TestPath(name + "-ours.wav");
    EXPECT_TRUE(effect_runs::WriteWav(path, r.format, r.bytes));
    return path;
  }
};

TEST_F(ToneSoxTest, SineIsWithinOneStepOfSoxsRoundedSine) {
  const auto theirs = SamplesOf<int16_t>(effect_runs::ReadWav(Synth("sine", "sine")).data);
  const auto ours = SamplesOf<int16_t>(Make(0, 100, 16, 1, 44100).bytes);
  ASSERT_EQ(theirs.size(), ours.size());
  int worst = 0;
  // Truncating and rounding part by at most one step: 100.7 becomes 100 in one and 101 in the
  // other.
  for (size_t n = 0; n < ours.size(); ++n) worst = std::max(worst, std::abs(ours[n] - theirs[n]));
  EXPECT_LE(worst, 1);
}

// Levels are compared instead of samples, so a wave starting elsewhere in its cycle still passes.
// At equal peaks the RMS tells the shapes apart: about 0 dB for a full-scale square, -4.8 dB for a
// triangle.
TEST_F(ToneSoxTest, SquareAndTriangleMatchSoxsPeakRmsAndDc) {
  for (const auto& [waveform, wave] : {std::pair{1, std::string("square")}, std::pair{2, std::string("triangle")}}) {
    const std::string theirs = Synth(wave, wave);
    const std::string ours = Ours(wave, Make(waveform, 100, 16, 1, 44100));
    using generator_runs::SoxStat;
    EXPECT_NEAR(SoxStat(ours, "Pk lev dB"), SoxStat(theirs, "Pk lev dB"), 0.05) << wave;
    EXPECT_NEAR(SoxStat(ours, "RMS lev dB"), SoxStat(theirs, "RMS lev dB"), 0.05) << wave;
    EXPECT_NEAR(SoxStat(ours, "DC offset"), SoxStat(theirs, "DC offset"), 0.002) << wave;
  }
}

}  // namespace
