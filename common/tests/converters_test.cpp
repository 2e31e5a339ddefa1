// Sample and channel converters at the boundaries of each representation, copying and in place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/wave/channel_converter.h"
#include "common/wave/sample_converter.h"
#include "common/wave/wave_format.h"

namespace {

// The values index kDepthNames and kBytes, and one test loops from d8 to dFloat, so a new depth
// needs an entry at the same position in both arrays and must lie within that range.
enum Depth { d8, d16, d20, d24, d32, dFloat };
const char* const kDepthNames[] = {"8", "16", "20", "24", "32", "float"};
// 20-bit samples occupy three bytes, the same container as 24-bit ones.
constexpr size_t kBytes[] = {1, 2, 3, 3, 4, 4};

// The extensible format can state valid bits apart from the container size, which 20 bits in three
// bytes need. The other integer depths fit plain PCM.
WaveFormat FormatOf(Depth depth, WORD channels = 1) {
  WaveFormat f;
  switch (depth) {
    case d8: f.SetPcm(44100, 8, channels); break;
    case d16: f.SetPcm(44100, 16, channels); break;
    case d20: f.SetExtensiblePcm(44100, 20, channels, 0, 0); break;
    case d24: f.SetPcm(44100, 24, channels); break;
    case d32: f.SetPcm(44100, 32, channels); break;
    case dFloat: f.SetFloat32(44100, channels); break;
  }
  return f;
}

// Samples as numbers: the unsigned byte for 8 bits, the signed integer otherwise, the float.
std::vector<BYTE> Encode(Depth depth, const std::vector<double>& values) {
  std::vector<BYTE> bytes(values.size() * kBytes[depth]);
  for (size_t i = 0; i < values.size(); ++i) {
    BYTE* p = bytes.data() + i * kBytes[depth];
    if (depth == dFloat) {
      const float f = static_cast<float>(values[i]);
      std::memcpy(p, &f, 4);
      continue;
    }
    // Goes through a 64-bit integer and keeps the low bytes, lowest first: -2 at 16 bits becomes
    // FE FF. Values for 20 bits are written as whole 24-bit containers, so the caller sets their
    // low four bits.
    const auto v = static_cast<int64_t>(values[i]);
    for (size_t b = 0; b < kBytes[depth]; ++b) p[b] = static_cast<BYTE>(v >> (8 * b));
  }
  return bytes;
}

std::vector<double> Decode(Depth depth, const BYTE* p, size_t count) {
  std::vector<double> values(count);
  for (size_t i = 0; i < count; ++i, p += kBytes[depth]) {
    switch (depth) {
      case d8: values[i] = p[0]; break;
      case d16: values[i] = static_cast<int16_t>(p[0] | p[1] << 8); break;
      case d20:
      // Moves the 24 bits to the top of a 32-bit word and shifts back with the sign: FF FF FF
      // becomes 0xFFFFFF00 and then -1. 20-bit samples are read as the full container, so stray
      // low bits show up in a comparison.
      case d24: values[i] = static_cast<int32_t>(static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) << 8) >> 8; break;
      case d32: {
        int32_t v;
        std::memcpy(&v, p, 4);
        values[i] = v;
        break;
      }
      case dFloat: {
        float f;
        std::memcpy(&f, p, 4);
        values[i] = f;
        break;
      }
    }
  }
  return values;
}

constexpr double kMin32 = -2147483648.0, kMax32 = 2147483647.0;

// Doubles hold every 32-bit integer and every float exactly, so one type serves all depths.
struct Case {
  Depth from, to;
  std::vector<double> input, expected;
};

