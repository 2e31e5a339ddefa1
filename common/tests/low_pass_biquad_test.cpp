/*
 * Checks a second-order Butterworth low-pass that works in place on blocks of samples. The
 * expected values come from three independent sources: the design formula for the coefficients,
 * the transfer function evaluated on the unit circle, and a plain double-precision recursion. The
 * tests build a format, hand it to the filter, optionally set a cut-off and then process one or
 * more blocks, with the filter carrying its history from block to block. The remaining cases cover
 * clamped parameters, the sample containers, channel separation, decay to silence and refused
 * formats.
 */
#include "common/dsp/low_pass_biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace {

const double kPi = std::acos(-1.0);

WaveFormat Pcm(DWORD rate, WORD bits, WORD channels) {
  WaveFormat f;
  f.SetPcm(rate, bits, channels);
  return f;
}

WaveFormat Float(DWORD rate, WORD channels) {
  WaveFormat f;
  f.SetFloat32(rate, channels);
  return f;
}

// |H| of the filter's transfer function b0 (1 + 2 z^-1 + z^-2) / (1 - c1 z^-1 - c2 z^-2).
double Magnitude(const LowPassBiquad& f, double hz) {
  // z^-1 on the unit circle at this frequency. It uses the rate the filter reports, which can
  // differ from the format's rate because the filter clamps it.
  const std::complex<double> z1 = std::polar(1.0, -2 * kPi * hz / f.Rate());
  const std::complex<double> z2 = z1 * z1;
  return std::abs(f.B0() * (1.0 + 2.0 * z1 + z2) / (1.0 - f.C1() * z1 - f.C2() * z2));
}

// Steady-state amplitude of a unit sine through the filter.
double MeasuredGain(LowPassBiquad& filter, DWORD rate, double hz) {
  const int frames = static_cast<int>(rate) * 2;
  std::vector<float> samples(frames);
  for (int i = 0; i < frames; ++i) samples[i] = static_cast<float>(std::sin(2 * kPi * hz * i / rate));
  filter.Process(samples.data(), frames);
  double peak = 0;
  // Only the second of the two seconds is searched, so the start-up transient has died away and
  // the peak is the steady amplitude.
  for (int i = frames / 2; i < frames; ++i) peak = std::max(peak, std::fabs(static_cast<double>(samples[i])));
  return peak;
}

TEST(LowPassBiquad, ResponseFollowsTheButterworthFormula) {
  for (double cutoff : {60.0, 90.0, 120.0}) {
    LowPassBiquad filter;
    const WaveFormat format = Float(48000, 1);
    ASSERT_EQ(filter.SetFormat(&format), S_OK);
    filter.SetCutoff(cutoff);
    // Coefficients of the pre-warped bilinear design.
    const double k = std::tan(kPi * cutoff / 48000);
    const double n = k * k + std::sqrt(2.0) * k + 1;
    // For 60 Hz at 48 kHz, k = tan(0.003927) = 0.003927 and n = 1.00557, so b0 is about 1.53e-5.
    // With a value this small the poles lie close to 1.
    EXPECT_DOUBLE_EQ(filter.B0(), k * k / n);
    EXPECT_DOUBLE_EQ(filter.C1(), -2 * (k * k - 1) / n);
    EXPECT_DOUBLE_EQ(filter.C2(), -(k * k - std::sqrt(2.0) * k + 1) / n);
    // -3 dB exactly at the cut-off, unity at 0 Hz.
    EXPECT_NEAR(Magnitude(filter, cutoff), 1 / std::sqrt(2.0), 1e-9);
    // At 0 Hz z^-1 is 1 and the response becomes 4 b0 / (1 - c1 - c2). With the formulas above
    // this is 4k² / 4k², whatever the cut-off.
    EXPECT_NEAR(Magnitude(filter, 0), 1.0, 1e-9);
    // The gain is 0.707 at the cut-off, about 0.970 an octave below it and about 0.062 two octaves
    // above it.
    for (double hz : {cutoff, cutoff / 2, cutoff * 4}) {
      // The three tones share one filter, so it is reset before each of them. The coefficients
      // have to survive the reset, as the gain is compared with them afterwards.
      filter.ResetChannelPairs();
      EXPECT_NEAR(MeasuredGain(filter, 48000, hz), Magnitude(filter, hz), 2e-3) << cutoff << " Hz at " << hz;
    }
  }
}

