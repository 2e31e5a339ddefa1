// The project renderer on its own: the track mixers' gain law and the mix bus against values worked
// out by hand, and project files of generations 1, 2 and 4 made from their layouts, loaded, refused
// or rendered block by block.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "common/dsp/low_pass_biquad.h"
#include "common/dsp/speaker_gains.h"
#include "common/results.h"
#include "common/stream/stream_exception.h"
#include "common/wave/wave_format.h"
#include "modules/rd_project/mix_bus.h"
#include "modules/rd_project/project_renderer.h"
#include "modules/rd_project/track_mixer.h"
#include "modules/rd_project/wide_accumulate.h"
#include "modules/rd_project/tests/project_file_maker.h"
#include "testing/test_support.h"

namespace {

using namespace project_test;

// The order is level, balance, front-rear, centre and low frequency, the same as the arguments of
// With. Centre is 0.5 by default, not 1, which explains the 500 in the centre of several rows
// below.
constexpr MixParams kDefault{1.0f, 0.0f, 0.0f, 0.5f, 1.0f};

MixParams With(float level, float balance, float frontRear, float centre, float lowFrequency) {
  return MixParams{level, balance, frontRear, centre, lowFrequency};
}

// Runs a 16-bit mixer once and returns its accumulators. They start at zero, so the result is what
// this track alone adds, before clipping and the output gain.
std::vector<int32_t> Mix16(int in, int out, const MixParams& params, DWORD mask, bool lowPass,
                           const std::vector<int>& frames, int frameCount = 1) {
  auto mixer = CreateTrackMixer(16, in, out);
  mixer->Init(44100, 8820, params, mask, 80, lowPass);
  const Bytes source = S16(frames);
  std::vector<int32_t> accumulators(static_cast<size_t>(out) * frameCount, 0);
  mixer->Mix(source.data(), frameCount, accumulators.data());
  return accumulators;
}

TEST(TrackMixerTest, GainLawEdgeCasesMatchHandMixes) {
  struct Case {
    const char* name;
    int in, out;
    MixParams params;
    DWORD mask;
    std::vector<int> source;
    std::vector<int32_t> expected;
  };
  // Outputs are in the order front left, front right, centre, LFE, back left, back right, and the
  // mask bits follow it: 0x4 is the centre and 0x8 the LFE. Balance lowers the side it moves away
  // from and leaves the other whole, so -0.5 gives 1000 and 500. In the mask 0x4 row, (1000 +
  // 3000) x 0.5 x 0.5 is 1000. With samples 3 and 3, each side adds 1.5 cut to 1, which makes 2;
  // adding first would give 3.
  const Case cases[] = {
      {"mono at unity, centred, stereo: unchanged to both", 1, 2, kDefault, 0x80000000u, {1000}, {1000, 1000}},
      {"balance 1.0 to stereo: right only", 1, 2, With(1, 1, 0, 0.5f, 1), 0x80000000u, {1000}, {0, 1000}},
      {"balance -0.5 to stereo", 1, 2, With(1, -0.5f, 0, 0.5f, 1), 0x80000000u, {1000}, {1000, 500}},
      {"stereo source keeps its sides", 2, 2, With(1, 0.5f, 0, 0.5f, 1), 0x80000000u, {1000, 2000}, {500, 2000}},
      {"balance 1.0 to 5.1: front right and back right", 1, 6, With(1, 1, 0, 0.5f, 0), 0x80000000u, {1000},
       {0, 1000, 500, 0, 0, 1000}},
      {"front-rear -1.0: fronts silent, backs full", 1, 6, With(1, 0, -1, 0.5f, 0), 0x80000000u, {1000},
       {0, 0, 500, 0, 1000, 1000}},
      {"front-rear 0.5: backs halved", 1, 6, With(1, 0, 0.5f, 0, 0), 0x3Fu, {1000}, {1000, 1000, 0, 0, 500, 500}},
      {"mask 0x4: stereo reaches the centre as (l + r) x 0.5 x centre x level", 2, 6, With(1, 0, 0, 0.5f, 1), 0x4u,
       {1000, 3000}, {0, 0, 1000, 0, 0, 0}},
      {"each accumulation truncates on its own", 2, 6, With(1, 0, 0, 1, 0), 0x4u, {3, 3}, {0, 0, 2, 0, 0, 0}},
      {"truncation is toward zero", 1, 1, With(0.5f, 0, 0, 0.5f, 1), 0x80000000u, {-3}, {-1}},
      {"low-pass off: stereo feeds the LFE with (l + r) x 0.5", 2, 6, With(1, 0, 0, 0.5f, 1), 0x8u, {1000, 3000},
       {0, 0, 0, 2000, 0, 0}},
      {"5.1 source, all gains 1, raw LFE", 6, 6, With(1, 0, 0, 1, 1), 0x80000000u, {1, 2, 3, 4, 5, 6},
       {1, 2, 3, 4, 5, 6}},
      {"5.1 source, LFE at half", 6, 6, With(1, 0, 0, 1, 0.5f), 0x80000000u, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 2, 5, 6}},
      {"stereo to 5.1 at unity without centre and LFE", 2, 6, With(1, 0, 0, 0, 0), 0x80000000u, {7, 9},
       {7, 9, 0, 0, 7, 9}},
      {"everything masked out", 1, 6, kDefault, 0x0u, {1000}, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Mix16(c.in, c.out, c.params, c.mask, false, c.source), c.expected);
  }
}

TEST(TrackMixerTest, FilteredStereoFeedAddsBothChannelsAtFullWeight) {
  constexpr int kFrames = 2000;
  std::vector<int> source;
  // Constant input, different on each side: once the filter has settled its output is the input
  // itself, and a side counted twice or left out would change the sum.
  for (int i = 0; i < kFrames; ++i) source.insert(source.end(), {1000, 3000});
  const std::vector<int32_t> mixed = Mix16(2, 6, With(1, 0, 0, 0.5f, 1), 0x8u, true, source, kFrames);
  // The same material through the filter alone.
  Bytes material = S16(source);
  WaveFormat format;
  format.SetPcm(44100, 16, 2);
  LowPassBiquad filter;
  filter.SetFormat(&format);
  // The cutoff must equal the 80 that Mix16 passes, and the rate above its 44100, or the two
  // filters would not agree sample by sample.
  filter.SetCutoff(80);
  filter.Process(material.data(), kFrames);
  for (int i = 0; i < kFrames; ++i) {
    const int16_t* f = reinterpret_cast<const int16_t*>(material.data()) + 2 * i;
    // The filtered sides are added whole, without the factor 0.5 of the unfiltered path. The
    // comparison is exact, so the mixer has to use the same filter steps in the same order.
    ASSERT_EQ(mixed[6 * i + 3], f[0] + f[1]) << i;
  }
  // 1000 + 3000. The tolerance of 2 leaves room for what each side loses in whole-number
  // arithmetic.
  EXPECT_NEAR(mixed[6 * (kFrames - 1) + 3], 4000, 2);  // unity at 0 Hz, not halved
}