// Each pairing of the six depths has a row. Widening shifts up: 0xFF at 8 bits is 127 above the
// midpoint and gives 127 * 256 = 32512 at 16. Narrowing integers drops low bits and so rounds
// down, not toward zero: -257 at 16 bits becomes -2, stored as 126 at 8 bits. Going to 20 bits
// clears the low four bits of the container, so -1 becomes -16.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {d8, d16, {0x00, 0x80, 0xFF, 0x7F}, {-32768, 0, 32512, -256}},
      {d8, d24, {0x00, 0x80, 0xFF, 0x81}, {-8388608, 0, 8323072, 65536}},
      {d8, d20, {0x00, 0xFF}, {-8388608, 8323072}},
      {d8, d32, {0x00, 0x80, 0xFF}, {kMin32, 0, 127.0 * 16777216}},
      {d8, dFloat, {0x80, 0xFF, 0x00, 0xC0}, {0.0, 0.9921875, -1.0, 0.5}},
      {d16, d8, {-1, 256, -32768, 32767, 0, -257}, {127, 129, 0, 255, 128, 126}},
      {d16, d24, {-32768, 32767, 1, -1}, {-8388608, 8388352, 256, -256}},
      {d16, d20, {-32768, 32767}, {-8388608, 8388352}},
      {d16, d32, {-32768, 32767, -1}, {kMin32, 32767.0 * 65536, -65536}},
      {d16, dFloat, {-32768, 16384, 32767, 0}, {-1.0, 0.5, 32767.0 / 32768, 0.0}},
      {d24, d8, {-8388608, 8388607, -1, 0, 65535}, {0, 255, 127, 128, 128}},
      {d24, d16, {-8388608, 8388607, -1, 256, 255}, {-32768, 32767, -1, 1, 0}},
      {d24, d20, {0x123456, -1, 8388607, -8388608}, {0x123450, -16, 8388592, -8388608}},
      {d24, d32, {-8388608, 8388607, -1}, {kMin32, 8388607.0 * 256, -256}},
      {d24, dFloat, {-8388608, 4194304, 8388607}, {-1.0, 0.5, 8388607.0 / 8388608}},
      {d20, d8, {-8388608, 8388592}, {0, 255}},
      {d20, d16, {-8388608, 8388592, -16}, {-32768, 32767, -1}},
      {d20, d32, {0x123450}, {0x12345000}},
      {d20, dFloat, {-8388608, 4194304}, {-1.0, 0.5}},
      {d32, d8, {kMin32, kMax32, -1, 16777216}, {0, 255, 127, 129}},
      {d32, d16, {kMin32, kMax32, 65536, -1}, {-32768, 32767, 1, -1}},
      {d32, d24, {kMin32, kMax32, 256, -1}, {-8388608, 8388607, 1, -1}},
      {d32, d20, {kMax32, 256, kMin32, 0x12345678}, {8388592, 0, -8388608, 0x123450}},
      {d32, dFloat, {kMin32, 1073741824, 0}, {-1.0, 0.5, 0.0}},
      // Float scales out by 2^7, 2^15, 2^23 and 2^31, the scales it comes in with, limits, then
      // truncates toward zero.
      {dFloat, d8, {-1.0, 1.0, 0.0, 2.0, -2.0, 0.5, -0.5, 1e30, 1.9 / 128}, {0, 255, 128, 255, 0, 192, 64, 255, 129}},
      {dFloat, d16,
       {1.5, -1.0, 0.99999, 0.0, -1.5, 0.5, -0.5, 1e30, -1e30, 1.0, 1.7 / 32768, -1.7 / 32768},
       {32767, -32768, 32767, 0, -32768, 16384, -16384, 32767, -32768, 32767, 1, -1}},
      // 300 x 2^23 leaves 32 bits: the full value is limited, not its low bits.
      {dFloat, d24,
       {1.0, -1.0, 2.0, -2.0, 0.5, 300.0, -300.0, 600.0, -1e10, -1.5 / 8388608},
       {8388607, -8388608, 8388607, -8388608, 4194304, 8388607, -8388608, 8388607, -8388608, -1}},
      {dFloat, d20, {1.0, -1.0, 0.5, 300.0, -300.0}, {8388592, -8388608, 4194304, 8388592, -8388608}},
      {dFloat, d32, {1.0, -1.0, 2.0, -2.0, 0.5, 1e20}, {kMax32, kMin32, kMax32, kMin32, 1073741824, kMax32}},
      // Equal depths, and 20 bits into a 24-bit container, are copies.
      {d8, d8, {0, 255}, {0, 255}},
      {d16, d16, {-32768, 7}, {-32768, 7}},
      {d20, d24, {0x123456, -1}, {0x123456, -1}},
      {d20, d20, {0x123456}, {0x123456}},
      {d24, d24, {-8388608, 8388607}, {-8388608, 8388607}},
      {d32, d32, {kMin32, kMax32}, {kMin32, kMax32}},
      {dFloat, dFloat, {1e30, -0.25}, {1e30, -0.25}},
  };
  return cases;
}

void ExpectSamples(Depth depth, const BYTE* actual, const std::vector<double>& expected) {
  const std::vector<double> values = Decode(depth, actual, expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    if (depth == dFloat) {
      // Allows the few units in the last place that EXPECT_FLOAT_EQ grants; integer depths must
      // match exactly.
      EXPECT_FLOAT_EQ(values[i], expected[i]) << "sample " << i;
    } else {
      EXPECT_EQ(values[i], expected[i]) << "sample " << i;
    }
  }
}

