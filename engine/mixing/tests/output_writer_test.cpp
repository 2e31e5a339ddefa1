// Float output writers: every width at full scale, beyond it and at its smallest step, gain and
// silence, interleaved against planar, the sample converters of the stream system, and the 5.1
// down-mix with its stored table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "com/com_ptr.h"
#include "common/settings/settings_values.h"
#include "common/stream/stream_exception.h"
#include "common/wave/sample_converter.h"
#include "common/wave/wave_format.h"
#include "engine/core/engine_settings.h"
#include "engine/mixing/down_mix_matrix.h"
#include "engine/mixing/output_writer.h"
#include "engine/mixing/pcm_to_float.h"
#include "engine/mixing/tests/test_bytes.h"

namespace {

using namespace mixing_test;
using vs::com::ComPtr;

ComPtr<IOutputWriter> Make(WORD bits, WORD channels, BOOL downMix = 0, BOOL planar = 0) {
  ComPtr<IOutputWriter> writer;
  EXPECT_EQ(CreateOutputWriter(writer.ReleaseAndGetAddressOf(), bits, channels, downMix, planar), S_OK);
  return writer;
}

size_t BytesOf(WORD bits) { return bits == 8 ? 1 : bits == 16 ? 2 : bits == 32 ? 4 : 3; }

// Writes `source` and returns exactly the bytes the writer should have written; a guard after
// them must stay untouched.
Bytes Write(IOutputWriter* writer, const std::vector<float>& source, size_t expectedBytes, float gain = 1.0f,
            DWORD sourceBytes = 0) {
  Bytes out(expectedBytes + 8, 0xEE);
  const DWORD n = sourceBytes ? sourceBytes : static_cast<DWORD>(source.size() * 4);
  EXPECT_EQ(writer->Write(source.data(), out.data(), n, gain), S_OK);
  EXPECT_EQ(Bytes(out.end() - 8, out.end()), Bytes(8, 0xEE)) << "written past the block";
  out.resize(expectedBytes);
  return out;
}

TEST(OutputWriter, FullScaleClipAndSmallestStep) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    WORD bits;
    float y;
    Bytes expected;
  } const cases[] = {
      {8, 1.0f, {255}}, {8, -1.0f, {0}}, {8, 0.0f, {128}}, {8, 0.5f, {192}}, {8, -0.5f, {64}},
      {8, 1.001f / 128, {129}}, {8, 0.99f / 128, {128}}, {8, -0.999f, {0}}, {8, 3.0f, {255}}, {8, nan, {0}},
      {16, 1.0f, {0xFF, 0x7F}}, {16, -1.0f, {0x00, 0x80}}, {16, 0.5f, {0x00, 0x40}}, {16, -0.5f, {0x00, 0xC0}},
      {16, 1.001f / 32768, {1, 0}}, {16, 0.999f / 32768, {0, 0}}, {16, -1.001f / 32768, {0xFF, 0xFF}},
      {16, nan, {0x00, 0x80}}, {16, -7.0f, {0x00, 0x80}},
      {20, 1.0f, {0xF0, 0xFF, 0x7F}}, {20, -1.0f, {0x00, 0x00, 0x80}}, {20, 1.001f / 524288, {0x10, 0, 0}},
      {20, -1.001f / 524288, {0xF0, 0xFF, 0xFF}}, {20, 0.5f, {0x00, 0x00, 0x40}},
      {24, 1.0f, {0xFF, 0xFF, 0x7F}}, {24, -1.0f, {0x00, 0x00, 0x80}}, {24, 1.001f / 8388608, {1, 0, 0}},
      {24, -2.0f, {0x00, 0x00, 0x80}},
      {32, 1.5f, AsBytes<float>({1.0f})}, {32, -2.0f, AsBytes<float>({-1.0f})}, {32, 0.25f, AsBytes<float>({0.25f})},
      {32, nan, AsBytes<float>({-1.0f})}, {32, 1e-30f, AsBytes<float>({1e-30f})},
  };
  for (const Case& c : cases) {
    for (BOOL planar : {0, 1}) {
      auto writer = Make(c.bits, 2, 0, planar);
      // Both channels carry the value, so interleaved and planar blocks agree.
      Bytes expected = c.expected;
      expected.insert(expected.end(), c.expected.begin(), c.expected.end());
      EXPECT_EQ(Write(writer.Get(), {c.y, c.y}, expected.size()), expected) << c.bits << " bits, y " << c.y;
    }
  }
}