TEST(TrackMixerTest, EveryFormatTakesItsOwnSamples) {
  const MixParams params = With(1, -0.5f, 0, 0.5f, 1);
  {
    auto mixer = CreateTrackMixer(8, 1, 2);
    mixer->Init(44100, 100, params, 0x80000000u, 80, false);
    const Bytes s = U8({-100});
    // The accumulator type goes with the format: 32-bit integers for 8 and 16 bits, 64-bit
    // integers for 20 and 24, floats for 32. Mix takes an untyped pointer, so a wrong array type
    // here would not be caught by the compiler.
    int32_t a[2] = {};
    mixer->Mix(s.data(), 1, a);
    EXPECT_EQ(a[0], -100);
    EXPECT_EQ(a[1], -50);
  }
  {
    auto mixer = CreateTrackMixer(24, 1, 2);
    mixer->Init(44100, 100, params, 0x80000000u, 80, false);
    const Bytes s = S24({-4000000});
    int64_t a[2] = {};
    mixer->Mix(s.data(), 1, a);
    EXPECT_EQ(a[0], -4000000);
    EXPECT_EQ(a[1], -2000000);
  }
  {
    auto mixer = CreateTrackMixer(20, 1, 2);
    mixer->Init(44100, 100, params, 0x80000000u, 80, false);
    // The 20-bit mixer reads a 32-bit word per sample, not the three packed bytes of the file.
    // Half of 300001 is 150000.5, which is cut to 150000.
    const int32_t word = 300001;
    int64_t a[2] = {};
    mixer->Mix(&word, 1, a);
    EXPECT_EQ(a[0], 300001);
    EXPECT_EQ(a[1], 150000);
  }
  {
    auto mixer = CreateTrackMixer(32, 1, 2);
    mixer->Init(44100, 100, params, 0x80000000u, 80, false);
    const float s = 0.5f;
    // The left side starts at 0.25 and must end at 0.75, which shows that Mix adds to what is
    // there and does not overwrite it.
    float a[2] = {0.25f, 0};
    mixer->Mix(&s, 1, a);
    EXPECT_EQ(a[0], 0.75f);
    EXPECT_EQ(a[1], 0.25f);
  }
}

// The exact accumulation as the mixers define it, written out apart from the mixers' own.
int64_t ExactMulAdd(int64_t a, int32_t s, float g) {
  double v = static_cast<double>(s) * static_cast<double>(g) + static_cast<double>(a);
  // Written as "keep v if it passes", so a NaN, which fails the comparison, ends at the lower
  // limit. Infinity times a zero sample gives such a NaN, and the packed form has to land on the
  // same value.
  v = v >= -9223372036854775808.0 ? v : -9223372036854775808.0;
  // This is the largest double below 2^63. INT64_MAX itself would round up to 2^63, which the cast
  // below could not represent.
  v = v <= 9223372036854774784.0 ? v : 9223372036854774784.0;
  return static_cast<int64_t>(v);
}

// Accumulators around the 32-bit limits, where the packed form must hand over, and at the 64-bit
// clamp; the rest random, most of them inside 32 bits.
int64_t EdgeAccumulator(std::mt19937_64& random) {
  static constexpr int64_t kEdges[] = {0, 1, -1, INT32_MAX, INT32_MIN, int64_t{INT32_MAX} + 1,
                                       int64_t{INT32_MIN} - 1, INT32_MAX - 5, INT32_MIN + 5, int64_t{1} << 40,
                                       INT64_MAX, INT64_MIN, INT64_MAX - 1000, INT64_MIN + 1000};
  // A quarter of the values come from the table and a quarter are random 64-bit words. The other
  // half lie within 32 bits, and the shift by 0 to 7 spreads them over different sizes.
  switch (random() % 4) {
    case 0: return kEdges[random() % std::size(kEdges)];
    case 1: return static_cast<int64_t>(random());
    default: return static_cast<int32_t>(random() >> 3) >> (random() % 8);
  }
}

float RandomGain(std::mt19937_64& random) {
  static constexpr float kGains[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 0.70710677f, 256.0f, 1e-30f, 1e6f, 1e12f,
                                     -1e12f, 1e30f, std::numeric_limits<float>::infinity(),
                                     std::numeric_limits<float>::quiet_NaN()};
  // About a third of the gains are the special ones, zeros of both signs, huge and tiny values,
  // infinity and NaN; the rest lie between -4 and 4.
  if (random() % 3 == 0) return kGains[random() % std::size(kGains)];
  return std::uniform_real_distribution<float>(-4.0f, 4.0f)(random);
}

TEST(TrackMixerTest, PackedAccumulationMatchesTheExactStep) {
  // A fixed seed, so a failing round comes up again on the next run.
  std::mt19937_64 random(20261217);
  for (int round = 0; round < 400; ++round) {
    // Runs of 1 to 97 values, odd and even, so the single values left over after a packed stretch
    // are tested as well.
    const size_t count = 1 + random() % 97;
    const float g0 = RandomGain(random), g1 = RandomGain(random);
    std::vector<int32_t> samples(count);
    std::vector<int64_t> run(count), exact(count);
    for (size_t i = 0; i < count; ++i) {
      // 24-bit samples, the extremes among them, and now and then any 32-bit word.
      samples[i] = random() % 8 == 0 ? static_cast<int32_t>(random())
                   : random() % 8 == 0 ? (random() % 2 ? 8388607 : -8388608)
                                       : static_cast<int32_t>(random() % 16777216) - 8388608;
      run[i] = EdgeAccumulator(random);
      // The expected value must be worked out before MulAddRun, which overwrites `run` in place.
      // Even positions take g0 and odd ones g1, as the left and right of an interleaved stereo
      // run.
      exact[i] = ExactMulAdd(run[i], samples[i], i % 2 ? g1 : g0);
    }
    wide_accumulate::MulAddRun(run.data(), samples.data(), count, g0, g1);
    for (size_t i = 0; i < count; ++i) {
      ASSERT_EQ(run[i], exact[i]) << "round " << round << " index " << i << " gains " << g0 << ", " << g1;
    }
  }
  // Sums that land exactly on, just inside and just outside the 32-bit limits.
  const struct { int64_t a; int32_t s; float g; } kLimits[] = {
      {INT32_MAX - 100, 100, 1.0f},   {INT32_MAX - 100, 101, 1.0f},  {INT32_MIN + 100, -100, 1.0f},
      {INT32_MIN + 100, -101, 1.0f},  {INT32_MIN, 1, -0.5f},         {INT32_MIN + 1, -1, 0.75f},
      {INT32_MAX, -3, -0.25f},        {0, 8388607, 256.0f},          {-1, -8388608, 256.0f},
      {INT64_MAX, 8388607, 1e30f},    {INT64_MIN, -8388608, 1e30f},  {INT32_MAX, 8388607, -1e-30f}};
  // The first two rows show the idea: INT32_MAX - 100 plus 100 lands on the limit itself, and with
  // 101 it is one past it. Both places of the pair get the same input and the same gain, so they
  // must also agree with each other.
  for (const auto& c : kLimits) {
    int64_t pair[2] = {c.a, c.a};
    const int32_t s[2] = {c.s, c.s};
    wide_accumulate::MulAddRun(pair, s, 2, c.g, c.g);
    EXPECT_EQ(pair[0], ExactMulAdd(c.a, c.s, c.g)) << c.a << " + " << c.s << " * " << c.g;
    EXPECT_EQ(pair[1], pair[0]);
  }
}