TEST(SampleConverterTable, CopyingAndInPlaceGiveTheBoundaryValues) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(std::string(kDepthNames[c.from]) + " -> " + kDepthNames[c.to]);
    const WaveFormat source = FormatOf(c.from), target = FormatOf(c.to);
    SampleConverter converter;
    converter.SetSource(&source);
    converter.SetTarget(&target);
    ASSERT_TRUE(converter.HasRoutine());
    const std::vector<BYTE> input = Encode(c.from, c.input);
    const auto frames = static_cast<DWORD>(c.input.size());

    // One byte more than the output needs, filled with a marker that must survive the conversion.
    std::vector<BYTE> copied(frames * kBytes[c.to] + 1, 0xA5);
    converter.Convert(input.data(), frames, copied.data());
    ExpectSamples(c.to, copied.data(), c.expected);
    EXPECT_EQ(copied.back(), 0xA5) << "wrote past the target";

    // In place, the buffer must hold the wider of the two forms: three 8-bit samples going to 32
    // bits start as 3 bytes and end as 12. The marker byte follows the wider form.
    std::vector<BYTE> buffer(frames * std::max(kBytes[c.from], kBytes[c.to]) + 1, 0xA5);
    std::memcpy(buffer.data(), input.data(), input.size());
    converter.ConvertInPlace(buffer.data(), frames);
    // These pairs leave the bytes as they are, so there is nothing to do in place. The opposite
    // pair, 24 to 20 bits, is not among them because it has to clear low bits.
    if (c.from == c.to || (c.from == d20 && c.to == d24)) {
      EXPECT_FALSE(converter.ConvertsInPlace());
      EXPECT_EQ(std::memcmp(buffer.data(), input.data(), input.size()), 0);
    } else {
      ExpectSamples(c.to, buffer.data(), c.expected);
    }
    EXPECT_EQ(buffer.back(), 0xA5) << "wrote past the buffer";
  }
}

// Integer samples taken to float and back are unchanged: every value of 8, 16 and 20 bits, and
// 24-bit values across the range with both ends.
TEST(SampleConverterTable, IntegerThroughFloatAndBackIsTheIdentity) {
  const WaveFormat floats = FormatOf(dFloat);
  // 32 bits is left out because a float has 24 significant bits and cannot hold every such
  // integer.
  for (const Depth depth : {d8, d16, d20, d24}) {
    SCOPED_TRACE(kDepthNames[depth]);
    const int bits = depth == d8 ? 8 : depth == d16 ? 16 : 24;
    // A step of 16 visits every 20-bit value, as the low four bits of the container stay zero. For
    // 24 bits the odd step of 61 varies the low bits while keeping the list to about 275000
    // values.
    const int step = depth == d20 ? 16 : depth == d24 ? 61 : 1;
    std::vector<double> all;
    for (int64_t v = -(int64_t{1} << (bits - 1)); v < (int64_t{1} << (bits - 1)); v += step) {
      // 8-bit samples are unsigned around 128, so -128 to 127 is stored as 0 to 255.
      all.push_back(depth == d8 ? static_cast<double>(v + 128) : static_cast<double>(v));
    }
    // The loop starts at the lowest value, but steps of 61 end at 8388588, so the top end is added
    // by hand.
    if (depth == d24) all.insert(all.end(), {8388607, 8388606, 1, -1});
    const WaveFormat integer = FormatOf(depth);
    SampleConverter up, down;
    up.SetSource(&integer);
    up.SetTarget(&floats);
    down.SetSource(&floats);
    down.SetTarget(&integer);
    const std::vector<BYTE> input = Encode(depth, all);
    std::vector<BYTE> through(all.size() * 4), back(input.size());
    up.Convert(input.data(), static_cast<DWORD>(all.size()), through.data());
    down.Convert(through.data(), static_cast<DWORD>(all.size()), back.data());
    EXPECT_TRUE(back == input);
  }
}

// NaN compares false with every limit and converting it to an integer is undefined in C++, so the
// outcome must be settled before the cast. The low limit is 0 for unsigned 8-bit samples.
TEST(SampleConverterTable, NaNTakesTheLowLimit) {
  const WaveFormat source = FormatOf(dFloat);
  const std::vector<double> nan = {std::numeric_limits<double>::quiet_NaN()};
  const struct {
    Depth to;
    double expected;
  } cases[] = {{d8, 0}, {d16, -32768}, {d24, -8388608}, {d20, -8388608}, {d32, kMin32}};
  for (const auto& c : cases) {
    const WaveFormat target = FormatOf(c.to);
    SampleConverter converter;
    // The target is set before the source here, the reverse of the other tests, so the routine
    // must be chosen whichever format comes last.
    converter.SetTarget(&target);
    converter.SetSource(&source);
    // Four bytes hold one sample of the widest target.
    std::vector<BYTE> out(4);
    converter.Convert(Encode(dFloat, nan).data(), 1, out.data());
    ExpectSamples(c.to, out.data(), {c.expected});
  }
}

