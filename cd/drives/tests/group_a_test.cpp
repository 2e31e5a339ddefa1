// The group A recorders against a simulated drive whose vendor answers the test scripts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <tuple>

#include "cd/drives/drive_models.h"
#include "cd/drives/tests/mmc_fixture.h"

namespace {

using namespace drivelib::testing;
namespace sim = vs::cd::sim;

// Two decimal digits in one byte, so 22 becomes 0x22. The value must lie between 0 and 99, as the
// tens have just four bits.
uint8_t Bcd(int v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }

// A PMA descriptor of an audio track from `start` to `stop`, both as M:S:F.
std::vector<uint8_t> Descriptor(int track, int sm, int ss, int sf, int em, int es, int ef, uint8_t adrControl = 0x10) {
  // The parameters name the start first, but the descriptor holds the stop in bytes 3 to 5 and the
  // start in bytes 7 to 9. The track number and the times are BCD; the first byte is taken as
  // given.
  return {adrControl, 0, Bcd(track), Bcd(em), Bcd(es), Bcd(ef), 0, Bcd(sm), Bcd(ss), Bcd(sf)};
}

// Puts a 4-byte header before the 10-byte descriptors. The length in its first two bytes does not
// count those two bytes: one descriptor makes 14 bytes and a length of 12. The last track number
// comes from the caller, so that a test can announce more tracks than it supplies.
std::vector<uint8_t> Pma(const std::vector<std::vector<uint8_t>>& descriptors, int lastTrack) {
  std::vector<uint8_t> pma = {0, 0, 1, Bcd(lastTrack)};
  for (const auto& d : descriptors) pma.insert(pma.end(), d.begin(), d.end());
  pma[0] = static_cast<uint8_t>((pma.size() - 2) >> 8);
  pma[1] = static_cast<uint8_t>(pma.size() - 2);
  return pma;
}

// Keeps the simulated drive's id in id_, which Recorder sets. The script helpers use that id, so a
// test must call Recorder before Medium or AcceptVendorCommands.
class GroupATest : public MmcTest {
 protected:
  // Adds a simulated drive, with `lines` choosing its disc, and creates model 1 on its address.
  // The result is null if the factory gives a class other than the group A one.
  std::unique_ptr<CDriveModelGroupA> Recorder(const std::string& lines = "disc = blank cdr\n") {
    id_ = Add("product = GROUP A RECORDER\nwrites = cdr\n" + lines);
    CDrive* drive = drivelib::CreateModelDrive(1, sim::AdapterOf(id_), sim::TargetOf(id_));
    return std::unique_ptr<CDriveModelGroupA>(dynamic_cast<CDriveModelGroupA*>(drive));
  }
  // MODE SENSE(6) reports this medium type, every time.
  void Medium(uint8_t type) { sim::ScriptAnswer(id_, 0x1A, {3, type, 0, 0}, -1); }
  // The vendor commands that only take data or nothing answer good status.
  void AcceptVendorCommands() {
    // The -1 makes each answer repeat without limit. Tests of a command sequence need this, since
    // one opcode can occur several times in it.
    for (uint8_t op : {0xEC, 0xE4, 0xB3, 0xC2, 0x15, 0xE1, 0xE3, 0x2A}) sim::ScriptAnswer(id_, op, {}, -1);
  }
};

TEST_F(GroupATest, TheMediaClassComesFromTheMediumTypeAndThePma) {
  auto drive = Recorder();
  ASSERT_TRUE(drive);
  const std::vector<uint8_t> pma = Pma({Descriptor(1, 0, 2, 0, 2, 2, 0)}, 1);
  struct Row {
    uint8_t medium;
    int pmaAsc;  // -1: the PMA reads
    int32_t media;
  } rows[] = {{0, 0x8F, 0}, {0, 0x90, 0}, {0, 0xB5, 0}, {0, 0x24, 3}, {0, -1, 3}, {1, -1, 1}, {3, -1, 1}, {0x10, -1, 2}};
  // Each row pairs a medium type with either a readable PMA or a refusal with sense key 5. For
  // medium type 0 the PMA decides: codes 0x8F, 0x90 and 0xB5 give class 0, while 0x24 or a
  // readable PMA gives 3. For the other types the rows expect 1 or 2 with the same readable PMA.
  for (const Row& row : rows) {
    // Drops what the previous row left over. The PMA is scripted for two reads and a row may use
    // fewer, which would otherwise feed the next row.
    sim::ClearScripts(id_);
    sim::ScriptAnswer(id_, 0x1A, {3, row.medium, 0, 0}, 1);
    if (row.pmaAsc < 0) {
      sim::ScriptAnswer(id_, 0xC4, pma, 2);
    } else {
      sim::ScriptSense(id_, 0xC4, 5, static_cast<uint8_t>(row.pmaAsc), 0, 1);
    }
    int32_t media = -1;
    EXPECT_EQ(drive->CheckMediaType(&media), 1u);
    EXPECT_EQ(media, row.media) << int(row.medium) << " " << row.pmaAsc;
  }
  sim::ClearScripts(id_);
  sim::ScriptSense(id_, 0x1A, 5, 0x24, 0, 1);
  int32_t media = -1;
  // When the medium type itself cannot be read, the call fails but still writes a class, 4, over
  // the preset -1.
  EXPECT_EQ(drive->CheckMediaType(&media), 0u);
  EXPECT_EQ(media, 4);

  // A blank disc.
  sim::ClearScripts(id_);
  Medium(0);
  sim::ScriptSense(id_, 0xC4, 5, 0x8F, 0, -1);
  DiscInfomation disc{};
  ASSERT_EQ(drive->ReadDiscInformation(&disc), 1u);
  EXPECT_EQ(disc.discStatus, 0);
  EXPECT_EQ(disc.leadInStart, -1);
  EXPECT_EQ(disc.lastLeadOutStart, -1);
  EXPECT_EQ(disc.firstTrack, 1);
  uint32_t tracks = 0, sessions = 0;
  CueSheet* sheets = nullptr;
  // A disc without tracks gives the result 4 and a null array, so the caller has nothing to free.
  EXPECT_EQ(drive->GetTocInformation(&tracks, &sessions, 0, &sheets), 4u);
  EXPECT_EQ(sheets, nullptr);
  uint32_t address = 0;
  EXPECT_EQ(drive->GetNextWritableAdrTAO(&address), 1u);
  // The address is returned unsigned. The cast shows -150, the block at 00:00:00, which lies 150
  // blocks before block 0.
  EXPECT_EQ(static_cast<int32_t>(address), -150);
}

TEST_F(GroupATest, PmaTracksFormSessionsByTheirGaps) {
  auto drive = Recorder();
  Medium(0);
  sim::ScriptAnswer(id_, 0xC4,
                    Pma({Descriptor(1, 0, 2, 0, 2, 2, 0), Descriptor(2, 2, 2, 0, 4, 2, 0), Descriptor(3, 20, 0, 0, 22, 0, 0),
                         std::vector<uint8_t>{0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
                        3),
                    -1);
  uint32_t tracks = 0, sessions = 0;
  CueSheet* raw = nullptr;
  // The fourth descriptor starts with 0x20 instead of 0x10 and is not counted, so four descriptors
  // give three tracks.
  ASSERT_EQ(drive->GetPmaInformation(&tracks, &sessions, 0, &raw), 1u);
  // The call hands over an array from malloc that the caller must free. From here on `sheets` owns
  // it, which is why `raw` may be reused for another result further down.
  std::unique_ptr<CueSheet, decltype(&std::free)> sheets(raw, &std::free);
  ASSERT_EQ(tracks, 3u);
  EXPECT_EQ(sessions, 2u);
  // Addresses are the descriptor's time less 150 blocks: 02:02:00 is 9150 frames and gives 9000,
  // 20:00:00 is 90000 and gives 89850. Track 2 begins where track 1 ends at 9000, so they share a
  // session; track 3 begins far behind the end of track 2 at 18000 and opens the second.
  const uint32_t starts[] = {0, 9000, 89850};
  const uint8_t sessionOf[] = {1, 1, 2};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(raw[i].startAddress, starts[i]) << i;
    EXPECT_EQ(raw[i].length, 9000u) << i;
    EXPECT_EQ(raw[i].session, sessionOf[i]) << i;
    EXPECT_EQ(raw[i].trackType, 1) << i;
    EXPECT_EQ(raw[i].index, 1) << i;
  }
  // The time is stored as a plain number: BCD 0x20 from the descriptor has become 20, not 32.
  EXPECT_EQ(raw[2].startMSF[0], 20);

  // A header that names more tracks than there are, and an answer that announces more than it
  // sends, read only what arrived.
  sim::ClearScripts(id_);
  Medium(0);
  // One real descriptor under a header that names track 9 as the last. The two lines below raise
  // the announced length to 0x01FF, or 511 bytes, although only 14 are sent.
  std::vector<uint8_t> cut = Pma({Descriptor(1, 0, 2, 0, 2, 2, 0)}, 9);
  cut[0] = 0x01;
  cut[1] = 0xFF;
  sim::ScriptAnswer(id_, 0xC4, cut, -1);
  ASSERT_EQ(drive->GetPmaInformation(&tracks, &sessions, 0, &raw), 1u);
  std::free(raw);
  EXPECT_EQ(tracks, 1u);
  // No descriptor at all.
  sim::ClearScripts(id_);
  Medium(0);
  // Just the header: its length of 2 covers the two track numbers and nothing after them.
  sim::ScriptAnswer(id_, 0xC4, {0, 2, 1, 1}, -1);
  EXPECT_EQ(drive->GetPmaInformation(&tracks, &sessions, 0, &raw), 4u);
  EXPECT_EQ(raw, nullptr);
  // A pressed disc has none.
  sim::ClearScripts(id_);
  Medium(1);
  EXPECT_EQ(drive->GetPmaInformation(&tracks, &sessions, 0, &raw), 3u);
}

TEST_F(GroupATest, APmaLongerThanTheTocAddsASession) {
  // The disc's own TOC has three tracks of 9000 blocks, matching the first three PMA descriptors
  // below.
  vs::cd::testing::DiscImage image =
      vs::cd::testing::MakeImage("three", {{.blocks = 9000}, {.blocks = 9000}, {.blocks = 9000}});
  auto drive = Recorder("disc = cue\ncue = " + image.cue + "\n");
  drive->TestUnitReady();
  Medium(0);
  // Tracks 4 and 5 are known to the PMA alone. Track 3 ends at 06:02:00, block 27000, and track 4
  // starts at 08:00:00, block 35850; track 5 follows track 4 without a gap. Both therefore belong
  // to one added session.
  sim::ScriptAnswer(id_, 0xC4,
                    Pma({Descriptor(1, 0, 2, 0, 2, 2, 0), Descriptor(2, 2, 2, 0, 4, 2, 0), Descriptor(3, 4, 2, 0, 6, 2, 0),
                         Descriptor(4, 8, 0, 0, 9, 0, 0), Descriptor(5, 9, 0, 0, 10, 0, 0)},
                        5),
                    -1);
  uint32_t tracks = 0, sessions = 0;
  CueSheet* raw = nullptr;
  ASSERT_EQ(drive->GetTocInformation(&tracks, &sessions, 0, &raw), 1u);
  std::unique_ptr<CueSheet, decltype(&std::free)> sheets(raw, &std::free);
  ASSERT_EQ(tracks, 5u);
  EXPECT_EQ(sessions, 2u);
  const uint8_t sessionOf[] = {1, 1, 1, 2, 2};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(raw[i].session, sessionOf[i]) << i;
    EXPECT_EQ(raw[i].tail, 0u) << i;
  }
}

TEST_F(GroupATest, TheVendorWriteSequenceAndItsControlByte) {
  auto drive = Recorder();
  // Comes before ClearLog, so the commands of this check do not show up in the sequences compared
  // below.
  drive->TestUnitReady();
  AcceptVendorCommands();
  CueSheet one = Sheet(1, 0, 100);
  ClearLog();
  ASSERT_EQ(drive->WritePrepareTAO(one), 1u);
  EXPECT_EQ(Opcodes(), (std::vector<uint8_t>{0xEC, 0xE4, 0x15, 0xB3, 0xC2}));
  std::vector<uint8_t> data(20 * 2352);
  ClearLog();
  ASSERT_EQ(drive->WriteCD(1, 1, 0, data.data(), 20, 0), 1u);
  // The track has 100 blocks, so writing 20 from block 80 reaches its end. The control byte,
  // cdb[9], is 0x80 for the first write and 0x00 for this last one.
  ASSERT_EQ(drive->WriteCD(1, 1, 80, data.data(), 20, 0), 1u);
  // The first write takes the volume hold, which asks the drive who it is.
  std::vector<sim::LoggedCommand> log;
  for (const auto& c : Log()) {
    if (c.cdb[0] == 0x2A) log.push_back(c);
  }
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].cdb[9], 0x80);
  EXPECT_EQ(log[1].cdb[9], 0x00);
  EXPECT_EQ(log[0].length, 20u * 2352);
  ClearLog();
  ASSERT_EQ(drive->WriteEndTrackTAO(one), 1u);
  EXPECT_EQ(Opcodes(), (std::vector<uint8_t>{0xE4, 0xB3, 0xC2, 0xE1}));

  // Session at once: the catalog, each track's limits and index blocks, its ISRC, then the lead-in
  // table and the density.
  CueSheet sheets[2] = {Sheet(1, 0, 9000), Sheet(2, 9000, 9150, 1, 150, "XXVEL0000001")};
  uint8_t catalog[14] = "1234567890123";
  ClearLog();
  ASSERT_EQ(drive->SendCueSheet(catalog, sheets, 2, nullptr), 1u);
  log = Log();
  // By position: 2 is the catalog, 3 and 4 the first track, 5 and 6 the second track's pre-gap, 7
  // its ISRC, 8 and 9 its main part, 10 the lead-in table and 11 the density. The indexes used
  // below depend on this order.
  EXPECT_EQ(Opcodes(), (std::vector<uint8_t>{0xEC, 0xE4, 0xC2, 0xB3, 0xC2, 0xB3, 0xC2, 0xC2, 0xB3, 0xC2, 0xC2, 0x15}));
  ASSERT_EQ(log.size(), 12u);
  EXPECT_EQ(log[2].data.size(), 15u);
  // The 13 digits follow two leading bytes, which makes the 15 bytes checked above.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(log[2].data.data()) + 2, 13), "1234567890123");
  EXPECT_EQ(log[5].cdb[2] << 24 | log[5].cdb[3] << 16 | log[5].cdb[4] << 8 | log[5].cdb[5], 9000);  // the pre-gap
  EXPECT_EQ(log[5].cdb[9], 150);
  EXPECT_EQ(log[6].data, (std::vector<uint8_t>{0, 0x01, 0x02, 0}));
  EXPECT_EQ(log[7].cdb[6], 2);  // the ISRC, per track
  // Compared with log[6], only the last byte differs: 0 for the pre-gap and 1 for the part after
  // it.
  EXPECT_EQ(log[9].data, (std::vector<uint8_t>{0, 0x01, 0x02, 1}));
  // The same length as the table that MakeLeadInParam builds for two tracks in the next test.
  EXPECT_EQ(log[10].data.size(), 28u);
}

