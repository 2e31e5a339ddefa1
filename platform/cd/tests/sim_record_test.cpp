/*
 * Records onto simulated blank discs and reads the result back with commands to the same drive. A
 * recording test first sends the write parameters page, which selects the write mode for the
 * blocks that follow, then writes, ends the track or session with Sync or Close, and checks the
 * table of contents, sector bytes and codes. The sector bytes depend on their address, so a block
 * stored in the wrong place shows. One test puts the drive on a fake clock, so that busy times
 * pass without waiting.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "cd/tests/sim_command.h"

namespace {

using namespace vs::cd::testing;

uint32_t Be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t Be32(const uint8_t* p) { return (Be16(p) << 16) | Be16(p + 2); }

// The ten-byte form with the address in bytes 2 to 5 and the block count in bytes 7 and 8, high
// byte first. An address below zero keeps its two's complement bits.
std::vector<uint8_t> Cdb10(uint8_t opcode, int32_t lba, uint16_t blocks) {
  const auto v = static_cast<uint32_t>(lba);
  return {opcode, 0, static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v), 0, static_cast<uint8_t>(blocks >> 8), static_cast<uint8_t>(blocks), 0};
}

// Independent of the block size, so the first 2352 bytes of a 2368-byte block equal those of a
// 2352-byte block at the same address.
uint8_t Pattern(int32_t lba, size_t i) { return static_cast<uint8_t>(lba * 13 + i * 7 + (i >> 8)); }

std::vector<uint8_t> Blocks(int32_t lba, uint32_t count, uint32_t size) {
  std::vector<uint8_t> data(size_t{count} * size);
  for (uint32_t b = 0; b < count; ++b) {
    for (uint32_t i = 0; i < size; ++i) data[size_t{b} * size + i] = Pattern(lba + static_cast<int32_t>(b), i);
  }
  return data;
}

// Keeps its value between tests, so a test that uses the clock must set it first.
uint32_t FakeNow = 0;
uint32_t FakeClock() { return FakeNow; }

class SimRecordTest : public SimCommandTest {
 protected:
  void TearDown() override {
    // Takes the fake clock out again, or a later test would run on a time that stands still.
    sim::SetClock(nullptr);
    SimCommandTest::TearDown();
  }

  // The write parameters page: write type, multi-session, track mode and data block type.
  Answer WriteParameters(uint8_t writeType, uint8_t trackMode, uint8_t blockType, uint8_t multiSession = 0,
                         const std::string& isrc = "") {
    // An 8-byte mode header without block descriptors, then the page: 2 bytes of its own header
    // and 0x32 = 50 more. The 60 in the command is their sum.
    std::vector<uint8_t> list(8 + 52, 0);
    uint8_t* page = &list[8];
    page[0] = 0x05;
    page[1] = 0x32;
    page[2] = writeType;
    // The multi-session value takes the top two bits and the track mode the low ones.
    page[3] = static_cast<uint8_t>((multiSession << 6) | trackMode);
    page[4] = blockType;
    if (!isrc.empty()) {
      // 0x80 marks the ISRC as valid. Twelve characters are copied whatever the string's length,
      // so the caller must pass at least that many.
      page[32] = 0x80;
      std::memcpy(&page[33], isrc.data(), 12);
    }
    return Send({0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0}, 60, SRB_DIR_OUT, list);
  }

  Answer Write(int32_t lba, uint32_t count, uint32_t size, std::vector<uint8_t> data = {}) {
    // Without data from the caller the blocks get the address pattern. Given data sets the
    // transfer length by its own size, while `count` goes into the command.
    if (data.empty()) data = Blocks(lba, count, size);
    return Send(Cdb10(0x2A, lba, static_cast<uint16_t>(count)), static_cast<uint32_t>(data.size()), SRB_DIR_OUT, data);
  }

  // The immediate flag is bit 1 in this command but bit 0 in Close.
  Answer Sync(bool immediate = false) { return Send({0x35, static_cast<uint8_t>(immediate ? 2 : 0), 0, 0, 0, 0, 0, 0, 0, 0}, 0); }
  Answer Close(uint8_t function, bool immediate = false) {
    return Send({0x5B, static_cast<uint8_t>(immediate ? 1 : 0), function, 0, 0, 0, 0, 0, 0, 0}, 0);
  }
  uint32_t NextWritable() {
    // Asks for track 0xFF, the one not yet written. Bit 0 of byte 7 says that the address in bytes
    // 12 to 15 is valid.
    Answer info = Send({0x52, 1, 0, 0, 0, 0xFF, 0, 0, 28, 0}, 28);
    EXPECT_EQ(info.status, SS_COMP);
    EXPECT_EQ(info.data[7] & 0x01, 0x01);
    return Be32(&info.data[12]);
  }
  std::vector<uint8_t> PageOf(uint8_t code) {
    // 0x08 leaves out block descriptors, so the page itself starts at byte 8 of the answer.
    Answer page = Send({0x5A, 0x08, code, 0, 0, 0, 0, 0x01, 0, 0}, 256);
    EXPECT_EQ(page.status, SS_COMP);
    return page.data;
  }
};

TEST_F(SimRecordTest, TheWriteSpeedCommandsFollowTheDescribedSpeeds) {
  // The speeds are listed out of order, while the drive must report them from the fastest down.
  // One CD speed step is 176.4 KB/s, so 4x, 8x and 16x become 706, 1411 and 2822.
  Add("writes = cdrw\ncdr speeds = 4x, 16x, 8x\ndvd speeds = 2.4x, 4x\ndisc = blank cdr\nburn proof = yes\n"
      "buffer size = 4096\n");
  std::vector<uint8_t> page = PageOf(0x2A);
  ASSERT_GE(page.size(), 8u + 44u);
  EXPECT_EQ(Be16(&page[26]), 2822u);  // the fastest CD-R speed
  EXPECT_EQ(Be16(&page[28]), 2822u);
  EXPECT_EQ(Be16(&page[8 + 12]), 4096u);
  EXPECT_EQ(page[8 + 4] & 0x80, 0x80);
  EXPECT_EQ(Be16(&page[8 + 30]), 3u);
  // Descriptors of 4 bytes start at page byte 32, with the speed in their second half: the first
  // is at 34 and the third at 42.
  EXPECT_EQ(Be16(&page[8 + 34]), 2822u);
  EXPECT_EQ(Be16(&page[8 + 42]), 706u);

  // SET CD SPEED takes the fastest listed speed not above the one asked, the slowest below them all.
  const struct {
    // 1764 is 10x, between 8x and 16x, so 1411 is taken; 100 lies below them all and gives the
    // slowest, 706.
    uint16_t asked, current;
  } kSpeeds[] = {{1764, 1411}, {1411, 1411}, {100, 706}, {0xFFFF, 2822}, {3000, 2822}};
  for (const auto& row : kSpeeds) {
    ASSERT_EQ(Send({0xBB, 0, 0xFF, 0xFF, static_cast<uint8_t>(row.asked >> 8), static_cast<uint8_t>(row.asked), 0, 0,
                    0, 0, 0, 0},
                   0)
                  .status,
              SS_COMP);
    EXPECT_EQ(Be16(&PageOf(0x2A)[28]), row.current) << row.asked;
  }

  sim::InsertDisc(drive_, {.kind = sim::DiscSpec::kBlankDvd});
  // Takes the report of the changed disc, which would otherwise fail the next command.
  Tur();
  std::vector<uint8_t> cdb = {0xAC, 0, 0, 0, 0, 0, 0, 0, 0, 10, 3, 0};
  Answer performance = Send(cdb, 8 + 16 * 10);
  ASSERT_EQ(performance.status, SS_COMP);
  ASSERT_EQ(performance.data.size(), 8u + 32u);
  // The length field leaves out its own 4 bytes: with two descriptors it holds 4 + 32 = 36, and
  // (36 - 4) / 16 = 2.
  EXPECT_EQ((Be32(&performance.data[0]) - 4) / 16, 2u);
  // One DVD speed step is 1385 KB/s: 4x is 5540 and 2.4x is 3324, again the fastest first.
  EXPECT_EQ(Be32(&performance.data[8 + 12]), 5540u);
  EXPECT_EQ(Be32(&performance.data[24 + 12]), 3324u);
  cdb[9] = 1;  // room for one descriptor: the length still announces both
  performance = Send(cdb, 8 + 16);
  ASSERT_EQ(performance.data.size(), 24u);

  // Only the end block and the write half are filled in. The speed is a size over a time, here
  // 0x0CFC = 3324 KB in 0x03E8 = 1000 ms.
  std::vector<uint8_t> descriptor(28, 0);
  descriptor[8 + 3] = 0xFF;  // end block 255
  descriptor[20 + 2] = 0x0C;  // 3324 KB ...
  descriptor[20 + 3] = 0xFC;
  descriptor[24 + 2] = 0x03;  // ... in 1000 ms
  descriptor[24 + 3] = 0xE8;
  ASSERT_EQ(Send({0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28, 0}, 28, SRB_DIR_OUT, descriptor).status, SS_COMP);
  Answer current = Send({0xAC, 0x04, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, 24);
  ASSERT_EQ(current.status, SS_COMP);
  ASSERT_EQ(current.data.size(), 24u);
  EXPECT_EQ(current.data[4] & 0x02, 0x02);
  // The speed is the same at both ends of the range, so the start and end values must agree.
  EXPECT_EQ(Be32(&current.data[8 + 4]), 3324u);
  EXPECT_EQ(Be32(&current.data[8 + 12]), 3324u);
}

TEST_F(SimRecordTest, TrackAtOnceTracksMoveTheNextWritableAddress) {
  Add("writes = cdr\ndisc = blank cdr\ncapacity = 20000\n");
  ASSERT_EQ(WriteParameters(0x01, 0x00, 0x00, 0, "USXYZ1234567").status, SS_COMP);
  EXPECT_EQ(PageOf(0x05)[8 + 2], 0x01);
  ASSERT_EQ(NextWritable(), 0u);
  // Eleven writes of 27 blocks, each starting where the last one ended, fill 0 to 296.
  for (int32_t at = 0; at < 297; at += 27) ASSERT_EQ(Write(at, 27, 2352).status, SS_COMP);
  // Block 500 is not the next writable address, so the write is refused, and the open track must
  // go on unharmed.
  Answer wrong = Write(500, 1, 2352);
  EXPECT_EQ(wrong.key, 5);
  EXPECT_EQ(wrong.asc, 0x21);
  EXPECT_EQ(wrong.ascq, 0x02);
  ASSERT_EQ(Sync().status, SS_COMP);
  // Sync ended the track at 297, and 150 blocks of gap follow before the next one can start, at
  // 447.
  EXPECT_EQ(NextWritable(), 297u + 150u);
  // Sent again without an ISRC, so that the first track's code is not set for the second.
  ASSERT_EQ(WriteParameters(0x01, 0x00, 0x00).status, SS_COMP);
  ASSERT_EQ(Write(447, 100, 2352).status, SS_COMP);
  ASSERT_EQ(Close(1).status, SS_COMP);
  Answer disc = Send({0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34);
  // The low two bits give the disc's state and the next two that of the last session: 4 + 1 here,
  // and 12 + 2 once the session is closed.
  EXPECT_EQ(disc.data[2] & 0x0F, (1 << 2) | 1);  // an incomplete session on an appendable disc
  ASSERT_EQ(Close(2).status, SS_COMP);
  disc = Send({0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34);
  EXPECT_EQ(disc.data[2] & 0x0F, (3 << 2) | 2);
  // The second track has 100 blocks from 447, which puts the lead-out at 547.
  EXPECT_EQ(Toc(), (std::vector<uint32_t>{0, 447, 547}));
  EXPECT_EQ(ReadCd(10), Blocks(10, 1, 2352));
  EXPECT_EQ(ReadCd(500), Blocks(500, 1, 2352));
  Answer isrc = Send({0x42, 0x02, 0x40, 3, 0, 0, 1, 0, 24, 0}, 24);
  ASSERT_EQ(isrc.status, SS_COMP);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&isrc.data[9]), 12), "USXYZ1234567");
  // A closed disc takes nothing more.
  EXPECT_EQ(Send({0x52, 1, 0, 0, 0, 0xFF, 0, 0, 28, 0}, 28).status, SS_ERR);
}

TEST_F(SimRecordTest, SessionAtOnceLaysOutTheCueSheetAndKeepsTheLeadInsCdText) {
  Add("writes = cdr\ndisc = blank cdr\n");
  ASSERT_EQ(WriteParameters(0x02, 0x00, 0x00).status, SS_COMP);
  // Two audio tracks (the second from 00:06:00), the catalog and the first track's ISRC.
  const std::vector<uint8_t> cue = {
      0x41, 0, 0, 0x01, 0, 0, 0, 0,              // the lead-in, R-W from the host
      0x02, '1', '2', '3', '4', '5', '6', '7',  // catalog
      0x02, '8', '9', '0', '1', '2', '3', 0,
      0x03, 1, 'G', 'B', 'A', 'B', 'C', '0',    // ISRC of track 1
      0x03, 1, '2', '0', '0', '0', '0', '1',
      0x01, 1, 0, 0x00, 0, 0, 0, 0,              // track 1, pre-gap at 00:00:00
      0x01, 1, 1, 0x00, 0, 0, 2, 0,              // index 1 at 00:02:00
      0x01, 2, 1, 0x00, 0, 0, 6, 0,              // track 2 at 00:06:00 (block 300)
      0x01, 0xAA, 1, 0x01, 0, 0, 8, 50,          // the lead-out at block 500
  };
  ASSERT_EQ(Send({0x5D, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(cue.size()), 0},
                 static_cast<uint32_t>(cue.size()), SRB_DIR_OUT, cue)
                .status,
            SS_COMP);
  // Two packs in their 6-bit form, repeated through the lead-in.
  std::vector<uint8_t> packs(36);
  // A running pattern rather than real texts: the first pack starts with 0x80 and the second with
  // 0x80 + 90 = 0xDA.
  for (size_t i = 0; i < packs.size(); ++i) packs[i] = static_cast<uint8_t>(0x80 + i * 5);
  std::vector<uint8_t> rw(96 * 30);
  for (size_t block = 0; block < 30; ++block) {
    for (size_t pack = 0; pack < 4; ++pack) {
      // Four packs fit in a block, so 30 blocks hold 120, with the two packs taking turns.
      const uint8_t* p = &packs[((block * 4 + pack) % 2) * 18];
      uint8_t* s = &rw[block * 96 + pack * 24];
      // Three bytes become four 6-bit symbols, 18 bytes becoming 24. The first three, 80 85 8A,
      // turn into 20 08 16 0A.
      for (int i = 0; i < 6; ++i) {
        s[4 * i] = p[3 * i] >> 2;
        s[4 * i + 1] = static_cast<uint8_t>(((p[3 * i] & 3) << 4) | (p[3 * i + 1] >> 4));
        s[4 * i + 2] = static_cast<uint8_t>(((p[3 * i + 1] & 0x0F) << 2) | (p[3 * i + 2] >> 6));
        s[4 * i + 3] = p[3 * i + 2] & 0x3F;
      }
    }
  }
  // The lead-in goes first, with 96 bytes of sub-channel a block and no main data.
  ASSERT_EQ(Write(-11634, 30, 96, rw).status, SS_COMP);
  // In this mode the host also writes the pre-gap, so the 13 writes of 50 start at -150.
  for (int32_t at = -150; at < 500; at += 50) ASSERT_EQ(Write(at, 50, 2352).status, SS_COMP);
  EXPECT_EQ(Write(500, 1, 2352).asc, 0x21);  // past the lead-out
  ASSERT_EQ(Sync().status, SS_COMP);

  EXPECT_EQ(Toc(), (std::vector<uint32_t>{0, 300, 500}));
  Answer text = Send({0x43, 0, 5, 0, 0, 0, 0, 0x10, 0, 0}, 4096);
  ASSERT_EQ(text.status, SS_COMP);
  // After the 4-byte header the two packs come back once, although the lead-in repeated them 60
  // times.
  EXPECT_EQ(std::vector<uint8_t>(text.data.begin() + 4, text.data.end()), packs);
  Answer catalog = Send({0x42, 0x02, 0x40, 2, 0, 0, 0, 0, 24, 0}, 24);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&catalog.data[9]), 13), "1234567890123");
  EXPECT_EQ(ReadCd(299), Blocks(299, 1, 2352));

  // Exported, the disc reads back the same from a cue/bin image.
  const std::string cuePath = vs::testing::TestPath("recorded.cue");
  const std::string packPath = vs::testing::TestPath("recorded.cdt");
  std::string error;
  ASSERT_TRUE(sim::ExportDisc(drive_, cuePath, packPath, &error)) << error;
  // Add moves the current drive to the new one, so the checks below read the exported image and
  // not the recorded disc.
  Add("cue = " + cuePath + "\ncdtext = " + packPath + "\n");
  EXPECT_EQ(Toc(), (std::vector<uint32_t>{0, 300, 500}));
  EXPECT_EQ(ReadCd(450), Blocks(450, 1, 2352));
  text = Send({0x43, 0, 5, 0, 0, 0, 0, 0x10, 0, 0}, 4096);
  EXPECT_EQ(std::vector<uint8_t>(text.data.begin() + 4, text.data.end()), packs);
  Answer isrc = Send({0x42, 0x02, 0x40, 3, 0, 0, 1, 0, 24, 0}, 24);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&isrc.data[9]), 12), "GBABC0200001");
}

TEST_F(SimRecordTest, RawBlocksLayOutTheSessionFromTheirQ) {
  Add("writes = cdr\ndisc = blank cdr\n");
  ASSERT_EQ(WriteParameters(0x03, 0x00, 0x01).status, SS_COMP);
  // Holds for 0 to 99: 12 becomes 0x12.
  auto bcd = [](int v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); };
  auto block = [&](int32_t lba, uint8_t track, uint8_t index) {
    std::vector<uint8_t> data = Blocks(lba, 1, 2368);
    // The last 16 bytes are the Q data: control and mode, track, index, and zeros for the rest.
    // 0xAA marks the lead-out and is passed on as it is.
    std::memset(&data[2352], 0, 16);
    data[2352] = 0x01;
    data[2353] = track == 0xAA ? 0xAA : bcd(track);
    data[2354] = bcd(index);
    return data;
  };
  auto put = [&](int32_t from, int32_t to, uint8_t track, uint8_t index) {
    // `to` is left out of the range. A failed ASSERT leaves just this lambda, so the test itself
    // goes on.
    for (int32_t at = from; at < to; ++at) ASSERT_EQ(Write(at, 1, 2368, block(at, track, index)).status, SS_COMP);
  };
  put(-300, -150, 0, 0);  // lead-in
  put(-150, 0, 1, 0);
  put(0, 200, 1, 1);
  put(200, 230, 2, 0);
  put(230, 400, 2, 1);
  put(400, 420, 0xAA, 1);
  ASSERT_EQ(Sync().status, SS_COMP);
  // A track starts where its index becomes 1: track 2 at 230, not at 200, where its pre-gap
  // begins.
  EXPECT_EQ(Toc(), (std::vector<uint32_t>{0, 230, 400}));
  uint8_t q[16];
  ASSERT_TRUE(sim::RecordedQ(drive_, 210, q));
  EXPECT_EQ(q[1], 0x02);
  EXPECT_EQ(q[2], 0x00);
  std::vector<uint8_t> expected = block(300, 2, 1);
  expected.resize(2352);
  EXPECT_EQ(ReadCd(300), expected);
}

TEST_F(SimRecordTest, ImmediateCommandsKeepTheDriveBusyOnTheGivenClock) {
  sim::SetClock(FakeClock);
  // Busy times are measured against this value, so they pass only when the test adds to it.
  FakeNow = 1000;
  Add("writes = cdrw\ndisc = blank cdrw\nsync busy = 5000\nblank busy = 60000\n");
  // A data track in blocks of 2048 bytes.
  ASSERT_EQ(WriteParameters(0x01, 0x04, 0x08).status, SS_COMP);
  ASSERT_EQ(Write(0, 10, 2048).status, SS_COMP);
  ASSERT_EQ(Sync(true).status, SS_COMP);
  Answer busy = Tur();
  EXPECT_EQ(busy.key, 2);
  EXPECT_EQ(busy.asc, 0x04);
  EXPECT_EQ(busy.ascq, 0x08);
  // One tick short of the 5000 the drive must still be busy; the next tick ends it.
  FakeNow += 4999;
  EXPECT_EQ(Tur().asc, 0x04);
  FakeNow += 1;
  EXPECT_EQ(Tur().status, SS_COMP);
  ASSERT_EQ(Close(2).status, SS_COMP);
  // The close was not immediate, so the table can be read without moving the clock.
  EXPECT_EQ(Toc(), (std::vector<uint32_t>{0, 10}));

  // Blanking empties the disc; a CD-R cannot be blanked.
  ASSERT_EQ(Send({0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0).status, SS_COMP);
  EXPECT_EQ(Tur().ascq, 0x08);
  FakeNow += 60000;
  Answer disc = Send({0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34);
  ASSERT_EQ(disc.status, SS_COMP);
  EXPECT_EQ(disc.data[2] & 0x03, 0);
  EXPECT_EQ(NextWritable(), 0u);
  sim::ReplaceDisc(drive_, {.kind = sim::DiscSpec::kBlankCdr});
  Tur();
  // The drive itself can rewrite, so the refusal comes from the disc: key 5 with 0x30, an
  // incompatible medium.
  Answer refused = Send({0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0);
  EXPECT_EQ(refused.key, 5);
  EXPECT_EQ(refused.asc, 0x30);
}

}  // namespace
