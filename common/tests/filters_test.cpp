/*
 * Sine tones and short blocks go through the equalizer, the hiss filter and the hum filter, and
 * the level that comes out is compared with the response computed from the filter's coefficients
 * or with fixed figures. ToneGainDb measures, BiquadDb predicts for one section, and HumCascadeDb
 * adds up the predictions of a whole hum filter. The filters carry memory from one Process call to
 * the next, so most measurements are preceded by SetFormat or Reset. The remaining checks cover
 * sample conversion, clamping of settings and the choice between 50 and 60 Hz mains.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "common/dsp/equalizer_engine.h"
#include "common/dsp/hiss_filter.h"
#include "common/dsp/hum_filter.h"
#include "common/dsp/sample_engine.h"
#include "common/tests/dsp_test_support.h"

namespace {

using dsp_test::Amplitude;
using dsp_test::Db;
using dsp_test::kPi;

WaveFormat Float(DWORD rate, WORD channels = 1) {
  WaveFormat f;
  f.SetFloat32(rate, channels);
  return f;
}

// The response in dB of a steady tone through `process`, measured over the last half second.
template <typename Process>
double ToneGainDb(double frequency, double rate, double seconds, Process process) {
  // The tone is one channel, so frames and floats are the same number and the filter must have
  // been given a mono format. It must last at least half a second, or the unsigned start of the
  // measured span would wrap below zero.
  const size_t frames = static_cast<size_t>(rate * seconds);
  std::vector<float> tone = dsp_test::Sine(frequency, rate, frames, 1000.0);
  process(tone.data(), static_cast<DWORD>(frames));
  // Skipping the start leaves out the filter's settling: one second at 44100 Hz is measured over
  // frames 22050 to 44100. Dividing by the input amplitude of 1000 makes 0 dB mean unchanged.
  return Db(Amplitude(tone, frequency, rate, frames - static_cast<size_t>(rate / 2), frames) / 1000.0);
}

// |H(e^jw)| of y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
double BiquadDb(double b0, double b1, double b2, double a1, double a2, double frequency, double rate) {
  // This is the delay of one sample, e^-jw, so its powers stand for x1 and x2. The feedback terms,
  // subtracted in the difference equation, are added in the denominator.
  const std::complex<double> z = std::polar(1.0, -2 * kPi * frequency / rate);
  return Db(std::abs((b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z)));
}

TEST(SampleFormsTest, DecodeAndEncodeByWidth) {
  BYTE byte = 0;
  // An 8-bit sample is centred on 128 and divided by 127, so byte 0 decodes to slightly below -1
  // and must still encode back to 0. Too large a value, such as 2.0, stops at 255.
  EXPECT_FLOAT_EQ(sample_forms::DecodeFloat(&byte, 1), -128.0f / 127.0f);
  sample_forms::EncodeFloat(&byte, 1, sample_forms::DecodeFloat(&byte, 1));
  EXPECT_EQ(byte, 0);
  sample_forms::EncodeFloat(&byte, 1, 2.0f);
  EXPECT_EQ(byte, 255);
  // Every 8-bit value read and written unchanged comes back unchanged.
  for (int v = 0; v < 256; ++v) {
    BYTE b = static_cast<BYTE>(v);
    sample_forms::EncodeFloat(&b, 1, sample_forms::DecodeFloat(&b, 1));
    ASSERT_EQ(b, v);
    b = static_cast<BYTE>(v);
    sample_forms::EncodeDouble(&b, 1, sample_forms::DecodeDouble(&b, 1));
    ASSERT_EQ(b, v);
  }
  // Wider integers keep their own scale instead of running from -1 to 1. 40000.7 is clamped to
  // 32767, and -12.9 is cut toward zero to -12, not rounded to -13.
  int16_t s16 = 0;
  sample_forms::EncodeFloat(reinterpret_cast<BYTE*>(&s16), 2, 40000.7f);
  EXPECT_EQ(s16, 32767);
  sample_forms::EncodeFloat(reinterpret_cast<BYTE*>(&s16), 2, -12.9f);
  EXPECT_EQ(s16, -12);
  BYTE s24[3];
  sample_forms::Write24(s24, -8388608);
  EXPECT_EQ(sample_forms::DecodeFloat(s24, 3), -8388608.0f);
  sample_forms::EncodeFloat(s24, 3, 1e9f);
  EXPECT_EQ(sample_forms::Read24(s24), 8388607);
  double wide = 0;
  sample_forms::EncodeDouble(reinterpret_cast<BYTE*>(&wide), 8, 0.123456789012345);
  EXPECT_EQ(sample_forms::DecodeDouble(reinterpret_cast<BYTE*>(&wide), 8), 0.123456789012345);
}

TEST(EqualizerEngineTest, BandGainAtItsCentreAndAroundIt) {
  const WaveFormat format = Float(44100);
  EqualizerEngine engine;
  engine.SetFormat(&format);
  EXPECT_EQ(engine.ActiveBands(), 10);
  // 10^0.3 is about 1.995, which is 6.0 dB as an amplitude ratio.
  const float boost = static_cast<float>(std::pow(10.0, 0.3));
  engine.SetBandGain(5, boost);
  EXPECT_NEAR(ToneGainDb(1000, 44100, 1.0, [&](float* d, DWORD n) { engine.Process(d, n); }), 6.0, 0.05);
  // Setting the format again keeps the band gains: the boost set once above still gives 3.1 dB at
  // 800 Hz further down.
  engine.SetFormat(&format);
  EXPECT_NEAR(ToneGainDb(31.5, 44100, 2.0, [&](float* d, DWORD n) { engine.Process(d, n); }), 0.0, 0.1);
  // The gain enters the numerator only: a cut is narrower than a boost of the same size.
  engine.SetFormat(&format);
  EXPECT_NEAR(ToneGainDb(800, 44100, 1.0, [&](float* d, DWORD n) { engine.Process(d, n); }), 3.1, 0.15);
  engine.SetFormat(&format);
  engine.SetBandGain(5, 1 / boost);
  EXPECT_NEAR(ToneGainDb(800, 44100, 1.0, [&](float* d, DWORD n) { engine.Process(d, n); }), -1.3, 0.15);
  const EqualizerEngine::Coefficients c = EqualizerEngine::Design(44100, 1000, 1 / boost);
  EXPECT_NEAR(BiquadDb(c.b0, c.b1, c.b2, c.a1, c.a2, 1000, 44100), -6.0, 1e-4);
}

TEST(EqualizerEngineTest, FlatPassesUnchangedAndBandsAboveNyquistAreLeftOut) {
  WaveFormat pcm;
  pcm.SetPcm(44100, 16, 2);
  EqualizerEngine engine;
  engine.SetFormat(&pcm);
  // Two interleaved channels make 2000 samples into 1000 frames, which is the count Process takes.
  // A difference of one step is allowed for the conversion to float and back.
  std::vector<int16_t> data(2000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int16_t>((i * 7919) % 60000 - 30000);
  std::vector<int16_t> copy = data;
  engine.Process(copy.data(), 1000);
  for (size_t i = 0; i < data.size(); ++i) ASSERT_NEAR(copy[i], data[i], 1) << i;

  struct Case {
    DWORD rate;
    int bands;
  } cases[] = {{44100, 10}, {22050, 9}, {8000, 7}};
  for (const Case& c : cases) {
    const WaveFormat format = Float(c.rate);
    engine.SetFormat(&format);
    EXPECT_EQ(engine.ActiveBands(), c.bands) << c.rate;
  }
  const WaveFormat half = Float(22050);
  engine.SetFormat(&half);
  // Only bands 0 to 8 are active at 22050 Hz, so a tenfold gain on band 9 must leave even a 10 kHz
  // tone alone. It is put back to 1 before the level is tested, where a factor of 10 reads as 20
  // dB.
  engine.SetBandGain(9, 10.0f);
  EXPECT_NEAR(ToneGainDb(10000, 22050, 1.0, [&](float* d, DWORD n) { engine.Process(d, n); }), 0.0, 0.3);
  engine.SetBandGain(9, 1.0f);
  engine.SetLevel(10.0f);
  engine.SetFormat(&half);
  EXPECT_NEAR(ToneGainDb(1000, 22050, 0.6, [&](float* d, DWORD n) { engine.Process(d, n); }), 20.0, 0.01);
}

TEST(HissFilterTest, CutoffFollowsTheLevelAndIsThreeDecibelsDown) {
  const WaveFormat format = Float(44100);
  HissFilter filter;
  filter.SetFormat(&format);
  EXPECT_FLOAT_EQ(filter.Cutoff(), 11025.0f);
  // The expected cutoffs fit steps of 220.5 Hz, a two-hundredth of the rate, numbering (102 -
  // level) / 2 rounded down: level 50 gives 26 steps, 99 gives 1 and 1 gives 50. Levels outside 1
  // to 100 act like the nearer end.
  struct Case {
    LONG level;
    float cutoff;
  } cases[] = {{1, 11025.0f}, {2, 11025.0f}, {50, 26 * 220.5f}, {99, 220.5f}, {100, 220.5f}, {500, 220.5f}, {-5, 11025.0f}};
  for (const Case& c : cases) {
    filter.SetLevel(c.level);
    EXPECT_NEAR(filter.Cutoff(), c.cutoff, 0.01) << c.level;
  }
  for (LONG level : {1, 50, 100}) {
    filter.SetLevel(level);
    filter.SetFormat(&format);
    filter.Reset();
    const double fc = filter.Cutoff();
    // The tone sits exactly on the cutoff, where half the power is left: 10 log10(0.5) is -3.0103
    // dB.
    EXPECT_NEAR(ToneGainDb(fc, 44100, 1.0, [&](float* d, DWORD n) { filter.Process(d, n); }), -3.0103, 0.02) << level;
  }
  // The gain at 0 Hz is 1.
  EXPECT_NEAR(filter.B0() * 4, 1 - filter.C1() - filter.C2(), 1e-6);
  const WaveFormat low = Float(1000);
  filter.SetFormat(&low);
  EXPECT_FLOAT_EQ(filter.Rate(), 2000.0f);
}

TEST(HissFilterTest, LevelChangeKeepsTheMemory) {
  WaveFormat pcm;
  pcm.SetPcm(44100, 16, 1);
  HissFilter a, b;
  a.SetFormat(&pcm);
  b.SetFormat(&pcm);
  a.SetLevel(300);
  b.SetLevel(300);
  // Both filters get the same loud constant block, so they hold the same memory when their levels
  // part. Zeros fed afterwards can only produce output from that memory.
  std::vector<int16_t> first(100, 10000), second(100, 10000);
  a.Process(first.data(), 100);
  b.Process(second.data(), 100);
  a.SetLevel(300);  // the same level: nothing happens
  b.SetLevel(400);
  std::vector<int16_t> x(10, 0), y(10, 0);
  a.Process(x.data(), 10);
  b.Process(y.data(), 10);
  // Both still ring from the step before: the memory was kept through the change.
  EXPECT_NE(x[0], 0);
  EXPECT_NE(y[0], 0);

  // Memory below 1e-30 is dropped after a block: the silence after it is exact.
  const WaveFormat format = Float(44100);
  HissFilter c;
  c.SetFormat(&format);
  std::vector<float> faint(64, 1e-31f), silence(64, 0.0f);
  c.Process(faint.data(), 64);
  // The last faint sample still comes out non-zero because the drop happens after the block, not
  // within it. Without the drop a decaying tail would leak into the silence.
  EXPECT_NE(faint[63], 0.0f);
  c.Process(silence.data(), 64);
  EXPECT_EQ(silence, std::vector<float>(64, 0.0f));
}

// The sections run one after another, so their gains multiply and their decibels add. An inactive
// section passes the signal through and contributes nothing.
double HumCascadeDb(const HumFilter& filter, double frequency) {
  double db = 0;
  for (int k = 0; k < HumFilter::kSections; ++k) {
    const HumFilter::Section& s = filter.GetSection(k);
    if (s.active) db += BiquadDb(s.b0, s.b1, s.b2, s.a1, s.a2, frequency, filter.Rate());
  }
  return db;
}

TEST(HumFilterTest, NotchesAtTheMainsAndItsHarmonics) {
  const WaveFormat format = Float(44100);
  HumFilter filter;
  filter.SetFormat(&format);
  filter.Reset();
  auto run = [&](float* d, DWORD n) { filter.Process(d, n); };
  // The tones run for six seconds because narrow notches settle slowly; measured too early, the
  // ringing would hide the depth. 600 Hz is the tenth multiple of 60.
  for (double f : {60.0, 120.0, 180.0, 600.0}) {
    filter.Reset();
    EXPECT_LT(ToneGainDb(f, 44100, 6.0, run), -30.0) << f;
  }
  filter.Reset();
  EXPECT_NEAR(ToneGainDb(50, 44100, 2.0, run), HumCascadeDb(filter, 50), 0.05);
  EXPECT_GT(HumCascadeDb(filter, 50), -0.1);

  filter.SetFundamental(50);
  // Indexes start at 0, so section k sits at (k + 1) times the fundamental: 20 x 50 = 1000 Hz.
  EXPECT_FLOAT_EQ(filter.Frequency(19), 1000.0f);
  for (double f : {50.0, 100.0, 150.0}) {
    filter.Reset();
    EXPECT_LT(ToneGainDb(f, 44100, 6.0, run), -30.0) << f;
  }

  // Width 1000: every notch 2 f0 wide; a 50 Hz tone against 60 Hz notches loses about 16 dB.
  filter.SetFundamental(60);
  filter.SetWidth(1000);
  EXPECT_EQ(filter.Width(), 1000);
  EXPECT_NEAR(ToneGainDb(50, 44100, 2.0, run), HumCascadeDb(filter, 50), 0.1);
  EXPECT_NEAR(HumCascadeDb(filter, 50), -16.0, 1.5);
  filter.SetWidth(2);
  EXPECT_EQ(filter.Width(), 5);
}

TEST(HumFilterTest, FinalSectionIsAButterworthCornerAtAThirdOfTheRate) {
  const WaveFormat format = Float(44100);
  HumFilter filter;
  filter.SetFormat(&format);
  const HumFilter::Section& last = filter.GetSection(HumFilter::kFinal);
  auto db = [&](double f) { return BiquadDb(last.b0, last.b1, last.b2, last.a1, last.a2, f, 44100); };
  EXPECT_NEAR(db(0), 0.0, 1e-9);
  EXPECT_NEAR(db(1000), 0.0, 0.5);
  EXPECT_NEAR(db(10000), 0.0, 0.5);
  // The corner is a fixed fraction of the rate, 15435 Hz at 44100 and 2800 Hz at 8000, and a
  // Butterworth section is 3 dB down there.
  EXPECT_NEAR(db(0.35 * 44100), -3.0, 0.1);
  EXPECT_LT(db(20000), -15.0);
  // Through the whole cascade, far from the notches, a 10 kHz tone keeps its level.
  auto run = [&](float* d, DWORD n) { filter.Process(d, n); };
  filter.Reset();
  EXPECT_NEAR(ToneGainDb(10000, 44100, 1.0, run), 0.0, 0.5);
  EXPECT_NEAR(ToneGainDb(10000, 44100, 1.0, run), HumCascadeDb(filter, 10000), 0.05);
  // The same section at every rate and width.
  const WaveFormat slow = Float(8000);
  filter.SetFormat(&slow);
  filter.SetWidth(1000);
  EXPECT_NEAR(BiquadDb(last.b0, last.b1, last.b2, last.a1, last.a2, 0.35 * 8000, 8000), -3.0, 0.1);
}

TEST(HumFilterTest, NotchCountAndDecayedMemory) {
  const WaveFormat format = Float(44100);
  HumFilter filter;
  filter.SetFormat(&format);
  EXPECT_EQ(filter.Notches(), 19);
  filter.SetNotches(9);
  for (int k = 0; k < HumFilter::kMaxNotches; ++k) EXPECT_EQ(filter.GetSection(k).active, k < 9) << k;
  EXPECT_TRUE(filter.GetSection(HumFilter::kFinal).active);
  // Changing the fundamental must not switch notches back on. With nine of them at 50 Hz the last
  // lies at 450 Hz, and 500 Hz passes.
  filter.SetFundamental(50);
  EXPECT_FALSE(filter.GetSection(9).active);
  EXPECT_LT(HumCascadeDb(filter, 450), -30.0);
  EXPECT_GT(HumCascadeDb(filter, 500), -0.1);
  filter.SetNotches(0);
  EXPECT_EQ(filter.Notches(), 1);
  filter.SetNotches(40);
  EXPECT_EQ(filter.Notches(), 19);

  // Memory below 1e-10 is dropped after a block: the silence after it is exact.
  std::vector<float> faint(512, 1e-11f), silence(512, 0.0f);
  filter.Process(faint.data(), 512);
  EXPECT_NE(faint[511], 0.0f);
  filter.Process(silence.data(), 512);
  EXPECT_EQ(silence, std::vector<float>(512, 0.0f));
}

TEST(HumFilterTest, DetectorSizeBinsAndAnswer) {
  // The bins are frequency x size / rate, rounded: 50 x 16384 / 44100 = 18.58 gives 19, and 60 Hz
  // gives 22.29, so 22. The size doubles with the rate from 48000 upwards, which keeps the two
  // bins at 17 and 20.
  struct Case {
    DWORD rate;
    LONG size, bin50, bin60;
  } cases[] = {{44100, 16384, 19, 22}, {48000, 16384, 17, 20}, {96000, 32768, 17, 20}, {192000, 65536, 17, 20}};
  HumFilter filter;
  for (const Case& c : cases) {
    const WaveFormat format = Float(c.rate);
    filter.SetFormat(&format);
    EXPECT_EQ(filter.DetectorSize(), c.size) << c.rate;
    EXPECT_EQ(filter.Bin50(), c.bin50) << c.rate;
    EXPECT_EQ(filter.Bin60(), c.bin60) << c.rate;
  }
  const WaveFormat stereo = Float(44100, 2);
  filter.SetFormat(&stereo);
  // Channel 0 carries 50 Hz, channel 1 a louder 60 Hz: only the first channel counts.
  std::vector<float> data(2 * 16384);
  for (size_t i = 0; i < 16384; ++i) {
    data[2 * i] = static_cast<float>(std::sin(2 * kPi * 50 * i / 44100.0));
    data[2 * i + 1] = static_cast<float>(5 * std::sin(2 * kPi * 60 * i / 44100.0));
  }
  LONG mains = 0;
  ASSERT_EQ(filter.Detect(data.data(), 16384, &mains), S_OK);
  EXPECT_EQ(mains, 50);
  std::vector<float> silence(2 * 100, 0.0f);
  // A block shorter than the detector size is accepted, and when neither frequency has any energy
  // the answer is 60.
  ASSERT_EQ(filter.Detect(silence.data(), 100, &mains), S_OK);
  EXPECT_EQ(mains, 60);
}

}  // namespace