TEST(LowPassBiquad, CutoffAndRateAreClamped) {
  LowPassBiquad filter;
  const WaveFormat format = Pcm(44100, 16, 1);
  ASSERT_EQ(filter.SetFormat(&format), S_OK);
  struct Case {
    double requested, expected;
  };
  // The range is 60 to 120 Hz. NaN compares false with everything, so a clamp has to deal with it
  // explicitly; here it ends at the lower bound.
  for (const Case& c : {Case{40, 60}, Case{200, 120}, Case{100, 100}, Case{NAN, 60}}) {
    filter.SetCutoff(c.requested);
    EXPECT_EQ(filter.Cutoff(), c.expected) << c.requested;
  }
  // The NaN case ran last and left the cut-off at 60, which is why the next call asks for the
  // value already set.
  const double b0 = filter.B0();
  filter.SetCutoff(60);
  EXPECT_EQ(filter.B0(), b0);  // same value: nothing recomputed

  // The rate used for the design is held between 2000 and 192000 Hz; formats outside that range
  // are still accepted.
  for (auto [rate, used] : {std::pair<DWORD, double>{1000, 2000}, {384000, 192000}, {48000, 48000}}) {
    const WaveFormat f = Pcm(rate, 16, 1);
    ASSERT_EQ(filter.SetFormat(&f), S_OK);
    EXPECT_EQ(filter.Rate(), used) << rate;
  }
}

TEST(LowPassBiquad, ConstantInputSettlesAtItselfForEveryContainer) {
  struct Case {
    WORD bits;
    WORD bytes;  // container
    int32_t value;
  };
  // 20-bit samples sit in a three-byte container, so the byte count follows the container and not
  // the bit depth. 400000 still fits 20 signed bits, whose maximum is 524287.
  for (const Case& c : {Case{16, 2, 1000}, Case{24, 3, -300000}, Case{20, 3, 400000}, Case{32, 4, 5000000}}) {
    LowPassBiquad filter;
    const WaveFormat format = Pcm(48000, c.bits, 1);
    ASSERT_EQ(filter.SetFormat(&format), S_OK);
    EXPECT_EQ(filter.SampleBytes(), c.bytes) << c.bits;
    const int frames = 48000;
    std::vector<BYTE> data(static_cast<size_t>(frames) * c.bytes);
    for (int i = 0; i < frames; ++i) {
      // Samples are stored low byte first: -300000 is 0xFFFB6C20 and becomes 20 6C FB.
      for (int b = 0; b < c.bytes; ++b) data[i * c.bytes + b] = static_cast<BYTE>(c.value >> (8 * b));
    }
    filter.Process(data.data(), frames);
    int32_t last = 0;
    for (int b = 0; b < c.bytes; ++b) last |= static_cast<int32_t>(data[(frames - 1) * c.bytes + b]) << (8 * b);
    // Three bytes leave the top byte zero, so the sign is brought back by shifting up and down:
    // 0x00FB6C20 becomes 0xFFFB6C20. The four-byte case fills the word, and the two-byte value is
    // positive.
    if (c.bytes == 3) last = (last << 8) >> 8;
    EXPECT_LE(std::abs(last - c.value), 1) << c.bits << " bits gave " << last;
  }
}

TEST(LowPassBiquad, EightBitSamplesAreScaledAndClipped) {
  LowPassBiquad filter;
  const WaveFormat format = Pcm(48000, 8, 1);
  ASSERT_EQ(filter.SetFormat(&format), S_OK);
  // Eight-bit PCM is unsigned with its zero at 128, so 228 stands for +100. A filter that took the
  // byte as it is would settle at another level.
  std::vector<BYTE> data(48000, 128 + 100);
  filter.Process(data.data(), static_cast<DWORD>(data.size()));
  EXPECT_NEAR(data.back(), 228, 1);
  // A full-scale step overshoots; the output stays within the byte.
  LowPassBiquad step;
  ASSERT_EQ(step.SetFormat(&format), S_OK);
  std::vector<BYTE> square(48000);
  // Each level lasts 4800 samples, or 100 ms, which is several periods of even the lowest cut-off.
  // A second-order Butterworth overshoots a step by about 4 %, so a swing from 0 to 255 would go
  // some 11 steps past the top.
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 4800) % 2 ? 255 : 0;
  step.Process(square.data(), static_cast<DWORD>(square.size()));
  EXPECT_EQ(*std::max_element(square.begin(), square.end()), 255);
}

TEST(LowPassBiquad, ChannelsAreFilteredIndependently) {
  LowPassBiquad filter;
  const WaveFormat stereo = Float(48000, 2);
  ASSERT_EQ(filter.SetFormat(&stereo), S_OK);
  std::vector<float> data(2 * 4800);
  for (size_t i = 0; i < 4800; ++i) data[2 * i] = 1.0f;  // right stays silent
  filter.Process(data.data(), 4800);
  EXPECT_NEAR(data[2 * 4799], 1.0f, 1e-3);
  // Exact zero is expected, not just a small value: the slightest leak from the left channel would
  // show.
  for (size_t i = 0; i < 4800; ++i) ASSERT_EQ(data[2 * i + 1], 0.0f) << i;

  // The same left signal alone gives the same left output (the mono path groups frames, so to
  // the rounding of its sums).
  LowPassBiquad mono;
  const WaveFormat one = Float(48000, 1);
  ASSERT_EQ(mono.SetFormat(&one), S_OK);
  std::vector<float> left(4800, 1.0f);
  mono.Process(left.data(), 4800);
  for (size_t i = 0; i < 4800; i += 97) EXPECT_NEAR(data[2 * i], left[i], 1e-6) << i;
}

