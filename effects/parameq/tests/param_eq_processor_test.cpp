// The parametric equalizer's sections and processor, headless: magnitudes measured with sines
// against the designs recomputed here in long double, the width rule and the Nyquist limits, the
// sample forms, and the states across band-count changes.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/framework/tests/effect_harness.h"
#include "effects/parameq/param_eq_effect.h"
#include "effects/parameq/param_eq_processor.h"
#include "effects/parameq/tests/eq_test_support.h"

namespace {

using effect_harness::Float32;
using effect_harness::Pcm16;
using eq_test::kPi;
using ld = long double;

// Coefficients of one second-order section, b for the numerator and a for the denominator. They
// are not divided by a0; Mag takes a ratio, so a common factor cancels out.
struct Coefs {
  ld b0, b1, b2, a0, a1, a2;
};

// Magnitude of a section at f as a plain factor, not in decibels. It evaluates numerator and
// denominator on the unit circle at the angle w, as real and imaginary parts, and divides their
// lengths. Long double keeps the reference's own rounding small beside the tolerances.
ld Mag(const Coefs& c, ld rate, ld f) {
  const ld w = 2 * kPi * f / rate;
  const ld cr = c.b0 + c.b1 * std::cos(w) + c.b2 * std::cos(2 * w), ci = -c.b1 * std::sin(w) - c.b2 * std::sin(2 * w);
  const ld dr = c.a0 + c.a1 * std::cos(w) + c.a2 * std::cos(2 * w), di = -c.a1 * std::sin(w) - c.a2 * std::sin(2 * w);
  return std::sqrt((cr * cr + ci * ci) / (dr * dr + di * di));
}

// The shelves and the pre-warped peak, as written in the equalizer's design notes.
Coefs Shelf(bool high, ld rate, ld f, ld dB) {
  // The exponent has 40 and not 20 because the shelf's full gain is A squared. For 12 dB, A is
  // 1.995 and the plateau 3.98. At 0 dB, A is 1, numerator and denominator are equal and the
  // section changes nothing.
  const ld A = std::pow(10.0L, dB / 40), w = 2 * kPi * f / rate, cw = std::cos(w);
  // The expression under the root reduces to 2 * A.
  const ld B = std::sin(w) * std::sqrt(A * A + 1 - (A - 1) * (A - 1));
  if (!high)
    return {A * ((A + 1) - (A - 1) * cw + B), 2 * A * ((A - 1) - (A + 1) * cw), A * ((A + 1) - (A - 1) * cw - B),
            (A + 1) + (A - 1) * cw + B,       -2 * ((A - 1) + (A + 1) * cw),   (A + 1) + (A - 1) * cw - B};
  return {A * ((A + 1) + (A - 1) * cw + B), -2 * A * ((A - 1) + (A + 1) * cw), A * ((A + 1) + (A - 1) * cw - B),
          (A + 1) - (A - 1) * cw + B,       2 * ((A - 1) - (A + 1) * cw),      (A + 1) - (A - 1) * cw - B};
}

// Peak section with its bandwidth in octaves. The gain at the centre is A squared, and at 0 dB
// numerator and denominator are the same, so an unused band drops out of the cascade.
Coefs Peak(ld rate, ld f, ld octaves, ld dB) {
  // For one octave this gives 1.414 / (2 - 1) = 1.414.
  const ld q = std::pow(2.0L, octaves / 2) / (std::pow(2.0L, octaves) - 1);
  const ld A = std::pow(10.0L, dB / 40), w = 2 * kPi * f / rate;
  const ld t0 = std::tan(kPi * f / rate);
  // The argument is the lower band edge: for one octave 1 / q is 0.707, and (2.121 - 0.707) / 2 =
  // 0.707, so the edge is at f / sqrt(2). The tangent warps it in the same way as the centre in
  // t0.
  const ld t1 = std::tan((kPi * f / (2 * rate)) * (std::sqrt(1 / (q * q) + 4) - 1 / q));
  // The upper edge is placed so that t0 is the geometric mean of both edges after warping. t0 /
  // (t2 - t1) is then the Q that alpha is built from.
  const ld t2 = t0 * t0 / t1;
  const ld alpha = std::sin(w) / (2 * (t0 / (t2 - t1)));
  return {1 + alpha * A, -2 * std::cos(w), 1 - alpha * A, 1 + alpha / A, -2 * std::cos(w), 1 - alpha / A};
}

// The whole cascade of `s` at `f`, in dB, with the processor's frequency limits.
ld ExpectedDb(const ParamEqSettings& s, ld rate, ld f) {
  const ld ny = rate / 2;
  // The three limits round differently. At a rate of 11025, ny is 5512.5: a band may reach
  // 4961.25, the low shelf the whole number below it, 4961, and the high shelf, which rounds ny
  // first, only 0.9 * 5512 cut to 4960.
  ld total = Mag(Shelf(false, rate, std::min<ld>(s.lowShelfFrequency, std::floor(0.9L * ny)), s.lowShelfGain / 10.0L), rate, f) *
             Mag(Shelf(true, rate, s.highShelfFrequency <= 0.9L * std::floor(ny) ? s.highShelfFrequency : std::floor(0.9L * std::floor(ny)),
                       s.highShelfGain / 10.0L), rate, f);
  // The sections run in series, so their factors multiply. Bands beyond 3 + 2 * bandMode are left
  // out even when they have a gain.
  for (int k = 0; k < 3 + 2 * s.bandMode; ++k)
    total *= Mag(Peak(rate, std::min<ld>(s.frequency[k], 0.9L * ny), s.width[k] / 1000.0L, s.gain[k] / 10.0L), rate, f);
  return 20 * std::log10(total) + s.outputGain / 10.0L;
}

// Settings with every gain at 0, so each section passes the signal unchanged. The tests start from
// this and alter only the sections they are about.
ParamEqSettings Flat() {
  return {{63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000}, {0}, {1500, 1500, 1500, 1500, 1500, 1500, 1500, 1500, 1500},
          0, 40, 0, 16000, 0, 0};
}

// The gain at `hz` through a processor set from `s`, measured on a float sine after it settled.
double MeasuredDb(const ParamEqSettings& s, double rate, double hz) {
  const WaveFormat format = Float32(1, static_cast<DWORD>(rate));
  ParamEqProcessor eq;
  eq.SetFormat(&format);
  ParamEqParams::Configure(eq, s);
  // Two seconds of signal, of which only the last half second is measured; narrow sections such as
  // the 0.025 octave notch need the time before it to settle.
  const size_t frames = static_cast<size_t>(rate) * 2;
  const auto in = eq_test::Sine(false, 1, rate, hz, 0.25, frames);
  std::vector<BYTE> out(in.size());
  // The blocks share one processor and its states. At 44100 there are 88200 frames: 21 blocks of
  // 4096 and one of 2184. A frame is 4 bytes, one float.
  for (size_t at = 0; at < frames; at += 4096) {
    const int n = static_cast<int>(std::min<size_t>(4096, frames - at));
    int written = 0;
    eq.Process(in.data() + at * 4, n, out.data() + at * 4, &written);
  }
  const size_t half = static_cast<size_t>(rate) / 2;
  return eq_test::Db(eq_test::Amplitude(out, false, 1, 0, rate, hz, frames - half, half) / 0.25);
}

TEST(ParamEqProcessor, EachSectionKindAndPresetCascadesMatchTheirFormulas) {
  ParamEqSettings lowShelf = Flat(), highShelf = Flat(), peak = Flat(), narrow = Flat();
  lowShelf.lowShelfFrequency = 300;
  lowShelf.lowShelfGain = 120;
  highShelf.highShelfFrequency = 3000;
  highShelf.highShelfGain = -150;
  peak.frequency[1] = 1200;
  peak.gain[1] = 90;
  peak.width[1] = 700;
  narrow.frequency[0] = 60;
  narrow.gain[0] = -180;
  narrow.width[0] = 25;
  narrow.outputGain = 30;
  ParamEqSettings rock{{32, 520, 8200, 20, 100, 60, 80, 610, 700}, {60, -16, 60, -10, 20, 8, 15, 4, -10},
                       {2000, 800, 2000, 800, 1050, 2000, 1000, 100, 400}, -30, 140, 15, 16384, 180, 3};
  // The first two bands are both at 60 Hz, so their cuts add up to about -36 dB there. This checks
  // that overlapping bands are multiplied and not merged.
  ParamEqSettings hum{{60, 60, 180, 300, 420, 540, 900, 1260, 4020}, {-180, -180, -180, -180, -180, -180, -180, -180, -60},
                      {200, 200, 25, 25, 25, 25, 25, 25, 50}, 0, 40, 0, 16000, 0, 3};
  ParamEqSettings loudness{{220, 1450, 4000, 500, 1000, 2000, 4000, 8000, 16000}, {30, 40, -70, 0, 0, 0, 0, 0, 0},
                           {2000, 500, 1500, 1500, 1500, 1500, 1500, 1500, 1500}, 0, 120, 70, 8000, 70, 0};
  const struct {
    const char* what;
    ParamEqSettings s;
    double rate;
  } cases[] = {{"low shelf", lowShelf, 44100}, {"high shelf", highShelf, 44100}, {"peak", peak, 48000},
               {"narrow notch", narrow, 44100}, {"Rock, 9 bands", rock, 44100},   {"hum, 9 bands", hum, 44100},
               {"loudness 1", loudness, 22050}};
  for (const auto& c : cases) {
    // The highest frequency has to stay below half of the lowest rate in the table, which is 11025
    // for 22050.
    for (double hz : {50.0, 60.0, 150.0, 400.0, 1000.0, 1200.0, 2500.0, 6000.0, 9000.0}) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(hz));
      EXPECT_NEAR(MeasuredDb(c.s, c.rate, hz), static_cast<double>(ExpectedDb(c.s, c.rate, hz)), 0.05);
    }
  }
}