TEST_F(GroupATest, TheLeadInTableOfTwoTracks) {
  auto drive = Recorder();
  CueSheet sheets[2] = {Sheet(1, 0, 9000), Sheet(2, 9000, 4500)};
  int32_t length = 0;
  // The table comes from malloc and belongs to the caller; its size is returned through `length`.
  std::unique_ptr<uint8_t, decltype(&std::free)> table(drive->MakeLeadInParam(sheets, 2, &length), &std::free);
  ASSERT_TRUE(table);
  ASSERT_EQ(length, 28);
  // Three zero bytes, then five entries of 5 bytes, 28 in all. Each entry ends in a BCD time:
  // track 2 at block 9000 is 9150 frames, or 02:02:00. Entries A0 and A1 carry the first and last
  // track number, and A2 the lead-out: 9000 + 4500 + 150 = 13650 frames, or 03:02:00.
  EXPECT_EQ(std::vector<uint8_t>(table.get(), table.get() + 28),
            (std::vector<uint8_t>{0, 0, 0, 0x01, 0x01, 0x00, 0x02, 0x00, 0x01, 0x02, 0x02, 0x02, 0x00, 0x01,
                                  0xA0, 0x01, 0x00, 0x00, 0x01, 0xA1, 0x02, 0x00, 0x00, 0x01, 0xA2, 0x03, 0x02, 0x00}));
}

