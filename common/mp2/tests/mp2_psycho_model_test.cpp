// The psychoacoustic model: its tables for every rate, its FFT, and each step on prepared spectra.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "common/mp2/mp2_psycho_model.h"

namespace {

constexpr double kFloor = 1e-20;

double Bark(double f) { return 13 * std::atan(0.76 * f) + 3.5 * std::atan((f / 7.5) * (f / 7.5)); }

TEST(Mp2PsychoModel, EntriesOfEveryRate) {
  struct Case {
    int version, index;
    double khz;
    int count, last;
  } cases[] = {{1, 0, 44.1, 131, 464}, {1, 1, 48, 127, 432}, {1, 2, 32, 133, 480},
               {0, 0, 22.05, 133, 480}, {0, 1, 24, 133, 480}, {0, 2, 16, 133, 480}};
  Mp2PsychoModel model;
  for (const Case& c : cases) {
    model.Reset(c.version, c.index, 2, 128);
    ASSERT_EQ(model.entryCount(), c.count) << c.khz;
    EXPECT_EQ(model.entryLine(c.count - 1), c.last);
    EXPECT_EQ(model.entryLine(48), 48);
    EXPECT_EQ(model.entryLine(49), 50);
    EXPECT_EQ(model.entryLine(73), 100);
    EXPECT_EQ(model.entryLine(97), 200);
    for (int i = 1; i < c.count; ++i) {
      const double f = model.entryLine(i) * c.khz / 1024;
      EXPECT_NEAR(model.entryBark(i), Bark(f), 0.0005 + 1e-12) << i;
      const double quiet = std::min(68.0, 3.64 * std::pow(f, -0.8) - 6.5 * std::exp(-0.6 * (f - 3.3) * (f - 3.3)) +
                                              0.001 * std::pow(f, 4));
      EXPECT_NEAR(model.entryQuietDb(i), quiet, 0.005 + 1e-12) << i;
    }
    // A line between two entries maps to the higher one; lines past the last map to the dummy.
    EXPECT_EQ(model.lineEntry(49), 49);
    EXPECT_EQ(model.lineEntry(50), 50) << "a line bounding two entries maps to the higher";
    EXPECT_EQ(model.lineEntry(c.last), c.count - 1);
    EXPECT_EQ(model.lineEntry(c.last + 1), 0);
  }
}

TEST(Mp2PsychoModel, FftEqualsPlainDft) {
  double sine[512];
  for (int i = 0; i < 512; ++i) sine[i] = std::sin(2 * M_PI * i / 1024);
  std::mt19937 random(5);
  std::uniform_real_distribution<double> value(-1, 1);
  std::vector<double> re(1024), im(1024, 0.0), x(1024);
  for (int i = 0; i < 1024; ++i) re[i] = x[i] = value(random);
  Mp2Fft1024(re.data(), im.data(), sine);
  for (int k : {0, 1, 7, 100, 255, 256, 511, 512, 900}) {
    double r = 0, m = 0;
    for (int n = 0; n < 1024; ++n) {
      r += x[n] * std::cos(2 * M_PI * k * n / 1024);
      m -= x[n] * std::sin(2 * M_PI * k * n / 1024);
    }
    EXPECT_NEAR(re[k], r, 1e-9) << k;
    EXPECT_NEAR(im[k], m, 1e-9) << k;
  }
}

// A full-scale sine at a subband's centre: about 90 dB there, and the SMRs fall off beside it.
TEST(Mp2PsychoModel, FullScaleSine) {
  Mp2PsychoModel model;
  model.Reset(1, 0, 1, 192);
  static int16_t pcm[2][1152];
  const double f = 8.5 / 64;  // subband 8's centre
  double maxScale[2][32];
  for (auto& ch : maxScale)
    for (double& v : ch) v = 1e-6;
  maxScale[0][8] = 1.0;
  double smr[2][32], level[2][32];
  for (int frame = 0; frame < 2; ++frame) {
    for (int i = 0; i < 1152; ++i) pcm[0][i] = static_cast<int16_t>(32767 * std::sin(2 * M_PI * f * (1152 * frame + i)));
    model.Analyse(1, pcm, maxScale, 30, smr, level);
  }
  // The 90.3 dB norm less the Hann window's gain: 84.3 dB for a full-scale sine.
  EXPECT_NEAR(level[0][8], 84.3, 1);
  EXPECT_GT(smr[0][8], 25);
  for (int sb = 0; sb < 30; ++sb) {
    if (sb != 8) EXPECT_LT(smr[0][sb], smr[0][8] - 30) << sb;
  }
  EXPECT_LT(smr[0][10], smr[0][9] + 30);
}

class PreparedSpectrum : public ::testing::Test {
 protected:
  void SetUp() override {
    model.Reset(1, 0, 2, 128);
    std::fill(model.power(), model.power() + 512, 1.0);
    std::fill(model.kind(), model.kind() + 512, Mp2PsychoModel::kNone);
  }
  Mp2PsychoModel model;
};

// Line 2 has range 0: a local peak stays tonal without neighbour tests. Line 499 has range 12.
TEST_F(PreparedSpectrum, TonalRanges) {
  double* p = model.power();
  p[2] = 2;  // only above its immediate neighbours
  p[499] = 1000;
  p[499 - 12] = 500;  // within 7 dB, 12 lines away: not tonal
  model.FindTonal();
  EXPECT_EQ(model.kind()[2], Mp2PsychoModel::kTonal);
  EXPECT_DOUBLE_EQ(p[2], 4) << "the sum of three lines";
  EXPECT_NE(model.kind()[499], Mp2PsychoModel::kTonal);

  SetUp();
  p[499] = 1000;
  p[499 - 13] = 500;  // outside the range
  model.FindTonal();
  EXPECT_EQ(model.kind()[499], Mp2PsychoModel::kTonal);
  for (int j = 1; j <= 12; ++j) EXPECT_EQ(p[499 - j], kFloor) << j;
}

// Two tonal components under 0.5 bark apart with equal power: the higher one goes.
TEST_F(PreparedSpectrum, CloseTonalComponentsDecimated) {
  auto range = [](int k) { return k < 63 ? 2 : k < 127 ? 3 : k < 255 ? 6 : 12; };
  int a = -1, b = -1;
  for (int l = 63; l < 460 && a < 0; ++l) {
    for (int d = range(l) + 2; d < 40 && l + d < 480; ++d) {
      if (d <= range(l + d)) continue;
      const double apart = model.entryBark(model.lineEntry(l + d)) - model.entryBark(model.lineEntry(l));
      if (apart > 0.35 && apart < 0.45) {
        a = l;
        b = l + d;
        break;
      }
    }
  }
  ASSERT_GE(a, 0);
  double* p = model.power();
  p[a] = p[b] = 1e8;
  model.FindTonal();
  ASSERT_EQ(model.tonalList().size(), 2u);
  model.FindNonTonal();
  model.Decimate();
  ASSERT_EQ(model.tonalList().size(), 1u);
  EXPECT_EQ(model.tonalList()[0], a);
}

// A band with nothing left gets its component at the middle line with no power; decimation removes it.
TEST_F(PreparedSpectrum, EmptyNonTonalBand) {
  std::fill(model.power(), model.power() + 512, kFloor);
  model.FindTonal();
  model.FindNonTonal();
  const auto& bounds = model.bandBounds();
  ASSERT_EQ(model.nonTonalList().size(), bounds.size() - 1);
  EXPECT_EQ(model.nonTonalList()[5], (bounds[5] + bounds[6]) / 2);
  EXPECT_EQ(model.power()[model.nonTonalList()[5]], kFloor);
  model.Decimate();
  EXPECT_TRUE(model.nonTonalList().empty());
}

TEST(Mp2PsychoModel, SkipMarginAndQuietThreshold) {
  Mp2PsychoModel model;
  model.Reset(1, 0, 2, 128);
  EXPECT_EQ(model.skipMargin(), 20);
  EXPECT_EQ(model.quietFactor(), 1);
  model.Reset(1, 0, 2, 192);
  EXPECT_EQ(model.skipMargin(), 0);
  EXPECT_DOUBLE_EQ(model.quietFactor(), 0.063095734);
  model.Reset(1, 0, 1, 96);
  EXPECT_EQ(model.skipMargin(), 0);
}

// The walk over the entries: from the last entry on (line 464, subband 29 at 44.1 kHz) every
// subband takes that entry's threshold in quiet.
TEST(Mp2PsychoModel, MinimumThresholdWalk) {
  Mp2PsychoModel model;
  model.Reset(1, 0, 2, 128);
  const int n = model.entryCount();
  for (int k = 0; k < n; ++k) model.globalThresholds()[k] = 1000.0 + k;
  double minMask[32];
  model.MinimumThreshold(30, minMask);
  EXPECT_EQ(model.entryLine(n - 1) / 16, 29);
  EXPECT_DOUBLE_EQ(minMask[0], 10 * std::log10(1001.0)) << "entries 1-15 lie in subband 0";
  EXPECT_DOUBLE_EQ(minMask[29], model.entryQuietDb(n - 1));
  EXPECT_LT(minMask[28], 40);
}

TEST(Mp2PsychoModel, FastPower) {
  Mp2PsychoModel model;
  for (double db : {-100.0, -20.0, -0.5, 0.0, 3.0, 47.3, 96.0}) {
    EXPECT_NEAR(model.FastPower(db) / std::pow(10.0, db / 10), 1, 0.003) << db;
  }
}

}  // namespace
