// VsFxNoise in real graphs: the sequence against a reference written from the literal constants,
// both signs, the seed of the second the filter is made in, the amplitude's extremes, sox's white
// noise beside it, and its record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "effects/generator/tests/generator_runs.h"
#include "effects/interfaces/noise_generator_params.h"

namespace {

using namespace effect_harness;
using generator_runs::Output;
using generator_runs::RunInto;
using generator_runs::SamplesOf;
using vs::com::ComPtr;

// The reference: state = (state * 16807, wrapped to 32 bits) mod (2^31 - 1), in 64-bit arithmetic.
std::vector<int16_t> Reference(int64_t seed, size_t n, double amplitude = 100) {
  std::vector<int16_t> out;
  int64_t state = seed;
  for (size_t i = 0; i < n; ++i) {
    // Only the low 32 bits of the product are kept. This also holds for a negative state, since
    // int64_t is two's complement.
    int64_t product = (state * 16807) & 0xFFFFFFFF;
    // The kept bits are read as a signed 32-bit number, which is where negative states come from.
    // From seed 1 the states run 16807, 282475249, 1622647863 and then -1199696159, because the
    // fourth product's low half is 3095271137.
    if (product >= 0x80000000LL) product -= 0x100000000LL;
    // The remainder takes the sign of the product, so a negative state stays negative and the
    // samples cover both signs.
    state = product % 2147483647;
    // The cast drops the fraction toward zero: a state of 16807 at amplitude 100 gives 0.256 and
    // so sample 0. The tests compare samples for equality, so rounding here instead would break
    // the match.
    out.push_back(static_cast<int16_t>(32767 * amplitude / 100 * static_cast<double>(state) / 2147483647.0));
  }
  return out;
}

class NoiseTest : public generator_runs::GeneratorFixture<INoiseGeneratorParams> {
 protected:
  NoiseTest() : GeneratorFixture("VsFxNoise", CLSID_NoiseGenerator) {}
  // Reads the clock on both sides of the base SetUp. The seed is a whole second that the test
  // can't read back, but it must lie in before..after.
  void SetUp() override {
    before = std::time(nullptr);
    GeneratorFixture::SetUp();
    after = std::time(nullptr);
  }

  std::time_t before = 0, after = 0;
};

TEST_F(NoiseTest, FollowsTheSequenceFromTheSecondItWasMadeIn) {
  generator_runs::SetFormat(params.Get(), 44100, 16, 1, 50000);
  const auto v = SamplesOf<int16_t>(RunInto(filter.Get()).bytes);
  ASSERT_EQ(v.size(), 50000u);
  bool matched = false;
  // Usually before and after are equal and one seed is tried; if the clock ticked during SetUp,
  // the later second is tried too.
  for (std::time_t seed = before; seed <= after && !matched; ++seed) {
    matched = v == Reference(static_cast<int32_t>(seed), v.size());
  }
  EXPECT_TRUE(matched);
  // A run this long should come close to both ends of the 16-bit range, so a sequence stuck on one
  // sign fails here.
  EXPECT_LT(*std::min_element(v.begin(), v.end()), -30000);
  EXPECT_GT(*std::max_element(v.begin(), v.end()), 30000);
  // A second run goes on with the sequence rather than repeating it.
  const auto next = SamplesOf<int16_t>(RunInto(filter.Get()).bytes);
  EXPECT_NE(next, v);
}

TEST_F(NoiseTest, TwoFiltersMadeInTheSameSecondMakeTheSameNoise) {
  ComPtr<IBaseFilter> second;
  std::time_t made = 0;
  // Retry across a second boundary.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The clock is read before the first filter and again after the second. Equal readings prove
    // that both were made in one second and share a seed; otherwise both are made again, up to
    // three times.
    made = std::time(nullptr);
    ASSERT_EQ(plugin.Create(CLSID_NoiseGenerator, &filter), S_OK);
    ASSERT_EQ(plugin.Create(CLSID_NoiseGenerator, &second), S_OK);
    if (std::time(nullptr) == made) break;
  }
  // `filter` now holds a new object, so the parameters are queried from these two filters rather
  // than taken from the fixture's params.
  ComPtr<INoiseGeneratorParams> a, b;
  filter.As(&a);
  second.As(&b);
  generator_runs::SetFormat(a.Get(), 8000, 16, 2, 8000);
  generator_runs::SetFormat(b.Get(), 8000, 16, 2, 8000);
  EXPECT_EQ(RunInto(filter.Get()).bytes, RunInto(second.Get()).bytes);
}

