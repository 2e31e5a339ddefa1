// Mix accumulator: the three output forms with gain, rounding and clipping, silence at gain 0,
// clearing, and blocks longer than the buffer.
#include <gtest/gtest.h>

#include <cstdint>

#include "com/com_ptr.h"
#include "common/stream/stream_exception.h"
#include "engine/mixing/mix_accumulator.h"
#include "engine/mixing/tests/test_bytes.h"

namespace {

using namespace mixing_test;
using vs::com::ComPtr;

ComPtr<IMixAccumulator> Make(WORD bits, WORD channels, LONG capacity, float gain) {
  ComPtr<IMixAccumulator> accumulator;
  EXPECT_EQ(CreateMixAccumulator(accumulator.ReleaseAndGetAddressOf(), bits), S_OK);
  EXPECT_EQ(accumulator->Init(channels, capacity, gain), S_OK);
  return accumulator;
}

template <typename Element>
Bytes Mix(WORD bits, float gain, const std::vector<Element>& elements, size_t sampleBytes, LONG capacity = 0) {
  auto accumulator = Make(bits, 1, capacity ? capacity : static_cast<LONG>(elements.size()), gain);
  void* buffer = nullptr;
  EXPECT_EQ(accumulator->GetBuffer(&buffer), S_OK);
  std::memcpy(buffer, elements.data(), std::min<size_t>(elements.size(), capacity ? capacity : elements.size()) * 4);
  Bytes out(elements.size() * sampleBytes + 8, 0xEE);
  EXPECT_EQ(accumulator->Write(out.data(), static_cast<LONG>(elements.size())), S_OK);
  EXPECT_EQ(Bytes(out.end() - 8, out.end()), Bytes(8, 0xEE)) << "written past the block";
  out.resize(elements.size() * sampleBytes);
  return out;
}

TEST(MixAccumulator, OutputFormsWithGainAndClipping) {
  EXPECT_EQ(Mix<int32_t>(8, 1.0f, {0, -200, 127, 200, -128, 1}, 1), (Bytes{128, 0, 255, 255, 0, 129}));
  // 8-bit scaled: 3 x 0.5 = 1.5 rounds away from zero to 2.
  EXPECT_EQ(Mix<int32_t>(8, 0.5f, {3, -3, 1000, -1000}, 1), (Bytes{130, 126, 255, 0}));
  EXPECT_EQ(FromBytes<int16_t>(Mix<int32_t>(16, 0.5f, {3, -3, 70000, -70000, 1, -1}, 2)),
            (std::vector<int16_t>{2, -2, 32767, -32768, 1, -1}));
  EXPECT_EQ(FromBytes<int16_t>(Mix<int32_t>(16, 1.0f, {40000, -40000, 12345, INT32_MIN}, 2)),
            (std::vector<int16_t>{32767, -32768, 12345, -32768}));
  EXPECT_EQ(FromBytes<int16_t>(Mix<int32_t>(16, 3e9f, {1, -1, 0}, 2)), (std::vector<int16_t>{32767, -32768, 0}));
  EXPECT_EQ(FromBytes<float>(Mix<float>(32, 1.0f, {1.25f, -3.0f, 0.5f}, 4)), (std::vector<float>{1.0f, -1.0f, 0.5f}));
  EXPECT_EQ(FromBytes<float>(Mix<float>(32, 0.5f, {1.5f, -3.0f, 0.5f}, 4)), (std::vector<float>{0.75f, -1.0f, 0.25f}));
}

// A master gain of exactly 0 writes silence, not whatever the destination held.
TEST(MixAccumulator, ZeroGainWritesSilence) {
  EXPECT_EQ(Mix<int32_t>(8, 0.0f, {100, -100}, 1), (Bytes{128, 128}));
  EXPECT_EQ(Mix<int32_t>(16, 0.0f, {100, -100}, 2), Bytes(4, 0));
  EXPECT_EQ(Mix<float>(32, 0.0f, {0.5f, -0.5f}, 4), Bytes(8, 0));
}

TEST(MixAccumulator, GetBufferClearsTheWholeBuffer) {
  auto accumulator = Make(16, 2, 44100, 1.0f);
  void* buffer = nullptr;
  ASSERT_EQ(accumulator->GetBuffer(&buffer), S_OK);
  auto* elements = static_cast<int32_t*>(buffer);
  for (size_t i = 0; i < 88200; ++i) elements[i] = static_cast<int32_t>(i) + 1;
  ASSERT_EQ(accumulator->GetBuffer(&buffer), S_OK);
  for (size_t i = 0; i < 88200; ++i) ASSERT_EQ(elements[i], 0) << i;
  // Zero frames write nothing.
  Bytes out(4, 0xEE);
  EXPECT_EQ(accumulator->Write(out.data(), 0), S_OK);
  EXPECT_EQ(out, Bytes(4, 0xEE));
}

// Frames beyond the capacity are silence: nothing is read past the buffer and nothing stale
// reaches the output.
TEST(MixAccumulator, BlocksLongerThanTheBuffer) {
  EXPECT_EQ(FromBytes<int16_t>(Mix<int32_t>(16, 1.0f, {5, 6, 7, 8}, 2, 2)), (std::vector<int16_t>{5, 6, 0, 0}));
  EXPECT_EQ(Mix<int32_t>(8, 0.5f, {4, 6, 7}, 1, 1), (Bytes{130, 128, 128}));
  // Before any Init there is no buffer and no channel count: nothing is written.
  ComPtr<IMixAccumulator> accumulator;
  ASSERT_EQ(CreateMixAccumulator(accumulator.ReleaseAndGetAddressOf(), 32), S_OK);
  void* buffer = reinterpret_cast<void*>(1);
  EXPECT_EQ(accumulator->GetBuffer(&buffer), S_OK);
  EXPECT_EQ(buffer, nullptr);
  Bytes out(8, 0xEE);
  EXPECT_EQ(accumulator->Write(out.data(), 2), S_OK);
  EXPECT_EQ(out, Bytes(8, 0xEE));
  EXPECT_EQ(accumulator->Init(2, -1, 1.0f), E_INVALIDARG);
}

TEST(MixAccumulator, RefusesOtherFormats) {
  ComPtr<IMixAccumulator> accumulator;
  EXPECT_THROW(CreateMixAccumulator(accumulator.ReleaseAndGetAddressOf(), 24), CVsSSException);
  EXPECT_FALSE(accumulator);
}

}  // namespace