// Long interleaved buffers cross the converter's internal pieces: in place must equal copying,
// growing from the back and shrinking from the front, and copies must be exact.
TEST(SampleConverterTable, InPlaceMatchesCopyingOverLongStereoBuffers) {
  std::mt19937 random(7);
  // 3001 is prime, so pieces of any size from 2 to 3000 frames leave a shorter one at the end.
  const DWORD frames = 3001;
  for (int from = d8; from <= dFloat; ++from) {
    for (int to = d8; to <= dFloat; ++to) {
      SCOPED_TRACE(std::string(kDepthNames[from]) + " -> " + kDepthNames[to]);
      const WaveFormat source = FormatOf(static_cast<Depth>(from), 2);
      const WaveFormat target = FormatOf(static_cast<Depth>(to), 2);
      SampleConverter converter;
      converter.SetSource(&source);
      converter.SetTarget(&target);
      std::vector<BYTE> input(frames * 2 * kBytes[from]);
      // Any byte pattern is a valid integer sample. For 20 bits this also sets the low four bits
      // of the container, which both ways of converting must treat alike.
      for (BYTE& b : input) b = static_cast<BYTE>(random());
      // Taken by equal depths and by 20 to 24 bits. The result must match byte for byte, even
      // where random bytes read as floats form a NaN.
      if (!converter.ConvertsInPlace()) {
        // Copies of the same depth, in more than one piece.
        std::vector<BYTE> copied(input.size() + 1, 0xA5);
        converter.Convert(input.data(), frames, copied.data());
        EXPECT_EQ(std::memcmp(copied.data(), input.data(), input.size()), 0);
        EXPECT_EQ(copied.back(), 0xA5);
        continue;
      }
      // Random bytes would make mostly huge or tiny floats. Levels from -1.2 to 1.2 give ordinary
      // samples and still go past both limits at times.
      if (from == dFloat) {
        std::uniform_real_distribution<float> level(-1.2f, 1.2f);
        for (size_t i = 0; i < frames * 2; ++i) {
          const float f = level(random);
          std::memcpy(input.data() + 4 * i, &f, 4);
        }
      }
      std::vector<BYTE> copied(frames * 2 * kBytes[to]);
      converter.Convert(input.data(), frames, copied.data());
      std::vector<BYTE> buffer(frames * 2 * std::max(kBytes[from], kBytes[to]));
      std::memcpy(buffer.data(), input.data(), input.size());
      converter.ConvertInPlace(buffer.data(), frames);
      // Compares just the converted length, since a conversion that shrinks the data leaves old
      // bytes behind it in the buffer.
      EXPECT_EQ(std::memcmp(buffer.data(), copied.data(), copied.size()), 0);
    }
  }
}

TEST(SampleConverterTable, PairsWithoutRoutinesLeaveDataAlone) {
  WaveFormat float64;
  float64.SetFloat64(44100, 1);
  WaveFormat adpcm = FormatOf(d16);
  // Changes the tag but keeps the 16-bit depth, so a choice made by depth alone would be caught.
  adpcm.SetFormatTag(2);
  WaveFormat pcm12 = FormatOf(d16);
  pcm12.SetPcm(44100, 12, 1);
  const WaveFormat pcm16 = FormatOf(d16);
  const WaveFormat* odd[] = {&float64, &adpcm, &pcm12};
  for (const WaveFormat* other : odd) {
    // Tries each odd format first as the target and then as the source, with 16-bit PCM on the
    // other side.
    for (int direction = 0; direction < 2; ++direction) {
      SampleConverter converter;
      converter.SetSource(direction ? other : &pcm16);
      converter.SetTarget(direction ? &pcm16 : other);
      EXPECT_FALSE(converter.HasRoutine());
      BYTE data[16] = {1, 2, 3, 4, 5, 6, 7, 8};
      BYTE target[16] = {};
      // Without a routine both calls must do nothing: data keeps its bytes and target stays zero.
      converter.ConvertInPlace(data, 2);
      converter.Convert(data, 2, target);
      EXPECT_EQ(data[0], 1);
      EXPECT_EQ(data[7], 8);
      EXPECT_EQ(target[0], 0);
    }
  }
  // Only one format set: nothing chosen yet.
  SampleConverter half;
  half.SetSource(&pcm16);
  EXPECT_FALSE(half.HasRoutine());
  // A new target chooses anew.
  const WaveFormat f = FormatOf(dFloat);
  half.SetTarget(&f);
  EXPECT_TRUE(half.ConvertsInPlace());
  // The earlier pair had a routine, so this shows that an unsupported target discards it instead
  // of leaving the old one in use.
  half.SetTarget(&float64);
  EXPECT_FALSE(half.HasRoutine());
  // Unsetting a format drops the routines.
  half.SetTarget(&f);
  half.SetSource(nullptr);
  EXPECT_FALSE(half.HasRoutine());
}

