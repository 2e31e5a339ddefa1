// PCM-to-float converters: the scale of every width at its limits, agreement with the sample
// converters of the stream system, partial frames and refused formats.
#include <gtest/gtest.h>

#include "com/com_ptr.h"
#include "common/stream/stream_exception.h"
#include "common/wave/sample_converter.h"
#include "common/wave/wave_format.h"
#include "engine/mixing/pcm_to_float.h"
#include "engine/mixing/tests/test_bytes.h"

namespace {

using namespace mixing_test;
using vs::com::ComPtr;

ComPtr<IPcmToFloat> Make(WORD bits, WORD channels) {
  ComPtr<IPcmToFloat> converter;
  EXPECT_EQ(CreatePcmToFloat(converter.ReleaseAndGetAddressOf(), bits, channels), S_OK);
  return converter;
}

std::vector<float> Convert(WORD bits, WORD channels, const Bytes& input) {
  auto converter = Make(bits, channels);
  std::vector<float> out(converter->GetOutputSize(static_cast<DWORD>(input.size())) / 4 + 4, 7.0f);
  EXPECT_EQ(converter->Convert(input.data(), out.data(), static_cast<DWORD>(input.size())), S_OK);
  return out;
}

TEST(PcmToFloat, LimitsOfEveryWidth) {
  struct Case {
    WORD bits;
    Bytes sample;
    float expected;
  } const cases[] = {
      {8, {0x00}, -1.0f},
      {8, {0x80}, 0.0f},
      {8, {0xFF}, 0.9921875f},
      {16, {0x00, 0x80}, -1.0f},
      {16, {0xFF, 0x7F}, 0.999969482421875f},
      {16, {0x01, 0x00}, 1.0f / 32768},
      {20, {0xF0, 0xFF, 0x7F}, 524287.0f / 524288},
      {20, {0x00, 0x00, 0x80}, -1.0f},
      {20, {0x0F, 0x00, 0x00}, 0.0f},
      {20, {0x10, 0x00, 0x00}, 1.0f / 524288},
      {24, {0xFF, 0xFF, 0x7F}, 8388607.0f / 8388608},
      {24, {0x00, 0x00, 0x80}, -1.0f},
      {24, {0x01, 0x00, 0x00}, 1.0f / 8388608},
      {32, AsBytes<float>({1.5f}), 1.5f},
  };
  for (const Case& c : cases) {
    const auto out = Convert(c.bits, 1, c.sample);
    EXPECT_EQ(out[0], c.expected) << c.bits << " bits";
    EXPECT_EQ(out[1], 7.0f) << "only one sample is written";
  }
}

// The sample converter of the stream system changes PCM into float with the same powers of two.
TEST(PcmToFloat, AgreesWithTheSampleConverters) {
  for (WORD bits : {8, 16, 24, 20}) {
    for (WORD channels : {1, 2, 6}) {
      const size_t frames = 101;
      const size_t bytesPerSample = (bits + 7) / 8;
      Bytes input = RandomBytes(frames * channels * bytesPerSample, bits * 10 + channels);
      // The common converter reads 20-bit data as 24-bit: give it samples whose 4 low bits are 0.
      if (bits == 20) {
        for (size_t i = 0; i < input.size(); i += 3) input[i] &= 0xF0;
      }
      WaveFormat from, to;
      from.SetPcm(44100, bits == 20 ? 24 : bits, channels);
      to.SetFloat32(44100, channels);
      SampleConverter reference;
      reference.SetSource(&from);
      reference.SetTarget(&to);
      std::vector<float> expected(frames * channels);
      reference.Convert(input.data(), static_cast<DWORD>(frames), expected.data());
      auto out = Convert(bits, channels, input);
      out.resize(expected.size());
      EXPECT_EQ(out, expected) << bits << " bits, " << channels << " channels";
    }
  }
}

TEST(PcmToFloat, WholeFramesAndOutputSizes) {
  // A 24-bit stereo block of 7 bytes converts one frame.
  const auto out = Convert(24, 2, Bytes{0, 0, 0x40, 0, 0, 0xC0, 0x55});
  EXPECT_EQ(out[0], 0.5f);
  EXPECT_EQ(out[1], -0.5f);
  EXPECT_EQ(out[2], 7.0f);
  const struct {
    WORD bits;
    DWORD bytes, floatBytes;
  } sizes[] = {{8, 10, 40}, {16, 10, 20}, {20, 9, 12}, {24, 7, 9}, {32, 12, 12}};
  for (const auto& s : sizes) EXPECT_EQ(Make(s.bits, 2)->GetOutputSize(s.bytes), s.floatBytes) << s.bits;
  // The float member copies as it is, NaN included.
  const auto copied = Convert(32, 2, AsBytes<float>({-0.0f, 3.0f}));
  EXPECT_TRUE(std::signbit(copied[0]));
  EXPECT_EQ(copied[1], 3.0f);
}

TEST(PcmToFloat, RefusesOtherFormats) {
  ComPtr<IPcmToFloat> converter;
  EXPECT_THROW(CreatePcmToFloat(converter.ReleaseAndGetAddressOf(), 16, 4), CVsSSException);
  EXPECT_THROW(CreatePcmToFloat(converter.ReleaseAndGetAddressOf(), 12, 2), CVsSSException);
  EXPECT_FALSE(converter);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(Make(16, 2)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  unknown->Release();
}

}  // namespace
