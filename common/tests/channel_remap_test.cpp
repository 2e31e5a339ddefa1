#include "common/pipe/channel_remap.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/results.h"

namespace {

std::vector<int> MapOf(const ChannelRemap& remap) {
  std::vector<int> map;
  for (int i = 0; i < remap.SourceChannels(); ++i) map.push_back(remap.Entry(i));
  return map;
}

TEST(ChannelRemap, ListTablesAreCheckedBeforeUse) {
  struct Case {
    const char* what;
    int validBits;
    std::vector<int8_t> entries;
    HRESULT expected;
  };
  const Case cases[] = {
      {"permutation", 16, {1, 0, 3, 2}, S_OK},
      {"dropped channel", 24, {0, -1}, S_OK},
      {"entry at the count", 16, {0, 2}, E_INVALIDARG},
      {"entry below -1", 16, {0, -2}, E_INVALIDARG},
      {"entry beyond 31", 16, std::vector<int8_t>(4, 40), E_INVALIDARG},
      {"more than 32 channels", 16, std::vector<int8_t>(33, 0), E_INVALIDARG},
      {"no channels", 16, {}, E_INVALIDARG},
      {"five bytes a sample", 33, {0}, E_INVALIDARG},
      {"no bits", 0, {0}, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    ChannelRemap remap;
    ASSERT_EQ(remap.SetFromList(16, 2, std::vector<int8_t>{1, 0}.data()), S_OK);
    EXPECT_EQ(remap.SetFromList(c.validBits, static_cast<DWORD>(c.entries.size()), c.entries.data()), c.expected)
        << c.what;
    if (c.expected != S_OK) {
      EXPECT_EQ(MapOf(remap), (std::vector<int>{1, 0})) << c.what << ": changed";
    }
  }
}

TEST(ChannelRemap, EightBitExpansionFillsUnsignedSilence) {
  ChannelRemap remap;
  // One source channel to two targets: the second of a two-entry list is unused by the source.
  int8_t list[2] = {1, -1};
  ASSERT_EQ(remap.SetFromList(8, 2, list), S_OK);
  const BYTE source[4] = {0x11, 0x22, 0x33, 0x44};  // two frames of two channels
  BYTE out[4] = {};
  ASSERT_EQ(remap.Convert(source, 2, out), S_OK);
  const BYTE expected[4] = {0x80, 0x11, 0x80, 0x33};
  EXPECT_EQ(std::vector<BYTE>(out, out + 4), std::vector<BYTE>(expected, expected + 4));
}

TEST(ChannelRemap, ComposeFollowsOneMapWithTheOther) {
  ChannelRemap first;
  int8_t sixToFour[6] = {0, 1, -1, -1, 2, 3};
  ASSERT_EQ(first.SetFromList(16, 6, sixToFour), S_OK);
  ChannelRemap partial;
  int8_t fourList[4] = {0, 1, 3, 2};
  ASSERT_EQ(partial.SetFromList(16, 4, fourList), S_OK);
  // Six-channel lists give T = 6; the reference composition needs T = 4, so compose a 4 to 4 first.
  EXPECT_EQ(first.Compose(partial), E_FAIL);

  ChannelRemap swap;
  int8_t swapList[4] = {1, 0, 2, 3};
  ASSERT_EQ(swap.SetFromList(16, 4, swapList), S_OK);
  ASSERT_EQ(swap.Compose(partial), S_OK);
  EXPECT_EQ(MapOf(swap), (std::vector<int>{1, 0, 3, 2}));

  ChannelRemap wider;
  ASSERT_EQ(wider.SetFromList(24, 4, fourList), S_OK);
  EXPECT_EQ(swap.Compose(wider), E_FAIL);  // 2 and 3 bytes a sample
}

TEST(ChannelRemap, InPlaceRunsInTheDirectionThatKeepsUnreadInput) {
  struct Case {
    std::vector<int8_t> list;
    std::vector<int16_t> data;  // room for the larger frames
    DWORD frames;
    std::vector<int16_t> expected;
  };
  // Swap two channels of three frames (same size), and reverse three channels.
  const Case cases[] = {
      {{1, 0}, {1, 2, 3, 4, 5, 6}, 3, {2, 1, 4, 3, 6, 5}},
      {{2, 1, 0}, {1, 2, 3, 4, 5, 6}, 2, {3, 2, 1, 6, 5, 4}},
  };
  for (const Case& c : cases) {
    ChannelRemap remap;
    ASSERT_EQ(remap.SetFromList(16, static_cast<DWORD>(c.list.size()), c.list.data()), S_OK);
    std::vector<int16_t> data = c.data;
    ASSERT_EQ(remap.ConvertInPlace(data.data(), c.frames), S_OK);
    EXPECT_EQ(data, c.expected);
  }
}

TEST(ChannelRemap, ThreeByteSamplesMoveWhole) {
  ChannelRemap remap;
  int8_t list[2] = {1, 0};
  ASSERT_EQ(remap.SetFromList(24, 2, list), S_OK);
  BYTE data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_EQ(remap.ConvertInPlace(data, 2), S_OK);
  const BYTE expected[12] = {4, 5, 6, 1, 2, 3, 10, 11, 12, 7, 8, 9};
  EXPECT_EQ(std::vector<BYTE>(data, data + 12), std::vector<BYTE>(expected, expected + 12));
}

TEST(ChannelRemap, ConvertWithoutAMapFails) {
  ChannelRemap remap;
  BYTE data[4] = {};
  EXPECT_EQ(remap.Convert(data, 1, data), E_FAIL);
  EXPECT_EQ(remap.ConvertInPlace(data, 1), E_FAIL);
}

TEST(ChannelRemap, ListToMaskSetsOneBitPerEntry) {
  int8_t list[4] = {0, 1, 5, 33};
  EXPECT_EQ(ChannelRemap::ListToMask(4, list), 0x23u);
  EXPECT_EQ(ChannelRemap::ListToMask(0, list), 0u);
}

}  // namespace