// Integer material mixed to float and written at unity comes back unchanged: every 8- and 16-bit
// value, 20- and 24-bit ones across the range with both ends.
TEST(OutputWriter, IntegerSamplesThroughTheFloatMixComeBackUnchanged) {
  for (const WORD bits : {8, 16, 20, 24}) {
    SCOPED_TRACE(bits);
    const size_t bytes = BytesOf(bits);
    const int valid = bits == 20 ? 20 : bits;
    const int64_t low = -(int64_t{1} << (valid - 1)), high = (int64_t{1} << (valid - 1)) - 1;
    Bytes samples;
    const auto add = [&](int64_t v) {
      const int64_t stored = bits == 8 ? v + 128 : bits == 20 ? v * 16 : v;
      for (size_t b = 0; b < bytes; ++b) samples.push_back(static_cast<BYTE>(stored >> (8 * b)));
    };
    for (int64_t v = low; v <= high; v += bits == 24 ? 61 : bits == 20 ? 7 : 1) add(v);
    add(high);
    if (samples.size() / bytes % 2) add(0);
    ComPtr<IPcmToFloat> up;
    ASSERT_EQ(CreatePcmToFloat(up.ReleaseAndGetAddressOf(), bits, 2), S_OK);
    const size_t count = samples.size() / bytes;
    std::vector<float> floats(count);
    ASSERT_EQ(up->Convert(samples.data(), floats.data(), static_cast<DWORD>(samples.size())), S_OK);
    EXPECT_TRUE(Write(Make(bits, 2).Get(), floats, samples.size()) == samples);
  }
}

TEST(OutputWriter, GainClipsAfterScalingAndZeroWritesSilence) {
  // 0.6 x 2 clips to full scale; 0.25 x 2 is 0.5.
  EXPECT_EQ(FromBytes<int16_t>(Write(Make(16, 2).Get(), {0.6f, 0.25f}, 4, 2.0f)), (std::vector<int16_t>{32767, 16384}));
  // Gain 0: silence, and the source is not read at all.
  for (BOOL planar : {0, 1}) {
    Bytes out(2 * 5 + 8, 0xEE);
    ASSERT_EQ(Make(8, 2, 0, planar)->Write(nullptr, out.data(), 5 * 8, 0.0f), S_OK);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 10), Bytes(10, 0x80));
    EXPECT_EQ(out[10], 0xEE);
  }
  std::vector<float> five(6 * 5, 0.5f);
  EXPECT_EQ(Write(Make(16, 6).Get(), five, 12 * 5, 0.0f), Bytes(60, 0));
  EXPECT_EQ(Write(Make(24, 6, 1).Get(), five, 6 * 5, 0.0f), Bytes(30, 0));
}

TEST(OutputWriter, WholeFramesOnly) {
  // Less than one frame writes nothing; a trailing partial frame is ignored.
  EXPECT_EQ(Write(Make(16, 2).Get(), {0.5f, 0.5f}, 0, 1.0f, 7).size(), 0u);
  EXPECT_EQ(Write(Make(16, 6).Get(), std::vector<float>(6, 0.5f), 0, 1.0f, 23).size(), 0u);
  EXPECT_EQ(FromBytes<int16_t>(Write(Make(16, 2).Get(), {0.5f, -0.5f, 0.5f}, 4, 1.0f, 12)),
            (std::vector<int16_t>{16384, -16384}));
}

// Planar blocks are the interleaved frames transposed, for every width and layout.
TEST(OutputWriter, PlanarIsInterleavedTransposed) {
  const size_t frames = 37;
  for (WORD bits : {8, 16, 20, 24, 32}) {
    for (auto [channels, downMix] : {std::pair<WORD, BOOL>{2, 0}, {6, 0}, {6, 1}}) {
      const size_t out = downMix ? 2 : channels;
      const auto source = RandomFloats(frames * channels, bits + channels + downMix, -1.2f, 1.2f);
      const size_t b = BytesOf(bits);
      const Bytes interleaved = Write(Make(bits, channels, downMix, 0).Get(), source, frames * out * b, 0.7f);
      const Bytes planar = Write(Make(bits, channels, downMix, 1).Get(), source, frames * out * b, 0.7f);
      Bytes transposed(planar.size());
      for (size_t i = 0; i < frames; ++i) {
        for (size_t c = 0; c < out; ++c) {
          std::memcpy(&transposed[(c * frames + i) * b], &interleaved[(i * out + c) * b], b);
        }
      }
      EXPECT_EQ(planar, transposed) << bits << " bits, " << channels << " channels, down-mix " << downMix;
    }
  }
  // The example: 8-bit stereo L0 R0 L1 R1 L2 R2 becomes L0 L1 L2 R0 R1 R2.
  EXPECT_EQ(Write(Make(8, 2, 0, 1).Get(), {0.0f, 1.0f, 0.5f, -1.0f, -0.5f, 0.0f}, 6), (Bytes{128, 192, 64, 255, 0, 128}));
}

// At gain 1 and within full scale the writers match the stream system's float-to-PCM converters.
TEST(OutputWriter, AgreesWithTheSampleConverters) {
  const size_t frames = 200;
  for (WORD bits : {8, 16, 24, 32}) {
    const auto source = RandomFloats(frames * 2, bits, -0.999f, 0.999f);
    WaveFormat from, to;
    from.SetFloat32(48000, 2);
    if (bits == 32) {
      to.SetFloat32(48000, 2);
    } else {
      to.SetPcm(48000, bits, 2);
    }
    SampleConverter reference;
    reference.SetSource(&from);
    reference.SetTarget(&to);
    Bytes expected(frames * 2 * BytesOf(bits));
    reference.Convert(source.data(), static_cast<DWORD>(frames), expected.data());
    EXPECT_EQ(Write(Make(bits, 2).Get(), source, expected.size()), expected) << bits;
  }
}

