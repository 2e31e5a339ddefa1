/*
 * Tests a click repair chain from the bottom up: the complex FFT and its autocorrelation, linear
 * prediction, click detection and repair on one channel of doubles, and last the engine that takes
 * 16-bit packets. The low layers are compared with slow direct sums or closed forms, the upper
 * ones with signals whose right output is known. A Declicker needs its format first and a loaded
 * channel before clicks are detected or repaired. The engine works in blocks of 2205 frames at
 * 44100 Hz and holds frames back, so a stream is complete only after Flush.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/dsp/complex_fft.h"
#include "common/dsp/crackle_engine.h"
#include "common/dsp/declicker.h"
#include "common/tests/dsp_test_support.h"

namespace {

using dsp_test::kPi;

// Repeatable noise in [-1, 1): the unsigned state wraps modulo 2^32, and reading it as signed and
// dividing by 2^31 gives the range. Equal seeds give equal sequences, so a failure can be
// reproduced.
std::vector<double> Noise(size_t n, uint32_t seed) {
  std::vector<double> v(n);
  for (double& x : v) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<int32_t>(seed) / 2147483648.0;
  }
  return v;
}

TEST(ComplexFftTest, SizesAndTransformsAgainstTheDirectSum) {
  ComplexFft fft;
  // Init rounds a length up to a power of two: 981 becomes 1024 and 1025 becomes 2048, while 1024
  // and 2 stay as they are.
  for (auto [m, n] : {std::pair<size_t, size_t>{981, 1024}, {1024, 1024}, {1025, 2048}, {2, 2}}) {
    ASSERT_TRUE(fft.Init(m));
    EXPECT_EQ(fft.Size(), n) << m;
  }
  for (size_t n : {8u, 64u, 1024u}) {
    ASSERT_TRUE(fft.Init(n));
    // Two seeds keep the real and imaginary parts unrelated, so a mix-up between them would show
    // in the bins.
    const std::vector<double> re = Noise(n, 7), im = Noise(n, 11);
    std::vector<Complex> x(n);
    for (size_t j = 0; j < n; ++j) x[j] = Complex(re[j], im[j]);
    std::vector<Complex> expected(n);
    for (size_t k = 0; k < n; ++k) {
      // Reducing j * k modulo n keeps the angle within one turn, where sine and cosine lose less
      // precision than at large arguments.
      for (size_t j = 0; j < n; ++j) expected[k] += x[j] * std::polar(1.0, -2 * kPi * double(j * k % n) / n);
    }
    std::vector<Complex> y = x;
    fft.Forward(y.data());
    for (size_t k = 0; k < n; ++k) ASSERT_LT(std::abs(y[k] - expected[k]), 1e-9 * n) << n << " bin " << k;
    // The result is compared with x unscaled, so Inverse has to include the factor 1/n itself.
    fft.Inverse(y.data());
    for (size_t j = 0; j < n; ++j) ASSERT_LT(std::abs(y[j] - x[j]), 1e-12 * n) << j;
  }
  ASSERT_TRUE(fft.Init(16));
  std::vector<Complex> impulse(16);
  impulse[0] = 1;
  fft.Forward(impulse.data());
  for (const Complex& v : impulse) EXPECT_NEAR(std::abs(v - Complex(1, 0)), 0, 1e-15);
  // The one-off transform of the hum detector agrees.
  std::vector<std::complex<float>> small(16);
  // An impulse at index 3 has exp(-2 pi i 3k / 16) in bin k, so bin 1 pins the sign of the
  // exponent as well as the magnitude.
  small[3] = 1;
  Radix2Transform(small.data(), 16, false);
  EXPECT_NEAR(small[1].real(), std::cos(-2 * kPi * 3 / 16), 1e-6);
  EXPECT_NEAR(small[1].imag(), std::sin(-2 * kPi * 3 / 16), 1e-6);
}

TEST(ComplexFftTest, AutocorrelationIsTheLinearOne) {
  ComplexFft fft;
  ASSERT_TRUE(fft.Init(8));
  const double source[] = {1, 2, 3};
  double r[3];
  fft.Autocorrelate(source, 3, r, 3);
  // The lags are 1+4+9 = 14, 1*2+2*3 = 8 and 1*3 = 3. A circular sum over three samples would add
  // 3*1 to lag 1 and give 11, so the zeros up to length 8 matter.
  EXPECT_NEAR(r[0], 14, 1e-12);
  EXPECT_NEAR(r[1], 8, 1e-12);
  EXPECT_NEAR(r[2], 3, 1e-12);
  ASSERT_TRUE(fft.Init(1024));
  // 880 samples with lags up to 100 reach index 979, which fits 1024 without wrapping round.
  const std::vector<double> x = Noise(880, 3);
  std::vector<double> fast(101);
  fft.Autocorrelate(x.data(), x.size(), fast.data(), fast.size());
  for (size_t k = 0; k < fast.size(); ++k) {
    double direct = 0;
    for (size_t j = 0; j + k < x.size(); ++j) direct += x[j] * x[j + k];
    ASSERT_NEAR(fast[k], direct, 1e-9) << k;
  }
}

TEST(LinearPredictionTest, LevinsonDurbinSolvesTheNormalEquations) {
  // An AR(2) process and its sample autocorrelation; the coefficients solve R a = -r directly.
  const size_t p = 6;
  std::vector<double> x(4000);
  const std::vector<double> noise = Noise(x.size(), 5);
  // The coefficients describe the error filter x[i] + a[1] x[i-1] + a[2] x[i-2] = noise, so they
  // carry the opposite signs of this recursion: a[1] is near -1.6 and a[2] near 0.8.
  for (size_t i = 2; i < x.size(); ++i) x[i] = 1.6 * x[i - 1] - 0.8 * x[i - 2] + noise[i];
  std::vector<double> r(p + 1);
  for (size_t k = 0; k <= p; ++k) {
    for (size_t j = 0; j + k < x.size(); ++j) r[k] += x[j] * x[j + k];
  }
  std::vector<double> a(p + 1), scratch(p + 1);
  LevinsonDurbin(r.data(), a.data(), scratch.data(), p);
  EXPECT_EQ(a[0], 1.0);
  // Direct solve by Gaussian elimination.
  std::vector<std::vector<double>> m(p, std::vector<double>(p + 1));
  for (size_t i = 0; i < p; ++i) {
    // The matrix is Toeplitz: entry (i, j) depends on the distance between i and j alone. The
    // larger index comes first because a size_t difference cannot be negative.
    for (size_t j = 0; j < p; ++j) m[i][j] = r[i > j ? i - j : j - i];
    m[i][p] = -r[i + 1];
  }
  // No pivoting is needed, since the autocorrelation matrix of a nonzero finite signal is positive
  // definite and its pivots stay above zero.
  for (size_t c = 0; c < p; ++c) {
    for (size_t i = c + 1; i < p; ++i) {
      const double f = m[i][c] / m[c][c];
      for (size_t j = c; j <= p; ++j) m[i][j] -= f * m[c][j];
    }
  }
  std::vector<double> solved(p);
  // The decrement sits in the condition so that the unsigned index visits p-1 down to 0 and then
  // stops.
  for (size_t i = p; i-- > 0;) {
    double s = m[i][p];
    for (size_t j = i + 1; j < p; ++j) s -= m[i][j] * solved[j];
    solved[i] = s / m[i][i];
  }
  for (size_t i = 0; i < p; ++i) EXPECT_NEAR(a[i + 1], solved[i], 1e-9) << i;
  EXPECT_NEAR(a[1], -1.6, 0.05);
  EXPECT_NEAR(a[2], 0.8, 0.05);

  // White autocorrelation: no prediction, and extrapolation writes zeros.
  std::vector<double> white(p + 1, 0.0);
  white[0] = 1;
  LevinsonDurbin(white.data(), a.data(), scratch.data(), p);
  for (size_t i = 1; i <= p; ++i) EXPECT_EQ(a[i], 0.0);
  // Filling with ones makes the zeros at indices 6 to 10 proof that Extrapolate wrote them; the
  // first 6 values are the history it predicts from.
  std::vector<double> buffer(20, 1.0);
  Extrapolate(buffer.data(), p, 5, a.data(), p);
  for (size_t i = p; i < p + 5; ++i) EXPECT_EQ(buffer[i], 0.0);
  // A zero error stops the recursion with the coefficients reached so far.
  std::vector<double> zero(p + 1, 0.0);
  // With r[0] = 0 a division by the prediction error would yield NaN, which compares unequal to
  // 0.0 and would fail the checks below.
  LevinsonDurbin(zero.data(), a.data(), scratch.data(), p);
  for (size_t i = 1; i <= p; ++i) EXPECT_EQ(a[i], 0.0);
}

TEST(LinearPredictionTest, ExtrapolationContinuesASine) {
  // x[t] = 2 cos(w) x[t-1] - x[t-2]: a[1] = -2 cos(w), a[2] = 1.
  const double w = 0.1;
  const double a[] = {1, -2 * std::cos(w), 1};
  std::vector<double> x(50);
  for (size_t t = 0; t < 10; ++t) x[t] = std::sin(w * t);
  // Ten known samples are followed by 40 predicted ones, each built on earlier predictions. The
  // recursion neither grows nor decays, so the sine keeps its amplitude.
  Extrapolate(x.data(), 10, 40, a, 2);
  for (size_t t = 10; t < 50; ++t) EXPECT_NEAR(x[t], std::sin(w * t), 1e-9) << t;
}

TEST(DeclickerTest, LengthsAndSettings) {
  const Declicker::Lengths l44 = Declicker::LengthsFor(44100);
  EXPECT_EQ(l44.block, 2205u);
  EXPECT_EQ(l44.average, 110u);
  EXPECT_EQ(l44.order, 100u);
  EXPECT_EQ(l44.analysis, 880u);
  const Declicker::Lengths l48 = Declicker::LengthsFor(48000);
  EXPECT_EQ(l48.block, 2400u);
  EXPECT_EQ(l48.average, 119u);
  EXPECT_EQ(l48.margin, 87u);
  EXPECT_EQ(l48.periodic, 478u);
  EXPECT_EQ(l48.analysis, 957u);
  EXPECT_EQ(l48.shortest, 21u);
  EXPECT_EQ(l48.order, 108u);
  Declicker declicker;
  EXPECT_DOUBLE_EQ(declicker.Threshold(), 7.0);
  EXPECT_DOUBLE_EQ(declicker.Verification(), 2.45);
  // The scale runs backwards: this argument is 5 and reads back as 9, while the next one is 9 and
  // reads back as 5.
  declicker.SetThreshold((0 * 0.04 + 50) * 0.1);
  EXPECT_DOUBLE_EQ(declicker.Threshold(), 9.0);
  declicker.SetThreshold((1000 * 0.04 + 50) * 0.1);
  EXPECT_DOUBLE_EQ(declicker.Threshold(), 5.0);
}

TEST(DeclickerTest, SpikeInSilenceBecomesOneWidenedClickOfZeros) {
  WaveFormat format;
  format.SetPcm(44100, 16, 1);
  Declicker declicker;
  ASSERT_EQ(declicker.SetFormat(format), S_OK);
  std::vector<double> window(3 * 2205, 0.0);
  // The window is three blocks long and Process returns the middle one, so frame 3205 appears at
  // index 1000 of the output.
  window[2205 + 1000] = 5000;
  declicker.LoadChannel(window.data());
  declicker.DetectClicks(0, 3 * 2205);
  ASSERT_EQ(declicker.Clicks().size(), 1u);
  // The detected core is 3 frames, 3205 to 3207, widened by 8 on each side to 3197 through 3215,
  // hence a length of 19.
  EXPECT_EQ(declicker.Clicks()[0].start, 2205u + 1000 - 8);
  EXPECT_EQ(declicker.Clicks()[0].length, 3 + 16);
  std::vector<double> out(2205);
  ASSERT_EQ(declicker.Process(window.data(), 0, 3 * 2205, out.data()), S_OK);
  for (double v : out) ASSERT_EQ(v, 0.0);
}

TEST(DeclickerTest, LongRunsAreLeftAndCloseClicksMerge) {
  WaveFormat format;
  format.SetPcm(44100, 16, 1);
  Declicker declicker;
  ASSERT_EQ(declicker.SetFormat(format), S_OK);
  std::vector<double> window(3 * 2205, 0.0);
  // Two spikes 5 frames apart become one click.
  window[3000] = 4000;
  // Widened by 8 frames each way as in the test above, the two would cover 2992 to 3010 and 2999
  // to 3017. Those spans overlap, so they have to be one run.
  window[3007] = -4000;
  declicker.LoadChannel(window.data());
  declicker.DetectClicks(0, 3 * 2205);
  ASSERT_EQ(declicker.Clicks().size(), 1u);
  // A burst longer than C frames is no click.
  std::vector<double> burst(3 * 2205, 0.0);
  const std::vector<double> noise = Noise(200, 9);
  for (size_t i = 0; i < 200; ++i) burst[3000 + i] = 8000 * noise[i];
  declicker.LoadChannel(burst.data());
  declicker.DetectClicks(0, 3 * 2205);
  // A run may have up to 80 frames before widening, and the 16 are the two margins of 8.
  for (const ClickRun& click : declicker.Clicks()) EXPECT_LE(click.length, 80 + 16);
  std::vector<double> out(2205);
  ASSERT_EQ(declicker.Process(burst.data(), 0, 3 * 2205, out.data()), S_OK);
  for (size_t i = 0; i < 2205; ++i) ASSERT_EQ(out[i], burst[2205 + i]) << i;
}

TEST(DeclickerTest, AOneFrameSpanIsLeftAsItIs) {
  // Below 5513 Hz nothing is widened, so a span can be one frame long: its cross-fade has no weights.
  WaveFormat format;
  format.SetPcm(44100, 16, 1);
  Declicker declicker;
  ASSERT_EQ(declicker.SetFormat(format), S_OK);
  std::vector<double> window(3 * 2205);
  for (size_t i = 0; i < window.size(); ++i) window[i] = 3000 * std::sin(0.03 * static_cast<double>(i));
  window[3000] += 6000;
  declicker.LoadChannel(window.data());
  // The click list is set by hand in place of DetectClicks, so the span lengths are exactly 1 and
  // 2. RepairClicks then works on the signal copied in by LoadChannel, readable through Signal.
  declicker.MutableClicks() = {ClickRun{3000, 1}, ClickRun{4000, 2}};
  ASSERT_EQ(declicker.RepairClicks(), S_OK);
  EXPECT_EQ(declicker.Signal()[3000], window[3000]);
  // A span of two frames is still rebuilt from both sides.
  EXPECT_NE(declicker.Signal()[4000], window[4000]);
  EXPECT_NEAR(declicker.Signal()[4000], window[4000], 20.0);
}

// Runs 16-bit mono audio through the engine in packets, with the end-of-stream flush.
std::vector<int16_t> Declick(const std::vector<int16_t>& in, DWORD packet, size_t* beforeFlush = nullptr) {
  WaveFormat format;
  format.SetPcm(44100, 16, 1);
  CrackleEngine engine;
  EXPECT_EQ(engine.SetFormat(&format), S_OK);
  std::vector<int16_t> out;
  std::vector<int16_t> buffer;
  for (size_t at = 0; at < in.size(); at += packet) {
    const DWORD n = static_cast<DWORD>(std::min<size_t>(packet, in.size() - at));
    // Fewer than 4410 frames are held between calls and at least 2205 stay behind, so a packet of
    // n yields at most n + 2204 frames.
    buffer.assign(n + 2205, 0);
    DWORD produced = 0;
    EXPECT_EQ(engine.Process(&in[at], n, buffer.data(), &produced), S_OK);
    EXPECT_EQ(produced % 2205, 0u);
    out.insert(out.end(), buffer.begin(), buffer.begin() + produced);
  }
  if (beforeFlush) *beforeFlush = out.size();
  // Two blocks are enough for the flush, which returns at most the 4409 frames that can be held.
  buffer.assign(2 * 2205, 0);
  DWORD tail = 0;
  EXPECT_EQ(engine.Flush(buffer.data(), &tail), S_OK);
  out.insert(out.end(), buffer.begin(), buffer.begin() + tail);
  return out;
}

TEST(CrackleEngineTest, CleanAudioComesOutBitForBitOneBlockLater) {
  std::vector<int16_t> in = dsp_test::Sine16(440, 44100, 20000, 12000);
  const std::vector<double> noise = Noise(in.size(), 17);
  // The peak stays near 12300, well inside 16 bits, so the cast cannot overflow.
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>(in[i] + 300 * noise[i]);
  size_t beforeFlush = 0;
  const std::vector<int16_t> out = Declick(in, 8820, &beforeFlush);
  // Integer division gives 9 whole blocks in 20000 frames. One of them is held back, so 17640
  // frames come out before the flush and 2360 with it.
  EXPECT_EQ(beforeFlush, 20000u / 2205 * 2205 - 2205);
  ASSERT_EQ(out.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], in[i]) << i;
}

TEST(CrackleEngineTest, ClicksInASineAreRepaired) {
  const std::vector<int16_t> clean = dsp_test::Sine16(330, 44100, 44100, 8000);
  std::vector<int16_t> clicked = clean;
  const size_t clicks[] = {3000, 9100, 15555, 22222, 30001, 41000};
  for (size_t at : clicks) {
    // Each click is a jump of 9000 followed by 5000 the other way, with the sign taken from the
    // parity of the position. With the sine at 8000 the sum stays within 17000.
    clicked[at] = static_cast<int16_t>(clicked[at] + 9000 * (at % 2 ? 1 : -1));
    clicked[at + 1] = static_cast<int16_t>(clicked[at + 1] - 5000 * (at % 2 ? 1 : -1));
  }
  const std::vector<int16_t> out = Declick(clicked, 4410);
  ASSERT_EQ(out.size(), clicked.size());
  for (size_t at : clicks) {
    int worst = 0;
    for (size_t i = at - 20; i < at + 20; ++i) worst = std::max(worst, std::abs(out[i] - clean[i]));
    EXPECT_LT(worst, 150) << "click at " << at;
  }
  // Away from the clicks the audio is untouched.
  for (size_t i = 0; i < clean.size(); ++i) {
    bool near = false;
    // Written as i + 40 > at because at - 40 could wrap in unsigned arithmetic. Frames up to 39
    // away from a click are exempt from the exact comparison.
    for (size_t at : clicks) near = near || (i + 40 > at && i < at + 40);
    if (!near) ASSERT_EQ(out[i], clean[i]) << i;
  }
}

TEST(CrackleEngineTest, TellsHowManyFramesFitAnOutput) {
  WaveFormat format;
  format.SetPcm(44100, 16, 1);
  CrackleEngine engine;
  ASSERT_EQ(engine.SetFormat(&format), S_OK);
  EXPECT_EQ(engine.FramesToNextBlock(), 4410u);
  // One frame short of the next block is the most that can go in when the output has no room.
  EXPECT_EQ(engine.FramesFitting(0), 4409u);
  const std::vector<int16_t> in = dsp_test::Sine16(440, 44100, 8000, 5000);
  std::vector<int16_t> out(3 * 2205);
  // Starts at 1 so that the check for 0 shows Process writes the count even when no block is
  // complete.
  DWORD produced = 1;
  ASSERT_EQ(engine.Process(in.data(), 3000, out.data(), &produced), S_OK);
  EXPECT_EQ(produced, 0u);
  EXPECT_EQ(engine.HeldFrames(), 3000u);
  EXPECT_EQ(engine.FramesToNextBlock(), 1410u);
  EXPECT_EQ(engine.FramesFitting(2204), 1409u);
  // 1410 frames complete the block that fits, and 2204 more can wait without completing another:
  // 3614. The total of 6614 less 2205 delivered leaves 4409 held.
  ASSERT_EQ(engine.FramesFitting(2205), 3614u);
  ASSERT_EQ(engine.Process(&in[3000], 3614, out.data(), &produced), S_OK);
  EXPECT_EQ(produced, 2205u);
  EXPECT_EQ(engine.HeldFrames(), 4409u);
  EXPECT_EQ(engine.FramesToNextBlock(), 1u);
  EXPECT_EQ(engine.FramesFitting(2204), 0u);
  DWORD tail = 0;
  ASSERT_EQ(engine.Flush(out.data(), &tail), S_OK);
  EXPECT_EQ(tail, 4409u);
  EXPECT_EQ(engine.HeldFrames(), 0u);
}

// Sharp edges that repeat with the signal's own period are music, not clicks: a sawtooth of a
// 98-sample period comes out as it went in.
TEST(CrackleEngineTest, APeriodicWaveformIsKept) {
  std::vector<int16_t> in(44100);
  // The ramp climbs from -9000 to 9000 over 98 samples and then falls by 18000 in one step, an
  // edge larger than the clicks repaired above.
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>(-9000 + static_cast<int>(i % 98) * 18000 / 97);
  const std::vector<int16_t> out = Declick(in, 4410);
  ASSERT_EQ(out.size(), in.size());
  size_t changed = 0;
  for (size_t i = 0; i < in.size(); ++i) changed += out[i] != in[i];
  EXPECT_EQ(changed, 0u);
}

}  // namespace