// Whole mixers of the wide formats, over more frames than one packed stretch and an odd tail,
// with accumulators already near and beyond the 32-bit limits.
TEST(TrackMixerTest, WideMixersMatchTheExactStep) {
  std::mt19937_64 random(7);
  // The stereo output forms use the gains of the balance law, the mono ones the level alone. 5.1
  // has no row here.
  const struct { int bits, in, out; } kForms[] = {{24, 2, 2}, {24, 1, 2}, {24, 1, 1}, {20, 2, 2}, {20, 1, 1}};
  const MixParams kParams[] = {With(0.5f, -0.5f, 0, 0.5f, 1), With(0.3f, 0.25f, 0, 0.5f, 1),
                               With(0.9f, 0.1f, 0, 0.5f, 1), With(3.7f, 1.0f, 0, 0.5f, 1),
                               With(1e9f, -0.75f, 0, 0.5f, 1)};
  for (const auto& form : kForms) {
    for (const MixParams& params : kParams) {
      const DWORD frames = 613;
      std::vector<int> values(static_cast<size_t>(frames) * form.in);
      for (int& v : values) v = static_cast<int32_t>(random() % 16777216) - 8388608;
      // The two depths reach the mixer in different shapes: 24 bits as three packed bytes, 20 bits
      // as 32-bit words. The bytes are copied with memcpy because the buffer is a plain byte
      // vector.
      const Bytes source = form.bits == 24 ? S24(values) : [&] {
        Bytes b(values.size() * 4);
        for (size_t i = 0; i < values.size(); ++i) {
          const int32_t word = values[i] * 16;  // the 20-bit value, as its 32-bit word
          std::memcpy(b.data() + 4 * i, &word, 4);
        }
        return b;
      }();
      std::vector<int64_t> got(static_cast<size_t>(frames) * form.out);
      for (int64_t& a : got) a = EdgeAccumulator(random);
      // The starting accumulators are copied before the mixer runs, so that both sides add to the
      // same values.
      std::vector<int64_t> want = got;
      float gains[2] = {params.level, params.level};
      if (form.out == 2) {
        const StereoGains g = StereoBalanceLaw(params);
        // The gains from the balance law already include the level, which is why it is not
        // multiplied in again below.
        gains[0] = g.left, gains[1] = g.right;
      }
      for (DWORD i = 0; i < frames; ++i) {
        for (int c = 0; c < form.out; ++c) {
          // A mono source feeds its one sample to both outputs; otherwise input and output channel
          // match.
          const int v = values[static_cast<size_t>(i) * form.in + (form.in == 1 ? 0 : c)];
          int64_t& a = want[static_cast<size_t>(i) * form.out + c];
          a = ExactMulAdd(a, form.bits == 24 ? v : v * 16, gains[c]);
        }
      }
      auto mixer = CreateTrackMixer(form.bits, form.in, form.out);
      mixer->Init(48000, 9600, params, 0x80000000u, 80, false);
      mixer->Mix(source.data(), frames, got.data());
      ASSERT_EQ(got, want) << form.bits << " bits " << form.in << " -> " << form.out << " level " << params.level;
    }
  }
}

TEST(TrackMixerTest, UnsupportedCombinationsAreRefused) {
  const std::vector<std::array<int, 3>> refused = {{16, 2, 1}, {16, 6, 2}, {16, 1, 3}, {12, 1, 1}, {16, 6, 1}};
  // Four rows ask for channel pairs without a mixer, such as folding stereo down to mono. The
  // fourth row has a valid pair and an invalid depth of 12 bits.
  for (const auto& r : refused) {
    try {
      CreateTrackMixer(r[0], r[1], r[2]);
      // Reached only if no exception came. An exception of another type is not caught here and
      // fails the test by itself.
      ADD_FAILURE() << r[0] << " " << r[1] << " " << r[2];
    } catch (const CVsSSException& failure) {
      EXPECT_EQ(failure.Code(), E_INVALIDARG);
    }
  }
}