TEST(ChannelConverterRoutines, MonoToStereoOnlyForThreeByteSamples) {
  const WaveFormat mono24 = FormatOf(d24, 1), stereo24 = FormatOf(d24, 2);
  ChannelConverter converter;
  converter.SetSource(&mono24);
  converter.SetTarget(&stereo24);
  ASSERT_TRUE(converter.HasRoutine());
  // The two mono samples 1 and 2 come first, and the zeros are room for the doubled output.
  // Working from the front would write the copy of 1 over the 2 before it was read, so the
  // expected 1, 1, 2, 2 depends on a suitable order.
  std::vector<BYTE> data = Encode(d24, {1, 2, 0, 0});
  converter.ConvertInPlace(data.data(), 2);
  ExpectSamples(d24, data.data(), {1, 1, 2, 2});

  // A long buffer: every frame lands twice, in order.
  const DWORD frames = 1000;
  std::vector<double> values(frames), doubled;
  for (DWORD i = 0; i < frames; ++i) {
    // Runs from -4000000 to 999 * 8191 - 4000000 = 4182809, inside the 24-bit range, with no value
    // repeated, so a misplaced frame is noticed.
    values[i] = static_cast<double>(i) * 8191 - 4000000;
    doubled.push_back(values[i]);
    doubled.push_back(values[i]);
  }
  std::vector<BYTE> longData = Encode(d24, values);
  // A stereo frame takes 6 bytes. Growing the vector keeps the 3000 bytes of mono input at the
  // front, and the extra byte marks the end.
  longData.resize(frames * 6 + 1, 0xA5);
  converter.ConvertInPlace(longData.data(), frames);
  ExpectSamples(d24, longData.data(), doubled);
  EXPECT_EQ(longData.back(), 0xA5);

  const WaveFormat stereo20 = FormatOf(d20, 2);
  // The target depth may differ from the source as long as its samples also take three bytes.
  converter.SetTarget(&stereo20);
  EXPECT_TRUE(converter.HasRoutine());

  // Same counts need nothing, even after a pair that duplicated.
  converter.SetTarget(&mono24);
  EXPECT_FALSE(converter.HasRoutine());
  std::vector<BYTE> same = Encode(d24, {5, 6});
  // Leaves room for a wrongly doubled result, so a leftover routine would overwrite the marker at
  // byte 6 and not run past the buffer.
  same.resize(12, 0xA5);
  converter.ConvertInPlace(same.data(), 2);
  ExpectSamples(d24, same.data(), {5, 6});
  EXPECT_EQ(same[6], 0xA5);

  struct Pair {
    WaveFormat source, target;
  };
  // 16-bit, 8-bit and float samples are not duplicated, and channel counts are not reduced even
  // for three-byte samples.
  const Pair untouched[] = {
      {FormatOf(d16, 1), FormatOf(d16, 2)},
      {FormatOf(d8, 1), FormatOf(d8, 2)},
      {FormatOf(dFloat, 1), FormatOf(dFloat, 2)},
      {FormatOf(d24, 2), FormatOf(d24, 1)},
      {FormatOf(d24, 6), FormatOf(d24, 2)},
  };
  for (const Pair& p : untouched) {
    ChannelConverter c;
    c.SetSource(&p.source);
    c.SetTarget(&p.target);
    EXPECT_FALSE(c.HasRoutine());
    BYTE data2[12] = {1, 2, 3, 4, 5, 6};
    c.ConvertInPlace(data2, 2);
    // Duplicating would show here: two 8-bit frames would turn 1, 2, 3, 4 into 1, 1, 2, 2 and
    // leave a 2 where the 4 belongs.
    EXPECT_EQ(data2[3], 4);
    EXPECT_EQ(data2[6], 0);
  }
}

}  // namespace
