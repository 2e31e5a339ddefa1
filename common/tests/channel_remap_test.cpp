/*
 * Checks how channel maps are built, combined and applied to interleaved samples. A map holds one
 * entry per source channel: the index of the target channel it feeds, or -1 when it is dropped. It
 * comes from an explicit list or from the speaker masks of two extensible formats, may be composed
 * with a second map, and then drives a conversion between buffers or in place. The tests also
 * cover the format and speaker list helpers that supply those masks.
 */
#include "common/pipe/channel_remap.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/results.h"
#include "common/wave/speaker_list.h"
#include "common/wave/wave_format.h"

namespace {

// Reads the map back through its accessors, so that a whole map can be compared at once.
std::vector<int> MapOf(const ChannelRemap& remap) {
  std::vector<int> map;
  for (int i = 0; i < remap.SourceChannels(); ++i) map.push_back(remap.Entry(i));
  return map;
}

TEST(ChannelRemap, ListTablesAreCheckedBeforeUse) {
  struct Case {
    const char* what;
    // Bits round up to whole bytes, so 24 is a 3-byte sample and 33 would need five.
    int validBits;
    // An entry must lie between -1 and the channel count less one: with two channels, 1 is the
    // highest valid entry.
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
    // Each case starts from a known swap map, so a refused list can be shown to leave the earlier
    // map in place.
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
  // Source 0 goes to target 1 and source 1 is dropped, so nothing feeds target 0. Unsigned 8-bit
  // sound has its midpoint at 0x80, and that is the fill: the frame 11 22 becomes 80 11.
  const BYTE expected[4] = {0x80, 0x11, 0x80, 0x33};
  EXPECT_EQ(std::vector<BYTE>(out, out + 4), std::vector<BYTE>(expected, expected + 4));
}

WaveFormat Extensible(WORD bits, WORD channels, DWORD mask) {
  WaveFormat format;
  format.SetExtensiblePcm(48000, bits, channels, 0, mask);
  return format;
}

TEST(ChannelRemap, MasksMapSpeakersToTheSameSpeakers) {
  // Mask 0x3F names speakers 0 to 5, and 0x33 names speakers 0, 1, 4 and 5. Channels follow the
  // set bits from the lowest up.
  const WaveFormat six = Extensible(16, 6, 0x3F);
  const WaveFormat four = Extensible(16, 4, 0x33);
  ChannelRemap remap;
  ASSERT_EQ(remap.SetFromMasks(&six, &four), S_OK);
  // Source channel 4 carries speaker 4, which is the third speaker of the target and so has index
  // 2. Speakers 2 and 3 don't exist there and are dropped.
  EXPECT_EQ(MapOf(remap), (std::vector<int>{0, 1, -1, -1, 2, 3}));
  EXPECT_EQ(remap.TargetChannels(), 4);
  const int16_t frame[6] = {1, 2, 3, 4, 5, 6};
  int16_t out[4] = {};
  ASSERT_EQ(remap.Convert(frame, 1, out), S_OK);
  EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{1, 2, 5, 6}));

  const WaveFormat wide = Extensible(24, 4, 0x33);
  WaveFormat plain;
  // A plain PCM format carries no speaker mask, so there is nothing to match.
  plain.SetPcm(48000, 16, 6);
  const WaveFormat tooManySpeakers = Extensible(16, 2, 0x33);  // four speakers, two channels
  EXPECT_EQ(remap.SetFromMasks(&six, &wide), E_FAIL);
  EXPECT_EQ(remap.SetFromMasks(&plain, &four), E_FAIL);
  EXPECT_EQ(remap.SetFromMasks(nullptr, &four), E_FAIL);
  EXPECT_EQ(remap.SetFromMasks(&six, &tooManySpeakers), E_FAIL);
  EXPECT_EQ(MapOf(remap), (std::vector<int>{0, 1, -1, -1, 2, 3}));  // kept
}

