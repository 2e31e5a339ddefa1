/*
 * Builds drive lists from simulated drives and a support file, and exercises the lock that one
 * application at a time holds on the library. The list tests add drives and set faults first, then
 * call CreateDriveList, whose scan leaves the list they index. The lock tests use several CDrives
 * objects and a child process, as the holder's name is shared through a named file mapping and not
 * kept in one object. Faults and the lock outlive the objects of a test, so the fixtures clear
 * them in TearDown.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "cd/drives/drive_image.h"
#include "cd/drives/drive_list.h"
#include "cd/drives/drive_mmc.h"
#include "cd/drives/tests/drive_fixture.h"
#include "kernel/filemapping.h"
#include "kernel/handles.h"

namespace {

using namespace drivelib::testing;
namespace sim = vs::cd::sim;

class DriveListTest : public SimulatedDriveTest {
 protected:
  // The fault setting is global to the library, so it is cleared before the simulated drives are
  // taken down. Otherwise the next test's list would fail.
  void TearDown() override {
    drivelib::SetDriveListFaultForTest(drivelib::DriveListFault::kNone);
    SimulatedDriveTest::TearDown();
  }
  void TwoDrives() {
    Add("product = FIRST\ndisc = none\n");
    Add("product = SECOND\ndisc = none\n");
  }
};

TEST_F(DriveListTest, ResultsAndTheListTheyLeave) {
  // Each case prepares the simulator and gives the result with the number of real drives left in
  // the list. Failing cases matter too, because a failed scan can still leave a usable list.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    uint32_t result;
    int drives;  // besides the image drive
  } cases[] = {
      {"built", [this] { TwoDrives(); }, 1, 2},
      {"no CD device", [this] { Add("type = 0\n"); }, 20, 0},
      {"no ASPI", [this] { TwoDrives(); sim::SetAspiReady(false); }, 21, 0},
      {"no adapter count", [this] { TwoDrives(); drivelib::SetDriveListFaultForTest(drivelib::DriveListFault::kAdapterCount); }, 10, 0},
      {"bus failure in the scan", [this] { TwoDrives(); sim::ScriptKernelTimeout(sim::Drives().front(), 0x12, 1); }, 10, 0},
      {"second constructor fails", [this] { TwoDrives(); drivelib::SetDriveListFaultForTest(drivelib::DriveListFault::kConstructor, 1); }, 40, 1},
  };
  for (const auto& c : cases) {
    for (int image : {0, 1}) {
      // Everything goes back to the start before arrange runs, since arrange may set a fault of
      // its own. Clearing the fault afterwards would undo the case.
      sim::Reset();
      drives_ = 0;
      drivelib::SetDriveListFaultForTest(drivelib::DriveListFault::kNone);
      c.arrange();
      CDrives list;
      EXPECT_EQ(list.CreateDriveList(image, 0, nullptr), c.result) << c.name;
      // The image drive is added even when the scan found nothing or failed, except after 40:
      // there a constructor failed, building stopped, and only the drives made before it remain.
      const bool imageAdded = image == 1 && c.result != 40;
      ASSERT_EQ(list.GetDriveListSize(), c.drives + (imageAdded ? 1 : 0)) << c.name << " image " << image;
      for (int i = 0; i < c.drives; ++i) EXPECT_NE(dynamic_cast<CDriveMMC*>(list.GetDriveAt(i)), nullptr) << c.name;
      if (imageAdded) {
        EXPECT_NE(dynamic_cast<CDriveImage*>(list.GetDriveAt(c.drives)), nullptr) << c.name;
      }
      EXPECT_EQ(list.GetDriveAt(-1), nullptr);
      EXPECT_EQ(list.GetDriveAt(list.GetDriveListSize()), nullptr);
      EXPECT_EQ(list.GetDriveAt(list.GetDriveListSize() + 5), nullptr);
    }
  }
}

TEST_F(DriveListTest, DrivesComeInScanOrderWithTheirLetters) {
  TwoDrives();
  CDrives list;
  ASSERT_EQ(list.CreateDriveList(0, 0, nullptr), 1u);
  ASSERT_EQ(list.GetDriveListSize(), 2);
  SCSI_InquiryData first{}, second{};
  ASSERT_EQ(list.GetDriveAt(0)->Inquiry(&first), 1u);
  ASSERT_EQ(list.GetDriveAt(1)->Inquiry(&second), 1u);
  EXPECT_STREQ(first.product, "FIRST           ");
  // Letters are stored as offsets from A, and the first simulated drive gets D, so the two indexes
  // are 3 and 4.
  EXPECT_EQ(first.driveIndex, 'D' - 'A');
  EXPECT_EQ(second.driveIndex, 'E' - 'A');
}

TEST_F(DriveListTest, ClassesAndSupportRecordsComeFromTheTableOrTheSupportFile) {
  // The file must exist before CreateDriveList. The first two sections match no drive, so the
  // lookup has to go past them, and the last names a built-in product with a speed of 40 that must
  // not win over the built-in 4.
  vs::testing::WriteFile(vs::testing::TestPath("registry/VsDriveLib.ini"),
                         "[CDR DRIVE0]\nINQUERY=OTHER ONE\nCOMMAND TYPE=3\n"
                         "[CDR DRIVE1]\nINQUERY=OTHER TWO\nCOMMAND TYPE=4\n"
                         "[CDR DRIVE2]\nINQUERY=FROM THE FILE\nCOMMAND TYPE=7\nRWriteMax=16\nRWWriteMax=0\nTocBCD=11\n"
                         "[CDR DRIVE3]\nINQUERY=VELNOR RW-4\nRWriteMax=40\n");
  Add("product = VELNOR RW-4\nwrites = cdrw\ndisc = none\n");
  Add("product = FROM THE FILE\nwrites = cdr\ndisc = none\n");
  Add("product = NOWHERE\ndisc = none\n");
  CDrives list;
  ASSERT_EQ(list.CreateDriveList(0, 0, nullptr), 1u);
  ASSERT_EQ(list.GetDriveListSize(), 3);
  SupportFunction builtIn{}, fromFile{}, unknown{};
  list.GetDriveAt(0)->GetSupportFunction(&builtIn);
  list.GetDriveAt(1)->GetSupportFunction(&fromFile);
  list.GetDriveAt(2)->GetSupportFunction(&unknown);
  // A built-in row: the class's own record, the file not read.
  EXPECT_EQ(builtIn.RWriteMax, 4);
  EXPECT_EQ(builtIn.RWWriteMax, 4);
  // The type follows the write speeds: 0 for a drive that rewrites, 1 below for one with
  // RWWriteMax 0, and 2 for one that does not write.
  EXPECT_EQ(list.GetDriveAt(0)->GetDriveTypeA(), 0u);
  // The third section: its members and the defaults of the keys it lacks.
  EXPECT_EQ(fromFile.RWriteMax, 16);
  EXPECT_EQ(fromFile.RWWriteMax, 0);
  EXPECT_EQ(fromFile.TocBCD, 11);
  // The section gives no ReadMax and no SessionAtOnce, so 48 and 1 are the defaults for missing
  // keys.
  EXPECT_EQ(fromFile.ReadMax, 48);
  EXPECT_EQ(fromFile.SessionAtOnce, 1);
  EXPECT_EQ(list.GetDriveAt(1)->GetDriveTypeA(), 1u);
  // Neither: a read-only MMC drive.
  EXPECT_EQ(unknown.ReadMax, 0);
  EXPECT_EQ(list.GetDriveAt(2)->GetDriveTypeA(), 2u);
}

TEST_F(DriveListTest, TheImageDriveOpensAndClosesAsTheLastEntry) {
  // Without an image drive in the list, both calls return 0.
  CDrives empty;
  EXPECT_EQ(empty.AddImageDrive(CString("x")), 0);
  EXPECT_EQ(empty.DeleteImageDrive(), 0);
  TwoDrives();
  CDrives list;
  ASSERT_EQ(list.CreateDriveList(1, 0, nullptr), 1u);
  const std::string path = vs::testing::TestPath("disc.img");
  CDrive* image = list.GetDriveAt(list.GetDriveListSize() - 1);
  // AddImageDrive passes on what the image drive's OpenFile returns, so the two results are
  // compared with each other and no value is assumed.
  EXPECT_EQ(list.AddImageDrive(CString(path.c_str())), static_cast<int32_t>(image->OpenFile(CString(path.c_str()), 0)));
  EXPECT_STREQ(image->GetImageDriveFileName().GetString(), path.c_str());
  // Deleting closes the file but keeps the drive object in the list, which is why the pointer is
  // still used afterwards.
  EXPECT_EQ(list.DeleteImageDrive(), 1);
  EXPECT_STREQ(image->GetImageDriveFileName().GetString(), "");
}

class DriveLockTest : public ::testing::Test {
 protected:
  // A test that stops at an ASSERT may still hold the lock, and the following tests would then be
  // refused.
  void TearDown() override { drivelib::ReleaseHeldLock(); }
  static std::string HolderName() {
    // A fresh object reads the name, which shows that the holder is known outside the object that
    // locked.
    CDrives drives;
    char name[261] = {};
    drives.getLockedAppName(name);
    return name;
  }
};

TEST_F(DriveLockTest, OneHolderAtATimeInOneProcess) {
  CDrives drives;
  char app[] = "Editor";
  HANDLE lock = drives.LockVsDriveLib(app);
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(drives.LockVsDriveLib(app), nullptr);
  EXPECT_EQ(HolderName(), "Editor");
  int dummy = 0;
  // The address of a local variable cannot be the lock's handle. The refused unlock must leave the
  // lock held, as the next line checks.
  EXPECT_EQ(drives.UnlockVsDriveLib(reinterpret_cast<HANDLE>(&dummy)), 0);
  EXPECT_EQ(drives.LockVsDriveLib(app), nullptr);
  EXPECT_EQ(drives.UnlockVsDriveLib(lock), 1);
  EXPECT_EQ(drives.UnlockVsDriveLib(lock), 0);
  HANDLE again = drives.LockVsDriveLib(app);
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(drives.UnlockVsDriveLib(again), 1);
  EXPECT_EQ(HolderName(), "");
}

TEST_F(DriveLockTest, ALongNameIsCutAndABadLengthReadsAsNoName) {
  CDrives drives;
  std::string longName(300, 'n');
  HANDLE lock = drives.LockVsDriveLib(longName.data());
  ASSERT_NE(lock, nullptr);
  // The name is cut to 260 characters, which is why readers supply 261 bytes, one more for the
  // terminator.
  EXPECT_EQ(HolderName(), std::string(260, 'n'));
  drives.UnlockVsDriveLib(lock);
  // Anyone may write the mapping: a length word of 0xFFFFFFFF leaves the caller's buffer alone.
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 264, "VsDriveLib Shared mapped filename");
  ASSERT_NE(mapping, nullptr);
  auto* view = static_cast<uint8_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 264));
  ASSERT_NE(view, nullptr);
  // The mapping is a 4-byte length followed by 260 name bytes, 264 in all. The x bytes would show
  // in the buffer if the bad length were used.
  std::memset(view, 0xFF, 4);
  std::memset(view + 4, 'x', 260);
  UnmapViewOfFile(view);
  char name[261] = {};
  drives.getLockedAppName(name);
  EXPECT_EQ(name[0], 0);
  CloseHandle(mapping);
}

TEST_F(DriveLockTest, AChildHoldsItUntilKilledOrUnloaded) {
  const std::string child = vs::testing::TestBinary("VsDriveLockChild");
  for (bool kill : {true, false}) {
    const std::string done = vs::testing::TestPath(kill ? "done-kill" : "done-exit");
    const std::string out = vs::testing::TestPath("child.out");
    // With exec the shell becomes the child program, so the pid is that of the lock's holder and
    // SIGKILL reaches it directly.
    const int pid = vs::testing::StartChild({"/bin/sh", "-c", "exec " + child + " Ripper08 " + done + " > " + out});
    std::string said;
    // Polls the child's output for up to 500 × 10 ms, 5 seconds, because the lock is taken some
    // time after the process starts.
    for (int i = 0; i < 500 && said.find("locked") == std::string::npos; ++i) {
      usleep(10000);
      said = vs::testing::ReadFile(out);
    }
    ASSERT_NE(said.find("locked"), std::string::npos) << said;
    EXPECT_EQ(HolderName(), "Ripper08");
    CDrives drives;
    char me[] = "Parent";
    EXPECT_EQ(drives.LockVsDriveLib(me), nullptr);
    if (kill) {
      ::kill(pid, SIGKILL);
    } else {
      // Creating this file is the signal for the child to leave by itself, the case where the
      // library is unloaded in the ordinary way.
      vs::testing::WriteFile(done, "");
    }
    // The child must be gone before the parent tries again, or the lock could still be held.
    vs::testing::WaitChild(pid);
    HANDLE lock = drives.LockVsDriveLib(me);
    EXPECT_NE(lock, nullptr) << (kill ? "killed" : "unloaded");
    EXPECT_EQ(drives.UnlockVsDriveLib(lock), 1);
  }
}

}  // namespace
