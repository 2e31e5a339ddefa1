/*
 * Sends commands to simulated CD drives through the ASPI entry points, and opens drive letters and
 * volumes through the Win32 calls, comparing the statuses, sense bytes and handles that come back.
 * The fixture resets the simulation before and after each test and adds one drive holding a
 * two-track image, so scripted faults do not carry over. Most tests script an outcome on that
 * drive first and then send a command with Exec, which waits for the event and copies the result
 * out of the request. The pass-through test needs no drive and asks the filter directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "cd/aspi.h"
#include "cd/pass_through.h"
#include "cd/tests/aspi_exec.h"
#include "cd/tests/sim_fixture.h"
#include "cd/volumes.h"
#include "kernel/files.h"
#include "kernel/handles.h"
#include "kernel/modules.h"
#include "kernel/sync.h"
#include "kernel/waits.h"

namespace {

using namespace vs::cd::testing;
namespace sim = vs::cd::sim;

class AspiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SimulatedOnly();
    sim::Reset();
    image_ = MakeImage("disc", {{.blocks = 400, .isrc = "ABCDE1234567"}, {.blocks = 300, .index0 = 20}}, "CATALOG 0123456789012\n");
    drive_ = AddDrive("drive", "vendor = VSIM\nproduct = TEST DRIVE\nrevision = 1.0J\ncue = " + image_.cue + "\n");
    adapter_ = sim::AdapterOf(drive_);
    target_ = sim::TargetOf(drive_);
  }
  void TearDown() override { sim::Reset(); }

  DiscImage image_;
  int drive_ = -1;
  int adapter_ = 0;
  int target_ = 0;
};

TEST_F(AspiTest, SupportInfoCountsTheAdaptersAndReportsReadiness) {
  // The low byte is the adapter count and the next byte the status, so one ready adapter gives
  // 0x0101.
  EXPECT_EQ(GetASPI32SupportInfo(), (DWORD{SS_COMP} << 8) | 1u);
  sim::SetAspiReady(false);
  EXPECT_EQ(GetASPI32SupportInfo() >> 8, SS_FAILED_INIT);
}

TEST_F(AspiTest, AdapterInquiryGivesTheTargetCountInTheUniqueField) {
  // Zero is among the counts to show that it is reported as it stands and not replaced by a
  // default.
  for (int targets : {0, 8, 20}) {
    sim::SetMaxTargets(targets);
    SRB_HAInquiry inquiry{};
    inquiry.SRB_Cmd = SC_HA_INQUIRY;
    inquiry.SRB_HaId = static_cast<BYTE>(adapter_);
    EXPECT_EQ(SendASPI32Command(&inquiry), SS_COMP);
    EXPECT_EQ(inquiry.HA_Unique[3], targets);
    EXPECT_EQ(inquiry.HA_Count, 1);
  }
  // SRB_Cmd can stay zero, because SC_HA_INQUIRY is 0. Only adapter 0 exists, so number 5 is
  // refused.
  SRB_HAInquiry missing{};
  missing.SRB_HaId = 5;
  EXPECT_EQ(SendASPI32Command(&missing), SS_INVALID_HA);
}

TEST_F(AspiTest, InquiryAnswersThroughTheWorkerAndIsLogged) {
  // INQUIRY with an allocation length of 36. The answer carries device type 5, a CD drive, and
  // text fields of fixed width padded with spaces: VSIM is filled up to 8 characters, TEST DRIVE
  // to 16.
  Outcome got = Exec(adapter_, target_, {0x12, 0, 0, 0, 36, 0}, SRB_DIR_IN, 36);
  ASSERT_EQ(got.status, SS_COMP);
  EXPECT_EQ(got.transferred, 36u);
  EXPECT_EQ(got.data[0], 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&got.data[8]), 8), "VSIM    ");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&got.data[16]), 16), "TEST DRIVE      ");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&got.data[32]), 4), "1.0J");
  auto log = sim::CommandLog(drive_);
  // Exactly one entry: neither adding the drive nor Exec itself sends a command of its own.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].cdb[0], 0x12);
  EXPECT_EQ(log[0].cdbLength, 6);
  EXPECT_EQ(log[0].direction, 1);
  EXPECT_EQ(log[0].length, 36u);
}

TEST_F(AspiTest, OutcomesMapToAspiStatuses) {
  // CHECK CONDITION: the sense and its key.
  sim::ScriptSense(drive_, 0x00, 0x02, 0x3A, 0x00, 1);
  // Six zero bytes are TEST UNIT READY. Sense byte 2 holds the key and byte 12 the additional
  // code, here not ready and medium not present.
  Outcome sense = Exec(adapter_, target_, {0, 0, 0, 0, 0, 0}, SRB_DIR_IN, 0);
  EXPECT_EQ(sense.status, SS_ERR);
  EXPECT_EQ(sense.targetStatus, STATUS_CHKCOND);
  EXPECT_EQ(sense.sense[2], 0x02);
  EXPECT_EQ(sense.sense[12], 0x3A);
  // Too long for the queue, and the illegal mode.
  sim::ScriptTooBig(drive_, 10);
  // READ(10) for 20 blocks, 40960 bytes, against the 10 given to the script.
  Outcome big = Exec(adapter_, target_, {0x28, 0, 0, 0, 0, 0, 0, 0, 20, 0}, SRB_DIR_IN, 20 * 2048);
  EXPECT_EQ(big.status, SS_BUFFER_TO_BIG);
  sim::ScriptIllegalMode(drive_, 0xBE, 1);
  // READ CD for one whole sector of 2352 bytes.
  Outcome illegal = Exec(adapter_, target_, {0xBE, 4, 0, 0, 0, 0, 0, 0, 1, 0xF0, 0, 0}, SRB_DIR_IN, 2352);
  EXPECT_EQ(illegal.status, SS_ILLEGAL_MODE);
  // The kernel's time-out.
  sim::ScriptKernelTimeout(drive_, 0x00, 1);
  // The time-out shows in the adapter status, not in the target status, since the drive never
  // answered.
  Outcome timeout = Exec(adapter_, target_, {0, 0, 0, 0, 0, 0}, SRB_DIR_IN, 0);
  EXPECT_EQ(timeout.status, SS_ERR);
  EXPECT_EQ(timeout.adapterStatus, HASTAT_COMMAND_TIMEOUT);
  // Any opcode the drive does not know: ILLEGAL REQUEST, invalid command operation code.
  Outcome unknown = Exec(adapter_, target_, {0xA1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, SRB_DIR_OUT, 0);
  EXPECT_EQ(unknown.status, SS_ERR);
  EXPECT_EQ(unknown.sense[2], 0x05);
  EXPECT_EQ(unknown.sense[12], 0x20);
}

TEST_F(AspiTest, AHeldCommandEndsWhenAborted) {
  sim::ScriptHold(drive_, 0x00, -1, 1);
  // Built by hand because Exec returns only after its wait, while the abort needs the address of a
  // request that is still pending.
  SRB_ExecSCSICmd request{};
  request.SRB_Cmd = SC_EXEC_SCSI_CMD;
  request.SRB_HaId = static_cast<BYTE>(adapter_);
  request.SRB_Target = static_cast<BYTE>(target_);
  request.SRB_Flags = SRB_EVENT_NOTIFY | SRB_DIR_IN;
  request.SRB_CDBLen = 6;
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  request.SRB_PostProc = event;
  EXPECT_EQ(SendASPI32Command(&request), SS_PENDING);
  // The event resets itself when a wait succeeds. This wait times out and leaves it unset, so the
  // later wait can only be ended by the abort's completion.
  EXPECT_EQ(WaitForSingleObject(event, 100), static_cast<DWORD>(WAIT_TIMEOUT));
  SRB_Abort abort{};
  abort.SRB_Cmd = SC_ABORT_SRB;
  abort.SRB_HaId = static_cast<BYTE>(adapter_);
  abort.SRB_ToAbort = &request;
  // The worker may not have taken it yet; the abort finds it either way.
  EXPECT_EQ(SendASPI32Command(&abort), SS_COMP);
  // The request lives on this stack frame, so the test has to see it finished before it returns.
  EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(request.SRB_Status, SS_ABORTED);
  CloseHandle(event);
  // The hold covered one command only, and the drive takes the next one normally.
  EXPECT_EQ(Exec(adapter_, target_, {0, 0, 0, 0, 0, 0}, SRB_DIR_IN, 0).status, SS_COMP);
}

TEST_F(AspiTest, ARemovedDriveFailsAsGoneOnceThenAsMissing) {
  ASSERT_TRUE(sim::RemoveDrive(drive_));
  // The first command after the removal meets a selection time-out. From then on the target counts
  // as empty, just like target 9, where no drive was added.
  Outcome gone = Exec(adapter_, target_, {0, 0, 0, 0, 0, 0}, SRB_DIR_IN, 0);
  EXPECT_EQ(gone.status, SS_ERR);
  EXPECT_EQ(gone.adapterStatus, HASTAT_SEL_TO);
  EXPECT_EQ(Exec(adapter_, target_, {0, 0, 0, 0, 0, 0}, SRB_DIR_IN, 0).status, SS_NO_DEVICE);
  EXPECT_EQ(Exec(adapter_, 9, {0, 0, 0, 0, 0, 0}, SRB_DIR_IN, 0).status, SS_NO_DEVICE);
}

TEST_F(AspiTest, DisappearingInTheMiddleFailsEveryLaterCommand) {
  // Two commands succeed and the third finds the drive gone. Unlike a removed drive, this one
  // keeps answering with the selection time-out and does not turn into SS_NO_DEVICE.
  sim::ScriptDisappear(drive_, 2);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Exec(adapter_, target_, {0, 0, 0, 0, 0, 0}, SRB_DIR_IN, 0).status, SS_COMP);
  for (int i = 0; i < 2; ++i) {
    Outcome gone = Exec(adapter_, target_, {0, 0, 0, 0, 0, 0}, SRB_DIR_IN, 0);
    EXPECT_EQ(gone.status, SS_ERR);
    EXPECT_EQ(gone.adapterStatus, HASTAT_SEL_TO);
  }
}

TEST_F(AspiTest, LettersFollowTheScanOrderFromD) {
  const int second = AddDrive("second", "product = SECOND\ndisc = none\n");
  const int disk = AddDrive("disk", "type = 0\ntarget = 9\n");
  EXPECT_EQ(sim::LetterOf(drive_), 'D');
  EXPECT_EQ(sim::LetterOf(second), 'E');
  EXPECT_EQ(sim::LetterOf(disk), 0);
  // Bit 0 is A, so D and E are bits 3 and 4, together 0x18. The disk of type 0 gets no letter and
  // adds no bit.
  EXPECT_EQ(GetLogicalDrives(), (1u << 3) | (1u << 4));
  EXPECT_EQ(GetASPI32DriveNameBit(static_cast<BYTE>(adapter_), static_cast<BYTE>(target_), 0), 1u << 3);
  EXPECT_EQ(GetASPI32DriveNameBit(static_cast<BYTE>(adapter_), 9, 0), 0u);
  // A letter counts in either case, with or without a backslash or a file name after it. A Unix
  // path is a fixed disk, and an empty root is no root at all.
  struct Case {
    const char* root;
    UINT type;
  } cases[] = {{"D:\\", DRIVE_CDROM}, {"e:", DRIVE_CDROM}, {"E:\\Track01.cda", DRIVE_CDROM},
               {"F:\\", DRIVE_NO_ROOT_DIR}, {"/tmp", DRIVE_FIXED}, {"", DRIVE_NO_ROOT_DIR}};
  for (const auto& c : cases) EXPECT_EQ(GetDriveTypeA(c.root), c.type) << c.root;
  // Letters are not kept: once the first drive goes, the second moves from E to D and E names
  // nothing.
  ASSERT_TRUE(sim::RemoveDrive(drive_));
  EXPECT_EQ(sim::LetterOf(second), 'D');
  EXPECT_EQ(GetLogicalDrives(), 1u << 3);
  EXPECT_EQ(GetDriveTypeA("E:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
}

TEST_F(AspiTest, TheVolumeFormHoldsTheDriveUntilClosed) {
  HANDLE hold = CreateFileA("\\\\?\\D:", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(hold, INVALID_HANDLE_VALUE);
  EXPECT_EQ(sim::VolumeHolds(drive_), 1);
  CloseHandle(hold);
  EXPECT_EQ(sim::VolumeHolds(drive_), 0);
  // A letter without a drive fails in both forms, and so does the SCSI adapter name.
  for (const char* name : {"\\\\?\\Q:", "\\\\.\\Scsi0:", "\\\\.\\Q:"}) {
    EXPECT_EQ(CreateFileA(name, 0, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE) << name;
  }
  // The device form is shared: it takes no hold and does not stop one.
  HANDLE shared = CreateFileA("\\\\.\\d:", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(shared, INVALID_HANDLE_VALUE);
  EXPECT_EQ(sim::VolumeHolds(drive_), 0);
  // Share mode 0 asks for sole use, yet it succeeds while the device form is still open.
  hold = CreateFileA("\\\\?\\D:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(hold, INVALID_HANDLE_VALUE);
  CloseHandle(hold);
  CloseHandle(shared);
}

TEST_F(AspiTest, TheSystemNameLoadsTheLayerFromTheProgramFolderOnly) {
  char exe[4096];
  ASSERT_GT(GetModuleFileNameA(nullptr, exe, sizeof exe), 0u);
  std::string path(exe);
  // Keeps the folder with its slash and swaps the file name: /opt/app/test becomes
  // /opt/app/WNASPI32.DLL.
  path = path.substr(0, path.rfind('/') + 1) + "WNASPI32.DLL";
  HMODULE module = LoadLibraryA(path.c_str());
  ASSERT_NE(module, nullptr);
  // Equal addresses show that the module is the layer already linked in, not a second copy with
  // its own state.
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, "SendASPI32Command")), reinterpret_cast<void*>(&SendASPI32Command));
  FreeLibrary(module);
  EXPECT_EQ(LoadLibraryA((vs::testing::TestPath("WNASPI32.DLL")).c_str()), nullptr);
}

TEST(PassThrough, OnlyReadingAndIdentifyingCommandsPass) {
  // Not all of these only read: 0x15 (MODE SELECT), 0xB6 (SET STREAMING) and 0xBB (SET CD SPEED)
  // change drive settings and still pass.
  for (int opcode : {0x00, 0x12, 0x15, 0x1A, 0x43, 0x46, 0x51, 0x5A, 0xAC, 0xB6, 0xBB, 0xBE}) {
    EXPECT_TRUE(vs::cd::PassThroughAllowed(static_cast<uint8_t>(opcode))) << opcode;
  }
  // Among the refused are writing (0x2A, 0xAA), blanking (0xA1), closing a track (0x5B) and
  // start/stop (0x1B). MODE SELECT is refused in its ten-byte form, 0x55.
  for (int opcode : {0x1B, 0x2A, 0xA1, 0x5B, 0x55, 0xAA, 0x35}) EXPECT_FALSE(vs::cd::PassThroughAllowed(static_cast<uint8_t>(opcode))) << opcode;
  // Fourteen bytes just reach the qualifier at index 13. The refusal carries the same key and code
  // as a drive's answer to an opcode it does not know.
  uint8_t sense[14] = {};
  EXPECT_EQ(vs::cd::PassThroughRefusal(sense, sizeof sense), sizeof sense);
  EXPECT_EQ(sense[2], 0x05);
  EXPECT_EQ(sense[12], 0x20);
  EXPECT_EQ(sense[13], 0x00);
}

}  // namespace