TEST(ParamEqProcessor, EachChannelOfAPairHasItsOwnFilterState) {
  // Left 400 Hz, right 3 kHz through a 1200 Hz peak and a low shelf: each channel comes out with
  // its own tone at the formula's gain and nothing of the other's.
  ParamEqSettings s = Flat();
  s.frequency[1] = 1200;
  s.gain[1] = 90;
  s.width[1] = 700;
  s.lowShelfFrequency = 300;
  s.lowShelfGain = 120;
  const double rate = 44100;
  const size_t frames = 88200;
  const auto left = eq_test::Sine(false, 1, rate, 400, 0.25, frames);
  const auto right = eq_test::Sine(false, 1, rate, 3000, 0.25, frames);
  std::vector<BYTE> in(frames * 8);
  for (size_t i = 0; i < frames; ++i) {
    // A stereo frame is 8 bytes, with the left float at offset 0 and the right one at 4.
    std::memcpy(in.data() + 8 * i, left.data() + 4 * i, 4);
    std::memcpy(in.data() + 8 * i + 4, right.data() + 4 * i, 4);
  }
  const WaveFormat format = Float32(2, 44100);
  ParamEqProcessor eq;
  eq.SetFormat(&format);
  ParamEqParams::Configure(eq, s);
  std::vector<BYTE> out(in.size());
  for (size_t at = 0; at < frames; at += 4096) {
    const int n = static_cast<int>(std::min<size_t>(4096, frames - at));
    int written = 0;
    eq.Process(in.data() + at * 8, n, out.data() + at * 8, &written);
  }
  // A quarter of the 88200 frames is half a second, taken from the end of the output.
  const size_t half = frames / 4;
  const double tones[2] = {400, 3000};
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    const double own = eq_test::Amplitude(out, false, 2, c, rate, tones[c], frames - half, half);
    EXPECT_NEAR(eq_test::Db(own / 0.25), static_cast<double>(ExpectedDb(s, rate, tones[c])), 0.05);
    // The other channel's tone went in at 0.25, so the limit of 1e-4 puts any crosstalk about 68
    // dB below it.
    EXPECT_LT(eq_test::Amplitude(out, false, 2, c, rate, tones[1 - c], frames - half, half), 1e-4);
  }
}