TEST(MixBusTest, OutputClipsInEveryFormat) {
  // Fills the accumulators of a one-channel bus by hand and returns the output buffer. The cast
  // has to match the type the bus uses for that depth; float values are given in quarters, so 8
  // means 2.0.
  auto out = [](int bits, float gain, std::vector<int64_t> values) {
    auto bus = CreateMixBus(bits);
    EXPECT_EQ(bus->Init(1, static_cast<DWORD>(values.size()), gain), S_OK);
    void* a = bus->ClearAndGet();
    for (size_t i = 0; i < values.size(); ++i) {
      if (bits == 20 || bits == 24) static_cast<int64_t*>(a)[i] = values[i];
      else if (bits == 32) static_cast<float*>(a)[i] = static_cast<float>(values[i]) / 4;
      else static_cast<int32_t*>(a)[i] = static_cast<int32_t>(values[i]);
    }
    // Four bytes per value are enough for the widest format. The 0xEE filling shows afterwards
    // whether Output wrote anything.
    Bytes bytes(values.size() * 4, 0xEE);
    bus->Output(bytes.data(), static_cast<DWORD>(values.size()));
    return bytes;
  };
  auto first = [&](int bits, float gain, std::vector<int64_t> values, size_t bytes) {
    const Bytes all = out(bits, gain, std::move(values));
    return Bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(bytes));
  };
  // The 8-bit output is unsigned around 128: -200 falls below the range and becomes 0, -5 becomes
  // 123, and 300 stops at 255.
  EXPECT_EQ(first(8, 1, {-200, -5, 300}, 3), (Bytes{0, 123, 255}));
  EXPECT_EQ(first(16, 1, {60000, -60000}, 4), S16({32767, -32768}));
  // Halves go away from zero at other gains.
  EXPECT_EQ(first(16, 0.5f, {3, -3}, 4), S16({2, -2}));
  // 20 bits are written left-aligned in the 24-bit container, as the sample converters hold them.
  EXPECT_EQ(first(20, 1, {1, -600000}, 6), S24({16, -524288 * 16}));
  EXPECT_EQ(first(24, 1, {9000000, -5}, 6), S24({8388607, -5}));
  // In quarters: 2.0 is clipped to 1.0, -0.5 passes unchanged and -2.0 is clipped to -1.0.
  EXPECT_EQ(first(32, 1, {8, -2, -8}, 12), F32({1.0f, -0.5f, -1.0f}));
  // A gain of 0, and 24 bits at another gain than 1, write nothing.
  EXPECT_EQ(out(16, 0, {5})[0], 0xEE);
  EXPECT_EQ(out(24, 0.5f, {5})[0], 0xEE);
  EXPECT_THROW(CreateMixBus(12), CVsSSException);
}

// The input is in hundredths of a decibel, the result in ten-thousandths. -600 is -6 dB, a factor
// of 0.50118, cut to 5011. At 349 the formula still holds and gives 14945; from 350 on the result
// is fixed at 15000, where the formula would give 14962.
TEST(LevelToGainTest, HundredthsOfADecibel) {
  EXPECT_EQ(LevelToGain(0), 10000);
  EXPECT_EQ(LevelToGain(-600), 5011);
  EXPECT_EQ(LevelToGain(349), 14945);
  EXPECT_EQ(LevelToGain(350), 15000);
  EXPECT_EQ(LevelToGain(2000), 15000);
}

// ---- Files ----

std::string Saved(const std::string& name, const Bytes& bytes) {
  const std::string path = vs::testing::TestPath(name);
  Save(path, bytes);
  return path;
}

// Everything the renderer gives from its position on, in blocks of `blockFrames`.
Bytes RenderAll(ProjectRenderer& renderer, DWORD blockFrames = 8820, HRESULT* result = nullptr) {
  Bytes all;
  EXPECT_EQ(renderer.Start(), S_OK);
  // Depends on the loaded project, so Load must have succeeded before this is called.
  const DWORD frameBytes = static_cast<DWORD>(renderer.BytesPerSample() * renderer.ChannelMode());
  Bytes block(static_cast<size_t>(blockFrames) * frameBytes);
  // The limit keeps a renderer that reports data without end from hanging the test run.
  for (int guard = 0; guard < 100000; ++guard) {
    DWORD got = 0;
    const HRESULT rendered = renderer.Render(block.data(), static_cast<DWORD>(block.size()), &got);
    // Holds the code of the last call, which includes the closing one that returned no bytes.
    if (result) *result = rendered;
    // S_OK with zero bytes is the normal end. `got` counts bytes, not frames.
    if (FAILED(rendered) || got == 0) break;
    all.insert(all.end(), block.begin(), block.begin() + got);
  }
  renderer.Stop();
  return all;
}

// The reverse of Encode: gives back the signed values on the scale the tests wrote them in, so
// that expectations can be stated without regard to the byte format.
std::vector<int64_t> Decode(int bits, const Bytes& bytes) {
  std::vector<int64_t> values;
  const int size = (bits + 7) / 8;
  // Stops before an incomplete last sample instead of reading past the buffer; callers check the
  // number of values where it matters.
  for (size_t i = 0; i + size <= bytes.size(); i += size) {
    const uint8_t* p = bytes.data() + i;
    switch (bits) {
      case 8: values.push_back(static_cast<int>(p[0]) - 128); break;
      case 16: values.push_back(static_cast<int16_t>(p[0] | p[1] << 8)); break;
      case 20:
      case 24: {
        // The three bytes go to the top of a 32-bit word, and the signed shift back by 8 repeats
        // the sign: FB FF FF becomes FFFFFB00 and then -5.
        const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                               static_cast<uint32_t>(p[2]) << 24) >>
                          8;
        // Takes off the left alignment that S20 put on, so a stored 16 reads as 1 again.
        values.push_back(bits == 20 ? v >> 4 : v);
        break;
      }
      default: {
        float f;
        std::memcpy(&f, p, 4);
        values.push_back(std::lround(f * 32768.0f));
      }
    }
  }
  return values;
}

TEST(ProjectRenderTest, Generation4TracksLandAtTheirFramesInEveryFormat) {
  // A mono track, full left, starting 1000 frames into an 8820-frame block, and a stereo track
  // ending inside it.
  for (int bits : {8, 16, 20, 24, 32}) {
    SCOPED_TRACE(bits);
    // Mono reaches at most 60 and stereo 30 steps of this scale, so the sums stay within 90 steps.
    // That fits even in 8 bits, and clipping cannot hide a wrong sum.
    const int scale = bits == 8 ? 1 : bits == 16 ? 100 : bits == 20 ? 1000 : bits == 24 ? 10000 : 1;
    std::vector<int> mono, stereo;
    // 7820 frames from frame 1000 on end exactly at 8820, the project's length.
    for (int i = 0; i < 7820; ++i) mono.push_back(((i * 7) % 120 - 60) * scale);
    for (int i = 0; i < 3000; ++i) stereo.insert(stereo.end(), {((i * 3) % 60 - 30) * scale, -((i * 5) % 60 - 30) * scale});
    Project4 p;
    p.projectBits = p.dataBits = bits;
    p.length = 8820;
    Track4 a;
    a.start = 1000;
    // Full left: the right side must hold the stereo track alone, so any leak from the mono track
    // would show.
    a.balance = -1.0f;
    a.data = Encode(bits, mono);
    Track4 b;
    b.channels = 2;
    b.data = Encode(bits, stereo);
    p.tracks = {a, b};
    ProjectRenderer renderer;
    ASSERT_EQ(renderer.Load(Saved("g4.vls", MakeGeneration4(p))), S_OK);
    ASSERT_EQ(renderer.Generation(), 4);
    ASSERT_EQ(renderer.ChannelMode(), 2);
    ASSERT_TRUE(renderer.HasMixBus());
    const std::vector<int64_t> out = Decode(bits, RenderAll(renderer));
    ASSERT_EQ(out.size(), 2u * 8820);
    for (int i = 0; i < 8820; ++i) {
      // Between frames 1000 and 2999 both tracks sound. At frame 1000 the left side is -30 from
      // the stereo track and -60 from the first mono sample, together -90 times the scale.
      const int64_t left = (i < 3000 ? stereo[2 * i] : 0) + (i >= 1000 ? mono[i - 1000] : 0);
      const int64_t right = i < 3000 ? stereo[2 * i + 1] : 0;
      ASSERT_EQ(out[2 * i], left) << i;
      ASSERT_EQ(out[2 * i + 1], right) << i;
    }
  }
}