// The recursion y[n] = b0 (x[n] + 2 x[n-1] + x[n-2]) + c1 y[n-1] + c2 y[n-2], frame by frame.
std::vector<float> Recursion(const LowPassBiquad& f, const std::vector<float>& x) {
  // Starts from zero history, as the filter does after its format is set.
  std::vector<float> out(x.size());
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double y = f.B0() * (x[i] + 2 * x1 + x2) + f.C1() * y1 + f.C2() * y2;
    // The older values must be moved first; with x1 assigned before x2, both would hold the
    // current input. The feedback keeps the double value, and only the stored output is rounded to
    // float.
    x2 = x1, x1 = x[i], y2 = y1, y1 = y;
    out[i] = static_cast<float>(y);
  }
  return out;
}

TEST(LowPassBiquad, MonoFloatFollowsTheRecursionAcrossAnySplit) {
  const WaveFormat format = Float(44100, 1);
  std::vector<float> input(3001);
  for (size_t i = 0; i < input.size(); ++i) {
    input[i] = static_cast<float>(0.7 * std::sin(0.002 * i) + 0.3 * std::sin(1.3 * i) + (i % 17 == 0 ? 0.5 : 0));
  }
  // Each list adds up to 3001 frames. Pieces of one, two and three frames are shorter than a
  // group, so the history has to pass correctly between the grouped and the single-frame path.
  for (const std::vector<DWORD>& pieces : {std::vector<DWORD>{3001}, {1, 2, 3, 5, 990, 2000}, {7, 4, 2990}}) {
    LowPassBiquad filter;
    ASSERT_EQ(filter.SetFormat(&format), S_OK);
    filter.SetCutoff(60);
    // The reference borrows the filter's coefficients, so it can only run once the format and
    // cut-off are set.
    const std::vector<float> expected = Recursion(filter, input);
    std::vector<float> data = input;
    DWORD at = 0;
    for (DWORD n : pieces) filter.Process(data.data() + at, n), at += n;
    ASSERT_EQ(at, input.size());
    for (size_t i = 0; i < data.size(); ++i) ASSERT_NEAR(data[i], expected[i], 1e-6) << pieces.size() << " pieces, " << i;
  }
}

TEST(LowPassBiquad, SilenceLeavesTheStateExactlyZero) {
  LowPassBiquad filter;
  const WaveFormat format = Float(48000, 1);
  ASSERT_EQ(filter.SetFormat(&format), S_OK);
  std::vector<float> impulse(48000, 0.0f);
  impulse[0] = 1.0f;
  filter.Process(impulse.data(), 48000);
  // A block of silence after the decay: the flushed state gives exact zeros, not denormals.
  for (int block = 0; block < 100; ++block) {
    // A hundred blocks of 4800 frames make ten seconds of silence, far beyond the ring of the
    // impulse.
    std::vector<float> silence(4800, 0.0f);
    filter.Process(silence.data(), 4800);
  }
  std::vector<float> silence(16, 0.0f);
  filter.Process(silence.data(), 16);
  for (float v : silence) EXPECT_EQ(v, 0.0f);
}

TEST(LowPassBiquad, RefusesFormatsItCannotFilter) {
  LowPassBiquad filter;
  const WaveFormat good = Pcm(48000, 16, 1);
  ASSERT_EQ(filter.SetFormat(&good), S_OK);
  const WaveFormat seven = Pcm(48000, 16, 7);
  WaveFormat doubleFloat;
  doubleFloat.SetFloat64(48000, 2);
  // A refused format also drops the one accepted before. If the earlier 16-bit format were still
  // in force, the block below would be filtered from zero history and its samples would fall far
  // below 1000.
  EXPECT_EQ(filter.SetFormat(nullptr), E_INVALIDARG);
  EXPECT_EQ(filter.SetFormat(&seven), E_INVALIDARG);
  // Without a format a block is left as it is.
  int16_t data[4] = {1000, 1000, 1000, 1000};
  filter.Process(data, 4);
  EXPECT_EQ(data[3], 1000);
  // A refusal is not final: the same object takes a valid format again, here with 64-bit floats.
  EXPECT_EQ(filter.SetFormat(&doubleFloat), S_OK);
  EXPECT_EQ(filter.SampleBytes(), 8);
}

}  // namespace
