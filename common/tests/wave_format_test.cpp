// The wave format record: its byte layout, the setters' arithmetic, the kind switches, comparison
// and copying, speaker texts and position conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/wave/speaker_list.h"
#include "common/wave/stream_format_block.h"
#include "common/wave/stream_position.h"
#include "common/wave/wave_format.h"

namespace {

// The fields a case expects; valid bits and mask only for the extensible form.
struct Fields {
  WORD tag, channels;
  DWORD rate, average;
  WORD align, bits, extra, valid;
  DWORD mask;
  WORD subTag;
};

// Checks go on after a mismatch, so one wrong value doesn't hide the others. The branch goes by
// the expected tag: in a row for a plain record the last three numbers are never compared and just
// stand as zeros.
void ExpectFields(const WaveFormat& f, const Fields& e) {
  EXPECT_EQ(f.FormatTag(), e.tag);
  EXPECT_EQ(f.Channels(), e.channels);
  EXPECT_EQ(f.SamplesPerSec(), e.rate);
  EXPECT_EQ(f.AvgBytesPerSec(), e.average);
  EXPECT_EQ(f.BlockAlign(), e.align);
  EXPECT_EQ(f.BitsPerSample(), e.bits);
  EXPECT_EQ(f.ExtraSize(), e.extra);
  if (e.tag == kWaveFormatExtensible) {
    EXPECT_EQ(f.ValidBitsField(), e.valid);
    EXPECT_EQ(f.ChannelMask(), e.mask);
    EXPECT_EQ(f.GetSubFormatTag(), e.subTag);
  }
}

WaveFormat Pcm(DWORD rate, WORD bits, WORD channels) {
  WaveFormat f;
  f.SetPcm(rate, bits, channels);
  return f;
}

WaveFormat Float32(DWORD rate, WORD channels) {
  WaveFormat f;
  f.SetFloat32(rate, channels);
  return f;
}

// A refused setter is reported but the record is still returned, since a gtest ASSERT cannot be
// used in a function that returns a value.
WaveFormat ExtPcm(DWORD rate, WORD bits, WORD channels, WORD valid, DWORD mask) {
  WaveFormat f;
  EXPECT_TRUE(f.SetExtensiblePcm(rate, bits, channels, valid, mask));
  return f;
}

WaveFormat ExtFloat(DWORD rate, WORD bits, WORD channels, WORD valid, DWORD mask) {
  WaveFormat f;
  EXPECT_TRUE(f.SetExtensibleFloat(rate, bits, channels, valid, mask));
  return f;
}

// The numbers are made of differing bytes, so a swapped order shows. 258 channels of 3 bytes give
// a block align of 774, which is 0x0306.
TEST(WaveFormatRecord, BytesSitAtTheirLittleEndianOffsets) {
  WaveFormat f = ExtPcm(0x00012345, 24, 0x0102, 20, 0xA1B2C3D4);
  const BYTE expected[40] = {0xFE, 0xFF, 0x02, 0x01, 0x45, 0x23, 0x01, 0x00,  // tag, channels, rate
                             0x9E, 0xA2, 0x70, 0x03,                          // average: 0x0306 x 0x12345
                             0x06, 0x03, 0x18, 0x00, 0x16, 0x00, 0x14, 0x00,  // align, bits, extra, valid
                             0xD4, 0xC3, 0xB2, 0xA1,                          // mask
                             0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,  // sub-format PCM
                             0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  EXPECT_EQ(f.AvgBytesPerSec(), 0x0306u * 0x12345u);
  EXPECT_EQ(std::memcmp(f.Bytes(), expected, 40), 0);
  const WaveFormat back = WaveFormat::FromBytes(expected, sizeof(expected));
  EXPECT_EQ(back.Compare(f), 0);
  // A short stored record leaves the rest zero.
  const WaveFormat shortRecord = WaveFormat::FromBytes(expected, 16);
  // The 16 bytes end right after the bit depth at offset 14. The extra size, 22 in the source
  // bytes, starts at offset 16 and must not get through.
  EXPECT_EQ(shortRecord.ExtraSize(), 0);
  EXPECT_EQ(shortRecord.BitsPerSample(), 24);
  EXPECT_EQ(WaveFormat().FormatTag(), 0);
}

TEST(WaveFormatRecord, Setters) {
  struct Case {
    const char* label;
    WaveFormat format;
    Fields expected;
  };
  // Block align is the depth rounded up to whole bytes times the channels, and the average is that
  // times the rate: 12 bits take 2 bytes, 2 x 3 = 6, 6 x 8000 = 48000. In the extensible rows a
  // zero valid count takes the given depth, and a zero mask the default for the channel count.
  // Given 20 bits and no valid count, PCM stores a container of 24 with 20 valid, while float
  // leaves 20 in the depth field and still takes 3 bytes.
  const Case cases[] = {
      {"pcm 44100/16/2", Pcm(44100, 16, 2), {1, 2, 44100, 176400, 4, 16, 0, 0, 0, 0}},
      {"pcm 12 bits takes 2 bytes", Pcm(8000, 12, 3), {1, 3, 8000, 48000, 6, 12, 0, 0, 0, 0}},
      {"pcm 8 bits mono", Pcm(22050, 8, 1), {1, 1, 22050, 22050, 1, 8, 0, 0, 0, 0}},
      {"float32", Float32(48000, 6), {3, 6, 48000, 1152000, 24, 32, 0, 0, 0, 0}},
      {"ext pcm 20 raises the container", ExtPcm(48000, 20, 2, 0, 0), {0xFFFE, 2, 48000, 288000, 6, 24, 22, 20, 0x3, 1}},
      {"ext pcm given valid keeps bits", ExtPcm(48000, 32, 2, 24, 0), {0xFFFE, 2, 48000, 384000, 8, 32, 22, 24, 0x3, 1}},
      {"ext pcm own mask", ExtPcm(44100, 16, 2, 16, 0x600), {0xFFFE, 2, 44100, 176400, 4, 16, 22, 16, 0x600, 1}},
      {"ext pcm 6 channels", ExtPcm(44100, 16, 6, 0, 0), {0xFFFE, 6, 44100, 529200, 12, 16, 22, 16, 0x3F, 1}},
      {"ext float keeps 20", ExtFloat(44100, 20, 1, 0, 0), {0xFFFE, 1, 44100, 132300, 3, 20, 22, 20, 0x1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ExpectFields(c.format, c.expected);
  }
  WaveFormat f;
  f.SetFloat64(44100, 2);
  ExpectFields(f, {3, 2, 44100, 705600, 16, 64, 0, 0, 0, 0});
}

TEST(WaveFormatRecord, ExtensibleRefusesValidBitsAboveContainerAndChangesNothing) {
  WaveFormat f = Pcm(44100, 16, 2);
  const WaveFormat before = f;
  // 24 valid bits are refused against the 20 given, although the 3 bytes such samples take would
  // hold them.
  EXPECT_FALSE(f.SetExtensiblePcm(48000, 20, 2, 24, 0));
  EXPECT_FALSE(f.SetExtensibleFloat(48000, 16, 2, 32, 0));
  // Raw bytes are compared because `Compare` looks at just 16 of them for PCM and would miss a
  // write further back.
  EXPECT_EQ(std::memcmp(f.Bytes(), before.Bytes(), 40), 0);
}

TEST(WaveFormatRecord, DefaultChannelMasks) {
  // Indexed by channel count. From 1 to 8 the mask has one bit per channel, such as 0x37 with five
  // bits for 5 channels; 0, 9 and the largest WORD give 0x80000000.
  const DWORD expected[] = {0x80000000u, 0x1, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x13F, 0x63F, 0x80000000u};
  for (WORD channels = 0; channels < 10; ++channels) {
    EXPECT_EQ(DefaultChannelMask(channels), expected[channels]) << channels;
  }
  EXPECT_EQ(DefaultChannelMask(0xFFFF), 0x80000000u);
}

TEST(WaveFormatRecord, SubFormatsAndResolvedTags) {
  WaveFormat f = ExtFloat(44100, 32, 2, 0, 0);
  EXPECT_TRUE(f.HasStandardSubFormat());
  EXPECT_TRUE(f.IsFloat());
  EXPECT_TRUE(f.IsPcmOrFloat());
  EXPECT_FALSE(f.IsPcm());
  f.Bytes()[24] = 0x55;  // another standard sub-format: only the first word differs
  EXPECT_EQ(f.GetSubFormatTag(), 0x55);
  EXPECT_FALSE(f.IsPcmOrFloat());
  // Byte 39 is the last of the record, so the whole sub-format has to match and not just its
  // start.
  f.Bytes()[39] ^= 1;  // not standard any more
  EXPECT_FALSE(f.HasStandardSubFormat());
  EXPECT_EQ(f.GetSubFormatTag(), 0);
  EXPECT_EQ(f.ResolvedTag(), 0);
  EXPECT_EQ(f.GetValidBits(), 32) << "not PCM or float: the container";
  EXPECT_FALSE(f.Change(48000, 0, 0));

  // A plain record's leftover sub-format bytes are not an extensible form.
  WaveFormat plain = ExtPcm(44100, 24, 2, 20, 0);
  plain.SetPcm(44100, 16, 2);
  EXPECT_FALSE(plain.HasStandardSubFormat());
  EXPECT_EQ(plain.GetValidBits(), 16);
  EXPECT_EQ(ExtPcm(44100, 24, 2, 20, 0).GetValidBits(), 20);
  WaveFormat adpcm;
  adpcm.SetFormatTag(2);
  EXPECT_FALSE(adpcm.IsPcmOrFloat());
  EXPECT_FALSE(adpcm.SetIntBits(16));
  EXPECT_FALSE(adpcm.SetFloatBits(32));
}

TEST(WaveFormatRecord, SizeCompareAndAssign) {
  // PCM takes 16 bytes, without an extra size field; the float form takes 18 with that field, and
  // the extensible form adds its 22 extra bytes to make 40.
  EXPECT_EQ(Pcm(44100, 16, 2).GetSize(), 16u);
  EXPECT_EQ(Float32(44100, 2).GetSize(), 18u);
  EXPECT_EQ(ExtPcm(44100, 16, 2, 0, 0).GetSize(), 40u);

  // Tags differ: 1 both ways.
  EXPECT_EQ(Pcm(44100, 16, 2).Compare(ExtPcm(44100, 16, 2, 0, 0)), 1);
  EXPECT_EQ(ExtPcm(44100, 16, 2, 0, 0).Compare(Pcm(44100, 16, 2)), 1);
  // First differing byte, unsigned: rate 44100 (0x44 0xAC) against 48000 (0x80 0xBB).
  EXPECT_EQ(Pcm(44100, 16, 2).Compare(Pcm(48000, 16, 2)), -1);
  EXPECT_EQ(Pcm(48000, 16, 2).Compare(Pcm(44100, 16, 2)), 1);
  // PCM compares 16 bytes only; the float form also its extra size.
  WaveFormat a = Pcm(44100, 16, 2), b = a;
  // Both changes lie behind the first 16 bytes: the extra size at offset 16 and a byte of the
  // sub-format at 30.
  b.Bytes()[30] = 7;
  b.SetExtraSize(3);
  EXPECT_EQ(a.Compare(b), 0);
  WaveFormat x = Float32(44100, 2), y = x;
  y.SetExtraSize(22);
  EXPECT_EQ(x.Compare(y), 1);
  EXPECT_EQ(y.Compare(x), 1);
  // An extra size beyond the record still compares only the record's bytes.
  WaveFormat big = ExtPcm(44100, 16, 2, 0, 0), bigToo = big;
  // 18 + 500 would run to 518 bytes, so the length has to stop at the record's 40. Flipping byte
  // 39 from 0x71 to 0x8E then shows that the last byte still counts and that it compares as
  // unsigned.
  big.SetExtraSize(500);
  bigToo.SetExtraSize(500);
  EXPECT_EQ(big.Compare(bigToo), 0);
  bigToo.Bytes()[39] ^= 0xFF;
  EXPECT_EQ(big.Compare(bigToo), -1);

  struct Case {
    const char* label;
    WaveFormat from;
    size_t copied;
  };
  WaveFormat otherExtra = ExtPcm(48000, 24, 6, 0, 0);
  // With an extra size other than 22 the record no longer counts as a full extensible one: 18
  // bytes are copied, not 40 and not 18 + 10.
  otherExtra.SetExtraSize(10);
  WaveFormat tagZero = Pcm(48000, 24, 6);
  tagZero.SetFormatTag(0);
  const Case cases[] = {
      {"pcm", Pcm(48000, 24, 6), 16},
      {"tag 0", tagZero, 16},
      {"float", Float32(48000, 6), 18},
      {"extensible", ExtPcm(48000, 24, 6, 0, 0), 40},
      {"extensible with other extra size", otherExtra, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WaveFormat target;
    // The fill shows how far the copy reached: the bytes behind `copied` must still be 0xEE.
    std::memset(target.Bytes(), 0xEE, 40);
    target.Assign(c.from);
    EXPECT_EQ(std::memcmp(target.Bytes(), c.from.Bytes(), c.copied), 0);
    for (size_t i = c.copied; i < 40; ++i) EXPECT_EQ(target.Bytes()[i], 0xEE) << "byte " << i;
  }
}

TEST(WaveFormatRecord, ChangeKeepsZeroArgumentsWithinTheKind) {
  WaveFormat f = Pcm(44100, 16, 2);
  EXPECT_TRUE(f.Change(0, 24, 0));
  ExpectFields(f, {1, 2, 44100, 264600, 6, 24, 0, 0, 0, 0});
  // Starts from the record the last call left, so the depth of 24 carries over: 3 bytes x 1
  // channel = 3, and 3 x 48000 = 144000.
  EXPECT_TRUE(f.Change(48000, 0, 1));
  ExpectFields(f, {1, 1, 48000, 144000, 3, 24, 0, 0, 0, 0});

  // 0x60F has six bits like the default 0x3F but differs from it, so a mask wrongly recomputed for
  // six channels would show.
  WaveFormat e = ExtPcm(44100, 24, 6, 20, 0x60F);
  EXPECT_TRUE(e.Change(96000, 0, 0));  // keeps valid bits and mask
  ExpectFields(e, {0xFFFE, 6, 96000, 1728000, 18, 24, 22, 20, 0x60F, 1});
  EXPECT_TRUE(e.Change(0, 20, 2));  // new depth recomputes valid bits, new count its default mask
  ExpectFields(e, {0xFFFE, 2, 96000, 576000, 6, 24, 22, 20, 0x3, 1});
  // The valid count has to follow the depth: the old 20 would not fit a 16-bit container.
  EXPECT_TRUE(e.Change(0, 16, 0));
  ExpectFields(e, {0xFFFE, 2, 96000, 384000, 4, 16, 22, 16, 0x3, 1});

  WaveFormat fl = Float32(44100, 2);
  EXPECT_FALSE(fl.Change(0, 24, 0)) << "a plain float of 24 bits does not exist";
  EXPECT_EQ(fl.BitsPerSample(), 32);
  EXPECT_TRUE(fl.Change(0, 64, 0));
  ExpectFields(fl, {3, 2, 44100, 705600, 16, 64, 0, 0, 0, 0});
}

TEST(WaveFormatRecord, KindSwitches) {
  struct Case {
    const char* label;
    WaveFormat start;
    DWORD rate;
    WORD bits, channels;
    Fields expected;
  };
  // The rows of 32 and 64 bits end as float, the lower depths as integer PCM, and a zero depth
  // keeps the kind. A switch changes the tag of a plain record but the sub-format of an extensible
  // one, whose mask stays: 20 valid bits become 32, and 6 x 4 x 44100 = 1058400. On the way back,
  // 20 bits again sit in a container of 24.
  const Case cases[] = {
      {"16 to 32 becomes float", Pcm(44100, 16, 2), 0, 32, 0, {3, 2, 44100, 352800, 8, 32, 0, 0, 0, 0}},
      {"16 to 24 stays pcm", Pcm(44100, 16, 2), 0, 24, 0, {1, 2, 44100, 264600, 6, 24, 0, 0, 0, 0}},
      {"float 32 to 64 stays float", Float32(44100, 2), 0, 64, 0, {3, 2, 44100, 705600, 16, 64, 0, 0, 0, 0}},
      {"float to 16 becomes pcm", Float32(48000, 1), 0, 16, 2, {1, 2, 48000, 192000, 4, 16, 0, 0, 0, 0}},
      {"31 bits counts as across", Pcm(44100, 16, 1), 0, 31, 0, {1, 1, 44100, 176400, 4, 31, 0, 0, 0, 0}},
      {"ext pcm to 32 becomes ext float", ExtPcm(44100, 24, 6, 20, 0x3F), 0, 32, 0,
       {0xFFFE, 6, 44100, 1058400, 24, 32, 22, 32, 0x3F, 3}},
      {"ext float to 20 becomes ext pcm 20 in 24", ExtFloat(44100, 32, 2, 0, 0x3), 0, 20, 0,
       {0xFFFE, 2, 44100, 264600, 6, 24, 22, 20, 0x3, 1}},
      {"rate and channels only", Pcm(44100, 16, 2), 22050, 0, 1, {1, 1, 22050, 44100, 2, 16, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WaveFormat f = c.start;
    EXPECT_TRUE(f.ChangeWithKind(c.rate, c.bits, c.channels));
    ExpectFields(f, c.expected);
  }
  // Plain PCM to an odd float depth switches nothing but still reports success.
  WaveFormat p = Pcm(44100, 16, 2);
  EXPECT_TRUE(p.SetFloatBits(48));
  // A true result therefore does not prove that the depth was taken; the fields have to be read.
  EXPECT_EQ(p.FormatTag(), kWaveFormatPcm);
  EXPECT_EQ(p.BitsPerSample(), 16);
}

TEST(WaveFormatRecord, DefaultForChannels) {
  WaveFormat f;
  // Zeros stand for 44100 Hz and 16 bits. One and two channels get the plain form, six the
  // extensible one with its default mask, and 32 bits at six channels a float sub-format. The same
  // record is reused, so each call must overwrite what the last one left.
  EXPECT_TRUE(f.SetDefaultForChannels(0, 0, 1));
  ExpectFields(f, {1, 1, 44100, 88200, 2, 16, 0, 0, 0, 0});
  EXPECT_TRUE(f.SetDefaultForChannels(48000, 24, 2));
  ExpectFields(f, {1, 2, 48000, 288000, 6, 24, 0, 0, 0, 0});
  EXPECT_TRUE(f.SetDefaultForChannels(0, 0, 6));
  ExpectFields(f, {0xFFFE, 6, 44100, 529200, 12, 16, 22, 16, 0x3F, 1});
  EXPECT_TRUE(f.SetDefaultForChannels(96000, 32, 6));
  ExpectFields(f, {0xFFFE, 6, 96000, 2304000, 24, 32, 22, 32, 0x3F, 3});
}

TEST(WaveFormatRecord, Equivalence) {
  // A plain record matches an extensible one of the same kind, rate, depth and channels when the
  // valid bits equal the depth. The mask is ignored there, as the next line shows with 0x600, but
  // two extensible records must agree on it too.
  EXPECT_TRUE(Pcm(44100, 16, 2).IsEquivalent(ExtPcm(44100, 16, 2, 16, 0)));
  EXPECT_TRUE(ExtPcm(44100, 16, 2, 16, 0x600).IsEquivalent(Pcm(44100, 16, 2)));
  EXPECT_FALSE(Pcm(44100, 24, 2).IsEquivalent(ExtPcm(44100, 24, 2, 20, 0)));
  EXPECT_FALSE(Pcm(44100, 16, 2).IsEquivalent(ExtPcm(48000, 16, 2, 16, 0)));
  EXPECT_FALSE(Float32(44100, 2).IsEquivalent(ExtPcm(44100, 32, 2, 32, 0)));
  EXPECT_TRUE(Float32(44100, 2).IsEquivalent(ExtFloat(44100, 32, 2, 0, 0)));
  EXPECT_FALSE(ExtPcm(44100, 16, 2, 16, 0x3).IsEquivalent(ExtPcm(44100, 16, 2, 16, 0x600)));
}

TEST(WaveFormatRecord, FormatBlockIsZeroFilled) {
  auto block = AllocFormatBlock(22);
  ASSERT_TRUE(block);
  for (size_t i = 0; i < 40; ++i) ASSERT_EQ(block[i], 0);
}

TEST(SpeakerListText, AbbreviationsRunTogetherAsFarAsTheyFit) {
  struct Case {
    std::vector<int8_t> codes;
    DWORD size;
    const char* expected;
  };
  // The size counts the terminator: `LRLfe` needs 5 + 1 = 6, so with 4 the last name is dropped
  // whole instead of being cut to one letter. Codes without a name, here 18, -1 and 31, give a
  // question mark each.
  const Case cases[] = {
      {{0, 1, 2, 3, 4, 5}, 64, "LRCLfeLsRs"},
      {{0, 1, 3}, 4, "LR"},
      {{0, 1, 3}, 6, "LRLfe"},
      {{3}, 3, ""},
      {{17, 18, -1, 31, 6}, 64, "Ts???Lc"},
      {{9, 10, 11, 12, 13, 14, 15, 16}, 64, "LsdRsdTcTflTfrTfcTlsTrs"},
      {{}, 8, ""},
  };
  for (const Case& c : cases) {
    SpeakerList list;
    list.count = static_cast<DWORD>(c.codes.size());
    std::memcpy(list.codes, c.codes.data(), c.codes.size());
    char buffer[70];
    std::memset(buffer, '#', sizeof(buffer));
    list.ToText(buffer, c.size);
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(buffer[c.size], '#');
  }
  SpeakerList many;
  many.count = 1000;  // never read past the 32 codes
  char text[200];
  many.ToText(text, sizeof(text));
  EXPECT_EQ(std::string(text), std::string(32, 'L'));
  char untouched = '#';
  many.ToText(&untouched, 0);
  EXPECT_EQ(untouched, '#');
}

// Borrows the record, so `wave` must outlive the result, and later changes to it show through. The
// kind keeps its default, which is the wave kind.
StreamFormat WaveStream(WaveFormat& wave) {
  StreamFormat format;
  format.size = WaveFormat::kSize;
  format.format = &wave;
  return format;
}

TEST(StreamPositions, ConversionsThroughFrames) {
  WaveFormat wave = Pcm(44100, 16, 2);
  const StreamFormat format = WaveStream(wave);
  struct Case {
    DWORD from;
    int64_t value;
    DWORD to;
    int64_t expected;
  };
  // Values pass through whole frames, and each step drops its remainder: 1 ms is 44.1 frames and
  // gives 44, while 44 frames are 0.998 ms and give 0. A round trip can therefore lose a unit.
  const Case cases[] = {
      {kUnitMilliseconds, 1000, kUnitBytes, 176400},
      {kUnitHundredNanoseconds, 10000000, kUnitFrames, 44100},
      {kUnitMilliseconds, 1, kUnitFrames, 44},
      {kUnitFrames, 44, kUnitMilliseconds, 0},  // the remainder is lost
      {kUnitBytes, 7, kUnitFrames, 1},
      {kUnitFrames, 3, kUnitHundredNanoseconds, 680},
      {kUnitMilliseconds, -1000, kUnitFrames, -44100},
      {kUnitBytes, -7, kUnitFrames, -1},  // toward zero
      {kUnitFrames, int64_t{1} << 40, kUnitMilliseconds, (int64_t{1} << 40) * 1000 / 44100},
      // INT64_MAX x 44100 needs more than 64 bits on the way to frames; the result does not.
      {kUnitHundredNanoseconds, INT64_MAX, kUnitMilliseconds,
       static_cast<int64_t>(static_cast<__int128>(INT64_MAX) * 44100 / 10000000 * 1000 / 44100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " " + std::to_string(c.value) + " -> " + std::to_string(c.to));
    StreamPosition source{c.from, c.value};
    StreamPosition destination{c.to, 12345};
    ASSERT_EQ(ConvertStreamPosition(&destination, &source, &format), S_OK);
    EXPECT_EQ(destination.unit, c.to);
    EXPECT_EQ(destination.value, c.expected);
  }
}

TEST(StreamPositions, Failures) {
  WaveFormat wave = Pcm(44100, 16, 2);
  StreamFormat format = WaveStream(wave);
  StreamPosition source{kUnitMilliseconds, 10};

  // Equal units need no format at all.
  StreamPosition same{kUnitMilliseconds, 0};
  EXPECT_EQ(ConvertStreamPosition(&same, &source, nullptr), S_OK);
  EXPECT_EQ(same.value, 10);
  // A destination without a unit takes the source's, given a wave format.
  StreamPosition none{0, 0};
  EXPECT_EQ(ConvertStreamPosition(&none, &source, &format), S_OK);
  EXPECT_EQ(none.unit, static_cast<DWORD>(kUnitMilliseconds));
  EXPECT_EQ(none.value, 10);

  struct Case {
    const char* label;
    DWORD from, to;
    WaveFormat wave;
    DWORD kind, size;
  };
  // The case that uses it goes from milliseconds to frames, which needs the rate alone, so the
  // block align is checked even where it takes no part in the arithmetic.
  WaveFormat noAlign = wave;
  noAlign.SetBlockAlign(0);
  const Case cases[] = {
      {"unit 2 source", 2, kUnitFrames, wave, 1, 40},
      {"unit 2 destination", kUnitFrames, 2, wave, 1, 40},
      {"unit 6", kUnitMilliseconds, 6, wave, 1, 40},
      {"not a wave format", kUnitMilliseconds, kUnitFrames, wave, 2, 40},
      {"zero rate", kUnitMilliseconds, kUnitFrames, Pcm(0, 16, 2), 1, 40},
      {"zero block align", kUnitMilliseconds, kUnitFrames, noAlign, 1, 40},
      {"format bytes too short", kUnitMilliseconds, kUnitFrames, wave, 1, 12},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.label);
    StreamFormat f = WaveStream(c.wave);
    f.kind = c.kind;
    f.size = c.size;
    StreamPosition from{c.from, 10};
    StreamPosition to{c.to, 77};
    EXPECT_EQ(ConvertStreamPosition(&to, &from, &f), E_FAIL);
    EXPECT_EQ(to.value, 77);
  }
  StreamPosition to{kUnitFrames, 0};
  EXPECT_EQ(ConvertStreamPosition(&to, &source, nullptr), E_FAIL);
  // A result beyond 64 bits fails instead of wrapping.
  StreamPosition huge{kUnitFrames, INT64_MAX / 2};
  // Half of INT64_MAX frames at 4 bytes each is about twice what a signed 64-bit value holds.
  StreamPosition bytes{kUnitBytes, 0};
  EXPECT_EQ(ConvertStreamPosition(&bytes, &huge, &format), E_FAIL);
  EXPECT_EQ(ConvertStreamPosition(nullptr, &source, &format), E_POINTER);
  EXPECT_EQ(ConvertStreamPosition(&to, nullptr, &format), E_POINTER);
}

TEST(StreamFormatBlocks, CopiesHeaderAndBytesIntoOneBlock) {
  WaveFormat wave = Pcm(48000, 24, 2);
  StreamFormat given = WaveStream(wave);
  given.flags = kStreamFormatCanSeek | kStreamFormatProtected;
  StreamFormatBlock block;
  EXPECT_EQ(block.Get(), nullptr);
  ASSERT_EQ(block.Assign(&given), S_OK);
  const StreamFormat* copy = block.Get();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->version, 1u);
  EXPECT_EQ(copy->revision, 1u);
  EXPECT_EQ(copy->kind, kStreamFormatWave);
  EXPECT_EQ(copy->flags, given.flags);
  EXPECT_EQ(copy->size, 40u);
  EXPECT_EQ(copy->format, reinterpret_cast<const BYTE*>(copy) + sizeof(StreamFormat)) << "right behind the header";
  wave.SetSamplesPerSec(8000);  // the copy is its own
  ASSERT_NE(copy->Wave(), nullptr);
  EXPECT_EQ(copy->Wave()->SamplesPerSec(), 48000u);

  // Assigning from its own record replaces the block safely.
  ASSERT_EQ(block.Assign(block.Get()), S_OK);
  EXPECT_EQ(block.Get()->Wave()->BitsPerSample(), 24);

  // No format bytes: the header only, with no pointer and no size.
  StreamFormat bare;
  bare.size = 40;
  ASSERT_EQ(block.Assign(&bare), S_OK);
  EXPECT_EQ(block.Get()->format, nullptr);
  EXPECT_EQ(block.Get()->size, 0u);
  EXPECT_EQ(block.Get()->Wave(), nullptr);
  EXPECT_EQ(block.Assign(nullptr), E_POINTER);

  ASSERT_EQ(block.AssignWave(Float32(44100, 6), kStreamFormatCanSeek), S_OK);
  EXPECT_EQ(block.Get()->flags, kStreamFormatCanSeek);
  EXPECT_TRUE(block.Get()->Wave()->IsFloat());
  // Positions convert through the block's own format.
  StreamPosition from{kUnitFrames, 10}, to{kUnitBytes, 0};
  EXPECT_EQ(ConvertStreamPosition(&to, &from, block.Get()), S_OK);
  // 6 channels of 4 bytes make a frame of 24, so 10 frames are 240 bytes.
  EXPECT_EQ(to.value, 240);
  block.Reset();
  EXPECT_EQ(block.Get(), nullptr);
}

}  // namespace