TEST(OutputWriter, RefusesOtherLayouts) {
  ComPtr<IOutputWriter> writer;
  EXPECT_THROW(CreateOutputWriter(writer.ReleaseAndGetAddressOf(), 16, 1, 0, 0), CVsSSException);
  EXPECT_THROW(CreateOutputWriter(writer.ReleaseAndGetAddressOf(), 16, 4, 0, 0), CVsSSException);
  EXPECT_THROW(CreateOutputWriter(writer.ReleaseAndGetAddressOf(), 12, 2, 0, 1), CVsSSException);
  EXPECT_FALSE(writer);
  // With two channels the down-mix choice changes nothing.
  EXPECT_EQ(Write(Make(16, 2, 1).Get(), {0.5f, -0.25f}, 4), Write(Make(16, 2, 0).Get(), {0.5f, -0.25f}, 4));
}

std::vector<float> DownMix(const std::vector<float>& frame) {
  return FromBytes<float>(Write(Make(32, 6, 1).Get(), frame, 8));
}

TEST(DownMix, DefaultTable) {
  const auto out = DownMix({0.5f, 0.0f, 0.2f, 1.0f, 0.1f, 0.1f});
  EXPECT_NEAR(out[0], 0.78284f, 1e-5);
  EXPECT_NEAR(out[1], 0.28284f, 1e-5);
  // A loud fold clips instead of wrapping.
  EXPECT_EQ(FromBytes<int16_t>(Write(Make(16, 6, 1).Get(), {1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f}, 4)),
            (std::vector<int16_t>{32767, 32767}));
}

TEST(DownMix, LevelCodes) {
  const struct {
    BYTE code;
    double gain;
  } levels[] = {{0, 1.0}, {15, 0.70711}, {30, 0.5}, {199, 0.010073}, {200, 0.009843}, {254, 0.000812}, {255, 0.0}};
  for (const auto& l : levels) EXPECT_NEAR(DownMixMatrix::LevelGain(l.code), l.gain, 5e-6) << int(l.code);
}

TEST(DownMix, StoredTables) {
  using engine_settings::kDownMixTable;
  // Only the sign bytes: the default levels with the left row's surrounds (stored 3 and 4) inverted.
  const BYTE signs[2] = {0x18, 0x00};
  ASSERT_TRUE(WriteSettingBinary(kEngineSettingsSection, kDownMixTable, signs, 2));
  DownMixMatrix inverted;
  EXPECT_FLOAT_EQ(inverted.Row(0)[4], -0.70710678f);
  EXPECT_FLOAT_EQ(inverted.Row(0)[5], -0.70710678f);
  EXPECT_FLOAT_EQ(inverted.Row(0)[2], 0.70710678f);
  EXPECT_FLOAT_EQ(inverted.Row(1)[4], 0.70710678f);
  const auto out = DownMix({0.5f, 0.0f, 0.2f, 1.0f, 0.1f, 0.1f});
  EXPECT_NEAR(out[0], 0.5 + 0.70711 * 0.2 - 2 * 0.70711 * 0.1, 1e-5);

  // The LFE pair at 00 00 adds it at full level to both sides (column 3); code 255 with a sign
  // bit is still 0.
  BYTE table[DownMixMatrix::kTableSize];
  std::memcpy(table, DownMixMatrix::kDefaultTable, sizeof table);
  table[2 + 2 * 5] = table[3 + 2 * 5] = 0;
  table[0] = 0x02;  // the left row's right channel, whose level is 255
  ASSERT_TRUE(WriteSettingBinary(kEngineSettingsSection, kDownMixTable, table, sizeof table));
  DownMixMatrix lfe;
  EXPECT_EQ(lfe.Row(0)[3], 1.0f);
  EXPECT_EQ(lfe.Row(1)[3], 1.0f);
  EXPECT_EQ(lfe.Row(0)[1], 0.0f);
  EXPECT_EQ(DownMix({0.0f, 0.0f, 0.0f, 0.25f, 0.0f, 0.0f}), (std::vector<float>{0.25f, 0.25f}));

  // A value longer than the table is not read: the default stands.
  Bytes longer(30, 0);
  ASSERT_TRUE(WriteSettingBinary(kEngineSettingsSection, kDownMixTable, longer.data(), 30));
  DownMixMatrix fallback;
  EXPECT_EQ(fallback.Row(0)[0], 1.0f);
  EXPECT_EQ(fallback.Row(0)[1], 0.0f);
  EXPECT_EQ(fallback.Row(0)[3], 0.0f);
}

}  // namespace