TEST(ParamEqProcessor, WidthToQAndTheNyquistLimits) {
  const struct {
    double octaves, q;
  } widths[] = {{2, 0.6667}, {1, 1.4142}, {1.5, 0.9196}, {0.025, 57.70}};
  for (const auto& w : widths) EXPECT_NEAR(WidthToQ(w.octaves), w.q, 5e-4 * w.q) << w.octaves;

  // The same request can end at three different frequencies because the limits round differently.
  // In the last row 4961 is within the limit for a band and for the low shelf but above the 4960
  // of the high shelf.
  const struct {
    DWORD rate;
    int asked;
    double band, lowShelf, highShelf;
  } limits[] = {{44100, 30000, 19845, 19845, 19845}, {44100, 15000, 15000, 15000, 15000},
                {11025, 30000, 4961.25, 4961, 4960}, {11025, 4961, 4961, 4961, 4960}};
  for (const auto& l : limits) {
    const WaveFormat format = Pcm16(1, l.rate);
    ParamEqProcessor eq;
    eq.SetFormat(&format);
    const int hz[9] = {l.asked, l.asked, l.asked, l.asked, l.asked, l.asked, l.asked, l.asked, l.asked};
    eq.SetBandFrequencies(hz);
    eq.SetLowShelfFrequency(l.asked);
    eq.SetHighShelfFrequency(l.asked);
    // Sections are numbered with the low shelf at 0, the high shelf at 1 and the bands from 2 on.
    EXPECT_DOUBLE_EQ(eq.Frequency(2), l.band) << l.rate << " " << l.asked;
    EXPECT_DOUBLE_EQ(eq.Frequency(0), l.lowShelf) << l.rate << " " << l.asked;
    EXPECT_DOUBLE_EQ(eq.Frequency(1), l.highShelf) << l.rate << " " << l.asked;
  }
  ParamEqProcessor eq;
  // This setter takes decibels, not the tenths used in the settings, and limits them to 18 either
  // way: 25 becomes 18 dB, a factor of 10^(18 / 20) = 10^0.9.
  eq.SetOutputGain(25);
  EXPECT_NEAR(eq.OutputGain(), std::pow(10.0, 0.9), 1e-12);
  eq.SetOutputGain(-30);
  EXPECT_NEAR(eq.OutputGain(), std::pow(10.0, -0.9), 1e-12);
}

