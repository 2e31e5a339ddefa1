// The FFT equalizer's processor, headless: a flat curve is the identity in time, bin-centred sines
// take their bin's gain, and every way of feeding a run gives out exactly its length.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "effects/ffteq/fft_eq_processor.h"
#include "effects/framework/tests/effect_harness.h"
#include "effects/parameq/tests/eq_test_support.h"

namespace {

// 32769 gains cover bins 0 to N/2 at 65536, the largest size expected here, so one curve length
// serves every FFT size in these tests.
constexpr size_t kCurve = 65536 / 2 + 1;

using effect_harness::Float32;
using effect_harness::Pcm16;

// The processor fed `split` input frames a call with room for `room` output frames, then drained;
// every frame it gave out.
std::vector<BYTE> Stream(FftEqProcessor& eq, const WaveFormat& format, const std::vector<BYTE>& input, size_t split, int room,
                      const std::vector<double>& curve) {
  const size_t align = format.BlockAlign();
  const size_t frames = input.size() / align;
  std::vector<BYTE> out, buffer(static_cast<size_t>(room) * align);
  eq.SetCurve(curve.data());
  auto take = [&](const BYTE* in, int n) {
    // Holds the room in frames on entry and the frames written on return; only that many are
    // appended.
    int written = room;
    // Input is never offered twice, so Process has to take all n frames even when the room is
    // smaller, as with 100000 frames and room for 1000; later calls give out the rest.
    EXPECT_EQ(eq.Process(in, n, buffer.data(), &written), S_OK);
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(written * align));
    return written;
  };
  // The same processor may be streamed again, and the previous pass left it draining.
  eq.SetDrain(0);
  // The last piece may be short: 100000 frames by 4095 make 24 full calls and one of 1720.
  for (size_t at = 0; at < frames; at += split) take(input.data() + at * align, static_cast<int>(std::min(split, frames - at)));
  eq.SetDrain(1);
  // The bound ends the loop even if the queue never empties. Draining comes before the test, so a
  // run without input still makes one call.
  for (int guard = 0; guard < 100000; ++guard) {
    take(nullptr, 0);
    if (eq.Queued() == 0) break;
  }
  return out;
}

std::vector<BYTE> Noise(const WaveFormat& format, size_t frames) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-0.5, 0.5);
  std::vector<BYTE> bytes(frames * format.BlockAlign());
  const bool pcm16 = format.BitsPerSample() == 16;
  for (size_t i = 0; i < frames * format.Channels(); ++i) {
    if (pcm16) {
      // Peaks stay within 0.5 * 60000 = 30000, inside the 16-bit range; the fixed seed makes a
      // failure repeatable.
      const auto s = static_cast<int16_t>(u(rng) * 60000);
      std::memcpy(bytes.data() + 2 * i, &s, 2);
    } else {
      const auto s = static_cast<float>(u(rng));
      std::memcpy(bytes.data() + 4 * i, &s, 4);
    }
  }
  return bytes;
}

TEST(FftEqProcessor, AFlatCurveIsTheIdentityAlignedInTime) {
  const std::vector<double> flat(kCurve, 0.0);
  for (const WaveFormat& format : {Pcm16(2), Float32(6), Float32(1)}) {
    for (int n : {128, 4096}) {
      SCOPED_TRACE(std::to_string(format.Channels()) + " channels, N " + std::to_string(n));
      FftEqProcessor eq;
      eq.SetInputFormat(&format);
      eq.SetOutputFormat(&format);
      eq.SetFftSize(n);
      const auto in = Noise(format, 10000);
      const auto out = Stream(eq, format, in, 1000, 20000, flat);
      ASSERT_EQ(out.size(), in.size());
      const bool pcm16 = format.BitsPerSample() == 16;
      double worst = 0;
      // Samples are compared at equal indices, so a delay left in the output would count as error.
      for (size_t i = 0; i < in.size() / (pcm16 ? 2 : 4); ++i)
        worst = std::max(worst, std::fabs(eq_test::Sample(out, pcm16, i) - eq_test::Sample(in, pcm16, i)));
      EXPECT_LE(worst, pcm16 ? 1.0 : 1e-6);
    }
  }
}

