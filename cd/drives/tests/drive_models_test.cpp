/*
 * Checks how the recorder classes differ from the MMC class and from each other, by running them
 * against simulated drives and reading back the commands logged there. A test gets its drive from
 * Model, which replaces the simulated drive and builds the class for it; most then clear the log,
 * make one call and look at opcodes, command bytes and data sent. Where waits matter, FakeClocks
 * makes library and simulator share one hand-moved clock, so an hour's timeout passes at once. The
 * raw-writing models are also checked through the Q sub-channel the simulator recorded.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <typeinfo>

#include "cd/drives/cd_text_info.h"
#include "cd/drives/drive_clock.h"
#include "cd/drives/drive_list.h"
#include "cd/drives/drive_models.h"
#include "cd/drives/tests/mmc_fixture.h"
#include "testing/test_support.h"

namespace {

using namespace drivelib::testing;
namespace sim = vs::cd::sim;

// The command type of each model, CDriveModel01 first.
constexpr int32_t kTypes[29] = {0, 12, 4, 9, 14, 20, 26, 11, 13, 2, 3, 23, 27, 18, 24, 22, 6, 8, 19, 10, 16, 29, 17, 15, 28, 25, 7, 5, 21};

// typeid gives a mangled name such as "13CDriveModel05", so everything before "CDrive" is cut off.
// Dereferencing the pointer makes typeid report the object's real class and not CDrive.
std::string ClassName(CDrive* drive) {
  if (!drive) return "none";
  std::string name = typeid(*drive).name();
  const size_t at = name.find("CDrive");
  return at == std::string::npos ? name : name.substr(at);
}

std::string ModelName(int model) {
  char text[16];
  std::snprintf(text, sizeof text, "CDriveModel%02d", model);
  return text;
}

// Pauses move the fake clock on, and are kept.
std::vector<uint32_t>& Pauses() {
  static std::vector<uint32_t> pauses;
  return pauses;
}
// Moving the clock by the length of the pause is what lets a polling loop reach its time limit;
// with a clock that stood still it would never end.
void FakePause(uint32_t ms) {
  Pauses().push_back(ms);
  FakeTime() += ms;
}

class ModelTest : public MmcTest {
 protected:
  // The hooks are global, so they are removed here, or later tests would run on a clock that
  // nobody moves.
  void TearDown() override {
    drivelib::SetPauseForTest(nullptr);
    sim::SetClock(nullptr);
    MmcTest::TearDown();
  }
  // The library's clock, its pause and the simulator's clock are all replaced together. If one
  // kept real time, the simulated drive would stay busy while the library believed that minutes
  // had passed.
  void FakeClocks() {
    FakeTime() = 1000;
    Pauses().clear();
    drivelib::SetClockForTest(FakeClock);
    drivelib::SetPauseForTest(FakePause);
    sim::SetClock(FakeClock);
    fake_ = true;
  }
  bool fake_ = false;
  // Builds the class of the given model for a new simulated rewriter and remembers its id in id_.
  // The simulated drive of an earlier call is gone by then, so older objects should not be used
  // any more. Unless the extra lines name a disc, the drive is empty.
  std::unique_ptr<CDrive> Model(int model, const std::string& product, const std::string& more = "") {
    sim::Reset();  // the adapter holds 16 targets
    // The reset also drops the simulator's clock hook, so it has to be set again.
    if (fake_) sim::SetClock(FakeClock);
    id_ = Add("product = " + product + "\nwrites = cdrw\n" + (more.find("disc =") == std::string::npos ? "disc = none\n" : "") + more);
    return std::unique_ptr<CDrive>(drivelib::CreateModelDrive(kTypes[model], sim::AdapterOf(id_), sim::TargetOf(id_)));
  }
  static SupportFunction Support(CDrive& drive) {
    SupportFunction s{};
    drive.GetSupportFunction(&s);
    return s;
  }
  int Inquiries() {
    int n = 0;
    // 0x12 is INQUIRY. The comparison adds 1 for each one logged.
    for (const auto& c : Log()) n += c.cdb[0] == 0x12;
    return n;
  }
};

TEST_F(ModelTest, EveryTableRowCreatesTheClassOfItsCommandTypeForOneOfItsIds) {
  for (int row = 0; row < drivelib::kIdentificationRows - 1; ++row) {
    const auto& r = drivelib::kIdentificationTable[row];
    // Types 0 and 1 do not belong to a numbered model; type 1 makes the CDriveModelGroupA seen at
    // the end of this test.
    if (r.commandType == 0 || r.commandType == 1) continue;
    int model = 0;
    // Looks up the model by its command type. Type 20, for instance, stands at index 5 of kTypes
    // and so means CDriveModel05. The types are distinct, so at most one index matches.
    for (int m = 1; m <= 28; ++m) model = kTypes[m] == r.commandType ? m : model;
    ASSERT_NE(model, 0) << r.commandType;
    // An id of 0 means the class does not know the product, and it would then keep a cleared
    // support record.
    EXPECT_NE(drivelib::ModelId(model, CString(r.product)), 0) << r.product;
    if (std::strlen(r.product) > 16) continue;  // a marker no drive reports
    sim::Reset();
    Add(std::string("product = ") + r.product + "\nwrites = cdrw\ndisc = none\n");
    CDrives list;
    ASSERT_EQ(list.CreateDriveList(0, 0, nullptr), 1u);
    ASSERT_EQ(list.GetDriveListSize(), 1);
    EXPECT_EQ(ClassName(list.GetDriveAt(0)), ModelName(model)) << r.product;
    EXPECT_NE(Support(*list.GetDriveAt(0)).TrackAtOnce, 0) << r.product;
  }
  // A support-file section reaches the classes no row names.
  vs::testing::WriteFile(vs::testing::TestPath("registry/VsDriveLib.ini"),
                         "[CDR DRIVE0]\nINQUERY=OUTSIDE ONE\nCOMMAND TYPE=20\n"
                         "[CDR DRIVE1]\nINQUERY=OUTSIDE TWO\nCOMMAND TYPE=1\n");
  // The products are missing from the built-in table, so the command type must come from the file
  // written just above.
  sim::Reset();
  Add("product = OUTSIDE ONE\ndisc = none\n");
  Add("product = OUTSIDE TWO\ndisc = none\n");
  CDrives list;
  ASSERT_EQ(list.CreateDriveList(0, 0, nullptr), 1u);
  EXPECT_EQ(ClassName(list.GetDriveAt(0)), "CDriveModel05");
  EXPECT_EQ(ClassName(list.GetDriveAt(1)), "CDriveModelGroupA");
}

TEST_F(ModelTest, SupportRecordsFollowTheProductsId) {
  // The values follow the order of the got and want arrays below. The drive type in the last
  // column is 1 in exactly those rows whose rewrite speed is 0.
  struct Row {
    int model, id;
    int32_t sao, tao, mct, msao, twr, rc, bcd, cdt, readMax, rMax, rwMax, waitBlank, burnProof, r15;
    uint32_t driveType;
  } rows[] = {
      {1, 1, 1, 1, 0, 0, 1, 0, 0, 1, 24, 4, 4, 0, 0, 0, 0},
      {1, 2, 1, 1, 0, 0, 1, 0, 0, 1, 32, 8, 4, 0, 0, 0, 0},
      {3, 1, 1, 1, 0, 1, 1, 0, 0, 0, 8, 4, 2, 0, 0, 0, 0},
      {4, 3, 1, 1, 1, 1, 1, 1, 0, 0, 16, 6, 4, 0, 0, 0, 0},
      {6, 1, 0, 1, 0, 0, 1, 0, 0, 0, 34, 4, 4, 0, 0, 0, 0},
      {7, 1, 1, 1, 0, 0, 1, 0, 0, 1, 20, 4, 0, 0, 0, 0, 1},
      {7, 2, 1, 1, 0, 0, 1, 0, 0, 1, 24, 4, 2, 0, 0, 0, 0},
      {10, 5, 1, 1, 1, 1, 1, 1, 0, 1, 20, 6, 4, 1, 0, 1, 0},
      {10, 14, 1, 1, 1, 1, 1, 1, 0, 0, 20, 4, 4, 1, 0, 0, 0},
      {12, 2, 1, 1, 1, 1, 1, 1, 0, 1, 32, 12, 10, 1, 2, 1, 0},
      {17, 1, 1, 1, 1, 0, 1, 0, 0, 1, 8, 4, 0, 0, 0, 0, 1},
      {18, 9, 1, 1, 1, 1, 1, 0, 0, 1, 40, 16, 10, 0, 1, 1, 0},
      {20, 1, 1, 1, 0, 1, 1, 1, 0, 0, 20, 4, 0, 0, 0, 0, 1},
      {24, 1, 1, 1, 1, 1, 1, 0, 1, 1, 32, 8, 4, 0, 0, 0, 0},
      {25, 5, 0, 1, 0, 0, 1, 0, 0, 0, 24, 4, 2, 0, 0, 0, 0},
      {27, 2, 1, 1, 1, 1, 1, 1, 1, 0, 12, 4, 0, 0, 0, 0, 1},
      {28, 1, 1, 1, 0, 1, 1, 1, 0, 1, 32, 4, 4, 0, 0, 0, 0},
      {5, 3, 0, 1, 0, 0, 1, 0, 0, 0, 24, 4, 2, 0, 0, 0, 0},
      {8, 2, 1, 1, 0, 1, 1, 1, 0, 1, 32, 8, 8, 0, 0, 0, 0},
      {10, 17, 1, 1, 1, 1, 1, 1, 0, 1, 6, 4, 4, 1, 0, 0, 0},
      {11, 1, 1, 1, 0, 1, 1, 1, 0, 1, 32, 8, 4, 0, 0, 0, 0},
      {13, 2, 1, 1, 1, 1, 1, 0, 0, 1, 8, 12, 10, 0, 0, 0, 0},
      {14, 1, 1, 1, 1, 1, 1, 1, 0, 1, 24, 8, 8, 0, 0, 1, 0},
      {15, 2, 1, 1, 0, 1, 1, 1, 0, 1, 24, 6, 4, 0, 0, 0, 0},
      {16, 1, 1, 1, 1, 1, 1, 0, 0, 0, 20, 4, 4, 0, 0, 0, 0},
      {18, 17, 1, 1, 1, 1, 1, 0, 0, 1, 32, 8, 8, 0, 1, 1, 0},
      {19, 1, 1, 1, 0, 1, 1, 0, 0, 1, 20, 8, 2, 0, 0, 0, 0},
      {21, 2, 1, 1, 1, 1, 1, 0, 0, 1, 40, 16, 10, 0, 0, 0, 0},
      {22, 1, 1, 1, 0, 1, 1, 0, 0, 0, 20, 8, 0, 0, 0, 0, 1},
      {23, 3, 1, 1, 0, 1, 1, 1, 0, 1, 24, 4, 2, 0, 0, 0, 0},
      {26, 4, 1, 1, 1, 1, 1, 0, 0, 1, 24, 8, 4, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    // Ids count from 1 and the product texts from 0, hence the minus 1 here and in the tests that
    // follow.
    const std::string product = drivelib::kModelProducts[row.model].texts[row.id - 1];
    SCOPED_TRACE(ModelName(row.model) + " id " + std::to_string(row.id));
    auto drive = Model(row.model, product);
    ASSERT_TRUE(drive);
    EXPECT_EQ(ClassName(drive.get()), ModelName(row.model));
    const SupportFunction s = Support(*drive);
    const int32_t got[14] = {s.SessionAtOnce, s.TrackAtOnce, s.MultisessionCopyTest, s.MultisessionSAO, s.TestWriteReset,
                             s.ReadCommand, s.TocBCD, s.CdText, s.ReadMax, s.RWriteMax, s.RWWriteMax, s.WaitBlank,
                             s.BurnProof, s.reserved15};
    const int32_t want[14] = {row.sao, row.tao, row.mct, row.msao, row.twr, row.rc, row.bcd, row.cdt, row.readMax,
                              row.rMax, row.rwMax, row.waitBlank, row.burnProof, row.r15};
    // A failure reports the index into these arrays: 8 is ReadMax and 10 is RWWriteMax.
    for (int i = 0; i < 14; ++i) EXPECT_EQ(got[i], want[i]) << "member " << i;
    EXPECT_EQ(drive->GetDriveTypeA(), row.driveType);
  }
  // A product in none of the lists keeps the cleared record and reads as a read-only drive; the
  // comparison is exact.
  const std::string id1 = drivelib::kModelProducts[1].texts[0];
  // Two near misses are built from a known product: one with its first letter in lower case, one
  // with its first blank doubled. The product must contain a blank, as insert throws when find
  // returns npos.
  std::string lower = id1;
  lower[0] = static_cast<char>(std::tolower(lower[0]));
  std::string blanks = id1;
  blanks.insert(blanks.find(' '), " ");
  for (const std::string& other : {std::string("SOMETHING ELSE"), lower, blanks}) {
    auto drive = Model(1, other);
    EXPECT_EQ(Support(*drive).ReadMax, 0) << other;
    EXPECT_EQ(drive->GetDriveTypeA(), 2u) << other;
  }
}

TEST_F(ModelTest, CdTextFollowsTheRevisionWhereARowAsksForOne) {
  struct Row {
    // Model 08 has the feature at 1.0J but not at 1.0H, and 2.00 has it because the earlier
    // characters weigh more than the last. Model 26 gains it between 1.22 and 1.23.
    int model, id;
    const char* revision;
    int32_t cdText;
  } rows[] = {{8, 1, "1.0J", 1}, {8, 1, "1.0H", 0}, {8, 1, "2.00", 1}, {26, 2, "1.22", 0}, {26, 2, "1.23", 1}};
  for (const Row& row : rows) {
    auto drive = Model(row.model, drivelib::kModelProducts[row.model].texts[row.id - 1],
                       std::string("revision = ") + row.revision + "\n");
    EXPECT_EQ(Support(*drive).CdText, row.cdText) << row.model << " " << row.revision;
    // The MMC identification, the class's own, and the fresh one for the revision.
    EXPECT_EQ(Inquiries(), 3) << row.model;
  }
  // These two classes do not ask for the revision, so fewer identifications are expected: one for
  // model 21, two for model 01.
  auto model21 = Model(21, drivelib::kModelProducts[21].texts[0]);
  EXPECT_EQ(Inquiries(), 1);
  auto model01 = Model(1, drivelib::kModelProducts[1].texts[0]);
  EXPECT_EQ(Inquiries(), 2);
}

TEST_F(ModelTest, TwelveByteCommandsForTheClassesAndIdsThatNeedThem) {
  // Ids of one model can differ. In model 18, ids 2, 6 and 16 need the long form, while 1, 5 and
  // 15 do not.
  struct Row {
    int model, id;
    bool twelve;
  } rows[] = {{1, 1, true}, {11, 2, true}, {12, 4, true}, {15, 1, true}, {18, 1, false}, {18, 2, true},
              {18, 5, false}, {18, 6, true}, {18, 15, false}, {18, 16, true}, {21, 3, true}, {3, 1, false}, {10, 1, false}};
  for (const Row& row : rows) {
    auto drive = Model(row.model, drivelib::kModelProducts[row.model].texts[row.id - 1]);
    // Clearing the log drops the commands sent during construction, so the last entry is the one
    // TEST UNIT READY causes.
    ClearLog();
    drive->TestUnitReady();
    auto log = Log();
    ASSERT_FALSE(log.empty());
    // TEST UNIT READY is a 6-byte command, so a length of 12 shows that the command block was
    // extended.
    EXPECT_EQ(log.back().cdbLength, row.twelve ? 12 : 6) << row.model << " id " << row.id;
  }
  // A default-constructed object of an always-12-byte class sends nothing.
  CDriveModel01 unbound;
  EXPECT_EQ(ClassName(&unbound), "CDriveModel01");
}

TEST_F(ModelTest, BlankingWaitsAsEachFamilyNeeds) {
  // Blanking polls the drive with pauses that add up to an hour in the last case, so the whole
  // test runs on the fake clocks.
  FakeClocks();
  const std::string rw = "disc = blank cdrw\ncdrw speeds = 2x, 4x\n";
  // The blank byte: with the immediate bit added, or as given.
  for (const auto& [model, byte] : {std::pair{1, 0x11}, std::pair{3, 0x01}}) {
    // 0x11 is the blank type 1 with the immediate bit 0x10 added, which lets the command return
    // while the drive still works. Model 03 sends the bare 0x01.
    auto drive = Model(model, drivelib::kModelProducts[model].texts[0], rw);
    drive->TestUnitReady();
    ClearLog();
    uint32_t estimate = 9;
    ASSERT_EQ(drive->BlankDisk(0, 1, &estimate), 1u) << model;
    // The estimate was preset to 9, so the 0 shows that it is written even when the blank has
    // already ended.
    EXPECT_EQ(estimate, 0u);
    bool sent = false;
    for (const auto& c : Log()) {
      if (c.cdb[0] == 0xA1) {
        EXPECT_EQ(c.cdb[1], byte) << model;
        sent = true;
      }
    }
    EXPECT_TRUE(sent) << model;
  }
  // Model 18 pauses 10 seconds before it first asks, even when the blank is over.
  {
    auto drive = Model(18, drivelib::kModelProducts[18].texts[0], rw);
    drive->TestUnitReady();
    ClearLog();
    Pauses().clear();
    uint32_t estimate = 0;
    ASSERT_EQ(drive->BlankDisk(0, 1, &estimate), 1u);
    EXPECT_EQ(Pauses(), (std::vector<uint32_t>{10000}));
    auto log = Log();
    ASSERT_GE(log.size(), 2u);
    // The BLANK command is followed by a single READ DISC INFORMATION, so one pause and one
    // question were enough.
    EXPECT_EQ(log[log.size() - 2].cdb[0], 0xA1);
    EXPECT_EQ(log.back().cdb[0], 0x51);
  }
  // Model 26 ejects the disc once the blank is done.
  {
    auto drive = Model(26, drivelib::kModelProducts[26].texts[0], rw + "blank busy = 2000\n");
    drive->TestUnitReady();
    uint32_t estimate = 0;
    const uint32_t blanked = drive->BlankDisk(0, 1, &estimate);
    // The opcodes are collected for the failure message, cut to the last 300 characters because
    // polling makes the log long.
    std::string ops;
    for (const auto& c : Log()) ops += std::to_string(c.cdb[0]) + " ";
    ASSERT_EQ(blanked, 1u) << ops.substr(ops.size() > 300 ? ops.size() - 300 : 0);
    EXPECT_EQ(Log().back().cdb[0], 0x1B);
    // In START STOP UNIT, the low two bits of byte 4 being 2 means load/eject set and start clear,
    // which opens the tray.
    EXPECT_EQ(Log().back().cdb[4] & 0x03, 2);
  }
  // Model 10 returns early with the drive's remaining amount as an estimate; id 18 has waited already.
  {
    auto drive = Model(10, drivelib::kModelProducts[10].texts[0], rw + "blank busy = 60000\n");
    drive->TestUnitReady();
    // The speed list's own TEST UNIT READY and the first of the loop see the amount.
    sim::ScriptSense(id_, 0x00, 2, 0x04, 0x08, 2, 12000);
    uint32_t estimate = 0;
    // BlankDisk reports success while the drive is still busy here, so the caller has to use
    // WaitBlankEnd before the disc is touched again. Only after it returns does TestUnitReady
    // succeed.
    ASSERT_EQ(drive->BlankDisk(0, 0, &estimate), 1u);
    EXPECT_EQ(estimate, 43u);
    EXPECT_EQ(drive->WaitBlankEnd(), 1u);
    EXPECT_EQ(drive->TestUnitReady(), 1u);
    // Index 17 is id 18. Its WaitBlankEnd returns 0 and sends nothing, so a caller must not take
    // the 0 as a failed command.
    auto id18 = Model(10, drivelib::kModelProducts[10].texts[17], rw);
    ClearLog();
    EXPECT_EQ(id18->WaitBlankEnd(), 0u);
    EXPECT_TRUE(Log().empty());
  }
  // A drive that stays busy past the limit: 44 after an hour of fake time.
  {
    // The drive stays busy for 100,000,000 ms, far beyond the limit of 3,600,000, so only the
    // timeout can end the wait.
    auto drive = Model(13, drivelib::kModelProducts[13].texts[0], rw + "blank busy = 100000000\n");
    drive->TestUnitReady();
    const uint32_t start = FakeTime();
    uint32_t estimate = 0;
    EXPECT_EQ(drive->BlankDisk(0, 1, &estimate), 44u);
    EXPECT_GE(FakeTime() - start, 3600000u);
    // The upper bound allows less than one second over the hour, which keeps the polling pauses
    // short near the limit.
    EXPECT_LT(FakeTime() - start, 3600000u + 1000u);
    SENSE e{};
    drive->GetErrorData(&e);
    // The timeout's number is also left in the asc member, so a caller that reads the error data
    // sees the same 44.
    EXPECT_EQ(e.asc, 44);
  }
}

TEST_F(ModelTest, BlankingTimeEstimates) {
  // Result 1 comes with a number of seconds. Result 30 means that no time can be given, and the
  // seconds are then 0.
  struct Row {
    int model, id;
    const char* speeds;
    uint8_t type;
    uint32_t result;
    int32_t seconds;
  } rows[] = {
      {13, 1, "cdrw speeds = 4x, 8x\n", 1, 1, 23}, {13, 1, "cdrw speeds = 4x, 8x\n", 0, 1, 593},
      {5, 1, "", 0, 1, 2575},                      {5, 3, "", 1, 1, 70},
      {3, 1, "read speed = 7056\n", 0, 30, 0},     {3, 1, "cdrw speeds = 4x\n", 1, 1, 100},
      {2, 1, "cdrw speeds = 4x\n", 0, 30, 0},     {2, 1, "cdrw speeds = 4x\n", 1, 1, 80},
      {19, 2, "cdrw speeds = 4x\n", 1, 1, 70},    {26, 1, "cdrw speeds = 4x\n", 0, 1, 1037},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ModelName(row.model) + " id " + std::to_string(row.id) + " type " + std::to_string(row.type));
    // Model 02 is given a product name that is not taken from the lists, so its id only shows in
    // the trace.
    const char* product = row.model == 2 ? "ANY RECORDER" : drivelib::kModelProducts[row.model].texts[row.id - 1];
    // A recorder without write speeds answers page 0x2A with none.
    const std::string writes = std::strlen(row.speeds) == 0 || row.speeds[0] != 'r' ? "" : "write speed = 0\n";
    auto drive = Model(row.model, product, std::string("disc = blank cdrw\n") + row.speeds + writes);
    drive->TestUnitReady();
    ScriptUsedBlocks(300000, 3);
    // Starting at -1 proves that the seconds are written in the rows with result 30 as well.
    int32_t seconds = -1;
    EXPECT_EQ(drive->GetBlankDiscTime(&seconds, row.type), row.result);
    EXPECT_EQ(seconds, row.seconds);
  }
}

}  // namespace

namespace {

// Searches backwards for the last SET CD SPEED and returns its write speed from bytes 4 and 5,
// high byte first: 0x05, 0x84 is 1412. It returns 0 when none was sent, so a sent speed of 0 would
// look the same.
uint16_t WriteRateSent(const std::vector<sim::LoggedCommand>& log) {
  for (auto it = log.rbegin(); it != log.rend(); ++it) {
    if (it->cdb[0] == 0xBB) return static_cast<uint16_t>((it->cdb[4] << 8) | it->cdb[5]);
  }
  return 0;
}

TEST_F(ModelTest, WriteSpeedsAsEachFamilyTakesThem) {
  // Speeds are multiples of 176.4 kB/s and the models round them differently: 8 × 176.4 is 1411.2,
  // sent as 1411 or 1412. A row may refuse a speed before sending anything, or send it and still
  // report 0.
  struct Row {
    int model, id;
    const char* disc;
    int32_t n;
    int32_t result;
    uint16_t sent;  // 0: no SET CD SPEED
  } rows[] = {
      {10, 1, "disc = blank cdr\ncdr speeds = 1059\n", 6, 1, 1059},
      {10, 1, "disc = blank cdr\ncdr speeds = 1412\n", 8, 0, 1411},
      {12, 4, "disc = blank cdrw\ncdrw speeds = 4x, 10x\n", 1, 0, 0},
      {12, 4, "disc = blank cdrw\ncdrw speeds = 4x, 10x\n", 8, 0, 0},
      {12, 4, "disc = blank cdrw\ncdrw speeds = 4x, 10x\n", 10, 1, 1764},
      {18, 17, "disc = blank cdrw\ncdrw speeds = 4x, 8x\n", 8, 1, 1412},
      {18, 16, "disc = blank cdrw\ncdrw speeds = 4x, 8x\n", 8, 1, 1411},
      {18, 1, "disc = blank cdrw\ncdrw speeds = 4x, 10x\n", 10, 0, 0},
      {18, 1, "disc = blank cdr\ncdr speeds = 4x, 10x\n", 10, 0, 0},
      {19, 1, "disc = blank cdrw\ncdrw speeds = 4x, 8x\n", 4, 1, 0xFFFF},
      {19, 1, "disc = blank cdr\ncdr speeds = 4x, 8x\n", 4, 1, 706},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ModelName(row.model) + " id " + std::to_string(row.id) + " at " + std::to_string(row.n));
    auto drive = Model(row.model, drivelib::kModelProducts[row.model].texts[row.id - 1], row.disc);
    drive->TestUnitReady();
    ClearLog();
    EXPECT_EQ(drive->SetWriteSpeed(row.n), row.result);
    EXPECT_EQ(WriteRateSent(Log()), row.sent);
    // The one row this selects asks for 1411 from a drive that lists 1412. The command goes out,
    // the call returns 0, and the reason is left as 33 in the error data.
    if (row.model == 10 && row.result == 0) {
      SENSE e{};
      drive->GetErrorData(&e);
      EXPECT_EQ(e.asc, 33);
    }
  }
}

TEST_F(ModelTest, BurnProofBitAndModelReads) {
  auto drive = Model(18, drivelib::kModelProducts[18].texts[0], "disc = blank cdr\nburn proof = yes\n");
  auto* model18 = dynamic_cast<CDriveModel18*>(drive.get());
  ASSERT_NE(model18, nullptr);
  std::vector<uint8_t> bits;
  for (int32_t flag : {1, 0}) {
    ClearLog();
    ASSERT_EQ(model18->SetBurnProofFlag(flag), 1u);
    for (const auto& c : Log()) {
      // A MODE SELECT list starts with an 8-byte header whose bytes 6 and 7 give the length of the
      // block descriptors. The page comes after them, and its byte 2 holds the flag.
      if (c.cdb[0] == 0x55) bits.push_back(c.data[8 + ((c.data[6] << 8) | c.data[7]) + 2]);
    }
  }
  // Only bit 0x40 differs between the two calls. The low bits, the write type, must stay as they
  // were.
  EXPECT_EQ(bits, (std::vector<uint8_t>{0x41, 0x01}));

  // Model 03 reads Mode 2 blocks raw and keeps their 2336 bytes after the header.
  vs::cd::testing::DiscImage image =
      vs::cd::testing::MakeImage("mode2", {{.mode = "MODE2/2352", .blocks = 300}});
  auto reader = Model(3, drivelib::kModelProducts[3].texts[0], "disc = cue\ncue = " + image.cue + "\n");
  reader->TestUnitReady();
  // The raw block is 2352 bytes and its first 16 are sync and header, which leaves the 2336 bytes
  // the caller receives.
  ReadParam param{0xBE, 0, 2352, 0, 16};
  ASSERT_EQ(dynamic_cast<CDriveMMC*>(reader.get())->SetBlockDescriptor(param), 1u);
  std::vector<uint8_t> buffer(3 * 2336);
  const uint32_t got = reader->ReadCD(3, 10, buffer.data(), 3);
  SENSE e{};
  reader->GetErrorData(&e);
  ASSERT_EQ(got, 1u) << int(e.opcode) << " " << int(e.senseKey) << " " << int(e.asc);
  for (int b = 0; b < 3; ++b) {
    for (int i : {0, 1000, 2335}) {
      // The expected byte is computed from its offset in the image. The first one, in block 10,
      // lies at 10 × 2352 + 16 = 23536. Bytes 0, 1000 and 2335 check both ends and the middle, so
      // a block shifted in the buffer would be caught.
      EXPECT_EQ(buffer[size_t(b) * 2336 + i], vs::cd::testing::PatternByte(uint64_t(10 + b) * 2352 + 16 + i)) << b << " " << i;
    }
  }
  ClearLog();
  std::vector<uint8_t> big(255 * 2336);
  // A request for 255 blocks is refused with 10 before any command is sent, so callers must split
  // long reads for this model.
  EXPECT_EQ(reader->ReadCD(3, 0, big.data(), 255), 10u);
  EXPECT_TRUE(Log().empty());
}

}  // namespace

namespace {

// Returns the logged commands with the given opcode in the order they were sent, as copies, so the
// result stays valid after ClearLog.
std::vector<sim::LoggedCommand> Of(const std::vector<sim::LoggedCommand>& log, uint8_t opcode) {
  std::vector<sim::LoggedCommand> found;
  for (const auto& c : log) {
    if (c.cdb[0] == opcode) found.push_back(c);
  }
  return found;
}

// Bytes 7 and 8 of a 10-byte read or write command hold the number of blocks, high byte first.
uint32_t Count10(const sim::LoggedCommand& c) { return (uint32_t{c.cdb[7]} << 8) | c.cdb[8]; }

const char* Product(int model, int id) { return drivelib::kModelProducts[model].texts[id - 1]; }

TEST_F(ModelTest, WritesRetryWhileTheDriveIsBusyAsEachFamilyDoes) {
  FakeClocks();
  std::vector<uint8_t> data(2 * 2352);
  // Model 01 writes with WRITE(12) every 200 ms while busy and gives up after ten minutes, letting
  // the volume go.
  {
    auto drive = Model(1, Product(1, 1), "disc = blank cdr\n");
    drive->TestUnitReady();
    ASSERT_EQ(drive->WriteCD(1, 1, 0, data.data(), 2, 0), 1u);
    // The first write takes hold of the volume and keeps it for the writes to come. The failure
    // below has to give it back.
    EXPECT_EQ(sim::VolumeHolds(id_), 1);
    // No count is given here, unlike in the cases below, so the drive goes on answering busy until
    // the library gives up.
    sim::ScriptSense(id_, 0xAA, 2, 0x04, 0x08);
    ClearLog();
    Pauses().clear();
    const uint32_t start = FakeTime();
    EXPECT_EQ(drive->WriteCD(1, 1, 2, data.data(), 2, 0), 44u);
    EXPECT_GE(FakeTime() - start, 600000u);
    EXPECT_LT(FakeTime() - start, 600000u + 1000u);
    EXPECT_EQ(Error(*drive).asc, 44);
    EXPECT_EQ(sim::VolumeHolds(id_), 0);
    const auto writes = Of(Log(), 0xAA);
    // The first attempt comes before any pause, and each pause is followed by one more attempt,
    // hence one write more than there are pauses.
    EXPECT_EQ(writes.size(), Pauses().size() + 1);
    EXPECT_TRUE(Of(Log(), 0x2A).empty());
    for (uint32_t p : Pauses()) ASSERT_EQ(p, 200u);
  }
  // Model 04: id 1 writes once through the MMC class, id 2 tries again while busy.
  for (const auto& [id, result, tries] : {std::tuple{1, 0u, 1u}, std::tuple{2, 1u, 4u}}) {
    auto drive = Model(4, Product(4, id), "disc = blank cdr\n");
    drive->TestUnitReady();
    // The drive answers busy three times. Id 1 fails at the first answer, while id 2 gets through
    // with its fourth command.
    sim::ScriptSense(id_, 0x2A, 2, 0x04, 0x08, 3);
    ClearLog();
    EXPECT_EQ(drive->WriteCD(1, 1, 0, data.data(), 2, 0), result) << id;
    EXPECT_EQ(Of(Log(), 0x2A).size(), tries) << id;
  }
  // A failure other than busy ends at once.
  auto drive = Model(13, Product(13, 1), "disc = blank cdr\n");
  drive->TestUnitReady();
  // Sense key 3 with 0x0C is a write error on the medium. Trying again could not help, so exactly
  // one command is expected.
  sim::ScriptSense(id_, 0x2A, 3, 0x0C, 0x00, 1);
  ClearLog();
  EXPECT_EQ(drive->WriteCD(1, 1, 0, data.data(), 2, 0), 0u);
  EXPECT_EQ(Of(Log(), 0x2A).size(), 1u);
}

TEST_F(ModelTest, AddressesCueEntriesAndClosingAsEachFamilyNeeds) {
  // Model 07 gives the next writable address as its drive reports it; -150 stays -150.
  {
    auto drive = Model(7, Product(7, 1), "disc = blank cdr\n");
    drive->TestUnitReady();
    uint32_t address = 1;
    ASSERT_EQ(drive->GetNextWritableAdrSAO(&address), 1u);
    EXPECT_EQ(static_cast<int32_t>(address), -150);
    ScriptUsedBlocks(4500, 1);
    // A plain MMC object on the same simulated drive gives the comparison: for 4500 it returns
    // 4650, 150 more, where model 07 returns the 4500 unchanged.
    auto mmc = std::make_unique<CDriveMMC>(sim::AdapterOf(id_), sim::TargetOf(id_));
    ASSERT_EQ(mmc->GetNextWritableAdrSAO(&address), 1u);
    EXPECT_EQ(address, 4650u);
    // The scripted answer serves one request, so it is set up again for the second object.
    ScriptUsedBlocks(4500, 1);
    ASSERT_EQ(drive->GetNextWritableAdrSAO(&address), 1u);
    EXPECT_EQ(address, 4500u);
  }
  // Model 01's lead-in and lead-out entries carry the data form of a Mode 2 disc.
  {
    auto drive = Model(1, Product(1, 1), "disc = blank cdr\n");
    drive->TestUnitReady();
    WriteParameter p = Parameters(2, 3);
    ASSERT_EQ(drive->SetWriteParameterModePage(&p, nullptr), 1u);
    std::vector<CueSheet> sheets = {Sheet(1, static_cast<uint32_t>(-150), 450, 3), Sheet(2, 300, 300, 3)};
    ClearLog();
    drive->SendCueSheet(nullptr, sheets.data(), 2, nullptr);
    const auto cue = Of(Log(), 0x5D);
    ASSERT_EQ(cue.size(), 1u);
    const std::vector<uint8_t>& entries = cue[0].data;
    ASSERT_GE(entries.size(), 16u);
    // Cue sheet entries are 8 bytes long. The first is the lead-in and the last, whose track byte
    // is 0xAA, the lead-out. Byte 0 is 0x41 for a data track, and byte 3 holds the data form.
    EXPECT_EQ(entries[0], 0x41);
    EXPECT_EQ(entries[3], 0x24);
    EXPECT_EQ(entries[entries.size() - 8 + 1], 0xAA);
    EXPECT_EQ(entries[entries.size() - 8 + 3], 0x24);
  }
  // Model 12 closing with skip set still resets the test write; the MMC class sends nothing.
  {
    auto drive = Model(12, Product(12, 4), "disc = blank cdr\n");
    drive->TestUnitReady();
    ClearLog();
    EXPECT_EQ(drive->CloseSession(1, 0, 0), 1u);
    // 0x55 is MODE SELECT, which resets the test write, and 0x5B is CLOSE TRACK/SESSION, which the
    // skip leaves out.
    EXPECT_FALSE(Of(Log(), 0x55).empty());
    EXPECT_TRUE(Of(Log(), 0x5B).empty());
    auto mmc = std::make_unique<CDriveMMC>(sim::AdapterOf(id_), sim::TargetOf(id_));
    ClearLog();
    EXPECT_EQ(mmc->CloseSession(1, 0, 0), 1u);
    EXPECT_TRUE(Log().empty());
  }
  // Model 16's test-write reset ejects the disc; its close does not.
  {
    auto drive = Model(16, Product(16, 1), "disc = blank cdr\n");
    drive->TestUnitReady();
    ClearLog();
    EXPECT_EQ(drive->ResetTestWriteFlag(), 1u);
    auto ejects = Of(Log(), 0x1B);
    ASSERT_EQ(ejects.size(), 1u);
    EXPECT_EQ(ejects[0].cdb[4] & 0x03, 2);
    ASSERT_EQ(Of(Log(), 0x1E).size(), 1u);
    // A 0 in byte 4 of PREVENT ALLOW MEDIUM REMOVAL unlocks the tray, without which a drive may
    // refuse to eject.
    EXPECT_EQ(Of(Log(), 0x1E)[0].cdb[4], 0);
    // The assignment gives the second half a new drive and a new log, so the eject above cannot be
    // counted here.
    drive = Model(16, Product(16, 1), "disc = blank cdr\n");
    drive->TestUnitReady();
    ClearLog();
    EXPECT_EQ(drive->CloseSession(0, 0, 0), 1u);
    EXPECT_TRUE(Of(Log(), 0x1B).empty());
    EXPECT_EQ(Of(Log(), 0x5B).size(), 1u);
  }
}

TEST_F(ModelTest, CdTextGoesIntoTheLeadInInWriteTwelveCommandsOfFortyBlocks) {
  auto drive = Model(11, Product(11, 1), "disc = blank cdr\n");
  drive->TestUnitReady();
  CCdTextInfo text;
  ASSERT_EQ(AlbumText(text), 0);
  WriteParameter p = Parameters(2, 1);
  ASSERT_EQ(drive->SetWriteParameterModePage(&p, nullptr), 1u);
  std::vector<CueSheet> sheets = {Sheet(1, static_cast<uint32_t>(-150), 450, 1), Sheet(2, 300, 300, 1)};
  ClearLog();
  ASSERT_EQ(drive->SendCueSheet(nullptr, sheets.data(), 2, &text), 1u);
  EXPECT_TRUE(Of(Log(), 0x2A).empty());
  const auto writes = Of(Log(), 0xAA);
  ASSERT_EQ(writes.size(), 288u);
  uint32_t blocks = 0;
  for (size_t i = 0; i < writes.size(); ++i) {
    // WRITE(12) keeps its block count in bytes 6 to 9, unlike the 10-byte form that Count10 reads.
    const uint32_t n = (uint32_t{writes[i].cdb[6]} << 24) | (uint32_t{writes[i].cdb[7]} << 16) |
                       (uint32_t{writes[i].cdb[8]} << 8) | writes[i].cdb[9];
    // 287 commands of 40 blocks and a last one of 4 make the 11484 blocks. Each block is 96 bytes,
    // so the data length must follow the count.
    ASSERT_EQ(n, i + 1 < writes.size() ? 40u : 4u) << i;
    EXPECT_EQ(writes[i].length, n * 96);
    blocks += n;
  }
  EXPECT_EQ(blocks, 11484u);
}

}  // namespace

namespace {

uint32_t Lba10(const sim::LoggedCommand& c) {
  return (uint32_t{c.cdb[2]} << 24) | (uint32_t{c.cdb[3]} << 16) | (uint32_t{c.cdb[4]} << 8) | c.cdb[5];
}

std::vector<uint8_t> Q(int drive, int32_t lba) {
  // The buffer is filled with 0xEE first, so that bytes the simulator did not write cannot pass
  // for zeros.
  std::vector<uint8_t> q(16, 0xEE);
  EXPECT_TRUE(sim::RecordedQ(drive, lba, q.data())) << lba;
  return q;
}

// Bytes 12 onwards of a sector XOR this sequence when recorded: x^15 + x + 1, preset 1.
std::vector<uint8_t> Scrambler(size_t count) {
  std::vector<uint8_t> out(count);
  uint16_t reg = 1;
  for (auto& byte : out) {
    byte = 0;
    for (int bit = 0; bit < 8; ++bit) {
      // Bits come out lowest first. The register starts at 1, so the first bit is 1; the 1 fed
      // back into bit 14 leaves as bit 15 of the sequence. The first two bytes are therefore 0x01
      // and 0x80.
      byte = static_cast<uint8_t>(byte | (reg & 1) << bit);
      const uint16_t feedback = static_cast<uint16_t>((reg ^ (reg >> 1)) & 1);
      reg = static_cast<uint16_t>((reg >> 1) | feedback << 14);
    }
  }
  return out;
}

TEST_F(ModelTest, RawSessionsCarryTheSubChannelTheLibraryBuilds) {
  auto drive = Model(5, Product(5, 1), "disc = blank cdr\n");
  drive->TestUnitReady();
  WriteParameter p = Parameters(2, 1);
  ASSERT_EQ(drive->SetWriteParameterModePage(&p, nullptr), 1u);
  // The call changes the caller's record: session at once, 2, becomes 3, raw writing. Whoever
  // reuses the record afterwards passes on the changed values.
  EXPECT_EQ(p.writeType, 3);
  EXPECT_EQ(p.dataBlockType, 1);
  // A lead-in that starts at 97:27:00.
  ScriptLeadInStart(97, 27, 0);
  CueSheet first = Sheet(1, static_cast<uint32_t>(-150), 450, 1);
  first.preGap = 150;
  CueSheet second = Sheet(2, 300, 300, 1);
  // A sheet's start includes its pre-gap, so track 2 starts at 300 and its index 1 lies at 330.
  second.preGap = 30;
  std::vector<CueSheet> sheets = {first, second};
  ClearLog();
  ASSERT_EQ(drive->SendCueSheet(nullptr, sheets.data(), 2, nullptr), 1u);
  auto writes = Of(Log(), 0x2A);
  ASSERT_EQ(writes.size(), 425u);
  // 97:27:00 is frame 438525. Addresses in the lead-in are that frame minus 450150, which gives
  // -11625. From there, 425 writes of 27 blocks end just before -150, where the program area
  // starts.
  EXPECT_EQ(static_cast<int32_t>(Lba10(writes[0])), -11625);
  for (const auto& w : writes) {
    ASSERT_EQ(Count10(w), 27u);
    // Each block is 2352 bytes of audio followed by 16 bytes of sub-channel, 2368 together.
    ASSERT_EQ(w.length, 27u * 2368);
  }
  EXPECT_EQ(static_cast<int32_t>(Lba10(writes.back())) + 26, -151);
  // The cycle A0, A1, A2, track 1, track 2, in running time.
  std::vector<uint8_t> q = Q(id_, -11625);
  // Byte 2 is the point and bytes 3 to 5 the running time. For A0, byte 7 holds the first track's
  // number, and for A1 the last one's, which is 2.
  EXPECT_EQ(std::vector<uint8_t>(q.begin(), q.begin() + 8), (std::vector<uint8_t>{0x01, 0, 0xA0, 0x97, 0x27, 0x00, 0, 0x01}));
  EXPECT_EQ(Q(id_, -11624)[2], 0xA1);
  EXPECT_EQ(Q(id_, -11624)[7], 0x02);
  q = Q(id_, -11623);
  EXPECT_EQ(q[2], 0xA2);
  EXPECT_EQ(std::vector<uint8_t>(q.begin() + 7, q.begin() + 10), (std::vector<uint8_t>{0x00, 0x10, 0x00}));  // 600 + 150
  q = Q(id_, -11622);
  EXPECT_EQ(q[2], 0x01);
  EXPECT_EQ(std::vector<uint8_t>(q.begin() + 7, q.begin() + 10), (std::vector<uint8_t>{0x00, 0x02, 0x00}));
  q = Q(id_, -11621);
  EXPECT_EQ(q[2], 0x02);
  EXPECT_EQ(std::vector<uint8_t>(q.begin() + 7, q.begin() + 10), (std::vector<uint8_t>{0x00, 0x06, 0x30}));  // 330 + 150
  // After five entries the cycle starts again at A0.
  EXPECT_EQ(Q(id_, -11620)[2], 0xA0);
  EXPECT_EQ(Q(id_, -11625)[15], 0);

  // The program area: each block with its Q, the pre-gaps with the P bit.
  for (int32_t at = -150; at < 600; at += 27) {
    // The 750 blocks do not divide by 27, so the last write carries the remaining 21.
    const int32_t n = std::min(27, 600 - at);
    std::vector<uint8_t> data(size_t(n) * 2352);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((at + static_cast<int32_t>(i / 2352)) * 7 + i);
    ASSERT_EQ(drive->WriteCD(2, 1, static_cast<uint32_t>(at), data.data(), n, 0), 1u) << at;
  }
  struct Row {
    // The relative time counts down through a pre-gap and up after it, in BCD. Block -150 reads 2
    // seconds and block -1 one frame; track 2's gap runs from 30 frames at 300 to one at 329.
    // Block 299 is 3 seconds and 74 frames, hence 0x74.
    int32_t lba;
    uint8_t tno, index, rel[3];
    bool p;
  } rows[] = {{-150, 1, 0, {0, 2, 0}, true}, {-1, 1, 0, {0, 0, 1}, true}, {0, 1, 1, {0, 0, 0}, false},
              {299, 1, 1, {0, 3, 0x74}, false}, {300, 2, 0, {0, 0, 0x30}, true}, {329, 2, 0, {0, 0, 1}, true},
              {330, 2, 1, {0, 0, 0}, false}};
  for (const Row& row : rows) {
    q = Q(id_, row.lba);
    EXPECT_EQ(q[1], row.tno) << row.lba;
    EXPECT_EQ(q[2], row.index) << row.lba;
    EXPECT_EQ(std::vector<uint8_t>(q.begin() + 3, q.begin() + 6), std::vector<uint8_t>(row.rel, row.rel + 3)) << row.lba;
    EXPECT_EQ((q[15] & 0x80) != 0, row.p) << row.lba;
  }
  // The lead-out, then a session that reads back.
  ClearLog();
  // Flushing the cache is what writes the lead-out, so it must come after the last block and
  // before CloseSession. It also lets the volume go.
  ASSERT_EQ(drive->SynchronizeCache(0), 1u);
  writes = Of(Log(), 0x2A);
  ASSERT_EQ(writes.size(), 256u);
  EXPECT_EQ(Lba10(writes[0]), 600u);
  q = Q(id_, 600);
  // The lead-out has track 0xAA, index 1, a relative time that starts at 0, and the absolute time
  // 00:10:00, which is 600 + 150 frames.
  EXPECT_EQ(std::vector<uint8_t>(q.begin(), q.begin() + 10), (std::vector<uint8_t>{0x01, 0xAA, 0x01, 0, 0, 0, 0, 0x00, 0x10, 0x00}));
  EXPECT_EQ(sim::VolumeHolds(id_), 0);
  ASSERT_EQ(drive->CloseSession(0, 0, 0), 1u);
  uint32_t tracks = 0, sessions = 0;
  CueSheet* toc = nullptr;
  ASSERT_EQ(drive->GetTocInformation(&tracks, &sessions, 0, &toc), 1u);
  ASSERT_EQ(tracks, 2u);
  EXPECT_EQ(toc[0].startAddress, 0u);
  // The table of contents gives index 1, after the pre-gap, not the 300 from the cue sheet.
  EXPECT_EQ(toc[1].startAddress, 330u);
  std::free(toc);

  // No cue sheet, no lead-out; model 06 writes none after track at once.
  ClearLog();
  // The lead-out above used up the stored cue sheet, so flushing again must write nothing.
  ASSERT_EQ(drive->SynchronizeCache(0), 1u);
  EXPECT_TRUE(Of(Log(), 0x2A).empty());
  auto model06 = Model(6, Product(6, 1), "disc = blank cdr\n");
  model06->TestUnitReady();
  p = WriteParameter{};
  p.writeType = 2;
  p.dataType = 1;
  ASSERT_EQ(model06->SetWriteParameterModePage(&p, nullptr), 1u);
  std::vector<CueSheet> one = {Sheet(1, 0, 300, 1)};
  ASSERT_EQ(model06->SendCueSheet(nullptr, one.data(), 1, nullptr), 1u);
  // Model 06 has been given a cue sheet by now, but the write type then changes to 1, track at
  // once. The flush must go by the current type and not by the sheet still at hand.
  p = WriteParameter{};
  p.writeType = 1;
  p.dataType = 1;
  ASSERT_EQ(model06->SetWriteParameterModePage(&p, nullptr), 1u);
  std::vector<uint8_t> blocks(27 * 2352);
  ASSERT_EQ(model06->WriteCD(1, 1, 0, blocks.data(), 27, 0), 1u);
  ClearLog();
  ASSERT_EQ(model06->SynchronizeCache(0), 1u);
  EXPECT_EQ(Of(Log(), 0x2A).size(), 0u);
}

TEST_F(ModelTest, Model25BuildsEachSectorsSyncAndScrambledHeader) {
  const std::vector<uint8_t> s = Scrambler(4);
  EXPECT_EQ(s, (std::vector<uint8_t>{0x01, 0x80, 0x00, 0x60}));
  for (int32_t lba : {0, 1, 74, 4500, 333000}) {
    const int32_t a = lba + 150;
    auto bcd = [](int v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); };
    // The plain header is minute, second and frame in BCD, 150 frames on from the block address,
    // then the mode byte 2. Block 4500 becomes frame 4650, which is 01:02:00.
    const uint8_t plain[4] = {bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75), 0x02};
    uint8_t header[4];
    drivelib::MakeHeaderAddress(lba, header);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(header[i], plain[i] ^ s[size_t(i)]) << lba << " " << i;
  }
  uint8_t zero[4];
  drivelib::MakeHeaderAddress(0, zero);
  // Block 0 is 00:02:00 in mode 2. XOR with 01 80 00 60 gives 01 82 00 62.
  EXPECT_EQ(std::vector<uint8_t>(zero, zero + 4), (std::vector<uint8_t>{0x01, 0x82, 0x00, 0x62}));

  // Its blocks reach the drive as sync, header and the caller's 2336 bytes, with their Q.
  auto drive = Model(25, Product(25, 1), "disc = blank cdr\n");
  drive->TestUnitReady();
  WriteParameter p = Parameters(2, 3);
  ASSERT_EQ(drive->SetWriteParameterModePage(&p, nullptr), 1u);
  CueSheet track = Sheet(1, static_cast<uint32_t>(-150), 450, 3);
  track.preGap = 150;
  ASSERT_EQ(drive->SendCueSheet(nullptr, &track, 1, nullptr), 1u);
  std::vector<uint8_t> data(2 * 2336, 0x5A);
  ClearLog();
  ASSERT_EQ(drive->WriteCD(2, 3, 0, data.data(), 2, 0), 1u);
  const auto writes = Of(Log(), 0x2A);
  ASSERT_EQ(writes.size(), 1u);
  // Each block is 12 bytes of sync, 4 of header, 2336 from the caller and 16 of sub-channel: 2368.
  EXPECT_EQ(writes[0].length, 2u * 2368);
  const std::vector<uint8_t> q = Q(id_, 1);
  EXPECT_EQ(q[0], 0x41);
  EXPECT_EQ(q[2], 0x01);
  // The rest of the track, then a session whose one track reads as data, though its first pre-gap's
  // Q says audio.
  std::vector<uint8_t> more(27 * 2336, 0x5A);
  // Writes the blocks from the first address up to but not including the second, at most 27 at a
  // time. It is called around blocks 0 and 1, which are already on the disc.
  auto put = [&](int32_t from, int32_t to) {
    for (int32_t at = from; at < to; at += 27) {
      const int32_t n = std::min(27, to - at);
      ASSERT_EQ(drive->WriteCD(2, 3, static_cast<uint32_t>(at), more.data(), n, 0), 1u) << at;
    }
  };
  put(-150, 0);
  put(2, 300);
  EXPECT_EQ(Q(id_, -1)[0], 0x01);
  ASSERT_EQ(drive->SynchronizeCache(0), 1u);
  ASSERT_EQ(drive->CloseSession(0, 0, 0), 1u);
  uint32_t tracks = 0, sessions = 0;
  CueSheet* toc = nullptr;
  ASSERT_EQ(drive->GetTocInformation(&tracks, &sessions, 0, &toc), 1u);
  ASSERT_EQ(tracks, 1u);
  // 1 is audio, so the track must have been recognized by its program area and not by the pre-gap
  // checked above.
  EXPECT_NE(toc[0].trackType, 1);
  std::free(toc);
}

}  // namespace

namespace {

TEST_F(ModelTest, Model09FeedsTheLeadInAndLeadOutAndSendsItsOwnCueSheet) {
  auto drive = Model(9, "ANY RECORDER", "disc = blank cdr\n");
  drive->TestUnitReady();
  WriteParameter p = Parameters(2, 1);
  ClearLog();
  ASSERT_EQ(drive->SetWriteParameterModePage(&p, nullptr), 1u);
  auto selects = Of(Log(), 0x55);
  ASSERT_EQ(selects.size(), 1u);
  const auto& page = selects[0].data;
  // The page starts after the 8-byte list header and its block descriptors. Although the caller
  // asked for session at once, the write type in the page is 1; the two top bits of the next byte
  // are the multi-session field.
  const size_t at = 8 + ((page[6] << 8) | page[7]);
  EXPECT_EQ(page[at + 2] & 0x0F, 1);
  EXPECT_EQ(page[at + 3] >> 6, 3);

  // The drive reports two sizes, each 0x1A5E = 6750 blocks, which the class must ask for before it
  // can feed either area.
  sim::ScriptAnswer(id_, 0xEE, {0x1A, 0x5E, 0x1A, 0x5E}, 1);
  sim::ScriptAnswer(id_, 0xED, {}, 1);
  // The simulator is told to accept WRITE(10) every time, since the feeding takes hundreds of
  // them.
  sim::ScriptAnswer(id_, 0x2A, {}, -1);
  CueSheet sheets[2] = {Sheet(1, 0, 9000, 1), Sheet(2, 9000, 4650, 1)};
  sheets[0].preGap = 150;
  ClearLog();
  ASSERT_EQ(drive->SendCueSheet(nullptr, sheets, 2, nullptr), 1u);
  const auto cue = Of(Log(), 0xED);
  ASSERT_EQ(cue.size(), 1u);
  ASSERT_EQ(cue[0].data.size(), 40u);
  EXPECT_EQ(std::vector<uint8_t>(cue[0].data.begin(), cue[0].data.begin() + 3), (std::vector<uint8_t>{0, 0x14, 0x00}));
  // The values are four bytes each, high byte first: 150 is the first track's pre-gap, and 0x2328
  // is 9000, where the second track starts.
  EXPECT_EQ(std::vector<uint8_t>(cue[0].data.begin() + 12, cue[0].data.begin() + 20),
            (std::vector<uint8_t>{0, 0, 0, 150, 0, 0, 0x23, 0x28}));
  // Counts the writes of one area: 421 commands of 16 blocks and one of 14 make the 6750 that the
  // drive reported. Their address stays 0.
  auto feed = [&] {
    const auto writes = Of(Log(), 0x2A);
    EXPECT_EQ(writes.size(), 422u);
    for (size_t i = 0; i < writes.size(); ++i) {
      EXPECT_EQ(Lba10(writes[i]), 0u);
      EXPECT_EQ(Count10(writes[i]), i + 1 < writes.size() ? 16u : 14u);
    }
  };
  feed();
  ClearLog();
  // SendCueSheet fed the lead-in, and the flush feeds the lead-out in the same way.
  ASSERT_EQ(drive->SynchronizeCache(1), 1u);
  feed();
  const auto flush = Of(Log(), 0x35);
  ASSERT_EQ(flush.size(), 1u);
  // Byte 1 is 0, so the immediate bit is clear although the call passes 1, and the drive answers
  // only after the cache is written.
  EXPECT_EQ(flush[0].cdb[1], 0);
  // Data in session at once is refused before a command is sent.
  ClearLog();
  std::vector<uint8_t> data(2048);
  // The refusal code 25 comes from the library itself, which the empty log confirms.
  EXPECT_EQ(drive->WriteCD(2, 2, 0, data.data(), 1, 0), 25u);
  EXPECT_TRUE(Log().empty());
  // A drive that does not tell the sizes gets no cue sheet.
  sim::ScriptSense(id_, 0xEE, 5, 0x20, 0, 1);
  ClearLog();
  EXPECT_EQ(drive->SendCueSheet(nullptr, sheets, 2, nullptr), 0u);
  EXPECT_TRUE(Of(Log(), 0xED).empty());
}

TEST_F(ModelTest, Model09TellsBcdFullTocsByTheTrackStarts) {
  // One track at 750 (00:12:00), whose full TOC comes in BCD. The second request of a full TOC
  // leaves its last descriptor two bytes short, so the track's comes before A2's here.
  const std::vector<uint8_t> starts = {0, 18, 1, 1, 0, 0x10, 1, 0, 0, 0, 0x02, 0xEE, 0, 0x10, 0xAA, 0, 0, 0, 0x23, 0x28};
  // The track's time reads 0x00, 0x12, 0x00. Taken as BCD it is 12 seconds, frame 900, which
  // agrees with the start at 750 + 150; taken as binary it would be 18 seconds. That comparison is
  // what reveals the coding.
  const std::vector<uint8_t> full = {0, 46, 1, 1,
                                     1, 0x10, 0, 0xA0, 0, 0, 0, 0, 0x01, 0x00, 0x00,
                                     1, 0x10, 0, 0xA1, 0, 0, 0, 0, 0x10, 0x00, 0x00,
                                     1, 0x10, 0, 0x01, 0x00, 0x10, 0x15, 0, 0x00, 0x12, 0x00,
                                     1, 0x10, 0, 0xA2, 0, 0, 0, 0, 0x02, 0x02, 0x00};
  auto read = [&](CDriveMMC& drive) {
    sim::ScriptAnswer(id_, 0x43, starts, 1);
    // The first request gets the track starts and the next two the full TOC, so the order in which
    // these answers are scripted matters.
    sim::ScriptAnswer(id_, 0x43, full, 2);
    int32_t count = 0, last = 0;
    AllTocInformation* entries = nullptr;
    EXPECT_EQ(drive.GetAllTocInformation(&count, &last, &entries), 1u);
    // A negative count is treated as 0, so a failed call gives an empty vector and the size check
    // after it reports the problem.
    std::vector<AllTocInformation> got(entries, entries + std::max(count, 0));
    std::free(entries);
    return got;
  };
  auto model09 = Model(9, "ANY RECORDER", "disc = blank cdr\n");
  auto toc = read(*dynamic_cast<CDriveMMC*>(model09.get()));
  ASSERT_GE(toc.size(), 4u);
  EXPECT_EQ(toc[1].pmin, 0x10);  // A1 as received
  // The lead-out's minute is converted like the track's times, while A1's value stays 0x10.
  EXPECT_EQ(toc[3].pmin, 2);
  EXPECT_EQ(toc[2].point, 1);
  EXPECT_EQ(toc[2].psec, 12);
  EXPECT_EQ(toc[2].sec, 10);
  EXPECT_EQ(toc[2].frame, 15);
  // The support record does not claim a BCD table of contents, so the conversion was decided from
  // the data alone.
  EXPECT_EQ(Support(*model09).TocBCD, 0);
  // The MMC class takes a one-track disc's full TOC as it comes.
  auto mmc = std::make_unique<CDriveMMC>(sim::AdapterOf(id_), sim::TargetOf(id_));
  toc = read(*mmc);
  ASSERT_GE(toc.size(), 4u);
  // The same answers leave 0x12 unconverted here, which shows that the comparison with the track
  // starts belongs to model 09.
  EXPECT_EQ(toc[2].psec, 0x12);
}

}  // namespace