TEST(ParamEqProcessor, SixteenBitTruncatesAndClampsFloatPassesUnclippedInputUntouched) {
  for (bool pcm16 : {true, false}) {
    SCOPED_TRACE(pcm16 ? "16-bit" : "float");
    const WaveFormat format = pcm16 ? Pcm16(2) : Float32(2);
    ParamEqProcessor eq;
    eq.SetFormat(&format);
    ParamEqSettings s = Flat();
    s.outputGain = -60;  // x 0.50119
    ParamEqParams::Configure(eq, s);
    // The 16-bit sine peaks at 20000 and the float one at 0.8, both below full scale, so the first
    // pass with its gain of about one half cannot clip.
    const auto in = eq_test::Sine(pcm16, 2, 44100, 441, pcm16 ? 20000 : 0.8, 1000);
    const auto kept = in;
    std::vector<BYTE> out(in.size());
    int written = 0;
    eq.Process(in.data(), 1000, out.data(), &written);
    EXPECT_EQ(written, 1000);
    EXPECT_EQ(in, kept) << "the input block is never written";
    // All sections are flat, so each output sample should be the input times this factor, 10^(-6 /
    // 20).
    const double g = std::pow(10.0, -0.3);
    for (size_t i = 0; i < 2000; ++i) {
      const double x = eq_test::Sample(in, pcm16, i) * g, y = eq_test::Sample(out, pcm16, i);
      if (pcm16) {
        EXPECT_LE(std::fabs(y), std::fabs(x) + 1e-9) << i;  // toward zero
        EXPECT_LT(std::fabs(x) - std::fabs(y), 1.0 + 1e-9) << i;
      } else {
        EXPECT_NEAR(y, x, 1e-6) << i;
      }
    }
    s.outputGain = 180;  // +18 dB: beyond full scale
    ParamEqParams::Configure(eq, s);
    // The factor is now about 7.94. A 16-bit peak of 20000 would become some 158,800 and is held
    // at the ends of the range, while the float peak reaches about 6.35 and is left alone.
    eq.Process(in.data(), 1000, out.data(), &written);
    double top = 0, bottom = 0;
    for (size_t i = 0; i < 2000; ++i) {
      top = std::max(top, eq_test::Sample(out, pcm16, i));
      bottom = std::min(bottom, eq_test::Sample(out, pcm16, i));
    }
    if (pcm16) {
      EXPECT_EQ(top, 32767);
      EXPECT_EQ(bottom, -32768);
    } else {
      EXPECT_GT(top, 5.0);
      EXPECT_LT(bottom, -5.0);
    }
    // A call with no frames must still set the count, which holds 1000 from the calls before.
    eq.Process(in.data(), 0, out.data(), &written);
    EXPECT_EQ(written, 0);
  }
}

