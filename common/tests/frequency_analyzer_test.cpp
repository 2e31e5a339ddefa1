/*
 * Known signals are run through the spectrum analyzer and its narrow-band, octave and third-octave
 * powers are checked against formulas, direct sums or exact levels. An analysis is Begin, one or
 * more Feed calls and End; the Analysis helper applies all settings first and then makes the three
 * calls with a single Feed. Results are powers in interleaved channel order, and they stay
 * readable until a later End replaces them. The tests also cover windows, sample widths, padding,
 * overlap, refused input, copying and a tone generated by the sox program.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/dsp/frequency_analyzer.h"
#include "testing/test_support.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The argument is already a power, so the factor is 10 and not the 20 used for amplitudes.
double Db(double power) { return 10 * std::log10(power); }

// A configured engine run over `frames` in one Feed.
struct Analysis {
  explicit Analysis(int n, int window = FrequencyAnalyzer::kRectangular, int channels = 1, int bytes = 2, int rate = 44100,
               int overlap = 0) {
    engine.SetFftSize(n);
    engine.SetWindowType(window);
    engine.SetChannels(channels);
    engine.SetBytesPerSample(bytes);
    engine.SetSampleRate(rate);
    engine.SetOverlap(overlap);
  }
  // The chain stops at the first call that returns 0, so End is not reached after a refused Begin
  // or Feed.
  bool Analyse(const void* data, int frames) { return engine.Begin() && engine.Feed(data, frames) && engine.End(); }
  FrequencyAnalyzer engine;
};

// Passing bin / n as the cycles per frame puts the tone exactly on a bin, so that a rectangular
// window leaves no leakage: 64 / 1024 gives 64 whole periods in a transform.
std::vector<double> Sine(int frames, double cyclesPerFrame, double amplitude) {
  std::vector<double> v(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) v[static_cast<size_t>(i)] = amplitude * std::sin(2 * kPi * cyclesPerFrame * i);
  return v;
}

TEST(FrequencyAnalyzer, WindowsFollowTheirFormulas) {
  constexpr int n = 64;
  struct Case {
    int type;
    double (*formula)(double t, int j, int n);
  };
  const Case cases[] = {
      {FrequencyAnalyzer::kHanning, [](double t, int, int) { return 0.5 - 0.5 * std::cos(t); }},
      {FrequencyAnalyzer::kHamming, [](double t, int, int) { return 0.54 - 0.46 * std::cos(t); }},
      {FrequencyAnalyzer::kBlackman, [](double t, int, int) { return 0.42 - 0.5 * std::cos(t) + 0.08 * std::cos(2 * t); }},
      {FrequencyAnalyzer::kBartlett, [](double, int j, int n) { return 2.0 * j / n; }},
      {FrequencyAnalyzer::kRectangular, [](double, int, int) { return 1.0; }},
      {FrequencyAnalyzer::kBlackmanHarris,
       [](double t, int, int) { return 0.423 - 0.498 * std::cos(t) + 0.0792 * std::cos(2 * t); }},
  };
  for (const Case& c : cases) {
    const auto w = FrequencyAnalyzer::Window(c.type, n);
    for (int j = 0; j <= n / 2; ++j)
      EXPECT_DOUBLE_EQ(w[static_cast<size_t>(j)], c.formula(2 * std::acos(-1.0) * j / n, j, n)) << c.type << " " << j;
    // The windows repeat with period n and peak at n / 2, so index 1 pairs with 63 and index 0 has
    // no partner. That is why the loop starts at 1.
    for (int j = 1; j < n; ++j) EXPECT_EQ(w[static_cast<size_t>(j)], w[static_cast<size_t>(n - j)]) << c.type;
    EXPECT_EQ(*std::min_element(w.begin(), w.end()), w[0]) << c.type;
    EXPECT_EQ(*std::max_element(w.begin(), w.end()), w[n / 2]) << c.type;
  }
  // A type number that names no window falls back to Hanning.
  EXPECT_EQ(FrequencyAnalyzer::Window(9, n), FrequencyAnalyzer::Window(FrequencyAnalyzer::kHanning, n));
}

TEST(FrequencyAnalyzer, CalibrationOfSamplesOfEveryWidth) {
  constexpr int n = 1024;
  // A full-scale sine on bin 64 reads 0 dB with the rectangular window, whatever the sample form.
  const auto sine = Sine(n, 64.0 / n, 1.0);
  std::vector<int16_t> pcm16(n);
  std::vector<uint8_t> pcm24(3 * n);
  std::vector<float> floats(n);
  std::vector<int32_t> pcm32(n);
  for (int i = 0; i < n; ++i) {
    pcm16[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(sine[static_cast<size_t>(i)] * 32767));
    const int32_t v24 = static_cast<int32_t>(std::lround(sine[static_cast<size_t>(i)] * 8388607));
    // Copying the first three bytes takes the low 24 bits, sign included, on a little-endian host.
    std::memcpy(&pcm24[3 * static_cast<size_t>(i)], &v24, 3);
    floats[static_cast<size_t>(i)] = static_cast<float>(sine[static_cast<size_t>(i)]);
    pcm32[static_cast<size_t>(i)] = static_cast<int32_t>(std::lround(sine[static_cast<size_t>(i)] * 2147483647.0));
  }
  struct Form {
    const char* name;
    int bytes;
    int integer;
    const void* data;
  };
  // Four bytes can mean float or integer, so the width alone does not settle the form;
  // SetIntegerSamples chooses between them.
  for (const Form& f : {Form{"16-bit", 2, 0, pcm16.data()}, Form{"24-bit", 3, 0, pcm24.data()},
                        Form{"float", 4, 0, floats.data()}, Form{"32-bit", 4, 1, pcm32.data()}}) {
    Analysis run(n, FrequencyAnalyzer::kRectangular, 1, f.bytes);
    run.engine.SetIntegerSamples(f.integer);
    ASSERT_TRUE(run.Analyse(f.data, n)) << f.name;
    // A full-scale sine has a transform magnitude of n / 2 times its amplitude, and its square
    // times FullScaleFactor(n) is only about 0.5. Reading 0 dB therefore means this bin counts
    // twice, for its mirror image too, while bin 0 in the padding test counts once.
    EXPECT_NEAR(Db(run.engine.GetNarrowBandPower()[64]), 0.0, 0.01) << f.name;
    EXPECT_LT(Db(run.engine.GetNarrowBandPower()[200]), -100.0) << f.name;
  }
  // 8-bit, unsigned and signed, at the same scale.
  std::vector<uint8_t> u8(n), s8(n);
  for (int i = 0; i < n; ++i) {
    // A peak of 127 against 128 is already 0.07 dB low, so the tolerance here is wider than for
    // the other forms. The unsigned form is the same value shifted by 128.
    const int v = static_cast<int>(std::lround(sine[static_cast<size_t>(i)] * 127));
    u8[static_cast<size_t>(i)] = static_cast<uint8_t>(v + 128);
    s8[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<int8_t>(v));
  }
  for (int isSigned : {0, 1}) {
    Analysis run(n, FrequencyAnalyzer::kRectangular, 1, 1);
    run.engine.SetSigned(isSigned);
    ASSERT_TRUE(run.Analyse(isSigned ? s8.data() : u8.data(), n));
    EXPECT_NEAR(Db(run.engine.GetNarrowBandPower()[64]), 0.0, 0.1) << isSigned;
  }
}

TEST(FrequencyAnalyzer, SilenceReadsTheFullScaleFactor) {
  for (int n : {128, 65536}) {
    Analysis run(n, FrequencyAnalyzer::kHanning);
    const std::vector<int16_t> zeros(static_cast<size_t>(n), 0);
    ASSERT_TRUE(run.Analyse(zeros.data(), n));
    // Silence is held at a floor instead of zero, so a caller can take the logarithm of any bin.
    // The floor is 2 / (n x 32768)^2, which for n = 128 is -129.44 dB, and it falls by about 6 dB
    // each time n doubles.
    for (int k = 0; k <= n / 2; ++k) ASSERT_EQ(run.engine.GetNarrowBandPower()[k], FrequencyAnalyzer::FullScaleFactor(n));
  }
  EXPECT_NEAR(Db(FrequencyAnalyzer::FullScaleFactor(128)), -129.44, 0.005);
  EXPECT_NEAR(Db(FrequencyAnalyzer::FullScaleFactor(65536)), -183.63, 0.005);
  EXPECT_DOUBLE_EQ(FrequencyAnalyzer::FullScaleFactor(64), 2.0 / (64.0 * 64 * 32768 * 32768));
}

TEST(FrequencyAnalyzer, FramesPaddingAndOverlap) {
  // The window power is exactly 1 for the rectangular window, so a constant input of value v
  // gives bin 0 = v^2 x factor per analysed frame averaged: padding shows as a lower mean.
  const std::vector<int16_t> ones(4096, 1000);
  {
    Analysis run(1024);
    // End analyses the incomplete frame instead of dropping it. Only 100 samples of 1000 add up in
    // bin 0, hence the square of 1000 x 100.
    ASSERT_TRUE(run.Analyse(ones.data(), 100));  // one frame, zero-padded after frame 100
    const double expected = std::pow(1000.0 * 100, 2) * FrequencyAnalyzer::FullScaleFactor(1024);
    EXPECT_NEAR(run.engine.GetNarrowBandPower()[0] / expected, 1.0, 1e-9);
  }
  {
    Analysis run(1024, FrequencyAnalyzer::kRectangular, 1, 2, 44100, 512);
    // Frames start every 512 samples, from 0 to 3072: (4096 - 1024) / 512 + 1 = 7. The 512 samples
    // kept for overlap must not become an eighth, half-empty frame; it would have a quarter of the
    // power and pull the mean down to about 0.91.
    ASSERT_TRUE(run.Analyse(ones.data(), 4096));  // 7 frames, no padded one
    const double expected = std::pow(1000.0 * 1024, 2) * FrequencyAnalyzer::FullScaleFactor(1024);
    EXPECT_NEAR(run.engine.GetNarrowBandPower()[0] / expected, 1.0, 1e-9);
  }
  {
    // An overlap of a whole frame or more is clamped, and the analysis ends.
    Analysis run(256, FrequencyAnalyzer::kRectangular, 1, 2, 44100, 100000);
    ASSERT_TRUE(run.Analyse(ones.data(), 4096));
    EXPECT_GT(run.engine.GetNarrowBandPower()[0], 0.0);
  }
  FrequencyAnalyzer engine;
  // The size is stored as a power of two and is at least 2, so 1000 becomes 1024 and 0 becomes 2.
  for (const auto& [asked, stored] : {std::pair{1000, 1024}, std::pair{1024, 1024}, std::pair{1, 2}, std::pair{0, 2}}) {
    engine.SetFftSize(asked);
    EXPECT_EQ(engine.GetFftSize(), stored) << asked;
  }
}

TEST(FrequencyAnalyzer, BandCentresAndRanges) {
  FrequencyAnalyzer engine;
  // The second argument, b, is the number of bands per octave. 1000 Hz is band 10 in octaves and
  // band 30 in thirds, and the centres are the rounded nominal ones: octave band 5 is 31.5 Hz, not
  // 1000 / 32 = 31.25.
  struct Centre {
    int band, b;
    double hz;
  };
  for (const Centre& c : {Centre{5, 3, 3.15}, Centre{8, 3, 6.3}, Centre{28, 3, 630}, Centre{43, 3, 20000},
                          Centre{30, 3, 1000}, Centre{5, 1, 31.5}, Centre{6, 1, 63}, Centre{14, 1, 16000},
                          Centre{10, 1, 1000}, Centre{15, 1, 31500}})
    EXPECT_NEAR(engine.BandCentre(c.band, c.b), c.hz, 1e-9) << c.band << "/" << c.b;
  EXPECT_EQ(engine.BandIndex(1000, 3), 30);
  EXPECT_EQ(engine.BandIndex(1000, 1), 10);

  // The expected ranges start at the lowest band at least one bin wide and end at the band holding
  // half the rate. At 44100 Hz and n = 128 a bin is 344.5 Hz; octave band 9 (500 Hz) is 353.6 Hz
  // wide, band 8 only 176.8. Half the rate, 22050 Hz, lies in band 14, which reaches up to about
  // 22627 Hz.
  struct Range {
    int rate, n, firstOctave, lastOctave, firstThird, lastThird;
  };
  for (const Range& r : {Range{44100, 128, 9, 14, 32, 43}, Range{44100, 1024, 6, 14, 23, 43},
                         Range{44100, 65536, 0, 14, 5, 43}, Range{48000, 1024, 7, 15, 24, 44}}) {
    Analysis run(r.n, FrequencyAnalyzer::kHanning, 1, 2, r.rate);
    const std::vector<int16_t> zeros(static_cast<size_t>(r.n), 0);
    ASSERT_TRUE(run.Analyse(zeros.data(), r.n));
    EXPECT_EQ(run.engine.GetFirstOctaveBand(), r.firstOctave) << r.rate << " " << r.n;
    EXPECT_EQ(run.engine.GetLastOctaveBand(), r.lastOctave) << r.rate << " " << r.n;
    EXPECT_EQ(run.engine.GetFirstThirdOctaveBand(), r.firstThird) << r.rate << " " << r.n;
    EXPECT_EQ(run.engine.GetLastThirdOctaveBand(), r.lastThird) << r.rate << " " << r.n;
  }
}

TEST(FrequencyAnalyzer, BandSumsAgainstADirectSum) {
  constexpr int n = 1024, rate = 44100, channels = 2;
  // Noise in both channels, different levels.
  std::vector<int16_t> frames(static_cast<size_t>(n) * channels * 8);
  // The fixed seed gives the same noise in every run. The larger shift leaves the second channel
  // about four times weaker, so mixed-up channels would show in the sums.
  uint32_t seed = 7;
  for (size_t i = 0; i < frames.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    frames[i] = static_cast<int16_t>(static_cast<int32_t>(seed) >> (i % 2 ? 20 : 18));
  }
  Analysis run(n, FrequencyAnalyzer::kHanning, channels, 2, rate);
  ASSERT_TRUE(run.Analyse(frames.data(), n * 8));
  const double* bins = run.engine.GetNarrowBandPower();
  for (int b : {1, 3}) {
    const int first = b == 1 ? run.engine.GetFirstOctaveBand() : run.engine.GetFirstThirdOctaveBand();
    const int last = b == 1 ? run.engine.GetLastOctaveBand() : run.engine.GetLastThirdOctaveBand();
    const double* bands = b == 1 ? run.engine.GetOctavePower() : run.engine.GetThirdOctavePower();
    ASSERT_NE(bands, nullptr);
    for (int c = 0; c < channels; ++c) {
      for (int band = first; band <= last; ++band) {
        // Apart from the first, each band begins where the one before it ends. Rounded centres
        // make the bands' own edges overlap or leave gaps: 63 Hz reaches up to 89.1 Hz while 125
        // Hz would start at 88.4, and a bin between them would be counted twice.
        const double g = band == first ? run.engine.BandCentre(first, b) * std::pow(2.0, -1.0 / (2 * b))
                                       : run.engine.BandCentre(band - 1, b) * std::pow(2.0, 1.0 / (2 * b));
        const double h = run.engine.BandCentre(band, b) * std::pow(2.0, 1.0 / (2 * b));
        double sum = 0;
        bool any = false;
        // Bin 0, the constant part, belongs to no band.
        for (int k = 1; k <= n / 2; ++k) {
          const double f = static_cast<double>(k) * rate / n;
          if (g < f && f <= h) {
            sum += bins[k * channels + c];
            any = true;
          }
        }
        // A band that catches no bin reads the silence floor and not zero.
        const double expected = any ? sum : FrequencyAnalyzer::FullScaleFactor(n);
        EXPECT_DOUBLE_EQ(bands[(band - first) * channels + c], expected) << b << " band " << band << " ch " << c;
      }
    }
  }
}

TEST(FrequencyAnalyzer, TransformMatchesADirectDft) {
  constexpr int n = 16, channels = 2;
  FrequencyAnalyzer engine;
  engine.SetFftSize(n);
  engine.SetChannels(channels);
  std::vector<std::complex<double>> x(n * channels);
  for (int i = 0; i < n * channels; ++i) x[static_cast<size_t>(i)] = {std::sin(i * 0.7), std::cos(i * 1.3)};
  auto y = x;
  engine.Transform(y.data());
  for (int c = 0; c < channels; ++c) {
    for (int k = 0; k < n; ++k) {
      std::complex<double> sum = 0;
      // The transform is forward, with a negative exponent and no scaling, and treats each
      // interleaved channel by itself. It works in place, so x is kept as the input for this sum.
      for (int j = 0; j < n; ++j) sum += x[static_cast<size_t>(j * channels + c)] * std::polar(1.0, -2 * kPi * j * k / n);
      EXPECT_NEAR(std::abs(y[static_cast<size_t>(k * channels + c)] - sum), 0.0, 1e-12);
    }
  }
}

TEST(FrequencyAnalyzer, BadInputKeepsThePreviousResult) {
  Analysis run(256);
  const std::vector<int16_t> tone = [] {
    std::vector<int16_t> v(256);
    for (int i = 0; i < 256; ++i) v[static_cast<size_t>(i)] = static_cast<int16_t>(10000 * std::sin(2 * kPi * 8 * i / 256));
    return v;
  }();
  EXPECT_EQ(run.engine.End(), 0) << "End without Begin";
  EXPECT_EQ(run.engine.GetNarrowBandPower(), nullptr);
  ASSERT_TRUE(run.Analyse(tone.data(), 256));
  const double before = run.engine.GetNarrowBandPower()[8];
  // The End inside Analyse used up its Begin, so a second one is refused and the result stays.
  EXPECT_EQ(run.engine.End(), 0);
  run.engine.SetChannels(0);
  EXPECT_EQ(run.engine.Begin(), 0);
  run.engine.SetChannels(1);
  run.engine.SetBytesPerSample(5);
  EXPECT_EQ(run.engine.Begin(), 0);
  run.engine.SetBytesPerSample(2);
  ASSERT_EQ(run.engine.Begin(), 1);
  // A refused Feed does not close the analysis: the valid Feed below continues it without a new
  // Begin.
  EXPECT_EQ(run.engine.Feed(nullptr, 10), 0);
  EXPECT_EQ(run.engine.Feed(tone.data(), -1), 0);
  EXPECT_EQ(run.engine.GetNarrowBandPower()[8], before);
  // A rate below 1 still gives the spectrum, with empty band ranges.
  run.engine.SetSampleRate(0);
  ASSERT_EQ(run.engine.Feed(tone.data(), 256), 1);
  ASSERT_EQ(run.engine.End(), 1);
  EXPECT_EQ(run.engine.GetNarrowBandPower()[8], before);
  // An empty range is shown by a first band above the last, together with a null power pointer.
  // Check for it before counting or reading bands.
  EXPECT_GT(run.engine.GetFirstOctaveBand(), run.engine.GetLastOctaveBand());
  EXPECT_EQ(run.engine.GetOctavePower(), nullptr);
}

TEST(FrequencyAnalyzer, CopyTakesSettingsAndResults) {
  Analysis run(512, FrequencyAnalyzer::kBlackman, 2, 2, 48000);
  std::vector<int16_t> frames(1024 * 2, 0);
  for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<int16_t>((i * 7919) % 2000 - 1000);
  ASSERT_TRUE(run.Analyse(frames.data(), 1024));
  FrequencyAnalyzer copy;
  ASSERT_TRUE(copy.CopyFrom(run.engine));
  EXPECT_EQ(copy.GetFftSize(), 512);
  EXPECT_EQ(copy.GetChannels(), 2);
  EXPECT_EQ(copy.GetSampleRate(), 48000);
  EXPECT_EQ(copy.GetLastThirdOctaveBand(), run.engine.GetLastThirdOctaveBand());
  // The copy must own its buffers; a shared pointer would change with the source's next analysis.
  // Each channel has n / 2 + 1 = 257 bins.
  ASSERT_NE(copy.GetNarrowBandPower(), run.engine.GetNarrowBandPower());
  for (int i = 0; i < 257 * 2; ++i) ASSERT_EQ(copy.GetNarrowBandPower()[i], run.engine.GetNarrowBandPower()[i]);
  const int bands = (copy.GetLastOctaveBand() - copy.GetFirstOctaveBand() + 1) * 2;
  for (int i = 0; i < bands; ++i) ASSERT_EQ(copy.GetOctavePower()[i], run.engine.GetOctavePower()[i]);
}

TEST(FrequencyAnalyzer, ASoxToneAtItsBin) {
  const std::string path = vs::testing::TestPath("tone.wav");
  // This needs sox on the path; it writes two seconds of a 1000 Hz tone as 16-bit mono.
  ASSERT_EQ(std::system(("sox -n -r 44100 -b 16 " + path + " synth 2 sine 1000 2>/dev/null").c_str()), 0);
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t data = file.find("data");
  ASSERT_NE(data, std::string::npos);
  // The samples start 8 bytes after the tag is found, past the four-byte tag and the four-byte
  // size, and are taken to run to the end of the file, two bytes per frame.
  const int frames = static_cast<int>((file.size() - data - 8) / 2);
  Analysis run(4096, FrequencyAnalyzer::kHanning, 1, 2, 44100);
  ASSERT_TRUE(run.Analyse(file.data() + data + 8, frames));
  const double* bins = run.engine.GetNarrowBandPower();
  const int peak = static_cast<int>(std::max_element(bins, bins + 2049) - bins);
  // 1000 x 4096 / 44100 is 92.88, so the peak is expected in bin 93.
  EXPECT_EQ(peak, static_cast<int>(std::lround(1000.0 * 4096 / 44100)));
}

}  // namespace
