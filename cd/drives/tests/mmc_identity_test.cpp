/*
 * Runs CDriveMMC against a simulated drive to check how it learns its capabilities, sets speeds,
 * reports its state and cleans up when destroyed. Drive() builds the object and sets id_, which
 * the scripting and log calls then use. Scripted answers replace the drive's reply to one opcode
 * for a given number of commands, and the log shows what was really sent. Building the object
 * already sends commands, so tests that count them clear the log first.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "cd/drives/drive_settings.h"
#include "cd/drives/tests/mmc_fixture.h"

namespace {

using namespace drivelib::testing;
using namespace drivelib;
namespace sim = vs::cd::sim;

// A MODE SENSE(10) answer: header with block descriptor length `b`, the descriptor, then page 0x2A of
// length `l` with recognisable values.
std::vector<uint8_t> CapabilityAnswer(uint16_t b, uint8_t l, uint16_t currentWrite = 1411) {
  // Even with l = 0 the page keeps its two leading bytes, the code and the length.
  std::vector<uint8_t> a(8 + b + 2 + l, 0);
  a[6] = static_cast<uint8_t>(b >> 8);
  a[7] = static_cast<uint8_t>(b);
  uint8_t* page = &a[8 + b];
  page[0] = 0x2A;
  page[1] = l;
  std::vector<uint8_t> body = {0x07, 0x07, 0x7F, 0x60, 0x29, 0x03, 0x1B, 0x90, 0x01, 0x00, 0x04, 0x00, 0x1B, 0x90, 0, 0,
                               0x0B, 0x06, static_cast<uint8_t>(currentWrite >> 8), static_cast<uint8_t>(currentWrite), 0, 0, 0, 0};
  // A short page cuts the body off and a long one is padded with zeros: l = 30 leaves the last six
  // bytes zero, as the body has 24. Element i lands in page byte 2 + i.
  for (size_t i = 0; i < l && i < body.size(); ++i) page[2 + i] = body[i];
  return a;
}

TEST_F(MmcTest, AnUnknownDriveIsReadOnlyWithoutAskingForItsCapabilities) {
  auto drive = Drive("product = UNKNOWN\ndisc = none\n");
  // 0x12 is INQUIRY, so the product name alone decided that no capabilities page is requested.
  EXPECT_EQ(Opcodes(), std::vector<uint8_t>{0x12});
  for (int f = 0; f < CDriveMMC::kCapabilityCount; ++f) {
    // 0xFF stands for not known. The two writing flags are 0 instead, a definite no.
    const uint8_t expected = (f == CDriveMMC::kWritesCdR || f == CDriveMMC::kWritesCdRw) ? 0 : 0xFF;
    EXPECT_EQ(drive->CapabilityFlag(static_cast<CDriveMMC::Capability>(f)), expected) << f;
  }
  for (int s = 0; s < CDriveMMC::kSpeedCount; ++s) EXPECT_EQ(drive->CapabilitySpeed(static_cast<CDriveMMC::Speed>(s)), 0xFFFF);
  EXPECT_EQ(drive->GetDriveTypeA(), 2u);
  uint8_t isrc[13] = {};
  ClearLog();
  EXPECT_EQ(drive->GetISRC(isrc, 1), 0);
  EXPECT_EQ(drive->IsUPC(), 0);
  EXPECT_EQ(Error(*drive).asc, 32);
  // Both queries were refused before any command went out, so error 32 comes from the library and
  // not from the drive.
  EXPECT_TRUE(Log().empty());
}

TEST_F(MmcTest, TheCapabilitiesPageIsReadAsFarAsItsLengthSays) {
  auto drive = Drive("disc = none\n", true);
  EXPECT_EQ(drive->GetDriveTypeA(), 0u);
  EXPECT_EQ(drive->CapabilitySpeed(CDriveMMC::kMaxReadSpeed), 7056);
  // The length leaves out the page's first two bytes, so byte n is present from length n - 1 on:
  // byte 5 needs 4, byte 6 needs 5, bytes 8-9 need 8. At 19 only the high byte of the current
  // write speed arrives, and the speed must stay unknown.
  struct Case {
    uint8_t length;
    bool upc;          // byte 5 read
    bool loading;      // byte 6
    bool maxRead;      // bytes 8-9
    bool currentWrite; // bytes 20-21
  } cases[] = {{0, false, false, false, false}, {3, false, false, false, false}, {4, true, false, false, false},
               {5, true, true, false, false},  {8, true, true, true, false},    {19, true, true, true, false},
               {20, true, true, true, true},   {30, true, true, true, true}};
  for (const auto& c : cases) {
    // The first case follows the full page read at construction, so its length of 0 also shows
    // that earlier values are cleared.
    sim::ScriptAnswer(id_, 0x5A, CapabilityAnswer(8, c.length), 1);
    EXPECT_EQ(drive->GetMechanicalState(), 1u) << int(c.length);
    EXPECT_EQ(drive->CapabilityFlag(CDriveMMC::kUpc) != 0xFF, c.upc) << int(c.length);
    EXPECT_EQ(drive->CapabilityFlag(CDriveMMC::kLoadingType) != 0xFF, c.loading) << int(c.length);
    EXPECT_EQ(drive->CapabilitySpeed(CDriveMMC::kMaxReadSpeed) != 0xFFFF, c.maxRead) << int(c.length);
    EXPECT_EQ(drive->CapabilitySpeed(CDriveMMC::kCurrentWriteSpeed) != 0xFFFF, c.currentWrite) << int(c.length);
    if (c.length >= 2) {
      EXPECT_EQ(drive->CapabilityFlag(CDriveMMC::kWritesCdRw), 1);
    } else {
      EXPECT_EQ(drive->GetDriveTypeA(), 2u) << "a page too short to say it writes";
    }
  }
  sim::ScriptAnswer(id_, 0x5A, CapabilityAnswer(8, 20), 1);
  ASSERT_EQ(drive->GetMechanicalState(), 1u);
  EXPECT_EQ(drive->CapabilityFlag(CDriveMMC::kLoadingType), 1);  // 0x29 >> 5
  EXPECT_EQ(drive->CapabilitySpeed(CDriveMMC::kMaxReadSpeed), 0x1B90);
  EXPECT_EQ(drive->CapabilitySpeed(CDriveMMC::kCurrentWriteSpeed), 1411);
  // A block descriptor above 8 bytes, and three failures.
  sim::ScriptAnswer(id_, 0x5A, CapabilityAnswer(16, 20), 1);
  EXPECT_EQ(drive->GetMechanicalState(), 25u);
  sim::ScriptSense(id_, 0x5A, 5, 0x24, 0, 3);
  ClearLog();
  EXPECT_EQ(drive->GetMechanicalState(), 25u);
  // A failing command is tried three times before the call gives up, and the flags then fall back
  // to unknown.
  EXPECT_EQ(Log().size(), 3u);
  EXPECT_EQ(drive->CapabilityFlag(CDriveMMC::kWritesCdRw), 0xFF);
  EXPECT_EQ(drive->GetDriveTypeA(), 2u);
}

TEST_F(MmcTest, SpeedsAreSentInKilobytesAndCheckedAsTheRulesSay) {
  auto reader = Drive("product = READER\ndisc = none\n");
  ClearLog();
  EXPECT_EQ(reader->SetReadSpeed(8), 1);
  auto log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].cdb[0], 0xBB);
  EXPECT_EQ((log[0].cdb[2] << 8) | log[0].cdb[3], 0xFFFF);
  EXPECT_EQ((log[0].cdb[4] << 8) | log[0].cdb[5], 0);
  EXPECT_EQ(reader->SetWriteSpeed(8), 0);
  EXPECT_EQ(Error(*reader).asc, 33);
  // Starts at 9 so that the 0 expected below must have been written by the call.
  uint32_t count = 9;
  EXPECT_EQ(reader->GetReadSupportSpeed(&count), nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(Error(*reader).asc, 37);

  auto writer = Drive("disc = none\n", true);
  // The speed reported back may differ from the requested 1411 by up to 30 either way: 1381 and
  // 1441 pass, 1380 and 1442 fail.
  struct Case {
    uint16_t reported;
    int32_t result;
  } cases[] = {{1411, 1}, {1381, 1}, {1441, 1}, {1380, 0}, {1442, 0}};
  for (const auto& c : cases) {
    // Two answers are queued because the page is read on both sides of the speed command, which is
    // therefore the middle one of three.
    sim::ScriptAnswer(id_, 0x5A, CapabilityAnswer(8, 20, c.reported), 2);
    ClearLog();
    EXPECT_EQ(writer->SetWriteSpeed(8), c.result) << c.reported;
    const auto sent = Log();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ((sent[1].cdb[4] << 8) | sent[1].cdb[5], 1411);
  }
  // Single speed is 75 sectors of 2352 bytes a second, or 176.4 kB/s; sixteen times that is
  // 2822.4, sent as 2822. Zero maps to 0xFFFF.
  EXPECT_EQ(SpeedToKBps(1), 176);
  EXPECT_EQ(SpeedToKBps(16), 2822);
  EXPECT_EQ(SpeedToKBps(0), 0xFFFF);
  // The probes: every multiple up to 40x for reading, 1x and the even ones up to 16x for writing.
  uint8_t* speeds = writer->GetReadSupportSpeed(&count);
  ASSERT_NE(speeds, nullptr);
  EXPECT_EQ(count, 40u);
  EXPECT_EQ(speeds[39], 40);
  // The list belongs to the caller and is released with free.
  std::free(speeds);
  speeds = writer->SetWriteSuportSpeed(&count);
  ASSERT_NE(speeds, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(speeds, speeds + count), (std::vector<uint8_t>{1, 2, 4, 6, 8, 10, 12, 14, 16}));
  std::free(speeds);
  // Not ready: the support record's CD-R maximum alone.
  speeds = writer->GetWriteSupportSpeed(&count);
  ASSERT_NE(speeds, nullptr);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(speeds[0], 4);
  std::free(speeds);
}

TEST_F(MmcTest, TestUnitReadyTellsTheStatesApart) {
  auto image = vs::cd::testing::MakeImage("ready", {{.blocks = 100}});
  auto drive = Drive("product = READY\ndisc = none\n");
  EXPECT_EQ(drive->TestUnitReady(), 7u);
  sim::DiscSpec disc;
  disc.kind = sim::DiscSpec::kCue;
  disc.cuePath = image.cue;
  ASSERT_TRUE(sim::InsertDisc(id_, disc));
  // A change of medium is reported once as 9, and only the next call gives the real state: 1 after
  // the insertion here, 7 after the ejection below.
  EXPECT_EQ(drive->TestUnitReady(), 9u);
  EXPECT_EQ(drive->TestUnitReady(), 1u);
  sim::ScriptBecomingReady(id_, 1);
  EXPECT_EQ(drive->TestUnitReady(), 8u);
  ASSERT_TRUE(sim::EjectDisc(id_));
  EXPECT_EQ(drive->TestUnitReady(), 9u);
  EXPECT_EQ(drive->TestUnitReady(), 7u);
  ASSERT_TRUE(sim::RemoveDrive(id_));
  EXPECT_EQ(drive->TestUnitReady(), 44u);
  SENSE sense = Error(*drive);
  // With the drive gone there is no sense data, so opcode and key are zero and only the library's
  // own code 44 is set.
  EXPECT_EQ(sense.opcode, 0);
  EXPECT_EQ(sense.senseKey, 0);
  EXPECT_EQ(sense.asc, 44);
}

TEST_F(MmcTest, DestructionAllowsTheMediumAndReleasesTheVolumeHold) {
  auto drive = Drive("product = HOLDER\ndisc = none\n");
  drive->DriveLock();
  EXPECT_EQ(sim::VolumeHolds(id_), 1);
  // Locking again must not add a second hold, since a single release has to bring the count back
  // to 0.
  drive->DriveLock();
  EXPECT_EQ(sim::VolumeHolds(id_), 1);
  // Destroys the object here, while the simulated drive still exists to show its holds and log.
  drive.reset();
  EXPECT_EQ(sim::VolumeHolds(id_), 0);
  auto log = Log();
  ASSERT_FALSE(log.empty());
  // 0x1E is PREVENT ALLOW MEDIUM REMOVAL, and a zero in byte 4 allows removal. It has to be the
  // last command sent.
  EXPECT_EQ(log.back().cdb[0], 0x1E);
  EXPECT_EQ(log.back().cdb[4], 0);
}

}  // namespace