TEST_F(GroupATest, AnEmptySpeedTableRefusesEverySpeed) {
  auto drive = Recorder();
  drive->TestUnitReady();
  ClearLog();
  // Without a table even speed 0 is refused, and the loop over the log below checks that no MODE
  // SELECT was sent for it.
  EXPECT_EQ(drive->SetReadSpeed(0), 0);
  EXPECT_EQ(Error(*drive).asc, 33);
  EXPECT_EQ(drive->SetWriteSpeed(8), 0);
  EXPECT_EQ(Error(*drive).asc, 33);
  uint32_t count = 9;
  EXPECT_EQ(drive->GetReadSupportSpeed(&count), nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(Error(*drive).asc, 37);
  for (const auto& c : Log()) EXPECT_NE(c.cdb[0], 0x15);
  // With a table, the speed's code goes to page 0x31.
  const uint8_t rows[3][3] = {{0x10, 4, 2}, {0x20, 8, 4}, {0xFF, 0, 0}};
  // Each row is a code, a read speed and a write speed, and the row starting with 0xFF ends the
  // table. Write speed 4 is in the second row, so code 0x20 is sent; read speed 8 is in that row
  // too, while read speed 6 is in none and is refused.
  drive->SetSpeedTable(rows, 3);
  sim::ScriptAnswer(id_, 0xEB, {0, 4, 0x10, 0, 0x20, 0}, 2);
  sim::ScriptAnswer(id_, 0x15, {}, -1);
  ClearLog();
  EXPECT_EQ(drive->SetWriteSpeed(4), 1);
  const auto selects = Log();
  ASSERT_FALSE(selects.empty());
  EXPECT_EQ(selects.back().cdb[0], 0x15);
  EXPECT_EQ(selects.back().data[14], 0x20);
  EXPECT_EQ(drive->SetReadSpeed(8), 1);
  EXPECT_EQ(drive->SetReadSpeed(6), 0);
  EXPECT_EQ(Error(*drive).asc, 33);
}

}  // namespace