TEST(ProjectRenderTest, ChannelModeFollowsTheTracks) {
  // Loads a project from the given tracks and returns the number of output channels the renderer
  // chose.
  auto mode = [](std::vector<Track4> tracks, uint32_t layout = 0) {
    Project4 p;
    p.layout = layout;
    p.length = 10;
    p.tracks = std::move(tracks);
    ProjectRenderer renderer;
    EXPECT_EQ(renderer.Load(Saved("mode.vls", MakeGeneration4(p))), S_OK);
    return renderer.ChannelMode();
  };
  Track4 centred;
  centred.data = S16({1, 2, 3});
  Track4 panned = centred;
  panned.balance = 0.25f;
  Track4 stereo;
  stereo.channels = 2;
  stereo.data = S16({1, 2});
  // Centred mono tracks need one channel. A single panned or stereo track makes the output stereo,
  // a project without tracks stays mono, and the 5.1 layout gives 6 even with one centred mono
  // track.
  EXPECT_EQ(mode({centred, centred}), 1);
  EXPECT_EQ(mode({centred, panned}), 2);
  EXPECT_EQ(mode({stereo}), 2);
  EXPECT_EQ(mode({}), 1);
  EXPECT_EQ(mode({centred}, 1), 6);
}

TEST(ProjectRenderTest, SurroundLowFrequencyFeedWithTheFilterOnAndOff) {
  std::vector<int> source;
  for (int i = 0; i < 4410; ++i) source.insert(source.end(), {1000, 3000});
  for (char lowPass : {'0', '1'}) {
    SCOPED_TRACE(lowPass);
    Project4 p;
    p.layout = 1;
    p.length = 4410;
    Track4 t;
    t.channels = 2;
    // The LFE bit alone, so the other five outputs must stay at zero.
    t.mask = 0x8;
    t.lowPass = lowPass;
    t.cutoff = 120;
    t.data = S16(source);
    p.tracks = {t};
    ProjectRenderer renderer;
    ASSERT_EQ(renderer.Load(Saved("lfe.vls", MakeGeneration4(p))), S_OK);
    // Blocks of 1000 frames cut the 4410 into four whole ones and a rest. The filter has to carry
    // its state from block to block, or it would start again from silence.
    const std::vector<int64_t> out = Decode(16, RenderAll(renderer, 1000));
    ASSERT_EQ(out.size(), 6u * 4410);
    for (int i = 0; i < 4410; ++i) {
      for (int k : {0, 1, 2, 4, 5}) ASSERT_EQ(out[6 * i + k], 0);
      if (lowPass == '0') {
        // (1000 + 3000) x 0.5 without the filter. With it the feed is not halved and settles at
        // 4000, as checked below.
        ASSERT_EQ(out[6 * i + 3], 2000) << i;
      }
    }
    if (lowPass == '1') {
      // The filter starts from silence, so the first output is close to 0 and not yet near the
      // settled value.
      EXPECT_LT(out[3], 10);
      EXPECT_NEAR(out[6 * 4409 + 3], 4000, 2);
    }
  }
}

TEST(ProjectRenderTest, MuteAndMixingValuesOfGeneration4) {
  Track4 muted;
  // A muted track of this generation is left out on loading: three tracks are written and
  // TrackCount gives 2.
  muted.mute = '1';
  muted.data = S16({5000, 5000});
  Track4 late;  // its envelope follows the data and has no effect
  late.level = 0.5f;
  late.envelopesAfterData = true;
  late.data = S16({1000, 1000});
  Track4 notBase;
  notBase.data = S16({0, 0});
  Project4 p;
  p.length = 2;
  p.tracks = {muted, late, notBase};
  Bytes file = MakeGeneration4(p);
  ProjectRenderer renderer;
  ASSERT_EQ(renderer.Load(Saved("mute.vls", file)), S_OK);
  ASSERT_EQ(renderer.TrackCount(), 2u);
  // The late track plays at its full 1000. Had its level of 0.5 been applied, 500 would come out,
  // and the muted track would have added 5000.
  EXPECT_EQ(Decode(16, RenderAll(renderer)), (std::vector<int64_t>{1000, 1000}));

  // An empty envelope list keeps the defaults; a first point that is not the base value too.
  Track4 plain;
  plain.data = S16({1});
  Project4 q;
  q.tracks = {plain};
  Bytes tracks = MakeGeneration4(q);
  ProjectRenderer defaults;
  ASSERT_EQ(defaults.Load(Saved("plain.vls", tracks)), S_OK);
  // The cast needs a generation 4 project, whose tracks are MixTrack objects; those of generation
  // 1 are cast to LegacyTrack further down.
  const auto& track = static_cast<const MixTrack&>(defaults.Track(0));
  EXPECT_EQ(track.Params().level, 1.0f);
  EXPECT_EQ(track.Params().centre, 0.5f);
  EXPECT_EQ(track.Params().lowFrequency, 1.0f);
  EXPECT_EQ(track.SpeakerMask(), 0x80000000u);
  EXPECT_FALSE(track.LowPass());

  // A level whose first point is not the base record leaves the default.
  Track4 pointed;
  pointed.data = S16({1});
  pointed.level = 0.25f;
  Project4 r;
  r.tracks = {pointed};
  Bytes base = MakeGeneration4(r);
  // The same bytes MakeGeneration4 wrote for the level, used as the search pattern. The
  // replacement differs only in the position, 5 in place of -1, so it is just as long and the
  // sizes of the enclosing chunks stay right.
  const Bytes good = Parameter("TRKLVL  ", 0.25f);
  const Bytes bad = Parameter("TRKLVL  ", 0.25f, 5);
  auto at = std::search(base.begin(), base.end(), good.begin(), good.end());
  // The copy below would write past the end if the pattern had not been found.
  ASSERT_NE(at, base.end());
  std::copy(bad.begin(), bad.end(), at);
  ProjectRenderer ignored;
  ASSERT_EQ(ignored.Load(Saved("point.vls", base)), S_OK);
  EXPECT_EQ(static_cast<const MixTrack&>(ignored.Track(0)).Params().level, 1.0f);
}

