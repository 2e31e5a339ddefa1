/*
 * Checks the AIFF building blocks from the inside out: the extended sample rate, the header bytes
 * and their later patches, the chunk walk, and the speaker tables kept in the profile. Small
 * helpers assemble files chunk by chunk, so a test can break one field and leave the rest sound.
 * The walk is also run on files from the header writer, which ties the two together. The last
 * tests use sox and ffprobe as independent peers, so that an error shared by our reader and writer
 * would still show.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/registry/reg_profile.h"
#include "common/results.h"
#include "modules/aiff_format/aiff_channel_tables.h"
#include "modules/aiff_format/aiff_header.h"
#include "modules/aiff_format/extended_rate.h"
#include "modules/testing/memory_file.h"
#include "modules/testing/peer_tools.h"
#include "platform/testing/test_support.h"

namespace {

// The ten bytes as a vector, so they can be compared and appended to expected files.
std::vector<uint8_t> Rate(uint32_t rate) {
  uint8_t bytes[10];
  WriteExtendedRate(rate, bytes);
  return {bytes, bytes + 10};
}

TEST(ExtendedRate, CommonRatesBothWays) {
  // 44100 is 0xAC44 with bit 15 as its top bit, so the exponent field is 0x3FFF + 15 = 0x400E and
  // the mantissa starts with the number itself.
  EXPECT_EQ(Rate(44100), (std::vector<uint8_t>{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Rate(32000), (std::vector<uint8_t>{0x40, 0x0D, 0xFA, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Rate(48000), (std::vector<uint8_t>{0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}));
  // 8000 is 0x1F40 with bit 12 on top: the exponent field is 0x3FFF + 12 = 0x400B, and shifting
  // left by 3 to fill the top bit gives 0xFA00.
  EXPECT_EQ(Rate(8000), (std::vector<uint8_t>{0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Rate(0), std::vector<uint8_t>(10, 0));
  // 1 and 0xFFFFFFFF are the ends of the nonzero range; the largest value must come back exactly
  // and not merely by being limited.
  for (uint32_t rate : {1u, 8000u, 11025u, 12000u, 16000u, 22050u, 24000u, 32000u, 44100u, 48000u, 64000u, 88200u,
                        96000u, 128000u, 176400u, 192000u, 384000u, 0xFFFFFFFFu}) {
    const std::vector<uint8_t> bytes = Rate(rate);
    EXPECT_EQ(ReadExtendedRate(bytes.data()), rate) << rate;
  }
}

TEST(ExtendedRate, FractionsTruncateAndNonsenseGivesZero) {
  // 44100.5 Hz.
  const uint8_t fraction[10] = {0x40, 0x0E, 0xAC, 0x44, 0x80, 0, 0, 0, 0, 0};
  // With exponent 15 the first 16 mantissa bits are the integer part, so the 0x80 after 0xAC44
  // stands for one half and is dropped.
  EXPECT_EQ(ReadExtendedRate(fraction), 44100u);
  // The bytes of 44100 with the sign bit set, which turns 0x40 into 0xC0.
  const uint8_t negative[10] = {0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ReadExtendedRate(negative), 0u);
  // The largest exponent, 0x7FFF, with nothing but the integer bit set in the mantissa is
  // infinity.
  const uint8_t infinite[10] = {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ReadExtendedRate(infinite), 0u);
}

// Takes exactly four characters and no terminator, so the text must have at least four.
std::vector<uint8_t> Id(const char* text) { return {text, text + 4}; }
void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }
std::vector<uint8_t> Be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}

// The header is written before the length of the sound is known, so its sizes and frame count
// start at zero and Patches later says which bytes to overwrite.
TEST(AiffHeaderWriter, IntegerLayoutAndPatches) {
  AiffHeaderWriter header({2, 16, 44100, false});
  const std::vector<uint8_t>& b = header.Bytes();
  // 12 bytes of FORM header, 8 + 18 of COMM, and 8 + 8 of SSND up to the first sample.
  ASSERT_EQ(b.size(), 54u);
  std::vector<uint8_t> expected;
  Append(expected, Id("FORM"));
  Append(expected, Be32(0));
  Append(expected, Id("AIFF"));
  Append(expected, Id("COMM"));
  Append(expected, Be32(18));
  // Two channels, a frame count of zero in four bytes, then 16 bits per sample.
  Append(expected, {0, 2, 0, 0, 0, 0, 0, 16});
  Append(expected, Rate(44100));
  Append(expected, Id("SSND"));
  Append(expected, Be32(0));
  // The SSND body begins with its offset and block size, both zero here.
  Append(expected, Be32(0));
  Append(expected, Be32(0));
  EXPECT_EQ(b, expected);
  // 100 frames of 16-bit stereo are 400 bytes, which follow the 54 bytes of header.
  const auto patches = header.Patches(100, 54 + 400);
  ASSERT_EQ(patches.size(), 4u);
  EXPECT_EQ(patches[0].offset, 4u);
  // The FORM size leaves out its own id and size field, so it is 446 for a file of 454 bytes.
  EXPECT_EQ(patches[0].value, 54u + 400 - 8);
  // The frame count lies after the 12 FORM bytes, the 8-byte COMM header and the two channel
  // bytes.
  EXPECT_EQ(patches[2].offset, 22u);
  EXPECT_EQ(patches[2].value, 100u);
  EXPECT_EQ(patches[3].offset, 42u);
  // The 400 sound bytes plus the 8 bytes of offset and block size, which belong to the chunk.
  EXPECT_EQ(patches[3].value, 408u);
  EXPECT_FALSE(header.NeedsPad(100));
  AiffHeaderWriter mono8({1, 8, 8000, false});
  // Three frames of one byte are an odd length, and chunks must start at even positions.
  EXPECT_TRUE(mono8.NeedsPad(3));
  AiffHeaderWriter mono24({1, 24, 8000, false});
  // One frame of 24-bit mono is 3 bytes, so the pad depends on the byte count and not on the
  // number of frames.
  EXPECT_TRUE(mono24.NeedsPad(1));
  EXPECT_EQ(mono24.SoundBytes(3), 9u);
}

TEST(AiffHeaderWriter, FloatHasVersionChunkAndCountedName) {
  AiffHeaderWriter header({2, 32, 48000, true});
  const std::vector<uint8_t>& b = header.Bytes();
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 8, b.begin() + 12), Id("AIFC"));
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 12, b.begin() + 16), Id("FVER"));
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 16, b.begin() + 24), (std::vector<uint8_t>{0, 0, 0, 4, 0xA2, 0x80, 0x51, 0x40}));
  // The size 44 is the 18 plain COMM bytes, 4 for the compression id, and 22 for the name with its
  // count byte.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 24, b.begin() + 32), (std::vector<uint8_t>{'C', 'O', 'M', 'M', 0, 0, 0, 44}));
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 50, b.begin() + 54), Id("fl32"));
  // The name is a counted string: one length byte, then 21 characters. Together they are 22 bytes,
  // already even, so SSND follows at 76 with no pad.
  EXPECT_EQ(b[54], 21);
  EXPECT_EQ(std::string(b.begin() + 55, b.begin() + 76), "32-bit Floating Point");
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 76, b.begin() + 80), Id("SSND"));
}

// A file built from the header writer, `frames` frames of counting bytes, and extra chunks.
std::vector<uint8_t> WrittenFile(const AiffSound& sound, uint32_t frames) {
  AiffHeaderWriter header(sound);
  std::vector<uint8_t> file = header.Bytes();
  for (uint32_t i = 0; i < header.SoundBytes(frames); ++i) file.push_back(static_cast<uint8_t>(i));
  // The pad must be in place before Patches runs, because the file size passed there includes it.
  if (header.NeedsPad(frames)) file.push_back(0);
  for (const auto& patch : header.Patches(frames, static_cast<uint32_t>(file.size()))) {
    const std::vector<uint8_t> v = Be32(patch.value);
    std::copy(v.begin(), v.end(), file.begin() + patch.offset);
  }
  return file;
}

TEST(AiffChunkWalk, ReadsWhatTheWriterWrote) {
  // With three frames, the 24-bit mono sound has 9 bytes and the 8-bit one 3, so both padded and
  // unpadded files are walked.
  for (const AiffSound sound : {AiffSound{2, 16, 44100, false}, AiffSound{1, 24, 96000, false},
                                AiffSound{2, 32, 48000, true}, AiffSound{1, 8, 8000, false}}) {
    MemoryFile file(WrittenFile(sound, 3));
    AiffFileInfo info;
    ASSERT_EQ(WalkAiffChunks(file, info), S_OK);
    EXPECT_EQ(info.sound.channels, sound.channels);
    EXPECT_EQ(info.sound.sampleSize, sound.sampleSize);
    EXPECT_EQ(info.sound.rate, sound.rate);
    EXPECT_EQ(info.sound.isFloat, sound.isFloat);
    EXPECT_EQ(info.frames, 3u);
    // The pad byte is not part of the sound: 9 is expected for 24-bit mono although the file holds
    // 10.
    EXPECT_EQ(info.dataSize, sound.BytesPerSample() * sound.channels * 3);
    // The walk must leave the file at the first sample, ready for reading, even though chunks may
    // follow the sound.
    EXPECT_EQ(file.Tell(), info.dataStart);
  }
}

// The size is given apart from the body so that a test can state a false one. No pad is added; a
// caller with an odd body appends it.
std::vector<uint8_t> Chunk(const char* id, std::vector<uint8_t> body, uint32_t size) {
  std::vector<uint8_t> chunk = Id(id);
  Append(chunk, Be32(size));
  Append(chunk, body);
  return chunk;
}

// The FORM size is taken from the real body and counts the four bytes of the form type.
std::vector<uint8_t> Form(const char* type, const std::vector<std::vector<uint8_t>>& chunks) {
  std::vector<uint8_t> body = Id(type);
  for (const auto& chunk : chunks) Append(body, chunk);
  std::vector<uint8_t> file = Id("FORM");
  Append(file, Be32(static_cast<uint32_t>(body.size())));
  Append(file, body);
  return file;
}

// The frame count is fixed at 4. With a compression id the body grows from 18 to 24 bytes, the
// longer AIFF-C form.
std::vector<uint8_t> Comm(uint16_t channels, uint16_t bits, uint32_t rate, const char* compression = nullptr) {
  std::vector<uint8_t> body{static_cast<uint8_t>(channels >> 8), static_cast<uint8_t>(channels), 0, 0, 0, 4,
                            static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
  Append(body, Rate(rate));
  if (compression) {
    Append(body, Id(compression));
    Append(body, {0, 0});  // empty name and its pad
  }
  return Chunk("COMM", body, static_cast<uint32_t>(body.size()));
}

std::vector<uint8_t> Ssnd(size_t bytes, uint32_t offset = 0) {
  std::vector<uint8_t> body = Be32(offset);
  Append(body, Be32(0));
  // The offset bytes and the sound share one filler value, so tests tell them apart by position
  // and size, not by content.
  body.resize(body.size() + offset + bytes, 0x11);
  return Chunk("SSND", body, static_cast<uint32_t>(body.size()));
}

TEST(AiffChunkWalk, OddChunksAreSkippedWithTheirPadAndTheSoundEndsWithItsChunk) {
  std::vector<uint8_t> name = Chunk("NAME", {'a', 'b', 'c'}, 3);
  // The stated size stays 3; a walk that ignored the pad would look for COMM one byte too early.
  name.push_back(0);  // pad
  std::vector<uint8_t> annotation = Chunk("ANNO", {'x', 0}, 2);
  MemoryFile file(Form("AIFF", {name, Comm(2, 16, 22050), Ssnd(16, 4), annotation}));
  AiffFileInfo info;
  ASSERT_EQ(WalkAiffChunks(file, info), S_OK);
  EXPECT_EQ(info.sound.rate, 22050u);
  // The SSND size is 8 + 4 + 16 = 28; the fixed fields and the offset bytes are taken off, and the
  // ANNO chunk behind it does not count.
  EXPECT_EQ(info.dataSize, 16u);
  // FORM header 12, NAME 8 + 3 + 1, COMM 26, SSND header 8, offset and block size 8, and the 4
  // bytes skipped by the offset: 70.
  EXPECT_EQ(info.dataStart, 12u + 12 + 26 + 8 + 8 + 4);
}

// Two results are told apart: E_FAIL for a file of another kind or compression, and
// VLS_E_UNSUPPORTED_FORMAT for an AIFF file whose chunks or sound values cannot be used.
TEST(AiffChunkWalk, RefusedFiles) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    HRESULT expected;
  };
  std::vector<uint8_t> pastEnd = Form("AIFF", {Comm(2, 16, 44100), Ssnd(8)});
  // The SSND chunk is the last 24 bytes, so size() - 20 is the start of its big-endian size and +
  // 3 the low byte: 16 becomes 127.
  pastEnd[pastEnd.size() - 20 + 3] = 0x7F;  // SSND size far past the file
  // The JUNK body starts at 20, and 20 + 0xFFFFFFF0 is 4 in 32 bits, so a wrapping sum would send
  // the walk back into the header.
  std::vector<uint8_t> backwards = Form("AIFF", {Chunk("JUNK", {}, 0xFFFFFFF0u), Comm(2, 16, 44100), Ssnd(8)});
  // Four bytes end inside the frame count, before the sample size and rate.
  std::vector<uint8_t> shortComm = Form("AIFF", {Chunk("COMM", {0, 2, 0, 0}, 4), Ssnd(8)});
  const Case cases[] = {
      {"not a FORM", Form("AIFF", {})[0] == 'F' ? std::vector<uint8_t>{'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E'}
                                                : std::vector<uint8_t>{},
       E_FAIL},
      {"another form type", Form("WAVE", {Comm(2, 16, 44100), Ssnd(8)}), E_FAIL},
      {"compressed AIFF-C", Form("AIFC", {Comm(2, 16, 44100, "sowt"), Ssnd(8)}), E_FAIL},
      {"chunk past the end", pastEnd, VLS_E_UNSUPPORTED_FORMAT},
      {"chunk size wrapping back", backwards, VLS_E_UNSUPPORTED_FORMAT},
      {"short COMM", shortComm, VLS_E_UNSUPPORTED_FORMAT},
      {"no SSND", Form("AIFF", {Comm(2, 16, 44100)}), VLS_E_UNSUPPORTED_FORMAT},
      {"rate 0", Form("AIFF", {Comm(2, 16, 0), Ssnd(8)}), VLS_E_UNSUPPORTED_FORMAT},
      {"no channels", Form("AIFF", {Comm(0, 16, 44100), Ssnd(8)}), VLS_E_UNSUPPORTED_FORMAT},
      {"sample size 40", Form("AIFF", {Comm(2, 40, 44100), Ssnd(8)}), VLS_E_UNSUPPORTED_FORMAT},
      {"SSND offset past its chunk", Form("AIFF", {Comm(2, 16, 44100), Chunk("SSND", {0, 0, 1, 0, 0, 0, 0, 0}, 8)}),
       VLS_E_UNSUPPORTED_FORMAT},
  };
  for (const Case& c : cases) {
    MemoryFile file(c.bytes);
    AiffFileInfo info;
    EXPECT_EQ(WalkAiffChunks(file, info), c.expected) << c.what;
  }
  // AIFF-C as such is accepted: "NONE" marks plain integer samples, unlike "sowt" above.
  MemoryFile accepted(Form("AIFC", {Comm(1, 16, 8000, "NONE"), Ssnd(8)}));
  AiffFileInfo info;
  EXPECT_EQ(WalkAiffChunks(accepted, info), S_OK);
}

// Gives each test a registry-backed profile, released again when the test ends.
class AiffTablesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(RegProfile::Create("Software\\Test\\Streams", &profile), S_OK); }
  void TearDown() override { profile->Release(); }
  IStreamProfile* profile = nullptr;
};

// Takes just the first speakerCount entries, so unused slots do not affect a comparison.
std::vector<uint8_t> SpeakersOf(const ChannelTable& t) { return {t.speakers, t.speakers + t.speakerCount}; }

TEST_F(AiffTablesTest, StoredTablesAreUsedOnlyWhenValid) {
  // Nothing has been stored for four channels yet, so the built-in table is expected; a null
  // profile below gives the same fallback.
  EXPECT_EQ(SpeakersOf(LoadAiffTable(profile, "AiffWriter", 4)), (std::vector<uint8_t>{0, 1, 4, 5}));
  EXPECT_EQ(SpeakersOf(LoadAiffTable(nullptr, "AiffWriter", 5)), (std::vector<uint8_t>{0, 1, 2, 4, 5}));

  ChannelTable table = BuiltInAiffTable(6);
  // Still a permutation of 0 to 5, so the table is valid, and unlike the built-in one it proves
  // that the stored value was read.
  const uint8_t order[6] = {0, 1, 4, 5, 2, 3};
  std::copy(order, order + 6, table.order);
  ASSERT_TRUE(SaveAiffTable(profile, "AiffWriter", table));
  EXPECT_EQ(LoadAiffTable(profile, "AiffWriter", 6), table);

  struct Broken {
    const char* what;
    void (*spoil)(ChannelTable&);
  };
  const Broken broken[] = {
      {"count of another table", [](ChannelTable& t) { t.count = t.speakerCount = 5; }},
      {"order repeats a channel", [](ChannelTable& t) { t.order[1] = t.order[0]; }},
      {"order past the count", [](ChannelTable& t) { t.order[2] = 9; }},
      {"speaker counted apart", [](ChannelTable& t) { t.speakerCount = 3; }},
      {"speaker twice", [](ChannelTable& t) { t.speakers[0] = t.speakers[1]; }},
  };
  for (const Broken& b : broken) {
    ChannelTable bad = BuiltInAiffTable(4);
    // Swapping the first two channels keeps the table valid but different from the built-in one.
    // If the loader missed the damage done by spoil, the comparison below would fail.
    bad.order[0] = 1;
    bad.order[1] = 0;
    b.spoil(bad);
    uint8_t bytes[ChannelTable::kSize];
    bad.ToBytes(bytes);
    // Writes the raw value directly, so the damaged table reaches the loader whatever
    // SaveAiffTable would make of it.
    profile->OpenSection("AiffWriter", 1);
    profile->WriteBinary("ChannelAssign4", bytes, ChannelTable::kSize);
    profile->CloseSection();
    EXPECT_EQ(LoadAiffTable(profile, "AiffWriter", 4), BuiltInAiffTable(4)) << b.what;
  }
  // A value of another size.
  profile->OpenSection("AiffWriter", 1);
  // Three bytes instead of ChannelTable::kSize, so the value cannot hold a table.
  profile->WriteBinary("ChannelAssign3", "abc", 3);
  profile->CloseSection();
  EXPECT_EQ(LoadAiffTable(profile, "AiffWriter", 3), BuiltInAiffTable(3));
}

TEST_F(AiffTablesTest, TextsAndMasks) {
  char text[64];
  AiffTableSpeakerText(BuiltInAiffTable(5), text, sizeof(text));
  EXPECT_STREQ(text, "LRCLsRs");
  // Speakers 0, 1, 4 and 5 set bits 0, 1, 4 and 5: 0x03 + 0x30.
  EXPECT_EQ(AiffTableMask(BuiltInAiffTable(4)), 0x33u);
  const ChannelTable fromMask = TableFromMask(0x3F);
  EXPECT_EQ(fromMask.count, 6u);
  EXPECT_EQ(SpeakersOf(fromMask), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5}));
}

}  // namespace

namespace {

using vs::testing::TestPath;

// Sox makes AIFF and AIFF-C files; the walk finds their sound and the swap gives sox's samples.
TEST(AiffPeers, FilesMadeBySoxReadWithTheRightSamples) {
  const std::vector<int16_t> signal = peer::Signal(2001, 2);
  peer::WriteBytes(TestPath("signal.raw"), peer::BytesOf(signal));
  struct Case {
    const char* type;
    const char* encoding;
    const char* bits;
    bool isFloat;
  };
  // The signed AIFF-C case checks that the form type alone does not make a file float.
  const Case cases[] = {{"aiff", "signed", "8", false},  {"aiff", "signed", "16", false}, {"aiff", "signed", "24", false},
                        {"aifc", "signed", "16", false}, {"aifc", "floating-point", "32", true}};
  for (const Case& c : cases) {
    const std::string path = TestPath("made.aif");
    ASSERT_EQ(peer::Sox({"-t", "raw", "-r", "44100", "-c", "2", "-e", "signed", "-b", "16", "-L", TestPath("signal.raw"),
                         "-t", c.type, "-e", c.encoding, "-b", c.bits, path}),
              0);
    MemoryFile file(peer::ReadBytes(path));
    AiffFileInfo info;
    ASSERT_EQ(WalkAiffChunks(file, info), S_OK) << c.type << c.bits;
    EXPECT_EQ(info.sound.rate, 44100u);
    EXPECT_EQ(info.sound.channels, 2);
    EXPECT_EQ(info.sound.isFloat, c.isFloat);
    EXPECT_EQ(info.frames, 2001u);
    const int bits = info.sound.sampleSize;
    // Cut out by the walk's own numbers, so a wrong start or size shows up in the sample
    // comparison.
    std::vector<uint8_t> data(file.Bytes().begin() + info.dataStart, file.Bytes().begin() + info.dataStart + info.dataSize);
    ASSERT_EQ(data.size(), 2001u * 2 * info.sound.BytesPerSample());
    // The swap counts samples, not frames: a stereo frame is two of them.
    SwapAiffSamples(data.data(), data.size() / info.sound.BytesPerSample(), bits);
    // Our stream forms: 8-bit unsigned, 16 and 24-bit signed little-endian, 32-bit float.
    const std::string out = TestPath("sox.raw");
    // Sox decodes the same file on its own, which gives the expected bytes without using our swap.
    ASSERT_EQ(peer::Sox({path, "-t", "raw", "-e", c.isFloat ? "floating-point" : bits == 8 ? "unsigned" : "signed", "-b",
                         std::to_string(bits), "-L", out}),
              0);
    EXPECT_EQ(data, peer::ReadBytes(out)) << c.type << c.bits;
  }
}

TEST(AiffPeers, WhatWeWriteSoxAndFfprobeRead) {
  const std::vector<int16_t> signal = peer::Signal(2001, 1);  // odd length: the pad byte
  struct Case {
    AiffSound sound;
    const char* codec;
  };
  const Case cases[] = {{{1, 8, 22050, false}, "pcm_s8"},
                        {{1, 16, 44100, false}, "pcm_s16be"},
                        {{1, 24, 48000, false}, "pcm_s24be"},
                        {{1, 32, 96000, true}, "pcm_f32be"}};
  for (const Case& c : cases) {
    // The stream samples the writer gets, made by sox from the signal.
    peer::WriteBytes(TestPath("signal.raw"), peer::BytesOf(signal));
    const int bits = c.sound.sampleSize;
    // The rate of 8000 merely satisfies sox for raw input; none is given for the output, so
    // nothing is resampled. The rate under test goes into the header from c.sound.
    ASSERT_EQ(peer::Sox({"-t", "raw", "-r", "8000", "-c", "1", "-e", "signed", "-b", "16", "-L", TestPath("signal.raw"),
                         "-t", "raw", "-e", c.sound.isFloat ? "floating-point" : bits == 8 ? "unsigned" : "signed", "-b",
                         std::to_string(bits), "-L", TestPath("input.raw")}),
              0);
    const std::vector<uint8_t> input = peer::ReadBytes(TestPath("input.raw"));
    AiffHeaderWriter header(c.sound);
    std::vector<uint8_t> file = header.Bytes();
    // A copy is swapped, because the untouched input is needed for the final comparison.
    std::vector<uint8_t> data = input;
    SwapAiffSamples(data.data(), data.size() / c.sound.BytesPerSample(), bits);
    file.insert(file.end(), data.begin(), data.end());
    // 2001 mono samples are odd in length at 8 and 24 bits, so those two files get the pad.
    if (header.NeedsPad(2001)) file.push_back(0);
    EXPECT_EQ(file.size() % 2, 0u);
    for (const auto& patch : header.Patches(2001, static_cast<uint32_t>(file.size()))) {
      // Patched values are big-endian like the rest of the header: the shifts run 24, 16, 8, 0.
      for (int i = 0; i < 4; ++i) file[patch.offset + i] = static_cast<uint8_t>(patch.value >> (24 - 8 * i));
    }
    const std::string path = TestPath("ours.aif");
    peer::WriteBytes(path, file);
    // The probe answers with codec, rate and channel count; the 1 is mono.
    EXPECT_EQ(peer::Probe(path), std::string(c.codec) + "," + std::to_string(c.sound.rate) + ",1");
    const std::string out = TestPath("back.raw");
    ASSERT_EQ(peer::Sox({path, "-t", "raw", "-e", c.sound.isFloat ? "floating-point" : bits == 8 ? "unsigned" : "signed",
                         "-b", std::to_string(bits), "-L", out}),
              0);
    // Equal bytes mean that the header, the swap and the pad were all understood by sox, with no
    // sample lost or added.
    EXPECT_EQ(peer::ReadBytes(out), input) << c.codec;
  }
}

}  // namespace