namespace {

// A MODE SENSE(6) answer without block descriptor holding `page`, `length` bytes in all.
std::vector<uint8_t> Page6(std::vector<uint8_t> page, size_t length) {
  // Puts the page behind the 4-byte header, cuts it if it is too long and leaves the rest zero.
  // Byte 0 counts the bytes after itself, so 44 bytes give 43. The length must be at least 4, as
  // the unsigned subtraction would wrap below that.
  std::vector<uint8_t> answer(length, 0);
  answer[0] = static_cast<uint8_t>(length - 1);
  std::copy(page.begin(), page.begin() + std::min(page.size(), length - 4), answer.begin() + 4);
  return answer;
}

// Page 0x22 with a disc status byte, and the last possible lead-out at `leadOut`.
std::vector<uint8_t> DiscPage(uint8_t status, int32_t leadOut) {
  std::vector<uint8_t> p(40, 0);
  p[0] = 0x22;
  p[1] = 38;
  p[4] = 1;
  p[5] = 1;
  p[6] = 1;
  // Turns the block address into a time with 150 blocks added, in plain numbers and not BCD:
  // 300000 becomes 300150 frames, which is 66:42:00.
  const int32_t t = leadOut + 150;
  p[13] = static_cast<uint8_t>(t / 4500);
  p[14] = static_cast<uint8_t>(t / 75 % 60);
  p[15] = static_cast<uint8_t>(t % 75);
  p[16] = status;
  return Page6(p, 44);
}

class Model17Test : public MmcTest {
 protected:
  std::unique_ptr<CDriveModel17> Recorder() {
    id_ = Add(std::string("product = ") + drivelib::kModelProducts[17].texts[0] + "\nwrites = cdr\ndisc = blank cdr\n");
    // The number given to the factory is 8, although the class and the product table use 17; the
    // two numberings are separate.
    CDrive* drive = drivelib::CreateModelDrive(8, sim::AdapterOf(id_), sim::TargetOf(id_));
    auto model = std::unique_ptr<CDriveModel17>(dynamic_cast<CDriveModel17*>(drive));
    // The ready check runs before the answers are scripted and the log is cleared last, so each
    // test starts with an empty log and a drive that accepts the vendor commands.
    if (model) model->TestUnitReady();
    for (uint8_t op : {0x15, 0xE0, 0xF1, 0xF5, 0xF0}) sim::ScriptAnswer(id_, op, {}, -1);
    ClearLog();
    return model;
  }
};

TEST_F(Model17Test, SpeedsComeFromItsTable) {
  auto drive = Recorder();
  ASSERT_TRUE(drive);
  uint32_t count = 0;
  std::unique_ptr<uint8_t, decltype(&std::free)> reads(drive->SetReadSuportSpeed(&count), &std::free);
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(std::vector<uint8_t>(reads.get(), reads.get() + 4), (std::vector<uint8_t>{1, 2, 4, 8}));
  std::unique_ptr<uint8_t, decltype(&std::free)> writes(drive->SetWriteSuportSpeed(&count), &std::free);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(std::vector<uint8_t>(writes.get(), writes.get() + 3), (std::vector<uint8_t>{1, 2, 4}));
  const std::vector<uint8_t> speedPage = Page6({0x31, 2, 0}, 16);
  // Speed 0 is accepted in both directions but with different codes, 3 for writing and 255 for
  // reading. Each pass scripts the page for a single read, so a second read would not get it.
  for (const auto& [write, n, code] : {std::tuple{true, 0, 3}, std::tuple{false, 0, 255}, std::tuple{true, 2, 1}}) {
    sim::ScriptAnswer(id_, 0x1A, speedPage, 1);
    ClearLog();
    EXPECT_EQ(write ? drive->SetWriteSpeed(n) : drive->SetReadSpeed(n), 1) << write << " " << n;
    const auto log = Log();
    // A speed change reads the page, alters it and sends it back. The page follows the 4-byte
    // header directly, so the code, its third byte, is at position 6.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].cdb[0], 0x15);
    EXPECT_EQ(log[1].data[4], 0x31);
    EXPECT_EQ(log[1].data[6], code);
  }
  ClearLog();
  EXPECT_EQ(drive->SetWriteSpeed(8), 0);
  // Speed 8 is in the read list but not in the write list, and it is turned down before any
  // command goes out.
  EXPECT_TRUE(Log().empty());
  // A page whose header announces more than a block descriptor is not used.
  std::vector<uint8_t> odd = speedPage;
  // Byte 3 of the header is the length of the block descriptors. One descriptor takes 8 bytes, so
  // 9 gives no valid place for the page.
  odd[3] = 9;
  sim::ScriptAnswer(id_, 0x1A, odd, 1);
  EXPECT_EQ(drive->SetSpeedCommand(3), 0);
  sim::ScriptAnswer(id_, 0x1A, odd, 1);
  // The same bad page gives 25 here but 0 from SetSpeedCommand, so the two results must not be
  // tested in the same way.
  EXPECT_EQ(drive->SetWriteMethod(1, 1), 25);
}

TEST_F(Model17Test, TheVendorCueSheet) {
  auto drive = Recorder();
  CueSheet track = Sheet(1, 0, 9225, 1, 225);
  ASSERT_EQ(drive->SendCueSheet(nullptr, &track, 1, nullptr), 1u);
  // The call changes the caller's record. A pre-gap of 225 blocks is cut to 150, and the 75 blocks
  // removed come off the length as well: 9225 becomes 9150.
  EXPECT_EQ(track.preGap, 150u);
  EXPECT_EQ(track.length, 9150u);
  const auto log = Log();
  ASSERT_FALSE(log.empty());
  const auto& sent = log.back();
  ASSERT_EQ(sent.cdb[0], 0xE0);
  ASSERT_EQ(sent.data.size(), 144u);
  const std::vector<uint8_t> entries(sent.data.begin(), sent.data.begin() + 32);
  // Entries of 8 bytes, with track, index and, at the end, a BCD time. The track starts at
  // 00:02:00, its index 1 comes 150 blocks later at 00:04:00, and the end entry AA comes 9150
  // blocks after the start at 02:04:00. These times use the shortened pre-gap.
  EXPECT_EQ(entries, (std::vector<uint8_t>{0x01, 0x00, 0x00, 0x00, 0, 0x00, 0x00, 0x00,
                                           0x01, 0x01, 0x00, 0x01, 0, 0x00, 0x02, 0x00,
                                           0x01, 0x01, 0x01, 0x01, 0, 0x00, 0x04, 0x00,
                                           0x01, 0xAA, 0x01, 0x00, 0, 0x02, 0x04, 0x00}));
  EXPECT_EQ(sent.data[32], 0x0F);
  EXPECT_EQ(sent.data[35], 0x68);
  EXPECT_EQ(sent.data[36], 0xFF);
  EXPECT_EQ(sent.data[40], 0x20);
  EXPECT_EQ(std::string(sent.data.begin() + 136, sent.data.end()), "19990531");

  // The catalog number's digits, two to a byte; an ISRC in two entries.
  uint8_t catalog[8] = {};
  ASSERT_EQ(drive->MakeMediaCatalogCueSheet(catalog, reinterpret_cast<uint8_t*>(const_cast<char*>("1234567890123"))), 1);
  // After the leading 0x02 the 13 digits fill six and a half bytes; the last half byte is 0.
  EXPECT_EQ(std::vector<uint8_t>(catalog, catalog + 8), (std::vector<uint8_t>{0x02, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x30}));
  std::memcpy(track.isrc, "XXVEL0012345", 12);
  uint8_t isrc[16] = {};
  ASSERT_EQ(drive->MakeISRCCueSheet(isrc, &track), 1);
  // The first five characters go into the first entry as they are. The other seven, 0012345, are
  // packed two to a byte into the second one, with a 0 at the end.
  EXPECT_EQ(std::vector<uint8_t>(isrc, isrc + 16), (std::vector<uint8_t>{0x03, 0x01, 0, 'X', 'X', 'V', 'E', 'L',
                                                                          0x03, 0x01, 0, 0, 0x00, 0x12, 0x34, 0x50}));
  std::memcpy(track.isrc, "XXVELABC2345", 12);
  // Letters among the last seven characters cannot be packed as digits, so no entry is made.
  EXPECT_EQ(drive->MakeISRCCueSheet(isrc, &track), 0);
}

TEST_F(Model17Test, DiscStateComesFromItsPages) {
  auto drive = Recorder();
  struct Row {
    uint8_t status;
    uint8_t discStatus, lastSession;
  } rows[] = {{0x00, 0, 0}, {0x41, 1, 1}, {0x42, 1, 0}, {0x43, 1, 1}, {0x80, 2, 3}};
  for (const Row& row : rows) {
    sim::ScriptAnswer(id_, 0x1A, DiscPage(row.status, 300000), 1);
    DiscInfomation disc{};
    ASSERT_EQ(drive->ReadDiscInformation(&disc), 1u);
    EXPECT_EQ(disc.discStatus, row.discStatus) << int(row.status);
    EXPECT_EQ(disc.lastSessionState, row.lastSession) << int(row.status);
    EXPECT_EQ(disc.lastLeadOutStart, 300000);
  }
  // Closing allows a next session only with room for its lead-in and lead-out.
  for (const auto& [free, allowed] : {std::pair{11399, 0}, std::pair{11400, 1}}) {
    // The room is the last possible lead-out less the next writable address. At 11400 blocks, 152
    // seconds, a next session is still allowed; one block less forbids it.
    std::vector<uint8_t> track(44, 0);
    track[4] = 0x23;
    track[5] = 38;
    const uint32_t next = 300000;
    // The next writable address is stored with its highest byte first, from byte 12 of the page,
    // which begins after the 4-byte header.
    for (int i = 0; i < 4; ++i) track[4 + 12 + i] = static_cast<uint8_t>(next >> (24 - 8 * i));
    // This also removes the answers that Recorder set up, so the two commands needed for closing
    // are scripted again.
    sim::ClearScripts(id_);
    for (uint8_t op : {0x15, 0xF1}) sim::ScriptAnswer(id_, op, {}, -1);
    // Answers go out in the order they were queued: four reads get the disc page and the next one
    // gets the track page. If CloseSession read its pages in another order or number, these counts
    // would have to follow.
    sim::ScriptAnswer(id_, 0x1A, DiscPage(0x41, static_cast<int32_t>(next) + free), 4);
    track.resize(48, 0);
    track[0] = 47;
    sim::ScriptAnswer(id_, 0x1A, track, 1);
    ClearLog();
    ASSERT_EQ(drive->CloseSession(0, 1, 0), 1u) << free;
    const auto log = Log();
    ASSERT_EQ(log.back().cdb[0], 0xF1);
    EXPECT_EQ(log.back().cdb[8], allowed) << free;
  }
}

TEST_F(Model17Test, BlocksRefusedWithUnitAttentionGoAgainOnceTheDriveIsReady) {
  auto drive = Recorder();
  std::vector<uint8_t> data(3 * 2352, 0x11);
  // The first write is refused once with sense key 6 and the next one is accepted. Other commands
  // may come between them, so the log is filtered by opcode below.
  sim::ScriptSense(id_, 0xE1, 6, 0x80, 0, 1);
  sim::ScriptAnswer(id_, 0xE1, {}, 1);
  ClearLog();
  EXPECT_EQ(drive->WriteCD(1, 1, 0, data.data(), 3, 0), 1u);
  std::vector<sim::LoggedCommand> writes;
  for (const auto& c : Log()) {
    if (c.cdb[0] == 0xE1) writes.push_back(c);
  }
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1].length, 3u * 2352);
  // The whole request goes out again with the same bytes, not just a remaining part.
  EXPECT_EQ(writes[1].data, writes[0].data);
  // Another failure counts as success only when the caller says so.
  sim::ScriptSense(id_, 0xE1, 3, 0x0C, 0, 2);
  EXPECT_EQ(drive->WriteCD(1, 1, 0, data.data(), 3, 0), 0u);
  EXPECT_EQ(drive->WriteCD(1, 1, 0, data.data(), 3, 1), 1u);
}

}  // namespace