TEST(ChannelRemap, InPlaceExpansionRunsBackToFront) {
  const WaveFormat four = Extensible(16, 4, 0x33);
  const WaveFormat six = Extensible(16, 6, 0x3F);
  ChannelRemap remap;
  ASSERT_EQ(remap.SetFromMasks(&four, &six), S_OK);
  std::vector<int16_t> data = {1, 2, 5, 6, 11, 12, 15, 16, 0, 0, 0, 0};  // room for two six-channel frames
  ASSERT_EQ(remap.ConvertInPlace(data.data(), 2), S_OK);
  // The six-channel output of frame one covers indexes 0 to 5, while frame two is still unread at
  // 4 to 7. Running forward would overwrite 11 and 12, so the last frame has to go first. Inside a
  // frame, 5 and 6 must likewise be read before silence lands on their places.
  EXPECT_EQ(data, (std::vector<int16_t>{1, 2, 0, 0, 5, 6, 11, 12, 0, 0, 15, 16}));
}

TEST(ChannelRemap, ComposeFollowsOneMapWithTheOther) {
  const WaveFormat six = Extensible(16, 6, 0x3F);
  const WaveFormat four = Extensible(16, 4, 0x33);
  ChannelRemap remap;
  ASSERT_EQ(remap.SetFromMasks(&six, &four), S_OK);
  ChannelRemap swap;
  int8_t swapList[4] = {0, 1, 3, 2};
  ASSERT_EQ(swap.SetFromList(16, 4, swapList), S_OK);
  ASSERT_EQ(remap.Compose(swap), S_OK);
  // Source 4 went to 2 and the swap sends 2 to 3; source 5 goes by way of 3 to 2. Dropped channels
  // stay dropped.
  EXPECT_EQ(MapOf(remap), (std::vector<int>{0, 1, -1, -1, 3, 2}));

  ChannelRemap wider;
  ASSERT_EQ(wider.SetFromList(24, 4, swapList), S_OK);
  EXPECT_EQ(remap.Compose(wider), E_FAIL);  // 2 and 3 bytes a sample
  ChannelRemap six2six;
  int8_t identity[6] = {0, 1, 2, 3, 4, 5};
  ASSERT_EQ(six2six.SetFromList(16, 6, identity), S_OK);
  EXPECT_EQ(remap.Compose(six2six), E_FAIL);  // 4 targets feed no 6-channel source
}

TEST(ChannelRemap, ComposeWithAWiderRemapWritesItsFrames) {
  // Four channels kept in place, then spread over 5.1: the frames written are six wide.
  ChannelRemap keep;
  int8_t identity[4] = {0, 1, 2, 3};
  ASSERT_EQ(keep.SetFromList(16, 4, identity), S_OK);
  const WaveFormat four = Extensible(16, 4, 0x33);
  const WaveFormat six = Extensible(16, 6, 0x3F);
  ChannelRemap spread;
  ASSERT_EQ(spread.SetFromMasks(&four, &six), S_OK);
  ASSERT_EQ(keep.Compose(spread), S_OK);
  EXPECT_EQ(keep.TargetChannels(), 6);
  const int16_t frame[4] = {1, 2, 5, 6};
  // The -1 fill shows up any sample the conversion fails to write, including the two that must
  // become silence.
  int16_t out[6] = {-1, -1, -1, -1, -1, -1};
  ASSERT_EQ(keep.Convert(frame, 1, out), S_OK);
  EXPECT_EQ(std::vector<int16_t>(out, out + 6), (std::vector<int16_t>{1, 2, 0, 0, 5, 6}));
}

