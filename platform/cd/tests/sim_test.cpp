/*
 * Sends raw command blocks to simulated drives and compares the answers byte by byte. Tests of
 * disc contents build a cue/bin image with MakeImage, name it in a description passed to Add, and
 * take the expected addresses from the image and sector bytes from PatternByte. Others script read
 * errors and disc changes, or hand over bad descriptions, which must leave no drive behind. A disc
 * change leaves one report pending on the drive, so a Tur has to take it before other commands can
 * succeed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "cd/tests/sim_command.h"
#include "kernel/handles.h"
#include "kernel/sync.h"
#include "kernel/waits.h"

namespace {

using namespace vs::cd::testing;
namespace sim = vs::cd::sim;

using SimTest = SimCommandTest;

// The bytes are widened before the shift, so a top byte of 0x80 or more does not run into a sign
// bit.
uint32_t Be32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]; }

TEST_F(SimTest, TheTocFollowsTheCueLayout) {
  // Track 2 starts at 500 + 30 = 530, and track 3 at 930 + 150 = 1080, because PREGAP blocks count
  // on the disc but not in the file. Track 4 has its own BIN and starts at 1130 + 300 = 1430; the
  // lead-out is at 1730.
  DiscImage image = MakeImage("layout", {{.blocks = 500}, {.blocks = 400, .index0 = 30}, {.blocks = 200, .pregap = 150},
                                         {.mode = "MODE1/2048", .blocks = 300, .pregap = 150}});
  Add("cue = " + image.cue + "\n");
  Answer toc = Send({0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, 804);
  ASSERT_EQ(toc.status, SS_COMP);
  // A 4-byte header, four tracks and the lead-out at 8 bytes each. The length field checked next
  // leaves out its own 2 bytes, so it says 42 for these 44.
  ASSERT_EQ(toc.data.size(), 4u + 5 * 8);
  EXPECT_EQ((toc.data[0] << 8 | toc.data[1]), 2 + 5 * 8);
  EXPECT_EQ(toc.data[2], 1);
  EXPECT_EQ(toc.data[3], 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(toc.data[4 + 8 * i + 2], i + 1);
    EXPECT_EQ(static_cast<int>(Be32(&toc.data[8 + 8 * i])), image.starts[i]) << i;
  }
  EXPECT_EQ(toc.data[4 + 8 * 3 + 1] & 0x04, 0x04);  // the data track
  EXPECT_EQ(toc.data[4 + 8 * 4 + 2], 0xAA);
  EXPECT_EQ(static_cast<int>(Be32(&toc.data[8 + 8 * 4])), image.leadOut);
  // The allocation length cuts the answer but not its length field.
  Answer cut = Send({0x43, 0, 0, 0, 0, 0, 0, 0, 12, 0}, 12);
  ASSERT_EQ(cut.data.size(), 12u);
  EXPECT_EQ((cut.data[0] << 8 | cut.data[1]), 2 + 5 * 8);
}

TEST_F(SimTest, TheFullTocHasTheThreePointsThenTheTracks) {
  DiscImage image = MakeImage("full", {{.blocks = 500}, {.mode = "MODE2/2352", .blocks = 300}});
  Add("cue = " + image.cue + "\nbcd toc = yes\n");
  Answer full = Send({0x43, 0, 2, 0, 0, 0, 1, 0x03, 0x24, 0}, 804);
  ASSERT_EQ(full.status, SS_COMP);
  // Entries of 11 bytes: the points A0, A1 and A2, then the two tracks. The point is byte 3 of an
  // entry.
  ASSERT_EQ(full.data.size(), 4u + 5 * 11);
  EXPECT_EQ(full.data[4 + 3], 0xA0);
  EXPECT_EQ(full.data[4 + 9], 0x20);  // XA: a Mode 2 track
  EXPECT_EQ(full.data[4 + 11 + 3], 0xA1);
  // Point A1 names the last track, here 2.
  EXPECT_EQ(full.data[4 + 11 + 8], 0x02);
  EXPECT_EQ(full.data[4 + 22 + 3], 0xA2);
  EXPECT_EQ(full.data[4 + 33 + 3], 0x01);
  // Block 0 is at two seconds on the disc, since its time counts the 150 blocks before it.
  EXPECT_EQ(full.data[4 + 33 + 9], 0x02);  // 00:02:00 in BCD
  // The older form: format 0 with the full-TOC format in the control byte.
  Answer old = Send({0x43, 2, 0, 0, 0, 0, 0, 0, 0xFF, 0x80}, 255);
  ASSERT_EQ(old.status, SS_COMP);
  EXPECT_EQ(old.data[4 + 3], 0xA0);
}

TEST_F(SimTest, SubChannelGivesTheCatalogNumberAndEachTracksIsrc) {
  DiscImage image = MakeImage("codes", {{.blocks = 300, .isrc = "USXYZ9900001"}, {.blocks = 300}}, "CATALOG 4006381333931\n");
  Add("cue = " + image.cue + "\n");
  Answer mcn = Send({0x42, 0, 0x40, 2, 0, 0, 0, 0, 24, 0}, 24);
  ASSERT_EQ(mcn.status, SS_COMP);
  EXPECT_EQ(mcn.data[8] & 0x80, 0x80);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&mcn.data[9]), 13), "4006381333931");
  Answer isrc = Send({0x42, 0, 0x40, 3, 0, 0, 1, 0, 24, 0}, 24);
  EXPECT_EQ(isrc.data[8] & 0x80, 0x80);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&isrc.data[9]), 12), "USXYZ9900001");
  Answer none = Send({0x42, 0, 0x40, 3, 0, 0, 2, 0, 24, 0}, 24);
  // A track without an ISRC is not an error: the command answers, with the valid bit clear.
  EXPECT_EQ(none.data[8] & 0x80, 0);
}

TEST_F(SimTest, ReadCdSelectsTheFieldsOfEachSectorKind) {
  // Blocks 0 to 99 are audio, 100 to 199 Mode 1 and 200 to 299 Mode 2, so 299 is the last readable
  // block and 300 must fail.
  DiscImage image = MakeImage("kinds", {{.blocks = 100}, {.mode = "MODE1/2352", .blocks = 100}, {.mode = "MODE2/2352", .blocks = 100}});
  Add("cue = " + image.cue + "\n");
  // `expected` 1 accepts just audio and 0 any kind, so block 100 with 1 fails. In `fields`, 0x10
  // asks for user data alone, which is 2048 bytes in Mode 1 but 2336 in Mode 2. `sub` 2 adds 16
  // bytes of Q.
  struct Case {
    uint32_t lba;
    uint8_t expected, fields, sub;
    size_t bytes;
    BYTE status;
  } cases[] = {
      {0, 1, 0xF0, 0, 2352, SS_COMP},    {0, 1, 0xF8, 2, 2352 + 16, SS_COMP}, {100, 0, 0x10, 0, 2048, SS_COMP},
      {100, 0, 0xF8, 0, 2352, SS_COMP},  {100, 0, 0x58, 0, 2336, SS_COMP},    {200, 0, 0x58, 0, 2336, SS_COMP},
      {200, 0, 0x10, 0, 2336, SS_COMP},  {200, 0, 0xF0, 0, 2352, SS_COMP},    {100, 1, 0xF0, 0, 0, SS_ERR},
      {299, 0, 0x10, 0, 2336, SS_COMP},  {300, 0, 0x10, 0, 0, SS_ERR},
  };
  for (const auto& c : cases) {
    // The expected kind sits two bits up in byte 1. The room given is larger than any row needs,
    // so the size compared is what the drive sent.
    Answer got = Send({0xBE, static_cast<uint8_t>(c.expected << 2), 0, 0, static_cast<uint8_t>(c.lba >> 8),
                       static_cast<uint8_t>(c.lba), 0, 0, 1, c.fields, c.sub, 0},
                      2352 + 96);
    EXPECT_EQ(got.status, c.status) << c.lba << " " << int(c.fields);
    EXPECT_EQ(got.data.size(), c.bytes) << c.lba << " " << int(c.fields);
  }
  // Audio through READ CD is the BIN's bytes.
  Answer audio = Send({0xBE, 4, 0, 0, 0, 5, 0, 0, 1, 0xF0, 0, 0}, 2352);
  ASSERT_EQ(audio.data.size(), 2352u);
  // Every 97th byte is enough to show a shifted or wrong block, since the pattern changes from
  // byte to byte.
  for (size_t k = 0; k < 2352; k += 97) EXPECT_EQ(audio.data[k], PatternByte(5 * 2352 + k));
}

TEST_F(SimTest, ReadTenNeedsTheBlockDescriptorOfTheTrackKind) {
  DiscImage image = MakeImage("ten", {{.blocks = 100}, {.mode = "MODE1/2048", .blocks = 100}});
  Add("cue = " + image.cue + "\n");
  auto select = [&](uint8_t density, uint32_t length) {
    // A 4-byte header that announces 8 bytes of block descriptor, then the density and, in the
    // last three bytes, the block length: 2352 goes out as 00 09 30.
    std::vector<uint8_t> list = {0, 0, 0, 8, density, 0, 0, 0, 0, static_cast<uint8_t>(length >> 16),
                                 static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    return Send({0x15, 0x10, 0, 0, 12, 0}, 12, SRB_DIR_OUT, list).status;
  };
  auto read = [&](uint32_t lba, uint32_t size) {
    return Send({0x28, 0, 0, 0, static_cast<uint8_t>(lba >> 8), static_cast<uint8_t>(lba), 0, 0, 1, 0}, size);
  };
  EXPECT_EQ(select(0x00, 2048), SS_COMP);
  Answer data = read(100, 2048);
  ASSERT_EQ(data.status, SS_COMP);
  EXPECT_EQ(data.data[0], PatternByte(0));  // the first byte of its own BIN
  // The descriptor still says 2048-byte data blocks, so an audio block is refused until 0x82 with
  // 2352 is selected.
  EXPECT_EQ(read(0, 2048).asc, 0x64);
  EXPECT_EQ(select(0x82, 2352), SS_COMP);
  EXPECT_EQ(read(0, 2352).status, SS_COMP);
  // Refused for the density, and the next one for the length.
  EXPECT_EQ(select(0x42, 2352), SS_ERR);
  EXPECT_EQ(select(0x00, 3000), SS_ERR);
  // The block descriptor reads back through MODE SENSE(6) page 0.
  Answer sense = Send({0x1A, 0, 0, 0, 12, 0}, 12);
  ASSERT_EQ(sense.data.size(), 12u);
  EXPECT_EQ(sense.data[3], 8);
  // The two refused selections changed nothing: the pair accepted before them, 0x82 and 2352, is
  // still in force.
  EXPECT_EQ(sense.data[4], 0x82);
  EXPECT_EQ((sense.data[9] << 16 | sense.data[10] << 8 | sense.data[11]), 2352);
}

TEST_F(SimTest, ScriptedReadErrorsHitTheReadsThatCoverThem) {
  DiscImage image = MakeImage("errors", {{.blocks = 100}});
  Add("cue = " + image.cue + "\n");
  // Block 40 is to fail once.
  sim::ScriptReadErrors(drive_, {40}, 1);
  // Blocks 30 to 49 take in the bad one, so the whole read fails. The same read then works,
  // because the single error has been used up.
  Answer failed = Send({0xBE, 4, 0, 0, 0, 30, 0, 0, 20, 0xF0, 0, 0}, 20 * 2352);
  EXPECT_EQ(failed.status, SS_ERR);
  EXPECT_EQ(failed.key, 0x03);
  EXPECT_EQ(failed.asc, 0x11);
  EXPECT_EQ(Send({0xBE, 4, 0, 0, 0, 30, 0, 0, 20, 0xF0, 0, 0}, 20 * 2352).status, SS_COMP);
}

TEST_F(SimTest, MediumChangesReportOnceAndTellTheListeners) {
  DiscImage image = MakeImage("change", {{.blocks = 100}});
  Add("disc = none\n");
  std::vector<std::pair<char, bool>> heard;
  sim::AddMediumListener([&](int, char letter, bool inserted) { heard.emplace_back(letter, inserted); });
  // 0x3A is the answer for a drive without a disc.
  EXPECT_EQ(Tur().asc, 0x3A);
  sim::DiscSpec disc;
  disc.kind = sim::DiscSpec::kCue;
  disc.cuePath = image.cue;
  ASSERT_TRUE(sim::InsertDisc(drive_, disc));
  Answer changed = Tur();
  // Key 6 with 0x28 reports the change once; the next command finds the drive ready.
  EXPECT_EQ(changed.key, 0x06);
  EXPECT_EQ(changed.asc, 0x28);
  EXPECT_EQ(Tur().status, SS_COMP);
  ASSERT_TRUE(sim::ReplaceDisc(drive_, disc));
  // A replacement takes out one disc and puts in another, yet the drive reports it a single time.
  EXPECT_EQ(Tur().asc, 0x28);
  EXPECT_EQ(Tur().status, SS_COMP);
  ASSERT_TRUE(sim::EjectDisc(drive_));
  // After an eject the change is reported first, and the missing disc from the next command on.
  EXPECT_EQ(Tur().asc, 0x28);
  EXPECT_EQ(Tur().asc, 0x3A);
  // The insert gives the first pair, the replacement the next two, out and then in, and the eject
  // the last.
  const std::vector<std::pair<char, bool>> expected = {{'D', true}, {'D', false}, {'D', true}, {'D', false}};
  EXPECT_EQ(heard, expected);
  sim::ScriptBecomingReady(drive_, 1);
  ASSERT_TRUE(sim::InsertDisc(drive_, disc));
  // Takes the change report. The one scripted "becoming ready" answer comes after it, and then the
  // drive is ready.
  Tur();
  EXPECT_EQ(Tur().asc, 0x04);
  EXPECT_EQ(Tur().status, SS_COMP);
}

TEST_F(SimTest, TheCuesTextsBecomeCdTextPacks) {
  DiscImage image = MakeImage("text", {{.blocks = 100, .title = "First", .performer = "Someone"}, {.blocks = 100, .title = "Second"}},
                              "TITLE \"Album\"\nPERFORMER \"Band\"\n");
  Add("cue = " + image.cue + "\n");
  Answer text = Send({0x43, 0, 5, 0, 0, 0, 0, 0x7F, 0x00, 0}, 0x7F00);
  ASSERT_EQ(text.status, SS_COMP);
  ASSERT_GT(text.data.size(), 4u);
  // The packs are 18 bytes each, with nothing left over.
  ASSERT_EQ((text.data.size() - 4) % 18, 0u);
  EXPECT_EQ(text.data[4], 0x80);
  // A pack's text starts after its 4 header bytes, so the first one is at 4 + 4 = 8.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&text.data[8]), 5), "Album");
  bool sizePack = false;
  // 0x8F is the pack that gives the sizes of the others. Its place is not fixed here, so all packs
  // are searched.
  for (size_t at = 4; at + 18 <= text.data.size(); at += 18) sizePack |= text.data[at] == 0x8F;
  EXPECT_TRUE(sizePack);
}

TEST_F(SimTest, BadDescriptionsAndCueSheetsLeaveTheDriveOut) {
  MakeImage("good", {{.blocks = 100}});
  const std::string bin = vs::testing::TestPath("good.bin");
  // The good BIN holds 100 blocks, so a second track at 00:05:00, block 375, lies past its end.
  // The long product has 17 letters, one more than the field of 16 holds.
  struct Case {
    const char* name;
    std::string description;
    std::string cue;  // written as bad.cue when not empty
  } cases[] = {
      {"unknown key", "colour = blue\n", ""},
      {"cut line", "vendor = A\nprod", ""},
      {"bad type", "type = 99\n", ""},
      {"long product", "product = ABCDEFGHIJKLMNOPQ\n", ""},
      {"control character", "product = A\x01" "B\n", ""},
      {"missing cue", "cue = nothing.cue\n", ""},
      {"missing bin", "", "FILE \"absent.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"},
      {"short bin", "", "FILE \"" + bin + "\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 01 00:05:00\n"},
      {"out of order", "", "FILE \"" + bin + "\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n"},
      {"index backwards", "", "FILE \"" + bin + "\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:50\n TRACK 02 AUDIO\n  INDEX 01 00:00:10\n"},
      {"unknown mode", "", "FILE \"" + bin + "\" BINARY\n TRACK 01 CDG\n  INDEX 01 00:00:00\n"},
      {"unknown command", "", "FILE \"" + bin + "\" BINARY\n TRACK 01 AUDIO\n  WOBBLE\n  INDEX 01 00:00:00\n"},
      {"cut cue", "", "FILE \"" + bin + "\" BINARY\n TRACK 01 AUDIO\n"},
      {"bad time", "", "FILE \"" + bin + "\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:61:00\n"},
  };
  for (const auto& c : cases) {
    std::string description = c.description;
    if (!c.cue.empty()) {
      vs::testing::WriteFile(vs::testing::TestPath("bad.cue"), c.cue);
      description = "cue = bad.cue\n";
    }
    // A new string for each row, so a message from the row before cannot pass for this one.
    std::string error;
    EXPECT_EQ(sim::AddDrive(Describe("bad", description), &error), -1) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
  std::string hundred = "FILE \"" + bin + "\" BINARY\n";
  for (int t = 1; t <= 100; ++t) {
    char line[64];
    std::snprintf(line, sizeof line, " TRACK %02d AUDIO\n  INDEX 01 00:00:%02d\n", t, t % 75);
    hundred += line;
  }
  vs::testing::WriteFile(vs::testing::TestPath("bad.cue"), hundred);
  EXPECT_EQ(sim::AddDrive(Describe("bad", "cue = bad.cue\n")), -1);
  // None of the refused descriptions may leave a drive half added.
  EXPECT_TRUE(sim::Drives().empty());
}

TEST_F(SimTest, DescriptionsNamingDevicesFifosOrHugeFilesAreRefusedAtOnce) {
  const DiscImage image = MakeImage("small", {{.blocks = 100}});
  const std::string fifo = vs::testing::TestPath("pipe");
  ::unlink(fifo.c_str());
  // Opening a FIFO for reading blocks while nobody writes to it, so code that opened this path
  // plainly would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Sparse, so the test writes nothing: larger than any description or pack file needs.
  const std::string huge = vs::testing::TestPath("huge");
  vs::testing::WriteFile(huge, "");
  ASSERT_EQ(::truncate(huge.c_str(), 64 << 20), 0);
  // The device, the FIFO and the 64 MiB file are each named once as the cue and once as the
  // CD-Text pack file.
  const std::string cases[] = {
      "cue = /dev/zero\n",          "cue = " + fifo + "\n",          "cue = " + huge + "\n",
      "cue = " + image.cue + "\ncdtext = /dev/zero\n", "cue = " + image.cue + "\ncdtext = " + fifo + "\n",
      "cue = " + image.cue + "\ncdtext = " + huge + "\n",
  };
  // The five-second limit below covers all the refusals together, so reading through a large or
  // endless file would show as lost time.
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& description : cases) {
    std::string error;
    EXPECT_EQ(sim::AddDrive(Describe("bad", description), &error), -1) << description;
    EXPECT_TRUE(error.find("is not a file") != std::string::npos || error.find("is too large") != std::string::npos)
        << description << ": " << error;
  }
  std::string error;
  // The description's own path must pass the same test as the paths written inside it.
  EXPECT_EQ(sim::AddDrive(fifo, &error), -1);
  EXPECT_EQ(sim::AddDrive("/dev/zero", &error), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(sim::Drives().empty());
}

TEST_F(SimTest, BlankDiscsReadAsBlank) {
  Add("writes = cdrw\ndisc = blank cdrw\ncapacity = 300000\n");
  Answer info = Send({0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34);
  ASSERT_EQ(info.status, SS_COMP);
  // The low two bits are 0 for an empty disc; 0x10 marks it as erasable.
  EXPECT_EQ(info.data[2] & 0x03, 0);
  EXPECT_EQ(info.data[2] & 0x10, 0x10);
  Answer track = Send({0x52, 1, 0, 0, 0, 1, 0, 0, 28, 0}, 28);
  ASSERT_EQ(track.status, SS_COMP);
  // 0x40 marks the track as blank, and its free blocks in bytes 16 to 19 are the described
  // capacity.
  EXPECT_EQ(track.data[6] & 0x40, 0x40);
  EXPECT_EQ(Be32(&track.data[16]), 300000u);
  // Nothing has been recorded, so there is no table of contents to read.
  EXPECT_EQ(Send({0x43, 0, 0, 0, 0, 0, 0, 0, 12, 0}, 12).status, SS_ERR);
  Answer atip = Send({0x43, 0, 4, 0, 0, 0, 0, 0, 28, 0}, 28);
  ASSERT_EQ(atip.status, SS_COMP);
  // The information pressed into the blank is readable all the same, and 0x40 in byte 6 says that
  // the disc is rewritable.
  EXPECT_EQ(atip.data[6] & 0x40, 0x40);
}

}  // namespace
