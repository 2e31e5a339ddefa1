#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>

#include "cd/drives/drive_list.h"
#include "cd/drives/drive_models.h"
#include "cd/drives/tests/mmc_fixture.h"
#include "testing/test_support.h"

namespace {

using namespace drivelib::testing;
namespace sim = vs::cd::sim;

// The command type of each model, CDriveModel01 first.
constexpr int32_t kTypes[29] = {0, 12, 4, 9, 14, 20, 26, 11, 13, 2, 3, 23, 27, 18, 24, 22, 6, 8, 19, 10, 16, 29, 17, 15, 28, 25, 7, 5, 21};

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

class ModelTest : public MmcTest {
 protected:
  std::unique_ptr<CDrive> Model(int model, const std::string& product, const std::string& more = "") {
    sim::Reset();  // the adapter holds 16 targets
    id_ = Add("product = " + product + "\nwrites = cdrw\ndisc = none\n" + more);
    return std::unique_ptr<CDrive>(drivelib::CreateModelDrive(kTypes[model], sim::AdapterOf(id_), sim::TargetOf(id_)));
  }
  static SupportFunction Support(CDrive& drive) {
    SupportFunction s{};
    drive.GetSupportFunction(&s);
    return s;
  }
  int Inquiries() {
    int n = 0;
    for (const auto& c : Log()) n += c.cdb[0] == 0x12;
    return n;
  }
};

TEST_F(ModelTest, EveryTableRowCreatesTheClassOfItsCommandTypeForOneOfItsIds) {
  for (int row = 0; row < drivelib::kIdentificationRows - 1; ++row) {
    const auto& r = drivelib::kIdentificationTable[row];
    if (r.commandType == 0 || r.commandType == 1) continue;
    int model = 0;
    for (int m = 1; m <= 28; ++m) model = kTypes[m] == r.commandType ? m : model;
    ASSERT_NE(model, 0) << r.commandType;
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
  sim::Reset();
  Add("product = OUTSIDE ONE\ndisc = none\n");
  Add("product = OUTSIDE TWO\ndisc = none\n");
  CDrives list;
  ASSERT_EQ(list.CreateDriveList(0, 0, nullptr), 1u);
  EXPECT_EQ(ClassName(list.GetDriveAt(0)), "CDriveModel05");
  EXPECT_EQ(ClassName(list.GetDriveAt(1)), "CDriveModelGroupA");
}

TEST_F(ModelTest, SupportRecordsFollowTheProductsId) {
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
  };
  for (const Row& row : rows) {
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
    for (int i = 0; i < 14; ++i) EXPECT_EQ(got[i], want[i]) << "member " << i;
    EXPECT_EQ(drive->GetDriveTypeA(), row.driveType);
  }
  // A product in none of the lists keeps the cleared record and reads as a read-only drive; the
  // comparison is exact.
  const std::string id1 = drivelib::kModelProducts[1].texts[0];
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
  auto model21 = Model(21, drivelib::kModelProducts[21].texts[0]);
  EXPECT_EQ(Inquiries(), 1);
  auto model01 = Model(1, drivelib::kModelProducts[1].texts[0]);
  EXPECT_EQ(Inquiries(), 2);
}

TEST_F(ModelTest, TwelveByteCommandsForTheClassesAndIdsThatNeedThem) {
  struct Row {
    int model, id;
    bool twelve;
  } rows[] = {{1, 1, true}, {11, 2, true}, {12, 4, true}, {15, 1, true}, {18, 1, false}, {18, 2, true},
              {18, 5, false}, {18, 6, true}, {18, 15, false}, {18, 16, true}, {21, 3, true}, {3, 1, false}, {10, 1, false}};
  for (const Row& row : rows) {
    auto drive = Model(row.model, drivelib::kModelProducts[row.model].texts[row.id - 1]);
    ClearLog();
    drive->TestUnitReady();
    auto log = Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().cdbLength, row.twelve ? 12 : 6) << row.model << " id " << row.id;
  }
  // A default-constructed object of an always-12-byte class sends nothing.
  CDriveModel01 unbound;
  EXPECT_EQ(ClassName(&unbound), "CDriveModel01");
}

}  // namespace
