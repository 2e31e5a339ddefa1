// Channel-map writers: maps over planar blocks, widths and their limits, gain, peaks and silence.
#include <gtest/gtest.h>

#include "com/com_ptr.h"
#include "common/stream/stream_exception.h"
#include "engine/mixing/channel_writer.h"
#include "engine/mixing/tests/test_bytes.h"

namespace {

using namespace mixing_test;
using vs::com::ComPtr;

ComPtr<IChannelWriter> Make(WORD bits, WORD channels, std::vector<LONG> map) {
  ComPtr<IChannelWriter> writer;
  EXPECT_EQ(CreateChannelWriter(writer.ReleaseAndGetAddressOf(), bits, channels, 1), S_OK);
  EXPECT_EQ(writer->SetChannelMap(map.data(), static_cast<DWORD>(map.size())), S_OK);
  return writer;
}

Bytes Write(IChannelWriter* writer, const std::vector<float>& planar, DWORD frames, size_t expectedBytes,
            float gain = 1.0f, float* peaks = nullptr) {
  Bytes out(expectedBytes + 8, 0xEE);
  EXPECT_EQ(writer->WriteWithPeaks(planar.data(), out.data(), frames, gain, peaks), S_OK);
  EXPECT_EQ(Bytes(out.end() - 8, out.end()), Bytes(8, 0xEE)) << "written past the block";
  out.resize(expectedBytes);
  return out;
}

TEST(ChannelWriter, MapsPlanarChannels) {
  // Source channel 0 is 0.5, 0.25; channel 1 is -0.5, -0.25. Map (1, 0) swaps them.
  const std::vector<float> source = {0.5f, 0.25f, -0.5f, -0.25f};
  EXPECT_EQ(FromBytes<int16_t>(Write(Make(16, 2, {1, 0}).Get(), source, 2, 8)),
            (std::vector<int16_t>{-16384, 16384, -8192, 8192}));
  // A mono writer over a 2-channel source takes channel 0 only.
  EXPECT_EQ(FromBytes<int16_t>(Write(Make(16, 1, {0}).Get(), source, 2, 4)), (std::vector<int16_t>{16384, 8192}));
  // Channel 1 of one-frame blocks (float 1) into all six.
  EXPECT_EQ(FromBytes<float>(Write(Make(32, 6, {1, 1, 1, 1, 1, 1}).Get(), source, 1, 24)),
            std::vector<float>(6, 0.25f));
}

TEST(ChannelWriter, WidthsAtTheirLimits) {
  struct Case {
    WORD bits;
    float x;
    Bytes expected;
  } const cases[] = {
      {8, 1.0f, {255}}, {8, -1.0f, {0}}, {8, 1.001f / 128, {129}},
      {16, 1.0f, {0xFF, 0x7F}}, {16, -1.0f, {0x00, 0x80}}, {16, 1.001f / 32768, {1, 0}},
      {20, 1.0f, {0xF0, 0xFF, 0x7F}}, {20, -1.0f, {0x00, 0x00, 0x80}}, {20, 1.001f / 524288, {0x10, 0, 0}},
      {24, 1.0f, {0xFF, 0xFF, 0x7F}}, {24, -1.0f, {0x00, 0x00, 0x80}}, {24, 1.001f / 8388608, {1, 0, 0}},
      {32, 2.0f, AsBytes<float>({1.0f})}, {32, -0.125f, AsBytes<float>({-0.125f})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Write(Make(c.bits, 1, {0}).Get(), {c.x}, 1, c.expected.size()), c.expected) << c.bits << " bits, " << c.x;
  }
}

TEST(ChannelWriter, GainPeaksAndSilence) {
  // Gain 2.0 on 0.75 clips to 32767 and reports the peak before clipping.
  float peaks[6] = {9, 9, 9, 9, 9, 9};
  EXPECT_EQ(FromBytes<int16_t>(Write(Make(16, 2, {0, 1}).Get(), {0.75f, -0.1f, 0.2f, -0.3f}, 2, 8, 2.0f, peaks)),
            (std::vector<int16_t>{32767, 13107, -6553, -19660}));
  EXPECT_EQ(peaks[0], 1.5f);
  EXPECT_FLOAT_EQ(peaks[1], 0.6f);
  EXPECT_EQ(peaks[2], 9.0f) << "only the writer's channels are reported";

  // Gain 0 on a 6-channel 16-bit writer: 120 zero bytes, the peaks left alone.
  float untouched[6] = {3, 3, 3, 3, 3, 3};
  const std::vector<float> six(60, 0.5f);
  EXPECT_EQ(Write(Make(16, 6, {0, 1, 2, 3, 4, 5}).Get(), six, 10, 120, 0.0f, untouched), Bytes(120, 0));
  EXPECT_EQ(untouched[0], 3.0f);
  Bytes eight(10 + 8, 0xEE);
  ASSERT_EQ(Make(8, 1, {0})->Write(nullptr, eight.data(), 10, 0.0f), S_OK);
  EXPECT_EQ(Bytes(eight.begin(), eight.begin() + 10), Bytes(10, 0x80));

  // Write at gain 1.0 stores the samples as they are.
  Bytes out(8);
  ASSERT_EQ(Make(32, 2, {0, 1})->Write(std::vector<float>{0.1f, 0.2f}.data(), out.data(), 1, 1.0f), S_OK);
  EXPECT_EQ(FromBytes<float>(out), (std::vector<float>{0.1f, 0.2f}));
}

// A map shorter than the channels, or with a negative entry, silences those channels instead of
// reading outside the source.
TEST(ChannelWriter, ChannelsWithoutASourceAreSilent) {
  EXPECT_EQ(Write(Make(8, 2, {0}).Get(), {0.5f}, 1, 2), (Bytes{192, 0x80}));
  EXPECT_EQ(FromBytes<int16_t>(Write(Make(16, 2, {-1, 0}).Get(), {0.5f}, 1, 4)), (std::vector<int16_t>{0, 16384}));
  // Setting the writer's own list again changes nothing.
  auto writer = Make(16, 2, {1, 0});
  LONG map[2] = {1, 0};
  ASSERT_EQ(writer->SetChannelMap(map, 2), S_OK);
  EXPECT_EQ(FromBytes<int16_t>(Write(writer.Get(), {0.5f, -0.5f}, 1, 4)), (std::vector<int16_t>{-16384, 16384}));
}

TEST(ChannelWriter, Factory) {
  ComPtr<IChannelWriter> writer;
  EXPECT_EQ(CreateChannelWriter(writer.ReleaseAndGetAddressOf(), 16, 2, 0), E_OUTOFMEMORY);
  EXPECT_FALSE(writer);
  EXPECT_THROW(CreateChannelWriter(writer.ReleaseAndGetAddressOf(), 16, 4, 1), CVsSSException);
  EXPECT_THROW(CreateChannelWriter(writer.ReleaseAndGetAddressOf(), 12, 2, 1), CVsSSException);
}

}  // namespace