TEST(ChannelRemap, ExtensibleFormsOfPlainFormats) {
  WaveFormat pcm20;
  pcm20.SetPcm(44100, 20, 2);
  WaveFormat out;
  // 20-bit samples occupy three bytes, so the container is 24 bits with 20 valid, and two channels
  // make a block of 6. Stereo gets the mask of the first two speakers.
  EXPECT_EQ(out.SetExtensibleFrom(pcm20), 0);
  EXPECT_EQ(out.FormatTag(), kWaveFormatExtensible);
  EXPECT_EQ(out.BitsPerSample(), 24);
  EXPECT_EQ(out.GetValidBits(), 20);
  EXPECT_EQ(out.BlockAlign(), 6);
  EXPECT_EQ(out.ChannelMask(), 0x3u);

  WaveFormat float32;
  float32.SetFloat32(48000, 6);
  EXPECT_EQ(out.SetExtensibleFrom(float32), 0);
  EXPECT_TRUE(out.IsFloat());
  EXPECT_EQ(out.BitsPerSample(), 32);
  EXPECT_EQ(out.ChannelMask(), 0x3Fu);

  const WaveFormat ext = Extensible(16, 4, 0x33);
  // A source that is already extensible is taken over as it stands, and the result is 1 instead of
  // 0.
  EXPECT_EQ(out.SetExtensibleFrom(ext), 1);
  EXPECT_EQ(out.Compare(ext), 0);

  WaveFormat other;
  other.SetFormatTag(0x55);
  // The result 0 does not tell whether `out` was written: the PCM source above also gave 0 and did
  // change it.
  EXPECT_EQ(out.SetExtensibleFrom(other), 0);
  EXPECT_EQ(out.Compare(ext), 0);  // unchanged
}

TEST(ChannelRemap, SpeakerListsAndMasks) {
  // The set bits are 0, 1, 4, 5 and 31. The top bit is included to show that it survives the trip
  // to a list and back.
  const SpeakerList list = SpeakerList::FromMask(0x80000033u);
  EXPECT_EQ(list.count, 5u);
  EXPECT_EQ(std::vector<int8_t>(list.codes, list.codes + 5), (std::vector<int8_t>{0, 1, 4, 5, 31}));
  EXPECT_EQ(ChannelRemap::ListToMask(list), 0x80000033u);
  ChannelRemap remap;
  // With five entries an index must be below 5, which codes 5 and 31 are not.
  EXPECT_EQ(remap.SetFromList(16, list), E_INVALIDARG);  // speaker codes are no channel indexes here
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
    // Source and target frames have the same size here, but each target slot is also the place of
    // another source sample. The frame must be read before its samples are replaced.
    EXPECT_EQ(data, c.expected);
  }
}

TEST(ChannelRemap, ThreeByteSamplesMoveWhole) {
  ChannelRemap remap;
  int8_t list[2] = {1, 0};
  ASSERT_EQ(remap.SetFromList(24, 2, list), S_OK);
  BYTE data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_EQ(remap.ConvertInPlace(data, 2), S_OK);
  // Samples trade places while the three bytes inside each keep their order.
  const BYTE expected[12] = {4, 5, 6, 1, 2, 3, 10, 11, 12, 7, 8, 9};
  EXPECT_EQ(std::vector<BYTE>(data, data + 12), std::vector<BYTE>(expected, expected + 12));
}

TEST(ChannelRemap, ConvertWithoutAMapFails) {
  // A new object has no map until one of the setters succeeds.
  ChannelRemap remap;
  BYTE data[4] = {};
  EXPECT_EQ(remap.Convert(data, 1, data), E_FAIL);
  EXPECT_EQ(remap.ConvertInPlace(data, 1), E_FAIL);
}

TEST(ChannelRemap, ListToMaskSetsOneBitPerEntry) {
  int8_t list[4] = {0, 1, 5, 33};
  // Entries 0, 1 and 5 give 1 + 2 + 0x20 = 0x23. Entry 33 lies past the 32-bit mask and adds no
  // bit of its own.
  EXPECT_EQ(ChannelRemap::ListToMask(4, list), 0x23u);
  EXPECT_EQ(ChannelRemap::ListToMask(0, list), 0u);
}

}  // namespace