TEST(FftEqProcessor, BinCentredSinesTakeTheirBinsGain) {
  const int n = 4096;
  const double rate = 44100;
  std::vector<double> curve(kCurve, 0.0);
  // The gains swing between -12 and 6 dB with a period of 500 bins; bin 250 falls on sin(pi) = 0
  // and so expects -3 dB.
  for (int k = 0; k <= n / 2; ++k) curve[static_cast<size_t>(k)] = 9 * std::sin(2 * eq_test::kPi * k / 500.0) - 3;
  const WaveFormat format = Float32(1);
  for (int bin : {20, 93, 250, 377, 1024, 1800}) {
    FftEqProcessor eq;
    eq.SetInputFormat(&format);
    eq.SetOutputFormat(&format);
    eq.SetFftSize(n);
    // A whole number of periods fits into N frames: bin 1024 of 4096 is 11025 Hz, four frames a
    // period.
    const double hz = bin * rate / n;
    const auto in = eq_test::Sine(false, 1, rate, hz, 0.3, 6 * n);
    const auto out = Stream(eq, format, in, 4096, 100000, curve);
    ASSERT_EQ(out.size(), in.size());
    const double gain = eq_test::Db(eq_test::Amplitude(out, false, 1, 0, rate, hz, 2 * n, 2 * n) / 0.3);
    EXPECT_NEAR(gain, curve[static_cast<size_t>(bin)], 0.1) << bin;
  }
}

TEST(FftEqProcessor, EveryRunGivesOutItsLength) {
  const WaveFormat format = Pcm16(2);
  std::vector<double> curve(kCurve, 0.0);
  for (size_t k = 0; k < curve.size(); ++k) curve[k] = k < 200 ? 6.0 : -6.0;
  const auto whole = Noise(format, 100000);
  std::vector<BYTE> reference;
  {
    FftEqProcessor eq;
    eq.SetInputFormat(&format);
    eq.SetOutputFormat(&format);
    eq.SetFftSize(4096);
    reference = Stream(eq, format, whole, 100000, 200000, curve);
  }
  ASSERT_EQ(reference.size(), whole.size());
  // N is 4096 here: the splits include 1, N - 1 and N, some rooms are smaller than the split, and
  // some runs are shorter than N, down to a single frame and none.
  const struct {
    size_t frames, split;
    int room;
  } cases[] = {{100000, 1, 8192},  {100000, 100, 300},  {100000, 4095, 6144}, {100000, 4096, 6144},
               {100000, 100000, 1000}, {1000, 1000, 8192}, {8192, 4096, 4096},  {4096, 512, 100},
               {1, 1, 1},            {0, 1, 8192}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.frames) + " frames in " + std::to_string(c.split) + ", room " + std::to_string(c.room));
    FftEqProcessor eq;
    eq.SetInputFormat(&format);
    eq.SetOutputFormat(&format);
    eq.SetFftSize(4096);
    const std::vector<BYTE> in(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.frames * 4));
    const auto out = Stream(eq, format, in, c.split, c.room, curve);
    ASSERT_EQ(out.size(), in.size());
    // Only the full-length runs have the reference's whole input. They must match it byte for
    // byte, so neither split nor room may influence a sample.
    if (c.frames == 100000) EXPECT_EQ(out, reference);
  }
}

TEST(FftEqProcessor, SizesRoundUpAndTheTapsAreKeptWhileTheCurveStays) {
  // Sizes go up to the next power of two and are held within 128 .. 65536.
  const struct {
    int asked, used;
  } sizes[] = {{0, 128}, {100, 128}, {128, 128}, {1000, 1024}, {4097, 8192}, {65536, 65536}, {70000, 65536}};
  for (const auto& s : sizes) EXPECT_EQ(FftEqProcessor::UsableSize(s.asked), s.used) << s.asked;

  const WaveFormat format = Float32(1);
  FftEqProcessor eq;
  eq.SetInputFormat(&format);
  eq.SetOutputFormat(&format);
  eq.SetFftSize(1000);
  std::vector<double> curve(kCurve, 0.0);
  const auto in = eq_test::Sine(false, 1, 44100, 500, 0.5, 3000);
  const auto out = Stream(eq, format, in, 700, 5000, curve);
  EXPECT_EQ(out.size(), in.size());
  EXPECT_EQ(eq.FftSize(), 1024);
  EXPECT_EQ(eq.Designs(), 1) << "the same curve on every call designs once";
  // The taps: linear phase about N/2, t[0] = 0, and a single 1 for a flat curve.
  const auto& taps = eq.Convolver().Taps();
  ASSERT_EQ(taps.size(), 1024u);
  EXPECT_NEAR(taps[512], 1.0, 1e-12);
  EXPECT_NEAR(taps[0], 0.0, 1e-15);
  // The vector is changed in place and keeps its address, so comparing pointers alone would miss
  // the new curve.
  curve[3] = -20;
  Stream(eq, format, in, 3000, 5000, curve);
  EXPECT_EQ(eq.Designs(), 2);
  // The pairs run from 513 with 511 to 1023 with 1; taps[0] has no partner.
  for (size_t m = 1; m < 512; ++m) EXPECT_NEAR(taps[512 + m], taps[512 - m], 1e-15) << m;
}

}  // namespace
