/*
 * Tests a streaming sample rate converter against a slow double-precision model of the same
 * windowed-sinc design. Helpers feed the input in packets, collect what each call yields and flush
 * the tail, either with ample room or with room for one frame, so that grouped and single outputs
 * can be compared. Formats and tap size are set first, then Init designs the kernel, and only then
 * are packets processed. The tests cover the design figures, accuracy, level, aliasing, the exact
 * number of frames, limited room, and agreement between the kernels and precisions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "common/dsp/rate_converter.h"
#include "common/tests/dsp_test_support.h"

namespace {

using dsp_test::Amplitude;
using dsp_test::Db;
using dsp_test::kPi;

// The kernel and placement in double precision, straight from the design: output k at
// t = k fin / fout reads N = floor(2 W T) frames from ceil(t - W T), silence outside the input.
struct Reference {
  // For 44100 to 48000 the width is 1.2 and the length 2 * 1.2 * 8 = 19.2, so 19 frames are read.
  // When the rate goes down, the width grows by fin / fout, which lowers the cut-off towards the
  // output's Nyquist frequency: 48000 to 44100 gives 20.9, so 20 frames.
  Reference(double fin, double fout, int t0 = 8) : fin(fin), fout(fout) {
    taps = fout > 10 * fin ? 2 * t0 : t0;
    width = 1.2 * (fout > fin ? 1.0 : fin / fout);
    length = 2 * width * taps;
    count = static_cast<int>(std::floor(length));
  }
  double H(double u) const {
    const double x = kPi * u / width;
    // Near zero the quotient would become 0 / 0, so the first two terms of the sine series are
    // used; at u = 0 the kernel is 1 / width.
    const double sinc = std::fabs(x) < 0.01 ? (1 - x * x / 6) / width : std::sin(x) / (kPi * u);
    // The raised cosine is 1 in the middle and falls to 0 at u = width * taps, the edge of the
    // kernel.
    return sinc * (0.5 + 0.5 * std::cos(kPi * u / (width * taps)));
  }
  std::vector<double> Convert(const std::vector<float>& in, int channels) const {
    const size_t frames = in.size() / channels;
    // The small subtraction keeps an exact result exact: 44100 frames to 48 kHz are due 48000
    // frames, and a rounding error upwards must not make that 48001.
    const size_t out = static_cast<size_t>(std::ceil(frames * fout / fin - 1e-9));
    std::vector<double> result(out * channels);
    for (size_t k = 0; k < out; ++k) {
      const double t = k * fin / fout;
      // For t = 0 and a length of 19.2 this is ceil(-9.6) = -9, so the 19 frames run from -9 to 9.
      const int64_t first = static_cast<int64_t>(std::ceil(t - length / 2));
      for (int c = 0; c < channels; ++c) {
        double sum = 0;
        for (int m = 0; m < count; ++m) {
          const int64_t j = first + m;
          // Frames before the start and after the end count as silence; their weights are not
          // redistributed, so the level drops at the edges.
          if (j >= 0 && j < static_cast<int64_t>(frames)) sum += in[j * channels + c] * H(j - t);
        }
        result[k * channels + c] = sum;
      }
    }
    return result;
  }
  double fin, fout, width, length;
  int taps, count;
};

// Converts `in` in packets of `packet` frames and flushes; the frames produced in all.
template <typename Sample>
std::vector<Sample> Convert(RateConverter& converter, const std::vector<Sample>& in, int channels, DWORD packet) {
  std::vector<Sample> out;
  const size_t frames = in.size() / channels;
  std::vector<Sample> buffer;
  for (size_t at = 0; at < frames; at += packet) {
    const DWORD n = static_cast<DWORD>(std::min<size_t>(packet, frames - at));
    // The room is asked for before each packet, since the number of frames due depends on the
    // position reached as well as on the packet's size.
    buffer.assign(static_cast<size_t>(converter.MaxOutputFrames(n)) * channels, Sample());
    DWORD produced = 0;
    EXPECT_EQ(converter.Process(&in[at * channels], n, buffer.data(), converter.MaxOutputFrames(n), &produced), S_OK);
    out.insert(out.end(), buffer.begin(), buffer.begin() + produced * channels);
  }
  // The last outputs need input beyond the end of the stream, so they only come out with the
  // flush.
  buffer.assign(static_cast<size_t>(converter.MaxFlushFrames()) * channels, Sample());
  DWORD tail = 0;
  EXPECT_EQ(converter.Flush(buffer.data(), converter.MaxFlushFrames(), &tail), S_OK);
  out.insert(out.end(), buffer.begin(), buffer.begin() + tail * channels);
  return out;
}

struct Formats {
  WaveFormat in, out;
};

Formats FloatFormats(DWORD fin, DWORD fout, WORD channels) {
  Formats f;
  f.in.SetFloat32(fin, channels);
  f.out.SetFloat32(fout, channels);
  return f;
}

// Sets both formats and designs the converter; Init's result.
HRESULT Open(RateConverter& converter, const WaveFormat& in, const WaveFormat& out) {
  converter.SetInputFormat(&in);
  converter.SetOutputFormat(&out);
  return converter.Init();
}

TEST(RateConverterTest, DesignFollowsTheRatesAndTapCount) {
  struct Case {
    DWORD fin, fout;
    LONG taps, count;
    double width;
  } cases[] = {
      {44100, 48000, 8, 19, 1.2},
      {48000, 44100, 8, 20, 1.2 * 48000 / 44100},
      {4000, 44100, 16, 38, 1.2},  // more than ten times up: twice the taps
  };
  // The third row is 11.025 times up, past the limit of ten, so the taps double to 16 and 2 * 1.2
  // * 16 = 38.4 gives 38 frames.
  for (const Case& c : cases) {
    Formats f = FloatFormats(c.fin, c.fout, 1);
    RateConverter converter;
    ASSERT_EQ(Open(converter, f.in, f.out), S_OK);
    EXPECT_EQ(converter.Taps(), c.taps) << c.fin << " to " << c.fout;
    EXPECT_EQ(converter.TapCount(), c.count) << c.fin << " to " << c.fout;
    EXPECT_NEAR(converter.Width(), c.width, 1e-9);
  }
}

TEST(RateConverterTest, MatchesTheDoublePrecisionKernelToTheLastFrame) {
  struct Case {
    DWORD fin, fout;
    int channels;
    DWORD packet;
  } cases[] = {{44100, 48000, 2, 8820}, {48000, 44100, 1, 777}, {22050, 44100, 2, 1}, {44100, 8000, 1, 4410},
               {8000, 96000, 1, 300}, {44100, 44101, 1, 2000}};  // the last has too many phases for a table
  // The packet sizes matter as much as the rates: with one frame per packet, each output draws on
  // the history of many earlier calls.
  for (const Case& c : cases) {
    const size_t frames = 6000;
    std::vector<float> in(frames * c.channels);
    uint32_t seed = 12345;
    for (float& v : in) {
      // A fixed seed gives the same noise on every run. Reading the word as signed and dividing by
      // 2^31 spreads it over -1 to just below 1.
      seed = seed * 1664525u + 1013904223u;
      v = static_cast<float>(static_cast<int32_t>(seed) / 2147483648.0);
    }
    Formats f = FloatFormats(c.fin, c.fout, static_cast<WORD>(c.channels));
    RateConverter converter;
    ASSERT_EQ(Open(converter, f.in, f.out), S_OK);
    const std::vector<float> out = Convert(converter, in, c.channels, c.packet);
    const std::vector<double> expected = Reference(c.fin, c.fout).Convert(in, c.channels);
    // The lengths must agree before the loop below may index both vectors.
    ASSERT_EQ(out.size(), expected.size()) << c.fin << " to " << c.fout;
    double worst = 0;
    for (size_t i = 0; i < out.size(); ++i) worst = std::max(worst, std::fabs(out[i] - expected[i]));
    EXPECT_LT(worst, 2e-5) << c.fin << " to " << c.fout;
    // The converter counts frames, while the vector holds samples, hence the division. The count
    // is still available after the flush.
    EXPECT_EQ(converter.OutputCount(), expected.size() / c.channels);
  }
}

TEST(RateConverterTest, ConstantComesOutAtTheSameLevel) {
  WaveFormat in, out;
  in.SetPcm(44100, 16, 1);
  out.SetPcm(48000, 16, 1);
  RateConverter converter;
  ASSERT_EQ(Open(converter, in, out), S_OK);
  const std::vector<int16_t> constant(44100, 1000);
  const std::vector<int16_t> result = Convert(converter, constant, 1, 4410);
  ASSERT_EQ(result.size(), 48000u);
  // Inside the data the weights sum to just above 1 and the result is truncated.
  for (size_t i = 20; i + 20 < result.size(); ++i) ASSERT_EQ(result[i], 1000) << i;
  // The first frame's window half reaches into the silence before the stream.
  EXPECT_LT(result[0], 1000);
  EXPECT_GT(result[0], 300);
}

TEST(RateConverterTest, ToneKeepsItsAmplitudeAndAliasingStaysLow) {
  {
    Formats f = FloatFormats(44100, 48000, 2);
    RateConverter converter;
    ASSERT_EQ(Open(converter, f.in, f.out), S_OK);
    const std::vector<float> out = Convert(converter, dsp_test::Sine(1000, 44100, 44100, 0.5, 2), 2, 8820);
    ASSERT_EQ(out.size(), 2u * 48000);
    for (int c = 0; c < 2; ++c) {
      // Dividing by the input amplitude of 0.5 makes unchanged gain 0 dB, and each channel is
      // measured by itself.
      EXPECT_NEAR(Db(Amplitude(out, 1000, 48000, 1000, 47000, 2, c) / 0.5), 0.0, 0.02);
    }
  }
  {
    // 23 kHz lies above the 22.05 kHz Nyquist frequency of the output and folds to 21.1 kHz.
    Formats f = FloatFormats(48000, 44100, 1);
    RateConverter converter;
    ASSERT_EQ(Open(converter, f.in, f.out), S_OK);
    const std::vector<float> in = dsp_test::Sine(23000, 48000, 48000);
    const std::vector<float> out = Convert(converter, in, 1, 9600);
    const double alias = Amplitude(out, 44100 - 23000, 44100, 1000, 43000);
    // A kernel this short does not remove the tone completely, so besides the fixed limit the
    // remaining alias is compared with what the design itself lets through.
    std::vector<double> wide = Reference(48000, 44100).Convert(in, 1);
    const double expected = Amplitude(wide, 44100 - 23000, 44100, 1000, 43000);
    EXPECT_LT(Db(alias), -30.0);
    EXPECT_NEAR(Db(alias), Db(expected), 0.5);
  }
}

TEST(RateConverterTest, NothingIsLostAtTheEnd) {
  // Output frames whose time lies before the end of the input all come out, also for short streams.
  struct Case {
    DWORD fin, fout;
    size_t frames;
  } cases[] = {{44100, 48000, 44100}, {44100, 48000, 1}, {48000, 44100, 10}, {44100, 22050, 1001}, {8000, 44100, 3}};
  for (const Case& c : cases) {
    Formats f = FloatFormats(c.fin, c.fout, 1);
    RateConverter converter;
    ASSERT_EQ(Open(converter, f.in, f.out), S_OK);
    const std::vector<float> out = Convert(converter, std::vector<float>(c.frames, 0.25f), 1, 512);
    // The quotient rounded up in whole numbers: one frame from 44100 to 48000 gives 2, ten frames
    // from 48000 to 44100 give 9.19 and so 10, and three frames from 8000 to 44100 give 16.5 and
    // so 17.
    const uint64_t due = (static_cast<uint64_t>(c.frames) * c.fout + c.fin - 1) / c.fin;
    EXPECT_EQ(out.size(), due) << c.fin << " to " << c.fout << ", " << c.frames;
    // A new stream after the end starts afresh.
    const std::vector<float> again = Convert(converter, std::vector<float>(c.frames, 0.25f), 1, 512);
    // The flush must have cleared position and history, as the second stream starts without
    // another Init.
    EXPECT_EQ(again.size(), due);
  }
}

TEST(RateConverterTest, LimitedRoomKeepsTheRestDue) {
  Formats f = FloatFormats(44100, 48000, 1);
  RateConverter converter;
  ASSERT_EQ(Open(converter, f.in, f.out), S_OK);
  const std::vector<float> in = dsp_test::Sine(440, 44100, 4410);
  std::vector<float> out(10000);
  DWORD first = 0, second = 0, tail = 0;
  // The whole input goes in, but there is room for 100 frames only. The others must stay due and
  // come out of the later calls without a gap or a repeat.
  ASSERT_EQ(converter.Process(in.data(), 4410, out.data(), 100, &first), S_OK);
  EXPECT_EQ(first, 100u);
  ASSERT_EQ(converter.Process(nullptr, 0, out.data() + first, 10000, &second), S_OK);
  ASSERT_EQ(converter.Flush(out.data() + first + second, 10000, &tail), S_OK);
  // 4410 frames at 44.1 kHz last 100 ms, which is 4800 frames at 48 kHz.
  EXPECT_EQ(first + second + tail, 4800u);
  const std::vector<double> expected = Reference(44100, 48000).Convert(in, 1);
  for (size_t i = 0; i < 4800; ++i) ASSERT_NEAR(out[i], expected[i], 2e-5) << i;
}

// Outputs one at a time: room for a single frame per call, so that none is made in a group.
std::vector<float> ConvertOneByOne(RateConverter& converter, const std::vector<float>& in, int channels) {
  std::vector<float> out, frame(static_cast<size_t>(channels));
  const size_t frames = in.size() / channels;
  for (size_t at = 0; at < frames; at += 700) {
    const DWORD n = static_cast<DWORD>(std::min<size_t>(700, frames - at));
    DWORD produced = 0;
    EXPECT_EQ(converter.Process(&in[at * channels], n, frame.data(), 1, &produced), S_OK);
    // Calls without input fetch what is still due, and only a call that yields nothing ends the
    // loop. Going on earlier would let unread input pile up in the converter.
    while (produced == 1) {
      out.insert(out.end(), frame.begin(), frame.end());
      EXPECT_EQ(converter.Process(nullptr, 0, frame.data(), 1, &produced), S_OK);
    }
  }
  // The flush, too, is repeated until it yields nothing, because each call can hand over one frame
  // at most.
  for (DWORD produced = 1; produced == 1;) {
    EXPECT_EQ(converter.Flush(frame.data(), 1, &produced), S_OK);
    if (produced == 1) out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

TEST(RateConverterTest, OutputsMadeTogetherAreThoseMadeOneByOne) {
  struct Case {
    DWORD fin, fout;
    WORD channels;
    LONG taps;
  };
  for (const Case& c : {Case{44100, 48000, 2, 64}, Case{44100, 48000, 1, 8}, Case{48000, 44100, 2, 8},
                        Case{22050, 96000, 1, 16}}) {
    Formats f = FloatFormats(c.fin, c.fout, c.channels);
    std::vector<float> in = dsp_test::Sine(997, c.fin, 5000 * c.channels, 0.8);
    // Seven is odd, so in stereo the flipped signs fall on both channels in turn: sample 0 is left
    // in frame 0, sample 7 is right in frame 3. A mix-up of channels would then change the result.
    for (size_t i = 0; i < in.size(); i += 7) in[i] = -in[i];  // the channels differ
    RateConverter together, alone;
    for (RateConverter* converter : {&together, &alone}) {
      // The tap size is part of the design, so it is set before Init runs inside Open.
      converter->SetTapSize(c.taps);
      ASSERT_EQ(Open(*converter, f.in, f.out), S_OK);
    }
    const std::vector<float> a = Convert(together, in, c.channels, 1000);
    const std::vector<float> b = ConvertOneByOne(alone, in, c.channels);
    ASSERT_EQ(a.size(), b.size()) << c.fin << " to " << c.fout;
    // Equality is exact on purpose: a group of outputs has to add its products in the same order
    // as a single output, or the rounding would differ.
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << c.fin << " to " << c.fout << " at " << i;
  }
}

// The bytes a converter makes of `in`, fed in packets of varied sizes and flushed; `single` leaves
// room for one frame per call, so that every output is made alone.
std::vector<BYTE> ConvertBytes(RateConverter& converter, const std::vector<BYTE>& in, size_t frameBytes, bool single) {
  std::vector<BYTE> out, buffer;
  const size_t frames = in.size() / frameBytes;
  // The mix of long and very short packets makes group boundaries fall at changing positions. The
  // size of a frame is the same for input and output here, so one value serves both.
  const DWORD packets[] = {1000, 3, 4096, 1, 777, 64};
  size_t at = 0;
  for (size_t p = 0; at < frames; ++p) {
    const DWORD n = static_cast<DWORD>(std::min<size_t>(packets[p % 6], frames - at));
    const DWORD room = single ? 1 : converter.MaxOutputFrames(n);
    buffer.assign(static_cast<size_t>(room) * frameBytes, 0);
    DWORD produced = 0;
    EXPECT_EQ(converter.Process(&in[at * frameBytes], n, buffer.data(), room, &produced), S_OK);
    while (produced > 0) {
      out.insert(out.end(), buffer.begin(), buffer.begin() + produced * frameBytes);
      // With ample room a single call delivers everything the packet made due. With room for one
      // frame, the loop goes on until a call yields nothing.
      if (!single) break;
      EXPECT_EQ(converter.Process(nullptr, 0, buffer.data(), 1, &produced), S_OK);
    }
    at += n;
  }
  const DWORD room = single ? 1 : converter.MaxFlushFrames();
  buffer.assign(static_cast<size_t>(room) * frameBytes, 0);
  // The last round yields no frames and its insert adds nothing; it is needed to learn that the
  // stream has ended.
  for (DWORD produced = 1; produced > 0;) {
    EXPECT_EQ(converter.Flush(buffer.data(), room, &produced), S_OK);
    out.insert(out.end(), buffer.begin(), buffer.begin() + produced * frameBytes);
  }
  return out;
}

TEST(RateConverterTest, EveryKernelGivesTheBytesOfOutputsMadeAlone) {
  struct Case {
    DWORD fin, fout;
    WORD channels, bits;  // 32: float
    LONG taps;
    bool wide;  // the eight-lane kernel takes it where the processor has AVX2
  };
  // The rows vary sample size, channel count, taps and ratio. The two rows not meant for the
  // eight-lane kernel are the three-channel stream and the pair of nearly equal rates.
  const Case cases[] = {
      {44100, 48000, 2, 16, 64, true}, {44100, 48000, 1, 16, 8, true},  {22050, 48000, 2, 24, 16, true},
      {8000, 44100, 4, 32, 8, true},   {32000, 48000, 8, 16, 8, true},  {48000, 44100, 2, 32, 8, true},
      {44100, 22050, 1, 8, 8, true},   {11025, 44100, 3, 16, 8, false}, {44100, 44101, 2, 16, 8, false},
      {1, 3, 2, 16, 2, true},
  };
  uint32_t seed = 99;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (const Case& c : cases) {
    WaveFormat in, out;
    if (c.bits == 32) {
      in.SetFloat32(c.fin, c.channels);
      out.SetFloat32(c.fout, c.channels);
    } else {
      in.SetPcm(c.fin, c.bits, c.channels);
      out.SetPcm(c.fout, c.bits, c.channels);
    }
    const size_t frameBytes = static_cast<size_t>(c.channels) * (c.bits / 8);
    // Full-scale noise, which the integer forms clip; floats also carry values that are not
    // finite in places.
    std::vector<BYTE> data(7001 * frameBytes);
    // The top byte is taken because the low bits of such a generator repeat after short periods.
    for (BYTE& b : data) b = static_cast<BYTE>(next() >> 24);
    if (c.bits == 32) {
      for (size_t i = 0; i < data.size() / 4; ++i) {
        // Random bytes would make floats of any magnitude, so float data is overwritten with
        // values from -1 to 1. In stereo, infinity lands in the left channel of frame 1250 and NaN
        // in the right of frame 2501, well inside the stream.
        float v = static_cast<float>(static_cast<int32_t>(next()) / 2147483648.0);
        if (i == 2500) v = std::numeric_limits<float>::infinity();
        if (i == 5003) v = std::numeric_limits<float>::quiet_NaN();
        std::memcpy(&data[4 * i], &v, 4);
      }
    }
    RateConverter wide, narrow, alone;
    // The wide kernel is ruled out before Open, so that the choice is already settled when the
    // converter is designed.
    narrow.AllowWideKernel(false);
    for (RateConverter* converter : {&wide, &narrow, &alone}) {
      converter->SetTapSize(c.taps);
      ASSERT_EQ(Open(*converter, in, out), S_OK);
    }
    const std::string name = std::to_string(c.fin) + " to " + std::to_string(c.fout) + ", " + std::to_string(c.channels) +
                             " channels of " + std::to_string(c.bits) + " bits";
#if defined(__x86_64__)
    // Which kernel is chosen depends on the machine, so the table's expectation holds only where
    // AVX2 is present. The comparison of bytes below runs everywhere.
    if (__builtin_cpu_supports("avx2")) {
      EXPECT_EQ(wide.UsesWideKernel(), c.wide) << name;
    }
#endif
    EXPECT_FALSE(narrow.UsesWideKernel());
    const std::vector<BYTE> expected = ConvertBytes(alone, data, frameBytes, true);
    // The reference itself is checked for length first: 7001 frames times the ratio, rounded up.
    EXPECT_EQ(expected.size() / frameBytes, (7001ull * c.fout + c.fin - 1) / c.fin) << name;
    for (RateConverter* converter : {&wide, &narrow}) {
      const std::vector<BYTE> got = ConvertBytes(*converter, data, frameBytes, false);
      // Bytes are compared and not floats, because NaN is unequal even to itself. Passing both
      // ends also makes a difference in length count as a mismatch.
      const auto differ = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
      EXPECT_TRUE(differ.first == got.end() && differ.second == expected.end())
          << name << (converter == &wide ? ", wide" : ", narrow") << ": first difference at byte " << differ.first - got.begin();
    }
  }
}

// The two forms round differently, so they have to agree within a tolerance and not bit for bit,
// but their number of frames must be the same.
TEST(RateConverterTest, ExtendedPrecisionAgreesWithTheSingleForm) {
  Formats f = FloatFormats(48000, 44100, 1);
  const std::vector<float> in = dsp_test::Sine(997, 48000, 9600, 0.8);
  RateConverter single(RateConverter::Precision::kSingle), extended(RateConverter::Precision::kExtended);
  for (RateConverter* c : {&single, &extended}) {
    ASSERT_EQ(Open(*c, f.in, f.out), S_OK);
  }
  const std::vector<float> a = Convert(single, in, 1, 1000);
  const std::vector<float> b = Convert(extended, in, 1, 1000);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-5) << i;
}

// Eight-bit silence is 128, so the frames assumed before and after the stream must be 128 as well.
// Filled with zero bytes they would act as full negative level and bend the first and last
// outputs.
TEST(RateConverterTest, EightBitSilenceBeforeTheStreamIsSilence) {
  WaveFormat in, out;
  in.SetPcm(22050, 8, 1);
  out.SetPcm(44100, 8, 1);
  RateConverter converter;
  ASSERT_EQ(Open(converter, in, out), S_OK);
  const std::vector<BYTE> silence(2205, 128);
  const std::vector<BYTE> result = Convert(converter, silence, 1, 500);
  ASSERT_EQ(result.size(), 4410u);
  for (BYTE b : result) ASSERT_EQ(b, 128);
}

}  // namespace