TEST(ParamEqProcessor, FewerBandsLeaveTheStatesOfTheOthersForLater) {
  const WaveFormat format = Float32(1);
  ParamEqProcessor eq;
  eq.SetFormat(&format);
  ParamEqSettings s = Flat();
  s.bandMode = 3;
  ParamEqParams::Configure(eq, s);
  const auto in = eq_test::Sine(false, 1, 44100, 300, 0.5, 512);
  std::vector<BYTE> out(in.size());
  int written = 0;
  eq.Process(in.data(), 512, out.data(), &written);
  EXPECT_EQ(eq.SectionCount(), 11);
  // State takes the channel and the section. Section 10 is band 9, after the two shelves and eight
  // bands, and its state is four doubles.
  double band9[4];
  std::memcpy(band9, eq.Cascade().State(0, 10), sizeof band9);
  // The state has to be in use here; otherwise the comparison further down could pass on values
  // that were never written.
  EXPECT_NE(band9[0], 0.0);
  s.bandMode = 0;
  ParamEqParams::Configure(eq, s);
  eq.Process(in.data(), 512, out.data(), &written);
  EXPECT_EQ(eq.SectionCount(), 5);
  // Five sections ran this time, so section 10 must have been neither advanced nor cleared when
  // the band count dropped.
  EXPECT_EQ(std::memcmp(band9, eq.Cascade().State(0, 10), sizeof band9), 0);
  // Section 2 did run. Its state differing from section 10's shows that the two are stored
  // separately.
  EXPECT_NE(std::memcmp(eq.Cascade().State(0, 2), eq.Cascade().State(0, 10), sizeof band9), 0);
}

TEST(ParamEqParamsAlone, ARateOfZeroFailsTheStart) {
  ParamEqParams params;
  WaveFormat format = Pcm16(1);
  // The filter designs divide by the sample rate, so a format with a rate of zero has to be
  // refused at the start, before any processing.
  format.SetSamplesPerSec(0);
  EXPECT_EQ(params.StartProcessing(&format, &format), E_INVALIDARG);
}

}  // namespace