TEST_F(NoiseTest, AmplitudeBoundsTheSamplesAtEveryDepth) {
  struct Case {
    int bits;
    double amplitude;
  } cases[] = {{8, 100}, {8, 0}, {16, 0}, {32, 50}};
  for (const Case& c : cases) {
    params->SetAmplitude(c.amplitude);
    generator_runs::SetFormat(params.Get(), 44100, c.bits, 1, 44100);
    const auto bytes = RunInto(filter.Get()).bytes;
    if (c.bits == 8) {
      const auto [lo, hi] = std::minmax_element(bytes.begin(), bytes.end());
      // Unsigned 8-bit audio has its midpoint at 128, so amplitude 0 gives that byte throughout.
      EXPECT_EQ(*lo, c.amplitude == 0 ? 128 : 1) << c.amplitude;
      // v + 128 truncated: 1..254 here, never beyond 255.
      EXPECT_EQ(*hi, c.amplitude == 0 ? 128 : 254) << c.amplitude;
    } else if (c.bits == 16) {
      const auto v = SamplesOf<int16_t>(bytes);
      // The only 16-bit case has amplitude 0, hence the test for pure silence.
      EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](int16_t x) { return x == 0; }));
    } else {
      // The 32-bit case is read as float, where full scale is 1.0 and amplitude 50 therefore
      // allows -0.5 to 0.5.
      const auto v = SamplesOf<float>(bytes);
      const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
      EXPECT_GE(*lo, -0.5f);
      EXPECT_LE(*hi, 0.5f);
      // The bounds above would also hold for silence; these two show that the noise really fills
      // its range.
      EXPECT_LT(*lo, -0.49f);
      EXPECT_GT(*hi, 0.49f);
    }
  }
}

TEST_F(NoiseTest, MatchesSoxsWhiteNoiseByPeakRmsAndDc) {
  if (!effect_runs::HaveSox()) GTEST_SKIP() << "sox is not installed";
  const std::string theirs = vs::testing::TestPath("whitenoise.wav");
  ASSERT_TRUE(effect_runs::Sox({"-r", "44100", "-c", "1", "-n", "-b", "16", theirs, "synth", "5", "whitenoise"}));
  // Five seconds at 44100 Hz are 220500 mono frames, the same length and format as sox's file.
  generator_runs::SetFormat(params.Get(), 44100, 16, 1, 5 * 44100);
  const Output r = RunInto(filter.Get());
  const std::string ours = vs::testing::TestPath("noise-ours.wav");
  ASSERT_TRUE(effect_runs::WriteWav(ours, r.format, r.bytes));
  using generator_runs::SoxStat;
  // The two files hold different random samples, so only their statistics can agree, within a
  // tolerance. Uniform noise at full scale has an RMS of 1/sqrt(3), about -4.8 dB.
  EXPECT_NEAR(SoxStat(ours, "Pk lev dB"), SoxStat(theirs, "Pk lev dB"), 0.05);
  EXPECT_NEAR(SoxStat(ours, "RMS lev dB"), SoxStat(theirs, "RMS lev dB"), 0.1);
  // The mean of 220500 independent uniform samples strays from zero by about 0.0012, so 0.01
  // leaves ample room for chance.
  EXPECT_NEAR(SoxStat(ours, "DC offset"), SoxStat(theirs, "DC offset"), 0.01);
}

TEST_F(NoiseTest, TheRecordKeepsTheCurrentFormatOnLoad) {
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(filter.As(&persist), S_OK);
  ULARGE_INTEGER size{};
  persist->GetSizeMax(&size);
  EXPECT_EQ(size.QuadPart, 60u);
  params->SetChannelSelect(3);
  params->SetChannelLayout(1);
  generator_runs::SetFormat(params.Get(), 96000, 32, 6, 777);
  params->SetAmplitude(42.5);
  const auto saved = SavedRecord(persist.Get());
  generator_runs::ExpectedRecord expected;
  expected << int32_t{1} << int32_t{1} << int32_t{6} << int32_t{96000} << int64_t{777} << 42.5;
  EXPECT_EQ(saved, expected.Bytes());
  ComPtr<IPersistStream> otherPersist;
  ComPtr<INoiseGeneratorParams> p = Another(&otherPersist);
  ASSERT_TRUE(p && otherPersist);
  ASSERT_EQ(LoadRecord(otherPersist.Get(), saved), S_OK);
  double amplitude = 0;
  int channels = 0, bits = 0, layout = 0;
  LONGLONG frames = 0;
  p->GetAmplitude(&amplitude);
  p->GetLength(&frames);
  p->GetChannels(&channels);
  p->GetBitsPerSample(&bits);
  p->GetChannelLayout(&layout);
  EXPECT_EQ(amplitude, 42.5);
  EXPECT_EQ(frames, 777);
  EXPECT_EQ(layout, 1);
  // The record was saved with 6 channels and 32 bits, yet the loading object still reports 1 and
  // 8. Amplitude, length and layout do come from the record.
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(bits, 8);
  // A stored length the engine can't play is refused before any field is applied.
  p->SetAmplitude(10);
  for (const int64_t length : {int64_t{-1}, INT64_MAX}) {
    std::vector<BYTE> badLength = saved;
    // Overwrites the length in place, low byte first. It follows 24 leading bytes and four 32-bit
    // fields, so it starts at offset 40. The unsigned cast keeps the shifts of -1 plain bit moves.
    for (int i = 0; i < 8; ++i) badLength[24 + 16 + i] = static_cast<BYTE>(static_cast<uint64_t>(length) >> (8 * i));
    EXPECT_EQ(LoadRecord(otherPersist.Get(), badLength), E_FAIL) << length;
    p->GetAmplitude(&amplitude);
    p->GetLength(&frames);
    // The record carries 42.5, so an amplitude still at 10 shows that the refused load changed
    // nothing.
    EXPECT_EQ(amplitude, 10);
    EXPECT_EQ(frames, 777);
  }
}

}  // namespace
