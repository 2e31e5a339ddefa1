/*
 * Records simulated discs through CDriveMMC and checks the outcome from two sides: the bytes of
 * the commands the simulated drive logged, and what later reads, the table of contents or outside
 * libraries say of the disc. A recording follows one order: write parameters first, then a cue
 * sheet when writing session at once, then the blocks, a cache flush and, track at once, a close.
 * Block contents are computed from their address, so a misplaced block shows up as a mismatch.
 * Where commands are compared, the log is cleared just before the call under test, so that set-up
 * commands do not count.
 */
#include <gtest/gtest.h>

#include <cdio/cdtext.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#define LIBISOFS_WITHOUT_LIBBURN
#include <libisofs/libisofs.h>

#include "cd/drives/cd_text_info.h"
#include "cd/drives/iso_builder.h"
#include "cd/drives/tests/mmc_fixture.h"
#include "cd/drives/tests/outside_view.h"
#include "testing/test_support.h"

namespace {

using namespace drivelib::testing;
namespace sim = vs::cd::sim;

// Addresses are unsigned, so -150 wraps to 0xFFFFFF6A. Sums wrap back the same way: adding 150
// gives block 0, which lets one write run from the pre-gap into the track.
constexpr uint32_t kMinus150 = static_cast<uint32_t>(-150);

// Ties each byte to its block address and offset. The shift adds one every 128 bytes, so the i * 3
// sequence does not simply repeat after 256. For lba 1 and i 128 the sum is 11 + 384 + 1 = 396,
// stored as 140. Blocks 256 addresses apart come out alike.
uint8_t Pattern(uint32_t lba, size_t i) { return static_cast<uint8_t>(lba * 11 + i * 3 + (i >> 7)); }

// A block's bytes depend on its own address and not on where the range starts, so a single block
// can be generated again later to check part of a long write.
std::vector<uint8_t> Blocks(uint32_t lba, int32_t count, uint32_t size) {
  std::vector<uint8_t> data(size_t(count) * size);
  for (int32_t b = 0; b < count; ++b) {
    for (uint32_t i = 0; i < size; ++i) data[size_t(b) * size + i] = Pattern(lba + static_cast<uint32_t>(b), i);
  }
  return data;
}

// The commands of an opcode in the log, in order.
std::vector<sim::LoggedCommand> Of(const std::vector<sim::LoggedCommand>& log, uint8_t opcode) {
  std::vector<sim::LoggedCommand> found;
  for (const auto& c : log) {
    if (c.cdb[0] == opcode) found.push_back(c);
  }
  return found;
}

// Turns the characters into unsigned bytes, so the contents compare directly with pack data and
// can be passed to libcdio.
std::vector<uint8_t> FileBytes(const std::string& path) {
  const std::string text = vs::testing::ReadFile(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Reads the big-endian transfer length of a ten-byte command, which for WRITE(10) counts blocks,
// not bytes: bytes 0x01 and 0x02 give 258.
uint32_t Count10(const sim::LoggedCommand& c) { return (uint32_t{c.cdb[7]} << 8) | c.cdb[8]; }

// Ends in a newline because the tests append the disc line straight to it.
const char* const kTextWriter = "product = VELNOR RW-4T\nwrites = cdrw\n";

// Shares the write, read-back and log helpers of these tests. WriteTrack and ExpectBlock both rely
// on Blocks, so they must be given the same block type and absolute addresses to agree.
class MmcWriteTest : public MmcTest {
 protected:
  // Writes a track's blocks in writes of 27, as a burner would.
  void WriteTrack(CDriveMMC& drive, uint8_t writeType, uint8_t type, uint32_t from, int32_t count) {
    const uint32_t size = drive.GetBlockSize(type);
    // The last write carries the remainder: 600 blocks go out as 22 writes of 27 and one of 6.
    for (int32_t done = 0; done < count; done += 27) {
      const int32_t n = std::min(27, count - done);
      std::vector<uint8_t> data = Blocks(from + static_cast<uint32_t>(done), n, size);
      // A failed ASSERT leaves only this helper, not the test that called it; the test goes on and
      // its later checks may fail as well.
      ASSERT_EQ(drive.WriteCD(writeType, type, from + static_cast<uint32_t>(done), data.data(), n, 0), 1u) << done;
    }
  }
  void ExpectBlock(CDriveMMC& drive, uint8_t type, uint32_t lba) {
    ReadParam param{0xBE, 0, drive.GetBlockSize(type), 0, 16};
    // The block length has to match the type about to be read, so it is set before each ReadCD.
    ASSERT_EQ(drive.SetBlockDescriptor(param), 1u);
    std::vector<uint8_t> read(drive.GetBlockSize(type));
    ASSERT_EQ(drive.ReadCD(type, lba, read.data(), 1), 1u) << lba;
    EXPECT_EQ(read, Blocks(lba, 1, drive.GetBlockSize(type))) << lba;
  }
  std::vector<CueSheet> Toc(CDriveMMC& drive) {
    uint32_t tracks = 0, sessions = 0;
    CueSheet* sheets = nullptr;
    // EXPECT is used because ASSERT cannot return from a function that yields a value. The array
    // is handed over to the caller, hence the copy and the free below.
    EXPECT_EQ(drive.GetTocInformation(&tracks, &sessions, 1, &sheets), 1u);
    std::vector<CueSheet> toc(sheets, sheets + tracks);
    std::free(sheets);
    return toc;
  }
  // The page bytes of every MODE SELECT(10) sent, after the header and block descriptor.
  std::vector<std::vector<uint8_t>> PagesSent() {
    std::vector<std::vector<uint8_t>> pages;
    for (const auto& c : Of(Log(), 0x55)) {
      // Bytes 6 and 7 of the header give the block descriptor length. With an 8-byte descriptor
      // the page starts at byte 16, with none at byte 8.
      const size_t b = (size_t{c.data[6]} << 8) | c.data[7];
      pages.emplace_back(c.data.begin() + static_cast<long>(8 + b), c.data.end());
    }
    return pages;
  }
};

TEST_F(MmcWriteTest, TrackAtOnceRecordsTwoAudioTracksThatReadBack) {
  auto drive = Drive("disc = blank cdr\ncapacity = 30000\n", true);
  // A value that is not a right answer, so a call that reports success without storing an address
  // is caught.
  uint32_t address = 99;
  WriteParameter p = Parameters(1, 1);
  ASSERT_EQ(drive->SetWriteParameterModePage(&p, nullptr), 1u);
  EXPECT_EQ(p.dataBlockType, 0);
  ASSERT_EQ(drive->GetNextWritableAdrTAO(&address), 1u);
  EXPECT_EQ(address, 0u);
  WriteTrack(*drive, 1, 1, 0, 600);
  ASSERT_EQ(drive->SynchronizeCache(0), 1u);
  ASSERT_EQ(drive->CloseSession(0, 0, 1), 1u);
  // The parameters are sent again before the second track, from a fresh structure, since the call
  // also writes to it (dataBlockType above).
  p = Parameters(1, 1);
  ASSERT_EQ(drive->SetWriteParameterModePage(&p, nullptr), 1u);
  ASSERT_EQ(drive->GetNextWritableAdrTAO(&address), 1u);
  // The first track ends at 600 and 150 blocks lie between the tracks: 600 + 150 = 750. The second
  // track's 450 blocks then end at 1200, which is the lead-out.
  EXPECT_EQ(address, 750u);
  WriteTrack(*drive, 1, 1, address, 450);
  ASSERT_EQ(drive->SynchronizeCache(0), 1u);
  ASSERT_EQ(drive->CloseSession(0, 0, 0), 1u);
  EXPECT_EQ(drive->GetNextWritableAdrTAO(&address), 3u);  // closed without a next session

  std::vector<CueSheet> toc = Toc(*drive);
  ASSERT_EQ(toc.size(), 2u);
  EXPECT_EQ(toc[0].startAddress, 0u);
  EXPECT_EQ(toc[1].startAddress, 750u);
  EXPECT_EQ(toc[1].startAddress + toc[1].length, 1200u);
  // First and last block of each track, where an address off by one would show.
  for (uint32_t lba : {0u, 599u, 750u, 1199u}) ExpectBlock(*drive, 1, lba);

  // Comes after the checks that need no outside tool, so they run even where the test ends as
  // skipped.
  if (std::system("command -v cd-info > /dev/null 2>&1") != 0) GTEST_SKIP() << "cd-info is not installed";
  const std::string cue = vs::testing::TestPath("tao.cue");
  ASSERT_TRUE(sim::ExportDisc(id_, cue, ""));
  OutsideView outside;
  ASSERT_TRUE(CdInfo(cue, outside));
  EXPECT_EQ(outside.starts, (std::vector<int>{0, 750}));
  EXPECT_EQ(outside.leadOut, 1200);
}

TEST_F(MmcWriteTest, SessionAtOnceRecordsCodesAndCdTextThatReadBack) {
  // The first round sends neither catalog number, ISRCs nor CD-TEXT and the second sends all
  // three, so the test also shows that nothing is reported when nothing was given.
  for (bool codes : {false, true}) {
    SCOPED_TRACE(codes);
    auto drive = Drive(std::string(kTextWriter) + "disc = blank cdr\n");
    std::vector<CueSheet> sheets = {Sheet(1, 0, 300, 1, 0, codes ? "USABC0100001" : ""),
                                    Sheet(2, 300, 400, 1, 0, codes ? "USABC0100002" : ""),
                                    Sheet(3, 700, 300, 1, 0, codes ? "USABC0100003" : "")};
    int32_t language[1] = {0x09};
    CCdTextInfo text;
    ASSERT_EQ(text.CreateCdTextInfo(1, 3, language), 0);
    // Index 0 holds the text of the whole disc; the tracks count from 1.
    text.SetTitle(0, 0, "Whole Album");
    text.SetPerformer(0, 0, "The Players");
    text.SetTitle(0, 1, "Opening");
    text.SetTitle(0, 2, "Middle");
    text.SetTitle(0, 3, "Closing");
    WriteParameter p = Parameters(2, 1);
    ASSERT_EQ(drive->SetWriteParameterModePage(&p, nullptr), 1u);
    // Thirteen digits and the terminating zero.
    uint8_t catalog[14] = "0724349826421";
    ASSERT_EQ(drive->SendCueSheet(codes ? catalog : nullptr, sheets.data(), 3, codes ? &text : nullptr), 1u);
    // The first track comes back widened over its pre-gap, which the burner writes with it.
    EXPECT_EQ(sheets[0].startAddress, kMinus150);
    EXPECT_EQ(sheets[0].length, 450u);
    // The three writes leave no hole: -150 + 450 = 300, 300 + 400 = 700 and 700 + 300 = 1000, the
    // lead-out.
    WriteTrack(*drive, 2, 1, kMinus150, 450);
    WriteTrack(*drive, 2, 1, 300, 400);
    WriteTrack(*drive, 2, 1, 700, 300);
    ASSERT_EQ(drive->SynchronizeCache(0), 1u);

    std::vector<CueSheet> toc = Toc(*drive);
    ASSERT_EQ(toc.size(), 3u);
    EXPECT_EQ(toc[1].startAddress, 300u);
    EXPECT_EQ(toc[2].startAddress, 700u);
    EXPECT_EQ(toc[2].startAddress + toc[2].length, 1000u);
    for (uint32_t lba : {0u, 299u, 300u, 999u}) ExpectBlock(*drive, 1, lba);
    uint8_t read[16] = {};
    const int32_t mcn = drive->GetMediaCatalogNumber(read);
    EXPECT_EQ(mcn == 1 ? std::string(reinterpret_cast<char*>(read), 13) : "", codes ? "0724349826421" : "");
    // The ISRC is looked at only in the round that sent one; in the other both sides are empty
    // strings.
    EXPECT_EQ(codes ? std::string(reinterpret_cast<char*>(toc[1].isrc), 12) : "", codes ? "USABC0100002" : "");
    CCdTextInfo back;
    if (!codes) {
      EXPECT_NE(drive->ReadCdText(&back), 1u);
      continue;
    }
    ASSERT_EQ(drive->ReadCdText(&back), 1u);
    EXPECT_EQ(std::string(back.GetTitle(0, 0)), "Whole Album");
    EXPECT_EQ(std::string(back.GetTitle(0, 3)), "Closing");

    // Continues rather than skips, so a missing tool does not mark the whole test as skipped after
    // its other checks have run.
    if (std::system("command -v cd-info > /dev/null 2>&1") != 0) continue;
    const std::string cue = vs::testing::TestPath("sao.cue");
    const std::string packs = vs::testing::TestPath("sao.cdt");
    ASSERT_TRUE(sim::ExportDisc(id_, cue, packs));
    OutsideView outside;
    ASSERT_TRUE(CdInfo(cue, outside));
    EXPECT_EQ(outside.starts, (std::vector<int>{0, 300, 700}));
    EXPECT_EQ(outside.catalog, "0724349826421");
    // libcdio reads the lead-in's packs to the texts given.
    std::vector<uint8_t> bytes = FileBytes(packs);
    cdtext_t* parsed = cdtext_init();
    ASSERT_EQ(cdtext_data_init(parsed, bytes.data(), bytes.size()), 0);
    // The strings belong to parsed, so they are compared before it is destroyed.
    EXPECT_STREQ(cdtext_get_const(parsed, CDTEXT_FIELD_TITLE, 0), "Whole Album");
    EXPECT_STREQ(cdtext_get_const(parsed, CDTEXT_FIELD_PERFORMER, 0), "The Players");
    EXPECT_STREQ(cdtext_get_const(parsed, CDTEXT_FIELD_TITLE, 2), "Middle");
    cdtext_destroy(parsed);
  }
}

TEST_F(MmcWriteTest, CueSheetsAreSentByteForByte) {
  auto drive = Drive("disc = blank cdr\n", true);
  WriteParameter p = Parameters(2, 1);
  ASSERT_EQ(drive->SetWriteParameterModePage(&p, nullptr), 1u);
  std::vector<CueSheet> plain = {Sheet(1, kMinus150, 450), Sheet(2, 300, 300), Sheet(3, 600, 300)};
  ClearLog();
  ASSERT_EQ(drive->SendCueSheet(nullptr, plain.data(), 3, nullptr), 1u);
  auto sent = Of(Log(), 0x5D);
  ASSERT_EQ(sent.size(), 1u);
  // Each entry is 8 bytes: control and address mode, track, index, data form, a copy-control byte,
  // then minute, second and frame. Times are (start + 150) / 75 seconds: track 2 at 300 gives 6,
  // track 3 at 600 gives 10, and the lead-out at 900 gives 14. Track 1 at -150 gives 0.
  const std::vector<uint8_t> five = {
      0x01, 0, 0, 0x01, 0, 0, 0, 0,     0x01, 1, 1, 0x00, 0, 0, 0, 0,  0x01, 2, 1, 0x00, 0, 0, 6, 0,
      0x01, 3, 1, 0x00, 0, 0, 10, 0,    0x01, 0xAA, 1, 0x01, 0, 0, 14, 0};
  EXPECT_EQ(sent[0].data, five);
  // Five entries of 8 bytes; this length counts bytes, unlike that of a WRITE(10).
  EXPECT_EQ((uint32_t{sent[0].cdb[7]} << 8) | sent[0].cdb[8], 40u);

  auto drive2 = Drive("disc = blank cdr\n", true);
  ASSERT_EQ(drive2->SetWriteParameterModePage(&p, nullptr), 1u);
  std::vector<CueSheet> coded = {Sheet(1, kMinus150, 450, 1, 0, "USABC0100001"), Sheet(2, 300, 300, 1, 0, "USABC0100002"),
                                 Sheet(3, 600, 300, 1, 0, "USABC0100003")};
  // Should set 0x20 in the control half of track 2's entries, its ISRC entries included.
  // Pre-emphasis does the same for track 3 with 0x10.
  coded[1].copyPermitted = 1;
  coded[2].preEmphasis = 1;
  uint8_t catalog[14] = "0724349826421";
  ClearLog();
  ASSERT_EQ(drive2->SendCueSheet(catalog, coded.data(), 3, nullptr), 1u);
  sent = Of(Log(), 0x5D);
  ASSERT_EQ(sent.size(), 1u);
  // Two catalog entries, the lead-in, three entries for each of three tracks and the lead-out make
  // thirteen. The catalog's 13 digits split 7 and 6 with a zero to fill; an ISRC's 12 characters
  // split 6 and 6 and come before the track's own entry.
  const std::vector<uint8_t> thirteen = {
      0x02, '0', '7', '2', '4', '3', '4', '9',  0x02, '8', '2', '6', '4', '2', '1', 0,
      0x01, 0, 0, 0x01, 0, 0, 0, 0,
      0x03, 1, 'U', 'S', 'A', 'B', 'C', '0',    0x03, 1, '1', '0', '0', '0', '0', '1',
      0x01, 1, 1, 0x00, 0, 0, 0, 0,
      0x23, 2, 'U', 'S', 'A', 'B', 'C', '0',    0x23, 2, '1', '0', '0', '0', '0', '2',
      0x21, 2, 1, 0x00, 0x80, 0, 6, 0,
      0x13, 3, 'U', 'S', 'A', 'B', 'C', '0',    0x13, 3, '1', '0', '0', '0', '0', '3',
      0x11, 3, 1, 0x00, 0, 0, 10, 0,
      0x01, 0xAA, 1, 0x01, 0, 0, 14, 0};
  EXPECT_EQ(sent[0].data, thirteen);
}

TEST_F(MmcWriteTest, TheFirstTrackIsWidenedOverItsPreGap) {
  auto drive = Drive("disc = blank cdr\n", true);
  WriteParameter p = Parameters(2, 1);
  ASSERT_EQ(drive->SetWriteParameterModePage(&p, nullptr), 1u);
  std::vector<CueSheet> atZero = {Sheet(1, 0, 300)};
  ClearLog();
  ASSERT_EQ(drive->SendCueSheet(nullptr, atZero.data(), 1, nullptr), 1u);
  EXPECT_EQ(atZero[0].startAddress, kMinus150);
  EXPECT_EQ(atZero[0].preGap, 150u);
  EXPECT_EQ(atZero[0].length, 450u);
  // For a first track at 0 the call only widens the sheet; writing the pre-gap blocks is left to
  // the caller, who now sees them as part of the track.
  EXPECT_TRUE(Of(Log(), 0x2A).empty());

  auto later = Drive("disc = blank cdr\n", true);
  ASSERT_EQ(later->SetWriteParameterModePage(&p, nullptr), 1u);
  // A first track further out is handled the other way round: the sheet stays as given and
  // SendCueSheet writes the 150 blocks before it by itself.
  std::vector<CueSheet> at11400 = {Sheet(1, 11400, 300)};
  ClearLog();
  ASSERT_EQ(later->SendCueSheet(nullptr, at11400.data(), 1, nullptr), 1u);
  EXPECT_EQ(at11400[0].startAddress, 11400u);
  EXPECT_EQ(at11400[0].preGap, 0u);
  EXPECT_EQ(at11400[0].length, 300u);
  auto writes = Of(Log(), 0x2A);
  ASSERT_EQ(writes.size(), 6u);
  // 11400 - 150. Five writes of 27 and one of 15 make up the 150 blocks and must follow on from
  // each other.
  uint32_t next = 11250;
  for (size_t i = 0; i < writes.size(); ++i) {
    const auto& w = writes[i];
    EXPECT_EQ((uint32_t{w.cdb[2]} << 24) | (uint32_t{w.cdb[3]} << 16) | (uint32_t{w.cdb[4]} << 8) | w.cdb[5], next);
    EXPECT_EQ(Count10(w), i < 5 ? 27u : 15u);
    next += Count10(w);
  }

  // Sessions the cue sheet cannot describe are refused before anything is sent.
  std::vector<CueSheet> many(100, Sheet(1, 0, 10));
  // Track 2 starts at 200 while track 1 runs to 300. The sheet below starts at -20, inside the
  // pre-gap but not at its beginning. The 100 tracks above are one more than a CD can number.
  std::vector<CueSheet> overlapping = {Sheet(1, 0, 300), Sheet(2, 200, 300)};
  std::vector<CueSheet> early = {Sheet(1, static_cast<uint32_t>(-20), 300)};
  ClearLog();
  EXPECT_EQ(later->SendCueSheet(nullptr, many.data(), 0, nullptr), 36u);
  EXPECT_EQ(later->SendCueSheet(nullptr, many.data(), 100, nullptr), 36u);
  EXPECT_EQ(later->SendCueSheet(nullptr, overlapping.data(), 2, nullptr), 36u);
  EXPECT_EQ(later->SendCueSheet(nullptr, early.data(), 1, nullptr), 36u);
  EXPECT_TRUE(Log().empty());
}

TEST_F(MmcWriteTest, TheWriteParametersPageFollowsTheWriteParameter) {
  auto drive = Drive("disc = blank cdr\n", true);
  // In byte 2 the low bits are the write type and 0x10 is the test write. Byte 3 adds 0xC0 for
  // multi-session, 0x12 for copy, 0x08 for four channels, 0x01 for pre-emphasis and 0x04 for the
  // data types. The second row sets all the audio ones: 0xC0 + 0x12 + 0x08 + 0x01 = 0xDB.
  struct Row {
    uint8_t dataType;
    int32_t copy, four, pre, test;
    uint8_t multi, writeType;
    uint8_t byte2, byte3, byte4, byte8;
  } rows[] = {
      {1, 0, 0, 0, 0, 0, 1, 0x01, 0x00, 0x00, 0x00},
      {1, 1, 1, 1, 1, 1, 2, 0x12, 0xDB, 0x00, 0x00},
      {2, 1, 0, 0, 0, 0, 1, 0x01, 0x16, 0x08, 0x00},
      {3, 0, 0, 0, 0, 1, 1, 0x01, 0xC4, 0x0D, 0x20},
      {4, 0, 0, 0, 1, 0, 2, 0x12, 0x04, 0x0D, 0x20},
  };
  for (const Row& row : rows) {
    // Gives each row its own number, as the first two share a data type: 10, 11, 21, 30 and 40.
    SCOPED_TRACE(row.dataType * 10 + row.copy);
    WriteParameter p = Parameters(row.writeType, row.dataType, row.multi);
    p.copy = row.copy;
    p.fourChannel = row.four;
    p.preEmphasis = row.pre;
    p.testWrite = row.test;
    ClearLog();
    ASSERT_EQ(drive->SetWriteParameterModePage(&p, nullptr), 1u);
    auto pages = PagesSent();
    ASSERT_EQ(pages.size(), 1u);
    const auto& page = pages[0];
    ASSERT_EQ(page.size(), 52u);
    EXPECT_EQ(page[2], row.byte2);
    EXPECT_EQ(page[3], row.byte3);
    EXPECT_EQ(page[4] & 0x0F, row.byte4);
    // The block type chosen for the page is also handed back in the parameter, so both must agree.
    EXPECT_EQ(p.dataBlockType, row.byte4);
    EXPECT_EQ(page[8], row.byte8);
    // The audio pause length, big-endian, in blocks.
    EXPECT_EQ((page[14] << 8) | page[15], 150);
    // Bytes 29 and 44 are the last characters of the catalog number and the ISRC. They are filled
    // with the digit '0' while the valid flags in bytes 16 and 32 stay clear.
    EXPECT_EQ(page[29], '0');
    EXPECT_EQ(page[44], '0');
    EXPECT_EQ(page[16] | page[32], 0);
  }
  // The test write bit is toggled and left off.
  ClearLog();
  // The last row left the test write on, so the first of the three pages already has to switch it
  // off.
  ASSERT_EQ(drive->ResetTestWriteFlag(), 1u);
  std::vector<int> bits;
  for (const auto& page : PagesSent()) bits.push_back((page[2] >> 4) & 1);
  EXPECT_EQ(bits, (std::vector<int>{0, 1, 0}));
  // Closing with skip set sends nothing.
  ClearLog();
  EXPECT_EQ(drive->CloseSession(1, 0, 0), 1u);
  EXPECT_TRUE(Log().empty());
}

TEST_F(MmcWriteTest, WritesAreHalvedOnAShortQueueAndSplitAfterIllegalMode) {
  auto drive = Drive("disc = blank cdr\n", true);
  WriteParameter p = Parameters(1, 1);
  ASSERT_EQ(drive->SetWriteParameterModePage(&p, nullptr), 1u);
  sim::ScriptTooBig(id_, 10);
  std::vector<uint8_t> data = Blocks(0, 27, 2352);
  ClearLog();
  ASSERT_EQ(drive->WriteCD(1, 1, 0, data.data(), 27, 0), 1u);
  std::vector<uint32_t> counts;
  for (const auto& w : Of(Log(), 0x2A)) counts.push_back(Count10(w));
  // A refused write is cut in half and each half is tried in turn. 27 fails and becomes 13 and 14;
  // 13 fails and becomes 6 and 7; 14 fails and becomes 7 and 7. The accepted writes, 6 + 7 + 7 +
  // 7, add up to 27. Halving leaves the split latch at 0.
  EXPECT_EQ(counts, (std::vector<uint32_t>{27, 13, 6, 7, 14, 7, 7}));
  EXPECT_EQ(drive->SplitTransferLatch(), 0);

  sim::ScriptTooBig(id_, 0);
  // One refusal with this error is enough: the 27 blocks are sent again as 10, 10 and 7, and the
  // latch stays set afterwards. The next write of 5 is below that size and goes out whole.
  sim::ScriptIllegalMode(id_, 0x2A, 1);
  data = Blocks(27, 27, 2352);
  ClearLog();
  ASSERT_EQ(drive->WriteCD(1, 1, 27, data.data(), 27, 0), 1u);
  data = Blocks(54, 5, 2352);
  ASSERT_EQ(drive->WriteCD(1, 1, 54, data.data(), 5, 0), 1u);
  counts.clear();
  for (const auto& w : Of(Log(), 0x2A)) counts.push_back(Count10(w));
  EXPECT_EQ(counts, (std::vector<uint32_t>{27, 10, 10, 7, 5}));
  EXPECT_EQ(drive->SplitTransferLatch(), 1);
  ASSERT_EQ(drive->SynchronizeCache(0), 1u);
  // Blocks from both kinds of recovery: 0 and 26 bound the halved write, 40 lies in the second
  // piece of the split one, and 58 is the last block written.
  for (uint32_t lba : {0u, 26u, 40u, 58u}) ExpectBlock(*drive, 1, lba);

  // Mode 2 blocks written track at once go out as 2332 of their 2336 bytes.
  auto mode2 = Drive("disc = blank cdr\n", true);
  WriteParameter m = Parameters(1, 3);
  ASSERT_EQ(mode2->SetWriteParameterModePage(&m, nullptr), 1u);
  // The caller still supplies full blocks: 3 * 2336 = 7008 bytes go in and 6996 are sent, so the
  // source must be stepped by 2336 and not by the size sent.
  data = Blocks(0, 3, 2336);
  ClearLog();
  ASSERT_EQ(mode2->WriteCD(1, 3, 0, data.data(), 3, 0), 1u);
  auto writes = Of(Log(), 0x2A);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].length, 3u * 2332u);
}

TEST_F(MmcWriteTest, CdTextFillsTheLeadInCyclically) {
  auto drive = Drive(std::string(kTextWriter) + "disc = blank cdr\n");
  CCdTextInfo text;
  ASSERT_EQ(AlbumText(text), 0);
  WriteParameter p = Parameters(2, 1);
  ASSERT_EQ(drive->SetWriteParameterModePage(&p, nullptr), 1u);
  std::vector<CueSheet> sheets = {Sheet(1, kMinus150, 450), Sheet(2, 300, 300)};
  ClearLog();
  ASSERT_EQ(drive->SendCueSheet(nullptr, sheets.data(), 2, &text), 1u);
  auto writes = Of(Log(), 0x2A);
  // 45 writes of 255 blocks and one of 9 make 11484. Starting at -11634 they end at -150, exactly
  // where the pre-gap begins.
  ASSERT_EQ(writes.size(), 46u);
  uint32_t blocks = 0;
  for (size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(Count10(writes[i]), i < 45 ? 255u : 9u);
    // A lead-in block is 96 bytes: four packs of 18 bytes spread out at six bits to the byte.
    EXPECT_EQ(writes[i].length, Count10(writes[i]) * 96);
    blocks += Count10(writes[i]);
  }
  EXPECT_EQ(blocks, 11484u);
  EXPECT_EQ(writes[0].cdb[2], 0xFF);  // from -11634
  // The low half of -11634 as a 32-bit number, 0xFFFFD28E.
  EXPECT_EQ((writes[0].cdb[4] << 8) | writes[0].cdb[5], 0xD28E);
  // Empty performer texts became blanks; the drive keeps one cycle of the packs.
  EXPECT_EQ(std::string(text.GetPerformer(0, 1)), " ");
  uint8_t* raw = nullptr;
  int32_t count = 0;
  // Made after SendCueSheet because that call changed the texts; packs made earlier would differ
  // from those on the disc. The buffer is the caller's to free, at 18 bytes a pack.
  ASSERT_EQ(text.MakeCdTextPackIndicatorAll(&raw, count), 1u);
  std::vector<uint8_t> expected(raw, raw + size_t(count) * 18);
  std::free(raw);
  // One run covers the pre-gap and both tracks, as they are contiguous: -150 + 750 = 600.
  WriteTrack(*drive, 2, 1, kMinus150, 750);
  ASSERT_EQ(drive->SynchronizeCache(0), 1u);
  const std::string cue = vs::testing::TestPath("text.cue");
  const std::string packs = vs::testing::TestPath("text.cdt");
  ASSERT_TRUE(sim::ExportDisc(id_, cue, packs));
  EXPECT_EQ(FileBytes(packs), expected);

  // Only an empty disc takes CD-TEXT.
  ClearLog();
  EXPECT_EQ(drive->WriteCdText(&text), 36u);
  EXPECT_TRUE(Of(Log(), 0x2A).empty());
  CCdTextInfo none;
  auto empty = Drive(std::string(kTextWriter) + "disc = blank cdr\n");
  // No CreateCdTextInfo was called on this object, and it gets a different result from a disc that
  // is no longer empty.
  EXPECT_EQ(empty->WriteCdText(&none), 34u);
  // A lead-in too short for the packs.
  auto tight = Drive(std::string(kTextWriter) + "disc = blank cdr\n");
  // The last frame before the time wraps to zero, block -151, which leaves a single block in front
  // of the pre-gap.
  ScriptLeadInStart(99, 59, 74);
  ClearLog();
  EXPECT_EQ(tight->WriteCdText(&text), 29u);
  EXPECT_TRUE(Of(Log(), 0x2A).empty());
}

TEST_F(MmcWriteTest, BlankingAndItsTimeEstimate) {
  auto drive = Drive("disc = blank cdrw\ncdrw speeds = 2x, 4x, 8x\n", true);
  struct Row {
    uint8_t type;
    uint32_t result;
    int32_t seconds;
  } rows[] = {{0, 1, 518}, {1, 1, 22}, {2, 30, 0}};
  for (const Row& row : rows) {
    ScriptUsedBlocks(300000, 2);
    // Starts at -1 so that the 0 expected for the third type proves the call stored it.
    int32_t seconds = -1;
    EXPECT_EQ(drive->GetBlankDiscTime(&seconds, row.type), row.result) << int(row.type);
    EXPECT_EQ(seconds, row.seconds) << int(row.type);
    // Removes the scripted answers so the next row starts without leftovers.
    sim::ClearScripts(id_);
  }
  // Blanking a recorded CD-RW empties it; a CD-R is not erasable.
  WriteParameter p = Parameters(1, 2);
  ASSERT_EQ(drive->SetWriteParameterModePage(&p, nullptr), 1u);
  WriteTrack(*drive, 1, 2, 0, 30);
  ASSERT_EQ(drive->SynchronizeCache(0), 1u);
  ASSERT_EQ(drive->CloseSession(0, 1, 0), 1u);
  // Nonzero beforehand, to show that the call clears it.
  uint32_t duration = 7;
  ClearLog();
  // The type byte reaches the command unchanged: 1 asks for minimal blanking and 0x10 for an
  // answer before the work is done.
  ASSERT_EQ(drive->BlankDisk(0, 0x11, &duration), 1u);
  EXPECT_EQ(duration, 0u);
  auto blank = Of(Log(), 0xA1);
  ASSERT_EQ(blank.size(), 1u);
  EXPECT_EQ(blank[0].cdb[1], 0x11);
  DiscInfomation info{};
  ASSERT_EQ(drive->ReadDiscInformation(&info), 1u);
  // Status 0 means an empty disc.
  EXPECT_EQ(info.discStatus, 0);
  auto cdr = Drive("disc = blank cdr\ncdr speeds = 8x\n", true);
  int32_t seconds = -1;
  EXPECT_EQ(cdr->GetBlankDiscTime(&seconds, 0), 6u);
  EXPECT_EQ(cdr->BlankDisk(0, 0x01, &duration), 6u);
  EXPECT_TRUE(Of(Log(), 0xA1).empty());
  auto reader = Drive("disc = blank cdr\n");
  EXPECT_EQ(reader->GetBlankDiscTime(&seconds, 0), 30u);
}

// The recorded blocks as libisofs sees them: a data source over absolute addresses.
struct Recorded {
  // Borrowed: the drive has to outlive the data source that points here.
  CDriveMMC* drive;
  uint32_t first;
};
int SourceOpen(IsoDataSource*) { return 1; }
int SourceClose(IsoDataSource*) { return 1; }
// Uses libisofs' convention of 1 for success and a negative value for failure. Addresses are
// absolute, so first is not subtracted. Anything outside the 300 blocks of the appended track
// fails, which catches a volume that points beyond its own track.
int SourceRead(IsoDataSource* source, uint32_t lba, uint8_t* buffer) {
  auto* recorded = static_cast<Recorded*>(source->data);
  if (lba < recorded->first || lba >= recorded->first + 300) return -1;
  return recorded->drive->ReadCD(2, lba, buffer, 1) == 1 ? 1 : -1;
}
// Nothing to release: the data is a local variable of the test.
void SourceFree(IsoDataSource*) {}

TEST_F(MmcWriteTest, RepairAppendsAnEmptyVolumeAndClosesTheSession) {
  auto drive = Drive("disc = blank cdr\n", true);
  // Multi-session is asked for, so that the disc can take the further session that the repair
  // adds.
  WriteParameter p = Parameters(1, 2, 1);
  ASSERT_EQ(drive->SetWriteParameterModePage(&p, nullptr), 1u);
  WriteTrack(*drive, 1, 2, 0, 100);
  ASSERT_EQ(drive->CloseSession(0, 1, 1), 1u);  // the track closed, the session left open
  ASSERT_EQ(drive->RepareCD(), 1u);
  std::vector<CueSheet> toc = Toc(*drive);
  ASSERT_EQ(toc.size(), 2u);
  EXPECT_EQ(toc[1].session, 2);
  EXPECT_EQ(toc[1].length, 300u);
  const uint32_t first = toc[1].startAddress;

  // Has to come before the other libisofs calls.
  ASSERT_GE(iso_init(), 0);
  Recorded recorded{drive.get(), first};
  IsoDataSource source{};
  source.version = 0;
  // The test keeps this one reference and does not give it back, because dropping the last would
  // make libisofs free an object that lives on the stack.
  source.refcount = 1;
  source.open = SourceOpen;
  source.close = SourceClose;
  source.read_block = SourceRead;
  source.free_data = SourceFree;
  source.data = &recorded;
  IsoReadOpts* options = nullptr;
  ASSERT_GE(iso_read_opts_new(&options, 0), 0);
  // The volume descriptors are looked for relative to this block; from block 0 the import would
  // search the first session instead.
  iso_read_opts_set_start_block(options, first);
  IsoImage* image = nullptr;
  ASSERT_GE(iso_image_new("check", &image), 0);
  IsoReadImageFeatures* features = nullptr;
  ASSERT_GE(iso_image_import(image, &source, options, &features), 0);
  // The import succeeding shows a valid volume, and a root without children shows that it is
  // empty.
  EXPECT_EQ(iso_dir_get_children_count(iso_image_get_root(image)), 0);
  EXPECT_LE(iso_read_image_features_get_size(features), 300u);
  iso_read_image_features_destroy(features);
  iso_read_opts_free(options);
  iso_image_unref(image);

  // Without a writable open disc: not ready, empty, complete.
  auto none = Drive("disc = none\n", true);
  ClearLog();
  EXPECT_EQ(none->RepareCD(), 2u);
  EXPECT_TRUE(Of(Log(), 0x2A).empty());
  auto empty = Drive("disc = blank cdr\n", true);
  empty->TestUnitReady();
  EXPECT_EQ(empty->RepareCD(), 26u);
  auto complete = Drive("disc = blank cdr\n", true);
  complete->TestUnitReady();
  // Without multi-session this time, so the close below completes the disc and leaves nothing to
  // append to.
  WriteParameter q = Parameters(1, 2, 0);
  ASSERT_EQ(complete->SetWriteParameterModePage(&q, nullptr), 1u);
  WriteTrack(*complete, 1, 2, 0, 30);
  ASSERT_EQ(complete->CloseSession(0, 0, 0), 1u);
  EXPECT_EQ(complete->RepareCD(), 3u);
}

TEST_F(MmcWriteTest, TheBurnProofStateFollowsItsRegistryValue) {
  auto drive = Drive("disc = blank cdr\n", true);
  EXPECT_EQ(drive->GetBurnProofFlagState(), 1);
  drive->SetBurnProofFlagState(0);
  // A new object has to pick up the value the first one stored, which shows that it is kept
  // outside the object.
  auto again = Drive("disc = blank cdr\n", true);
  EXPECT_EQ(again->GetBurnProofFlagState(), 0);
  // The space between a first session and the next: 6750 blocks of lead-out, 4500 of lead-in and a
  // 150-block pre-gap.
  EXPECT_EQ(drive->GetLeadInLeadOutSize(), 11400u);
}

}  // namespace