TEST(ProjectRenderTest, HeaderValuesAreValidated) {
  struct Case {
    const char* name;
    uint32_t layout, rate, projectBits, dataBits;
    uint32_t trackChannels;
    HRESULT expected;
  };
  // Both ends of the rate range are allowed, and the values one outside are refused. The two depth
  // fields are checked separately. The channel rows show that the layout decides: six channels
  // need a 5.1 project, and three fit neither.
  const Case cases[] = {
      {"2000 Hz", 0, 2000, 16, 16, 1, S_OK},
      {"192000 Hz", 0, 192000, 24, 24, 1, S_OK},
      {"1999 Hz", 0, 1999, 16, 16, 1, E_FAIL},
      {"192001 Hz", 0, 192001, 16, 16, 1, E_FAIL},
      {"12 data bits", 0, 44100, 16, 12, 1, E_FAIL},
      {"12 project bits", 0, 44100, 12, 16, 1, E_FAIL},
      {"layout 2", 2, 44100, 16, 16, 1, E_FAIL},
      {"six channels in a stereo project", 0, 44100, 16, 16, 6, E_FAIL},
      {"six channels in a 5.1 project", 1, 44100, 16, 16, 6, S_OK},
      {"three channels", 1, 44100, 16, 16, 3, E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project4 p;
    p.layout = c.layout;
    p.rate = c.rate;
    p.projectBits = c.projectBits;
    p.dataBits = c.dataBits;
    Track4 t;
    t.channels = c.trackChannels;
    t.length = 1;
    // Four bytes per channel hold one frame at the widest depth, so the length of 1 is covered in
    // each row and a refusal comes from the header value under test.
    t.data = Bytes(static_cast<size_t>(c.trackChannels) * 4, 0);
    p.tracks = {t};
    ProjectRenderer renderer;
    EXPECT_EQ(renderer.Load(Saved("header.vls", MakeGeneration4(p))), c.expected);
    // A refused file must leave the renderer as if nothing had been loaded, with neither tracks
    // nor path.
    if (FAILED(c.expected)) {
      EXPECT_EQ(renderer.TrackCount(), 0u);
      EXPECT_TRUE(renderer.Path().empty());
    }
  }
}

TEST(ProjectRenderTest, ShortRecordsAndCreatorText) {
  Project4 p;
  p.infoBytes = 28;  // up to the data bits
  p.creator = std::string(200, 'x');
  Track4 t;
  t.infoBytes = 30;  // no speaker mask: every speaker
  t.data = S16({1});
  p.tracks = {t};
  ProjectRenderer renderer;
  ASSERT_EQ(renderer.Load(Saved("short.vls", MakeGeneration4(p))), S_OK);
  // Of the 200 characters, 127 are kept.
  EXPECT_EQ(std::string(renderer.Creator()), std::string(127, 'x'));
  EXPECT_EQ(static_cast<const MixTrack&>(renderer.Track(0)).SpeakerMask(), 0x80000000u);

  // Drops the whole chunk, which is not the same as an empty text.
  p.creator.reset();
  ProjectRenderer unknown;
  ASSERT_EQ(unknown.Load(Saved("nocreator.vls", MakeGeneration4(p))), S_OK);
  EXPECT_STREQ(unknown.Creator(), "Unknown software");

  // A second load needs the reader's close first.
  EXPECT_EQ(unknown.Load(Saved("again.vls", MakeGeneration4(p))), E_FAIL);
  // Makes the same object usable again; without it the load below would be refused like the one
  // above.
  unknown.Reset();
  EXPECT_EQ(unknown.Load(Saved("again.vls", MakeGeneration4(p))), S_OK);
}

TEST(ProjectRenderTest, Generation2LegacyMixing) {
  // Centre pan halves each side; full right pan feeds only the right.
  Project2 p;
  p.length = 2;
  Track2 centre;
  centre.data = S16({1000, -1000});
  Track2 right;
  right.pan = 10000;
  right.data = S16({200, 200});
  p.tracks = {centre, right};
  ProjectRenderer renderer;
  ASSERT_EQ(renderer.Load(Saved("g2.vls", MakeGeneration2(p))), S_OK);
  EXPECT_EQ(renderer.Generation(), 2);
  // Generation 2 is rendered without the mix bus that generation 4 uses, so its sums and clipping
  // follow a path of their own.
  EXPECT_FALSE(renderer.HasMixBus());
  ASSERT_EQ(renderer.ChannelMode(), 2);
  // The first frame is 500 on the left and 500 + 200 on the right, the second -500 and -500 + 200.
  EXPECT_EQ(Decode(16, RenderAll(renderer)), (std::vector<int64_t>{500, 700, -500, -300}));

  struct Case {
    const char* name;
    int bits;
    int32_t volume;
    char mute;
    std::vector<int> in;
    std::vector<int64_t> out;
  };
  // Results are cut toward zero and limited to the range of the depth: 3 x 0.5 in 8 bits gives 1,
  // and 300000 x 2 in 20 bits stops at 524287. Each row has one centred track, so the output is
  // mono and the centre pan does not halve it as in the stereo project above.
  const Case cases[] = {
      {"volume 1.5 saturates", 16, 15000, '0', {30000, -30000, 2}, {32767, -32768, 3}},
      {"volume 4.0 stays a gain", 16, 40000, '0', {1000, -1000, 0}, {4000, -4000, 0}},
      {"muted track is silent", 16, 10000, '1', {1000, 1000, 1000}, {0, 0, 0}},
      {"8 bits", 8, 5000, '0', {100, -100, 3}, {50, -50, 1}},
      {"24-bit data is decoded", 24, 10000, '0', {4000000, -4000000, 1}, {4000000, -4000000, 1}},
      {"24 bits saturate", 24, 20000, '0', {5000000, -5000000, 1}, {8388607, -8388608, 2}},
      {"20-bit data is decoded", 20, 10000, '0', {300000, -300000, 1}, {300000, -300000, 1}},
      {"20 bits saturate", 20, 20000, '0', {300000, -300000, 1}, {524287, -524288, 2}},
      {"float", 32, 5000, '0', {16384, -16384, 0}, {8192, -8192, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project2 q;
    q.projectBits = q.dataBits = c.bits;
    q.length = 3;
    Track2 t;
    t.volume = c.volume;
    t.mute = c.mute;
    t.data = Encode(c.bits, c.in);
    q.tracks = {t};
    ProjectRenderer mono;
    ASSERT_EQ(mono.Load(Saved("g2case.vls", MakeGeneration2(q))), S_OK);
    ASSERT_EQ(mono.TrackCount(), 1u);
    ASSERT_EQ(mono.ChannelMode(), 1);
    // Float input and output are both on the 16-bit scale here: 16384 is stored as 0.5, comes out
    // as 0.25 and is read as 8192.
    EXPECT_EQ(Decode(c.bits, RenderAll(mono)), c.out);
  }
}

TEST(ProjectRenderTest, Generation1Files) {
  Project1 p;
  p.length = 3;
  Track1 a;
  a.data = S16({100, 200, 300});
  Track1 b;
  b.level = 350;  // 3.5 dB and more give 1.5
  b.start = 1;
  b.data = S16({1000, 1000});
  p.tracks = {a, b};
  ProjectRenderer renderer;
  ASSERT_EQ(renderer.Load(Saved("g1.vls", MakeGeneration1(p))), S_OK);
  EXPECT_EQ(renderer.Generation(), 1);
  EXPECT_STREQ(renderer.Creator(), "VelnorSound 1.x");
  ASSERT_EQ(renderer.TrackCount(), 2u);
  // 98304 is 1.5 x 65536, the gain in 16-bit fixed point.
  EXPECT_EQ(static_cast<const LegacyTrack&>(renderer.Track(1)).Volume(), 98304);
  EXPECT_EQ(renderer.ChannelMode(), 1);
  // The second track starts at frame 1 with 1000 x 1.5, so the frames are 100, 200 + 1500 and 300
  // + 1500.
  EXPECT_EQ(Decode(16, RenderAll(renderer)), (std::vector<int64_t>{100, 1700, 1800}));

  // The oldest files have no length: nothing renders.
  Project1 old = p;
  // With this version MakeGeneration1 writes no length field, so the length set in `p` does not
  // reach the file. The tracks are still read, as the count below shows.
  old.version = "-0.01,I";
  ProjectRenderer oldest;
  ASSERT_EQ(oldest.Load(Saved("g1old.vls", MakeGeneration1(old))), S_OK);
  EXPECT_EQ(oldest.Length(), 0u);
  EXPECT_EQ(oldest.TrackCount(), 2u);
  EXPECT_TRUE(RenderAll(oldest).empty());

  // No tracks: silence for the project's length.
  Project1 empty;
  empty.length = 5;
  ProjectRenderer silent;
  ASSERT_EQ(silent.Load(Saved("g1empty.vls", MakeGeneration1(empty))), S_OK);
  EXPECT_EQ(silent.Length(), 5u);
  EXPECT_EQ(Decode(16, RenderAll(silent)), (std::vector<int64_t>(5, 0)));

  // A track header whose size word is 35 refuses the whole file.
  Project1 bad = p;
  // Only the word changes; 36 header bytes are still written and the offsets hold. The first track
  // is intact, yet it must not stay loaded either.
  bad.tracks[1].headerSize = 35;
  ProjectRenderer refused;
  EXPECT_EQ(refused.Load(Saved("g1bad.vls", MakeGeneration1(bad))), E_FAIL);
  EXPECT_EQ(refused.TrackCount(), 0u);
  EXPECT_TRUE(refused.Path().empty());
}

// Starts from one small intact project per generation and damages a copy in one place at a time,
// so a refusal can be traced to that one field.
TEST(ProjectRenderTest, DamagedFilesAreRefused) {
  Project4 p4;
  p4.length = 4;
  Track4 t;
  t.data = S16({1, 2, 3, 4});
  p4.tracks = {t};
  Project2 p2;
  p2.length = 4;
  Track2 t2;
  t2.data = S16({1, 2, 3, 4});
  p2.tracks = {t2};
  Project1 p1;
  p1.length = 4;
  Track1 t1;
  t1.data = S16({1, 2, 3, 4});
  p1.tracks = {t1};

  std::vector<std::pair<const char*, Bytes>> damaged;
  {
    Project4 q = p4;
    q.tracks[0].length = 5;  // more frames than the data chunk holds
    damaged.emplace_back("generation-4 track longer than its data", MakeGeneration4(q));
  }
  {
    Bytes file = MakeGeneration4(p4);
    // Takes off the 16-byte root header and puts on one that claims 100 bytes more than follow,
    // while the content stays the same.
    Bytes body(file.begin() + 16, file.end());
    damaged.emplace_back("root chunk beyond the file", Chunk("VLSOUND ", body, body.size() + 100));
  }
  {
    Project4 q = p4;
    // Set so that the file contains a level chunk at all; without it there would be nothing to
    // find and overwrite below.
    q.tracks[0].level = 2.0f;
    Bytes file = MakeGeneration4(q);
    const Bytes good = Parameter("TRKLVL  ", 2.0f);
    // Claims 1000 records where the chunk has room for one. The length of the chunk is unchanged,
    // so just the count is wrong.
    const Bytes bad = Parameter("TRKLVL  ", 2.0f, -1, 1000);
    std::copy(bad.begin(), bad.end(), std::search(file.begin(), file.end(), good.begin(), good.end()));
    damaged.emplace_back("envelope count beyond its chunk", file);
  }
  {
    Project2 q = p2;
    // 2^62 frames of two bytes are 2^63 bytes, more than a signed 64-bit size can hold. The check
    // must not be fooled by a product that overflows.
    q.tracks[0].length = 1ull << 62;
    damaged.emplace_back("generation-2 track longer than its data", MakeGeneration2(q));
  }
  {
    Project1 q = p1;
    // At 8 bytes per entry this count asks for an offset table of 2 GB in a file of a few
    // kilobytes.
    q.countOverride = 0x10000000u;
    damaged.emplace_back("generation-1 track table beyond the file", MakeGeneration1(q));
  }
  {
    Project1 q = p1;
    q.offsetOverride = 1ull << 40;
    damaged.emplace_back("generation-1 track beyond the file", MakeGeneration1(q));
  }
  {
    Bytes file = MakeGeneration1(p1);
    // Removes the last 16-bit sample, while the track header still says 4 frames.
    file.resize(file.size() - 2);
    damaged.emplace_back("generation-1 samples cut short", file);
  }
  {
    Project1 q = p1;
    // Unlike a rate outside the range in generation 4, which gives E_FAIL, this one is reported as
    // an unsupported format.
    q.rate = 0;
    damaged.emplace_back("generation-1 rate 0", MakeGeneration1(q));
  }
  {
    Project4 q = p4;
    // -2^56 as a signed value. Read as unsigned it would be an enormous length, so the sign has to
    // be looked at.
    q.length = static_cast<uint64_t>(-72057594037927736LL);
    damaged.emplace_back("generation-4 negative project length", MakeGeneration4(q));
  }
  {
    Project1 q = p1;
    q.length = static_cast<uint64_t>(-1LL);
    damaged.emplace_back("generation-1 negative project length", MakeGeneration1(q));
  }
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    ProjectRenderer renderer;
    EXPECT_EQ(renderer.Load(Saved("damaged.vls", bytes)), VLS_E_UNSUPPORTED_FORMAT);
    EXPECT_EQ(renderer.TrackCount(), 0u);
  }
  ProjectRenderer missing;
  // A file that does not exist keeps its system error, so a caller can tell it from a damaged one.
  EXPECT_EQ(missing.Load(vs::testing::TestPath("none.vls")), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  ProjectRenderer tiny;
  // Too short even for a signature. This and the missing track list below give E_FAIL, not the
  // code of the damaged files above.
  EXPECT_EQ(tiny.Load(Saved("tiny.vls", Bytes{'V', 'L'})), E_FAIL);
  ProjectRenderer noTracks;
  EXPECT_EQ(noTracks.Load(Saved("nomtrack.vls", List("VLSOUND ", {Head4(p4)}))), E_FAIL);
}

TEST(ProjectRenderTest, PositionsAndTheEnd) {
  std::vector<int> samples;
  for (int i = 0; i < 10000; ++i) samples.push_back(i % 3000);
  Project4 p;
  p.length = 10000;
  Track4 t;
  t.data = S16(samples);
  p.tracks = {t};
  ProjectRenderer renderer;
  ASSERT_EQ(renderer.Load(Saved("pos.vls", MakeGeneration4(p))), S_OK);
  // A place past the end is moved back to the end, and the return value tells where the renderer
  // really stands.
  EXPECT_EQ(renderer.SetPosition(20000), 10000u);
  EXPECT_TRUE(RenderAll(renderer).empty());
  // Going back after the end must work. RenderAll calls Start and Stop itself, so the position has
  // to survive Start.
  EXPECT_EQ(renderer.SetPosition(7000), 7000u);
  // A request beyond 200 ms is rendered in parts.
  const std::vector<int64_t> tail = Decode(16, RenderAll(renderer, 20000));
  ASSERT_EQ(tail.size(), 3000u);
  // The period of 3000 does not divide 7000, so the tail begins with 1000; a render from the start
  // of the file would begin with 0.
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(tail[i], (7000 + i) % 3000);
  EXPECT_EQ(renderer.Position(), 10000u);
}

TEST(ProjectRenderTest, AStoredLengthPlaysSilenceAfterTheTracksUnlessOnlyDamageCouldGiveIt) {
  // Two tracks, the later one ending at 300 + 4. Up to a day of silence after them is the file's;
  // a longer tail, as a damaged length field claims, ends with the tracks' data.
  Track4 early;
  early.data = S16({1, 2, 3, 4});
  Track4 late = early;
  late.start = 300;
  late.mute = '1';  // muted tracks fill the project too
  Track1 legacyLate;
  legacyLate.data = S16({1, 2, 3, 4});
  legacyLate.start = 300;
  // 3,810,240,000 frames, too many for a 32-bit int, so the product is worked out in 64 bits from
  // its first factor on.
  const uint64_t day = 44100ull * 24 * 3600;
  // `stored` is the length in the file and `plays` the one the renderer must report. A tail of
  // exactly one day is kept, while one frame more drops the length to the 304 frames of the
  // tracks. A length shorter than the tracks, such as 100, cuts them off.
  const struct {
    uint64_t stored, plays;
  } cases[] = {{uint64_t{1} << 62, 304}, {304 + day + 1, 304}, {304 + day, 304 + day}, {6000, 6000}, {304, 304}, {100, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    Project4 p;
    p.length = c.stored;
    p.tracks = {early, late};
    ProjectRenderer four;
    ASSERT_EQ(four.Load(Saved("long4.vls", MakeGeneration4(p))), S_OK);
    EXPECT_EQ(four.Length(), c.plays);
    const uint64_t frameBytes = static_cast<uint64_t>(four.BytesPerSample() * four.ChannelMode());
    // The short cases are rendered whole; the day-long one would take gigabytes, so only its end
    // is looked at.
    if (c.plays <= 6000) {
      const Bytes all = RenderAll(four);
      ASSERT_EQ(all.size(), c.plays * frameBytes);
      // The tracks' data, then silence to the end.
      const std::vector<int64_t> samples = Decode(16, all);
      // The last sample of the early track shows that the data is really there, and the loop then
      // checks the silence after it. For lengths up to 304 the loop has nothing to do.
      EXPECT_EQ(samples[3], 4);
      for (size_t i = 304; i < samples.size(); ++i) ASSERT_EQ(samples[i], 0) << i;
    } else {
      // The last block of a day's silence costs what any block does.
      ASSERT_EQ(four.Start(), S_OK);
      // Ten frames before the end, so the next block must come back short.
      EXPECT_EQ(four.SetPosition(c.plays - 10), c.plays - 10);
      // Filled with 0x55, so the zero checked below has to come from the renderer and is not left
      // over from the buffer.
      Bytes block(8820 * frameBytes, 0x55);
      DWORD got = 0;
      ASSERT_EQ(four.Render(block.data(), static_cast<DWORD>(block.size()), &got), S_OK);
      EXPECT_EQ(got, 10 * frameBytes);
      EXPECT_EQ(block[0], 0);
      // The call after the last frames succeeds with zero bytes, the sign of the end that
      // RenderAll relies on.
      ASSERT_EQ(four.Render(block.data(), static_cast<DWORD>(block.size()), &got), S_OK);
      EXPECT_EQ(got, 0u);
      four.Stop();
    }
    Project1 p1;
    p1.length = c.stored;
    // One track ending at 300 + 4 gives the same 304 as in generation 4, so both generations must
    // follow the same rule with the same expected lengths.
    p1.tracks = {legacyLate};
    ProjectRenderer one;
    ASSERT_EQ(one.Load(Saved("long1.vls", MakeGeneration1(p1))), S_OK);
    EXPECT_EQ(one.Length(), c.plays);
  }
}

}  // namespace
