// The channel selector, expander and reorderer on small frames of every sample size.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "common/stream/stream_exception.h"
#include "filters/common/channel_converters.h"

namespace {

// Frames of `channels` samples of `bytes` each whose sample c of frame f holds 10 * f + c + 1 in
// every byte, so that each sample is known.
std::vector<BYTE> Frames(int frames, int channels, int bytes) {
  std::vector<BYTE> out;
  for (int f = 0; f < frames; ++f) {
    // Frame 1, channel 2 at three bytes a sample gives 13 13 13. Up to ten channels, neighbouring
    // frames share no value: frame 0 ends at 10 and frame 1 starts at 11.
    for (int c = 0; c < channels; ++c) out.insert(out.end(), bytes, static_cast<BYTE>(10 * f + c + 1));
  }
  return out;
}

// The sample values (first bytes) of `bytes`.
std::vector<int> Values(const BYTE* data, DWORD length, int bytes) {
  std::vector<int> out;
  // One byte per sample is enough, because Frames fills a sample with equal bytes and silence
  // reads as 0, or as 128 in unsigned 8-bit.
  for (DWORD i = 0; i < length; i += bytes) out.push_back(data[i]);
  return out;
}

// Only the component's own exception becomes a code; another type passes through and fails the
// test.
HRESULT FactoryCode(const std::function<void()>& make) {
  try {
    make();
  } catch (const CVsSSException& e) {
    return e.Code();
  }
  return S_OK;
}

TEST(ChannelConverters, SelectorKeepsTheNamedChannelsInOrder) {
  struct Case {
    WORD bits, sources, targets;
    DWORD mask;
    std::vector<int> firstFrame;  // values of frame 0; 0 or 128 is silence
  };
  // Mask bit n keeps source n, and the kept ones are packed from the front. 0x37 has bits 0, 1, 2,
  // 4 and 5 set, so source 4 drops out, while 0x02 moves the second source to the first position.
  // Targets left over are silent, and with all channels named the surplus sixth source is cut.
  const Case cases[] = {
      {16, 6, 5, 0x37, {1, 2, 3, 5, 6}},
      {16, 6, 5, kAllChannels, {1, 2, 3, 4, 5}},
      {24, 5, 3, 0x07, {1, 2, 3}},
      {8, 4, 3, 0x01, {1, 128, 128}},
      {32, 2, 2, 0x02, {2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    const int bytes = static_cast<int>(ConverterSampleBytes(c.bits));
    auto selector = CreateChannelSelector(c.bits, c.sources, c.targets, c.mask);
    const std::vector<BYTE> in = Frames(3, c.sources, bytes);
    // A partial frame at the end is left out.
    const DWORD out = selector->Convert(in.data(), static_cast<DWORD>(in.size()) + 1);
    // Three whole frames come out: for the first case 3 * 5 * 2 = 30 bytes.
    ASSERT_EQ(out, 3u * c.targets * bytes);
    const std::vector<int> values = Values(selector->GetBuffer(), out, bytes);
    EXPECT_EQ(std::vector<int>(values.begin(), values.begin() + c.targets), c.firstFrame);
  }
}

TEST(ChannelConverters, SelectorPositionsWithoutSourceStaySilentOnEveryCall) {
  auto selector = CreateChannelSelector(16, 2, 3, 0x3);
  std::vector<BYTE> in = Frames(4, 2, 2);
  ASSERT_EQ(selector->Convert(in.data(), static_cast<DWORD>(in.size())), 4u * 3 * 2);
  // A later, smaller call reuses the buffer; its third position is still silence.
  in = Frames(2, 2, 2);
  ASSERT_EQ(selector->Convert(in.data(), static_cast<DWORD>(in.size())), 2u * 3 * 2);
  EXPECT_EQ(Values(selector->GetBuffer(), 12, 2), (std::vector<int>{1, 2, 0, 11, 12, 0}));
  // Three bytes are less than one 4-byte source frame, so nothing is converted.
  EXPECT_EQ(selector->Convert(in.data(), 3), 0u);
}

TEST(ChannelConverters, ExpanderSpreadsPackedChannelsOverTheMask) {
  struct Case {
    WORD bits, packed, full;
    DWORD mask;
    std::vector<int> firstFrame;
  };
  // The opposite of the selector: packed channels go in turn to the positions whose mask bits are
  // set. In 0x37 bit 3 is clear, so position 3 is silent and packed channels 4 and 5 land behind
  // it. With every bit set, two packed channels fill the first two positions.
  const Case cases[] = {
      {16, 5, 6, 0x37, {1, 2, 3, 0, 4, 5}},
      {8, 1, 3, 0x01, {1, 128, 128}},
      {24, 2, 6, kAllChannels, {1, 2, 0, 0, 0, 0}},
      {20, 3, 6, 0x07, {1, 2, 3, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    const int bytes = static_cast<int>(ConverterSampleBytes(c.bits));
    auto expander = CreateChannelExpander(c.bits, c.packed, c.full, c.mask);
    // Prepare is given the output size, and the input size follows from it: in the first case 48
    // bytes out need 40 bytes in.
    expander->Prepare(4 * c.full * bytes);
    ASSERT_EQ(expander->GetInputSize(), 4u * c.packed * bytes);
    const std::vector<BYTE> in = Frames(4, c.packed, bytes);
    // The input is placed in the expander's own buffer, so Expand takes only the destination and a
    // length.
    std::memcpy(expander->GetBuffer(), in.data(), in.size());
    // Eight extra bytes of 0xEE stand behind the frames to show an overrun.
    std::vector<BYTE> out(4 * c.full * bytes + 8, 0xEE);
    ASSERT_EQ(expander->Expand(out.data(), static_cast<DWORD>(in.size())), 4u * c.full * bytes);
    EXPECT_EQ(out[4 * c.full * bytes], 0xEE) << "nothing past the frames";
    const std::vector<int> values = Values(out.data(), c.full * bytes, bytes);
    EXPECT_EQ(values, c.firstFrame);
    // One byte short of a packed frame yields no output.
    EXPECT_EQ(expander->Expand(out.data(), c.packed * bytes - 1), 0u);
  }
}

TEST(ChannelConverters, ReorderPermutesEveryWholeFrameInPlace) {
  const int8_t swap[] = {1, 0};
  auto reorder = CreateChannelReorder(24, 2, swap);
  std::vector<BYTE> data = Frames(3, 2, 3);
  // 18 - 2 = 16 bytes hold two whole frames, so the third keeps its order 21, 22 in the check
  // below.
  ASSERT_EQ(reorder->Convert(data.data(), static_cast<DWORD>(data.size()) - 2), 12u) << "cut to whole 6-byte frames";
  EXPECT_EQ(Values(data.data(), 18, 3), (std::vector<int>{2, 1, 12, 11, 21, 22}));
  EXPECT_EQ(reorder->Convert(data.data(), 5), 0u);

  const int8_t rotate[] = {2, 0, 1};
  // Entry c is the position that source c moves to: 1 goes to position 2, 2 to position 0 and 3 to
  // position 1, giving 2, 3, 1. The swap above is its own inverse and can't show this direction.
  auto three = CreateChannelReorder(16, 3, rotate);
  data = Frames(1, 3, 2);
  ASSERT_EQ(three->Convert(data.data(), 6), 6u);
  EXPECT_EQ(Values(data.data(), 6, 2), (std::vector<int>{2, 3, 1}));
}

TEST(ChannelConverters, FactoriesRefuseOtherDepthsAndBadMaps) {
  for (WORD bits : {0, 4, 12, 18, 28, 64}) {
    EXPECT_EQ(FactoryCode([&] { CreateChannelSelector(bits, 2, 2, kAllChannels); }), E_INVALIDARG) << bits;
    EXPECT_EQ(FactoryCode([&] { CreateChannelExpander(bits, 2, 2, kAllChannels); }), E_INVALIDARG) << bits;
  }
  // A valid map, so that in the next check the depth of 12 is the only reason for refusal.
  const int8_t identity[] = {0, 1};
  EXPECT_EQ(FactoryCode([&] { CreateChannelReorder(12, 2, identity); }), E_INVALIDARG);
  // A map must be a permutation: this one sends both channels to position 0 and leaves position 1
  // without a source.
  const int8_t duplicate[] = {0, 0};
  const int8_t outside[] = {0, 2};
  const int8_t negative[] = {-1, 0};
  EXPECT_EQ(FactoryCode([&] { CreateChannelReorder(16, 2, duplicate); }), E_INVALIDARG);
  EXPECT_EQ(FactoryCode([&] { CreateChannelReorder(16, 2, outside); }), E_INVALIDARG);
  EXPECT_EQ(FactoryCode([&] { CreateChannelReorder(16, 2, negative); }), E_INVALIDARG);
  EXPECT_EQ(FactoryCode([&] { CreateChannelSelector(16, 0, 2, kAllChannels); }), E_INVALIDARG);
  // The same identity map passes at these depths, 20 bits included although it is no whole number
  // of bytes.
  for (WORD bits : {8, 16, 20, 24, 32}) {
    EXPECT_EQ(FactoryCode([&] { CreateChannelReorder(bits, 2, identity); }), S_OK) << bits;
  }
}

}  // namespace
