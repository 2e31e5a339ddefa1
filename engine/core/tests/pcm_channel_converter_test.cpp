// Channel converters: maps, silence per width, frame counting, identity copies and refused layouts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "com/com_ptr.h"
#include "common/stream/stream_exception.h"
#include "engine/core/pcm_channel_converter.h"

namespace {

using Bytes = std::vector<BYTE>;

// The map carries no length, so it needs one entry per target channel, each naming the source
// channel to take. It is a by-value vector that dies on return, before the callers convert, so the
// tests rely on the converter having taken the entries out of it. EXPECT is used because gtest's
// ASSERT macros cannot return from a function that yields a value.
vs::com::ComPtr<IPcmConverter> Make(WORD width, WORD source, WORD target, std::vector<LONG> map) {
  vs::com::ComPtr<IPcmConverter> converter;
  EXPECT_EQ(CreatePcmConverter(converter.ReleaseAndGetAddressOf(), width, source, target), S_OK);
  EXPECT_EQ(converter->SetChannelMap(map.data()), S_OK);
  return converter;
}

// Samples are copied in the machine's own byte order, so inputs and expectations are laid out
// alike.
template <typename T>
Bytes AsBytes(const std::vector<T>& values) {
  Bytes bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

TEST(PcmConverter, MapsChannelsAndSilencesTheRest) {
  struct Case {
    const char* name;
    // Width 0 stands for peak records: a channel is then a pair of int32 values, so entry 0 moves
    // -5 and 5 together. Widths 20 and 24 use four-byte samples here, which makes a six-channel
    // frame 24 bytes.
    WORD width, source, target;
    // An entry of -1, or one at or above the source count, silences its target channel. Silence is
    // 128 for 8-bit samples and 0 in the other cases. With {2, 5} the left output takes 0.3 and
    // the right 0.6.
    std::vector<LONG> map;
    Bytes input;
    Bytes expected;
  };
  const std::vector<Case> cases = {
      {"16-bit swap", 16, 2, 2, {1, 0}, AsBytes<int16_t>({1, -2, 3, -4}), AsBytes<int16_t>({-2, 1, -4, 3})},
      {"8-bit mono to left", 8, 1, 2, {0, -1}, Bytes{10, 200}, Bytes{10, 128, 200, 128}},
      {"8-bit mono to both", 8, 1, 2, {0, 0}, Bytes{10, 200}, Bytes{10, 10, 200, 200}},
      {"peaks stereo into 5.1", 0, 2, 6, {0, 1, -1, -1, -1, -1}, AsBytes<int32_t>({-5, 5, -7, 7}),
       AsBytes<int32_t>({-5, 5, -7, 7, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"float 5.1 to stereo", 32, 6, 2, {2, 5}, AsBytes<float>({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}),
       AsBytes<float>({0.3f, 0.6f})},
      {"out of range entries silence", 16, 2, 2, {2, 7}, AsBytes<int16_t>({1, 2}), AsBytes<int16_t>({0, 0})},
      // The ignored rest of a frame, when channels are moved.
      {"16-bit swap with partial frame", 16, 2, 2, {1, 0}, Bytes{1, 0, 2, 0, 9}, Bytes{2, 0, 1, 0}},
      {"24-bit frames of 24 bytes", 24, 6, 2, {0, 1}, AsBytes<int32_t>({1, 2, 3, 4, 5, 6, 7, 8}), AsBytes<int32_t>({1, 2})},
      {"6 to 6 reordered", 20, 6, 6, {5, 4, 3, 2, 1, 0}, AsBytes<int32_t>({1, 2, 3, 4, 5, 6}),
       AsBytes<int32_t>({6, 5, 4, 3, 2, 1})},
  };
  for (const Case& c : cases) {
    auto converter = Make(c.width, c.source, c.target, c.map);
    // The eight extra 0xEE bytes are a guard behind the expected frames.
    Bytes output(c.expected.size() + 8, 0xEE);
    // The count is in input bytes, not output bytes: two 8-bit mono bytes produce four bytes of
    // stereo. In the 24-bit case 32 bytes hold one whole frame, and the last 8 are dropped.
    ASSERT_EQ(converter->Convert(c.input.data(), output.data(), static_cast<DWORD>(c.input.size())), S_OK) << c.name;
    EXPECT_EQ(Bytes(output.begin(), output.begin() + static_cast<ptrdiff_t>(c.expected.size())), c.expected) << c.name;
    // Nothing beyond the converted frames is written.
    EXPECT_EQ(Bytes(output.end() - 8, output.end()), Bytes(8, 0xEE)) << c.name;
  }
}

TEST(PcmConverter, IdentityOnEqualCountsCopiesEveryByte) {
  const Bytes input = {1, 2, 3, 4, 5};  // one 16-bit stereo frame and a byte
  auto converter = Make(16, 2, 2, {0, 1});
  Bytes output(5, 0);
  // Five bytes are not a whole number of frames, yet the last one must arrive too. The swapped map
  // in the table above drops such a rest.
  ASSERT_EQ(converter->Convert(input.data(), output.data(), 5), S_OK);
  EXPECT_EQ(output, input);
  // A map that is no longer the identity moves channels again.
  ASSERT_EQ(converter->SetChannelMap(std::vector<LONG>{1, 0}.data()), S_OK);
  // Four bytes make one frame, so the fifth output byte keeps the 5 left by the earlier copy.
  ASSERT_EQ(converter->Convert(input.data(), output.data(), 4), S_OK);
  EXPECT_EQ(output, (Bytes{3, 4, 1, 2, 5}));
}

TEST(PcmConverter, MonoToStereoIdentityLikeMapStillSpreads) {
  // Unequal counts never take the plain copy, even with entries 0.
  auto converter = Make(16, 1, 2, {0, 0});
  const auto input = AsBytes<int16_t>({7, -7});
  Bytes output(8, 0);
  ASSERT_EQ(converter->Convert(input.data(), output.data(), 4), S_OK);
  EXPECT_EQ(output, AsBytes<int16_t>({7, 7, -7, -7}));
}

TEST(PcmConverter, BeforeAMapEveryChannelIsSilent) {
  vs::com::ComPtr<IPcmConverter> converter;
  ASSERT_EQ(CreatePcmConverter(converter.ReleaseAndGetAddressOf(), 8, 2, 2), S_OK);
  const Bytes input = {1, 2};
  // The buffer starts at 0, so reading 128 proves that silence was written and not merely that
  // nothing happened.
  Bytes output(2, 0);
  ASSERT_EQ(converter->Convert(input.data(), output.data(), 2), S_OK);
  EXPECT_EQ(output, (Bytes{128, 128}));
}

TEST(PcmConverter, UnsupportedLayoutsRaiseInvalidArgument) {
  struct Case {
    WORD width, source, target;
  };
  // One bad value per row: the widths 12 and 64, then the channel pairs 2 to 1, 3 to 2 and 2 to 4.
  for (const Case& c : std::vector<Case>{{12, 2, 2}, {16, 2, 1}, {16, 3, 2}, {16, 2, 4}, {64, 1, 2}}) {
    vs::com::ComPtr<IPcmConverter> converter;
    // S_OK stays in place if nothing is thrown, so a layout that is accepted fails the comparison
    // below.
    HRESULT raised = S_OK;
    try {
      CreatePcmConverter(converter.ReleaseAndGetAddressOf(), c.width, c.source, c.target);
    } catch (const CVsSSException& e) {
      raised = e.Code();
    }
    EXPECT_EQ(raised, E_INVALIDARG) << c.width << " " << c.source << " " << c.target;
  }
  // Null pointers are reported through the return value, unlike bad layouts, which throw.
  EXPECT_EQ(CreatePcmConverter(nullptr, 16, 2, 2), E_POINTER);
  auto converter = Make(16, 2, 2, {1, 0});
  EXPECT_EQ(converter->SetChannelMap(nullptr), E_POINTER);
  BYTE out[4];
  EXPECT_EQ(converter->Convert(nullptr, out, 4), E_POINTER);
}

}  // namespace
