// The sample type filter's parts on their own: the channel mixer's reading and writing rules, the
// bit-depth conversions' edge values, and the sample-rate converter's geometry, block independence,
// end-of-stream frame count and output against a double-precision evaluation of its formula.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "effects/sampletype/bit_depth_converter.h"
#include "effects/sampletype/channel_mixer.h"
#include "effects/sampletype/sample_rate_converter.h"

namespace {

WaveFormat Pcm(WORD bits, WORD channels, DWORD rate = 44100) {
  WaveFormat f;
  f.SetPcm(rate, bits, channels);
  return f;
}

WaveFormat Float(WORD channels, DWORD rate = 44100) {
  WaveFormat f;
  f.SetFloat32(rate, channels);
  return f;
}

// Copies the samples in memory order, so the byte values expected below rely on a little-endian
// machine.
template <typename T>
std::vector<BYTE> Bytes(const std::vector<T>& v) {
  std::vector<BYTE> b(v.size() * sizeof(T));
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

// Copies out only the first `count` values; the buffer may be longer but must not be shorter.
template <typename T>
std::vector<T> As(const std::vector<BYTE>& b, size_t count) {
  std::vector<T> v(count);
  std::memcpy(v.data(), b.data(), count * sizeof(T));
  return v;
}

TEST(ChannelMixerTest, EightBitSamplesComeBackUnchangedAtUnitWeight) {
  const WaveFormat eight = Pcm(8, 1);
  ChannelMixer mixer;
  mixer.SetFormats(&eight, &eight);
  mixer.SetWeights(1.0f, 1.0f);
  std::vector<BYTE> in(256), out(512);
  // Covers each possible 8-bit value once; the stereo output needs twice the room.
  for (int v = 0; v < 256; ++v) in[v] = static_cast<BYTE>(v);
  mixer.SpreadToStereo(in.data(), 256, out.data());
  for (int v = 0; v < 256; ++v) {
    ASSERT_EQ(out[2 * v], v);
    ASSERT_EQ(out[2 * v + 1], v);
  }
  // Mixing two 8-bit channels: (128, 128) is silence, (255, 255) at 50/50 is 255.
  mixer.SetWeights(0.5f, 0.5f);
  // 8-bit samples are unsigned around 128, so the weights have to act on the distance from 128:
  // 255 is +127, and half of it twice gives 127 again, stored as 255. The pair (0, 0) is -128
  // twice and stays at 0.
  const std::vector<BYTE> pairs = {128, 128, 255, 255, 0, 0};
  std::vector<BYTE> mono(3);
  mixer.MixToMono(pairs.data(), 3, mono.data());
  EXPECT_EQ(mono, (std::vector<BYTE>{128, 255, 0}));
}

TEST(ChannelMixerTest, DuplicatesMonoInPlace) {
  // Three samples with room for six. Copying from the front would overwrite -2 with the second 1
  // before it was read, so the expected result holds only if the unread samples survive.
  std::vector<int16_t> samples = {1, -2, 3, 0, 0, 0};
  auto bytes = Bytes(samples);
  ChannelMixer::DuplicateMono(bytes.data(), 3, 2);
  EXPECT_EQ(As<int16_t>(bytes, 6), (std::vector<int16_t>{1, 1, -2, -2, 3, 3}));
}

TEST(BitDepthConverterTest, EdgeValuesOfEachPair) {
  struct Case {
    WaveFormat from, to;
    std::vector<BYTE> in, out;
  };
  const auto s16 = [](std::vector<int16_t> v) { return Bytes(v); };
  // Packs the low three bytes of each value, lowest first: -8388608 becomes 00 00 80.
  const auto s24 = [](std::vector<int32_t> v) {
    std::vector<BYTE> b;
    for (int32_t x : v) b.insert(b.end(), {static_cast<BYTE>(x), static_cast<BYTE>(x >> 8), static_cast<BYTE>(x >> 16)});
    return b;
  };
  const auto f32 = [](std::vector<float> v) { return Bytes(v); };
  const Case cases[] = {
      // Integer depths shift exactly.
      {Pcm(16, 1), Pcm(8, 1), s16({0, 16384, 32767, -32768, 255, -1}), {128, 192, 255, 0, 128, 127}},
      {Pcm(8, 1), Pcm(16, 1), {128, 255, 0, 129}, s16({0, 32512, -32768, 256})},
      {Pcm(16, 1), Pcm(24, 1), s16({-32768, 1, 32767}), s24({-8388608, 256, 8388352})},
      {Pcm(24, 1), Pcm(16, 1), s24({-8388608, 255, 8388607}), s16({-32768, 0, 32767})},
      // To and from float: the scales 2^-15 and 2^-23 both ways, limited, truncated toward zero.
      {Pcm(16, 1), Float(1), s16({-32768, 0, 16384}), f32({-1.0f, 0.0f, 0.5f})},
      {Float(1), Pcm(24, 1), f32({1.5f, -1.5f, 0.5f, -1.5f / 8388608}), s24({8388607, -8388608, 4194304, -1})},
      {Float(1), Pcm(16, 1), f32({2.0f, -1.0f, 0.25f, 1.7f / 32768}), s16({32767, -32768, 8192, 1})},
      {Float(1), Pcm(8, 1), f32({1.0f, -1.0f, 0.0f}), {255, 0, 128}},
      // 32-bit integers and float share the sample size but not the form.
      {Pcm(32, 1), Float(1), Bytes(std::vector<int32_t>{1 << 30, -(1 << 30)}), f32({0.5f, -0.5f})},
  };
  for (const auto& c : cases) {
    BitDepthConverter converter;
    converter.SetFormats(&c.from, &c.to);
    std::vector<BYTE> buffer = c.in;
    // The conversion works in place, so the buffer must hold the larger of input and output; the
    // rest is cut off before the comparison.
    buffer.resize(std::max(c.in.size(), c.out.size()) * 2);
    // Rounds bits up to whole bytes, as the samples are stored. Every case is mono, so samples and
    // frames are the same number.
    const DWORD frames = static_cast<DWORD>(c.in.size() / ((c.from.BitsPerSample() + 7) / 8));
    converter.Convert(buffer.data(), frames);
    buffer.resize(c.out.size());
    EXPECT_EQ(buffer, c.out) << c.from.BitsPerSample() << (c.from.IsFloat() ? "f" : "") << " -> " << c.to.BitsPerSample() << (c.to.IsFloat() ? "f" : "");
  }
  // 16-bit stereo to 20 bits: three bytes a sample, and back unchanged.
  const WaveFormat a = Pcm(16, 2), b = Pcm(20, 2);
  BitDepthConverter up, down;
  up.SetFormats(&a, &b);
  down.SetFormats(&b, &a);
  std::vector<BYTE> buffer = s16({-32768, -1, 0, 12345});
  // Two stereo frames of 3-byte samples take 2 x 2 x 3 = 12 bytes, against 8 at 16 bits.
  buffer.resize(12);
  up.Convert(buffer.data(), 2);
  down.Convert(buffer.data(), 2);
  EXPECT_EQ(As<int16_t>(buffer, 4), (std::vector<int16_t>{-32768, -1, 0, 12345}));
}

// Every 8- and 16-bit sample, and 24-bit ones across the range, come back from float unchanged.
TEST(BitDepthConverterTest, IntegerSamplesThroughFloatComeBackUnchanged) {
  const WaveFormat f = Float(1);
  for (const WORD bits : {8, 16, 24}) {
    SCOPED_TRACE(bits);
    const WORD bytes = bits / 8;
    const int64_t low = -(int64_t{1} << (bits - 1)), high = (int64_t{1} << (bits - 1)) - 1;
    std::vector<BYTE> samples;
    // All values at 8 and 16 bits; at 24 bits each 61st, about 275000 samples instead of 16.7
    // million.
    for (int64_t v = low; v <= high; v += bits == 24 ? 61 : 1) {
      // 8-bit samples are stored unsigned, so -128 becomes 0 and 127 becomes 255.
      const int64_t stored = bits == 8 ? v + 128 : v;
      for (WORD b = 0; b < bytes; ++b) samples.push_back(static_cast<BYTE>(stored >> (8 * b)));
    }
    // Adds the highest value by hand: steps of 61 from -8388608 stop at 8388588 and miss 8388607.
    // At the other depths it is merely there twice.
    for (WORD b = 0; b < bytes; ++b) samples.push_back(static_cast<BYTE>((bits == 8 ? high + 128 : high) >> (8 * b)));
    const WaveFormat p = Pcm(bits, 1);
    BitDepthConverter up, down;
    up.SetFormats(&p, &f);
    down.SetFormats(&f, &p);
    const DWORD frames = static_cast<DWORD>(samples.size() / bytes);
    std::vector<BYTE> buffer = samples;
    // Room for 4 bytes a sample, since the floats replace the integers in the same buffer.
    buffer.resize(static_cast<size_t>(frames) * 4);
    up.Convert(buffer.data(), frames);
    down.Convert(buffer.data(), frames);
    buffer.resize(samples.size());
    EXPECT_TRUE(buffer == samples);
  }
}

// A long in-place buffer crosses the converter's inner blocks: every sample must land where a
// sample-by-sample conversion puts it, both ways.
TEST(BitDepthConverterTest, LongBuffersBetweenFloatAnd16BitsConvertInPlace) {
  const WaveFormat f = Float(2), p = Pcm(16, 2);
  const size_t frames = 1001;
  std::vector<float> values(frames * 2);
  // Runs from -1.25 to 1.25, so both limits are hit as well as the range between. The period of
  // 301 is odd, so equal values don't line up with blocks of a power of two, and a misplaced block
  // shows.
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(static_cast<int>(i % 301) - 150) / 120.0f;
  std::vector<BYTE> buffer = Bytes(values);
  BitDepthConverter down, up;
  down.SetFormats(&f, &p);
  up.SetFormats(&p, &f);
  down.Convert(buffer.data(), static_cast<DWORD>(frames));
  const std::vector<int16_t> narrow = As<int16_t>(buffer, values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    // Limited before the cast, because converting an out-of-range float to int16_t is undefined;
    // the cast then drops the fraction toward zero.
    const float scaled = std::clamp(values[i] * 32768.0f, -32768.0f, 32767.0f);
    ASSERT_EQ(narrow[i], static_cast<int16_t>(scaled)) << i;
  }
  up.Convert(buffer.data(), static_cast<DWORD>(frames));
  const std::vector<float> wide = As<float>(buffer, values.size());
  for (size_t i = 0; i < values.size(); ++i) ASSERT_EQ(wide[i], std::clamp(narrow[i] * (1.0f / 32768.0f), -1.0f, 1.0f)) << i;
}

// The rates and quality put in, and the kernel width and tap count expected from them.
struct Geometry {
  DWORD from, to;
  int quality;
  double s;
  int taps;
};

TEST(SampleRateConverterTest, TheKernelGeometryOfEachCase) {
  // The width is 1.2 when the rate goes up and grows by from / to when it goes down: 1.2 x 44100 /
  // 8000 = 6.615. From 44100 to 48000 at quality 8, 2 x 8 x 1.2 = 19.2 gives 19 taps; the last
  // case gives 2 x 64 x 6.615 = 846.72, so 846.
  const Geometry cases[] = {
      {44100, 48000, 8, 1.2, 19}, {48000, 44100, 8, 1.2 * 48000 / 44100, 20}, {8000, 96000, 8, 1.2, 38}, {44100, 8000, 64, 6.615, 846}};
  for (const auto& c : cases) {
    const WaveFormat in = Pcm(16, 1, c.from), out = Pcm(16, 1, c.to);
    SampleRateConverter converter;
    converter.SetFormats(&in, &out);
    converter.SetQuality(c.quality);
    ASSERT_EQ(converter.Init(), S_OK);
    EXPECT_NEAR(converter.Core().Width(), c.s, 1e-9) << c.from << " -> " << c.to;
    EXPECT_EQ(converter.Core().TapCount(), c.taps) << c.from << " -> " << c.to;
    EXPECT_EQ(converter.Core().TapCount() / 2, c.taps / 2);
    EXPECT_EQ(converter.GetBlockFrames(), 1024);
  }
}

std::vector<int16_t> Sweep(size_t frames, DWORD rate) {
  std::vector<int16_t> v(frames);
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    // The frequency is the derivative of the bracket, 200 + 8000t Hz, so 10000 frames at 44100
    // climb from 200 to about 2014 Hz. The peak of 20000 leaves headroom below the 16-bit limit.
    v[i] = static_cast<int16_t>(20000 * std::sin(2 * std::numbers::pi * (200 * t + 4000 * t * t)));
  }
  return v;
}

// The converter's output in blocks of `block` frames, then its flush.
std::vector<int16_t> Convert(const std::vector<int16_t>& in, DWORD from, DWORD to, int block, int quality = 8) {
  const WaveFormat a = Pcm(16, 1, from), b = Pcm(16, 1, to);
  SampleRateConverter converter;
  converter.SetFormats(&a, &b);
  converter.SetQuality(quality);
  EXPECT_EQ(converter.Init(), S_OK);
  std::vector<int16_t> out;
  std::vector<int16_t> buffer(static_cast<size_t>(converter.MaxOutputFrames(block) + converter.MaxFlushFrames()));
  // The same converter takes each piece, so its history must bridge the cuts; the last piece may
  // be shorter than `block`. Only the frames reported as produced are kept from the reused buffer.
  for (size_t at = 0; at < in.size(); at += static_cast<size_t>(block)) {
    const int frames = static_cast<int>(std::min<size_t>(block, in.size() - at));
    int produced = 0;
    EXPECT_EQ(converter.Convert(reinterpret_cast<const BYTE*>(in.data() + at), frames, reinterpret_cast<BYTE*>(buffer.data()), &produced), S_OK);
    out.insert(out.end(), buffer.begin(), buffer.begin() + produced);
  }
  int produced = 0;
  // Called once, which is enough because the buffer has room for MaxFlushFrames.
  EXPECT_EQ(converter.Flush(reinterpret_cast<BYTE*>(buffer.data()), static_cast<int>(buffer.size()), &produced), S_OK);
  out.insert(out.end(), buffer.begin(), buffer.begin() + produced);
  return out;
}

TEST(SampleRateConverterTest, BlocksOfAnySizeGiveTheSameOutputAndTheFlushKeepsEveryFrame) {
  const auto in = Sweep(10000, 44100);
  // The same samples serve all three pairs, as the output depends on the ratio of the rates and
  // not on what the sweep was made for.
  for (auto [from, to] : {std::pair<DWORD, DWORD>{44100, 48000}, {48000, 44100}, {44100, 22050}}) {
    const auto whole = Convert(in, from, to, 1024);
    // The length is rounded up: 10000 frames from 44100 to 48000 make 10884.35, so 10885. From
    // 48000 to 44100, 9187.5 becomes 9188, and halving the rate gives exactly 5000.
    EXPECT_EQ(whole.size(), (in.size() * to + from - 1) / from) << from << " -> " << to;
    EXPECT_EQ(Convert(in, from, to, 100), whole) << from << " -> " << to;
    // With single frames, every window spans many calls, so history or phase lost between calls
    // would change the samples.
    EXPECT_EQ(Convert(in, from, to, 1), whole) << from << " -> " << to;
  }
}

TEST(SampleRateConverterTest, MatchesTheFormulaInDoublePrecision) {
  const DWORD from = 44100, to = 48000;
  const auto in = Sweep(3000, from);
  const auto out = Convert(in, from, to, 1024);
  const double r = static_cast<double>(to) / from, pi = std::numbers::pi;
  const int n0 = 8;
  // Going up in rate, s stays 1.2 and the window is 2 x 8 x 1.2 = 19.2 source frames long, of
  // which 19 are summed.
  const double s = 1.2 * std::max(1.0, 1.0 / r), lf = 2 * n0 * s;
  const int taps = static_cast<int>(std::floor(lf));
  // Reads silence on both sides of the source, which the first and last windows reach into.
  const auto x = [&](long long j) { return j < 0 || j >= static_cast<long long>(in.size()) ? 0.0 : static_cast<double>(in[static_cast<size_t>(j)]); };
  double worst = 0;
  for (size_t n = 0; n < out.size(); ++n) {
    const double t = n / r;
    // First source frame inside the window. At t = 0 it is ceil(-9.6) = -9, so the 19 taps run
    // from -9 to 9 with the centre on frame 0.
    const long long j0 = static_cast<long long>(std::ceil(t - lf / 2));
    double y = 0;
    for (int k = 0; k < taps; ++k) {
      const double d = static_cast<double>(j0 + k) - t;
      const double a = pi * d / s;
      // Near the centre sin(a) / (pi d) turns into 0 / 0, so the first two terms of its series
      // stand in; at d = 0 the value is 1/s.
      const double h = std::fabs(a) < 0.01 ? (1 - a * a / 6) / s : std::sin(a) / (pi * d);
      // The raised-cosine window is 1 at the centre and reaches 0 at s x n0 = 9.6 source frames on
      // either side.
      y += (0.5 + 0.5 * std::cos(pi * d / (s * n0))) * h * x(j0 + k);
    }
    // Limited, then cut toward zero, to match how the output gets to 16 bits. A tiny error next to
    // a whole number can thus move the result by a full step.
    const double expected = std::trunc(std::clamp(y, -32768.0, 32767.0));
    worst = std::max(worst, std::fabs(out[n] - expected));
  }
  // Single-precision accumulation of 19 taps of up to 20000: within a step of the exact value.
  EXPECT_LE(worst, 1.0);
}

TEST(SampleRateConverterTest, StartsAtSourceTimeZeroWithSilenceBefore) {
  // A single impulse at frame 0: output frame 0 is the kernel's centre, the next ones its taps.
  std::vector<int16_t> in(200, 0);
  // The only nonzero sample, so each output frame shows a single tap of the kernel, scaled by
  // 10000.
  in[0] = 10000;
  const auto out = Convert(in, 44100, 44100 * 2, 1024);
  // 10000 / 1.2 is 8333.33. The tolerance of 1 covers the lost fraction and single-precision
  // error; a shift of the time origin would read a smaller tap.
  EXPECT_NEAR(out[0], 10000 / 1.2, 1) << "the centre tap of an upsampling kernel is 1/s";
  EXPECT_EQ(out.size(), 400u);
}

}  // namespace
