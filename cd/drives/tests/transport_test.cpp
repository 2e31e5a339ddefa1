/*
 * Checks ScsiTransport against a simulated drive: a test scripts how the drive answers, calls the
 * transport, then looks at the return value, the kept sense data or the drive's command log. A
 * script given a count of 1 affects one command, so the call after it meets a normal drive again.
 * The tests on a loaded drive share a fixture that holds the transport, while the scan tests add
 * their own drives and build their own transports. ReadToc, ScanDevices and some vendor commands
 * hand out heap blocks that the caller releases with std::free.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "cd/drives/tests/drive_fixture.h"
#include "kernel/sync.h"
#include "user/messages.h"
#include "user/windows.h"

namespace {

using namespace drivelib::testing;
using namespace drivelib;
namespace sim = vs::cd::sim;

// Holds one drive with a two-track image in it and a transport bound to that drive, so a test can
// send commands at once.
class TransportTest : public SimulatedDriveTest {
 protected:
  void SetUp() override {
    SimulatedDriveTest::SetUp();
    // The image must exist before the drive is added, because the path of its cue file goes into
    // the drive's description.
    image_ = vs::cd::testing::MakeImage("disc", {{.blocks = 600}, {.blocks = 400}});
    drive_ = Add("product = TRANSPORT\nvendor read = yes\ncue = " + image_.cue + "\n", &transport_);
  }
  // Returns a copy of the newest logged command. An empty log fails the test and gives a zeroed
  // command, since back() on an empty vector is undefined.
  sim::LoggedCommand Last() {
    auto log = sim::CommandLog(drive_);
    EXPECT_FALSE(log.empty());
    return log.empty() ? sim::LoggedCommand{} : log.back();
  }
  // Reads the sense data the transport keeps from its last failure, which need not belong to the
  // last command sent.
  SENSE Error() {
    SENSE sense{};
    transport_.GetErrorData(&sense);
    return sense;
  }

  vs::cd::testing::DiscImage image_;
  int drive_ = -1;
  ScsiTransport transport_;
};

// One command of the table: how to call it and what must reach the drive. The expectation is
// written for a drive of ordinary block lengths, and twelveMark tells whether it grows in 12-byte
// mode.
struct Row {
  const char* name;
  // Gets the transport and a shared data buffer. Calls that allocate their answer free it inside
  // the lambda, so the loop needs no clean-up per row.
  std::function<void(ScsiTransport&, uint8_t*)> call;
  std::vector<uint8_t> block;  // the block as a plain drive gets it
  bool twelveMark;             // sent with 12 bytes to a drive of 12-byte commands
  int direction;               // 1 in, 2 out, 0 none
  uint32_t length;
  uint32_t timeout;
};

// Runs the whole table twice, once per command length mode, and compares the logged block,
// direction, byte count and time-out with the row.
TEST_F(TransportTest, EveryCommandOfTheTableIsBuiltAsItsRowSays) {
  // Addresses and lengths go into the block with the high byte first. Read6 of 3 blocks at 0x12345
  // puts 01 23 45 in bytes 1 to 3 and transfers 3 * 2048 = 6144 bytes; ReadToc asks for 0x0FA0 =
  // 4000 bytes; a speed of 1411 becomes 05 83; a cue sheet of 3 entries takes 3 * 8 = 24 bytes.
  const std::vector<Row> rows = {
      {"TestUnitReady", [](ScsiTransport& t, uint8_t*) { t.TestUnitReady(); }, {0, 0, 0, 0, 0, 0}, true, 0, 0, 120000},
      {"RezeroUnit", [](ScsiTransport& t, uint8_t*) { t.RezeroUnit(); }, {1, 0, 0, 0, 0, 0}, true, 0, 0, 120000},
      {"ResetTestWrite", [](ScsiTransport& t, uint8_t*) { t.ResetTestWrite(); }, {1, 0, 0, 0, 0, 0x40}, false, 0, 0, 120000},
      {"RequestSense", [](ScsiTransport& t, uint8_t* b) { t.RequestSense(b); }, {3, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0}, false, 1, 20, 120000},
      {"Read6", [](ScsiTransport& t, uint8_t* b) { t.Read6(0x12345, b, 3, 2048); }, {8, 0x01, 0x23, 0x45, 3, 0}, false, 1, 6144, 120000},
      {"Inquiry", [](ScsiTransport& t, uint8_t*) { SCSI_InquiryData d; t.Inquiry(&d); }, {0x12, 0, 0, 0, 36, 0}, true, 1, 36, 120000},
      {"ModeSelect6", [](ScsiTransport& t, uint8_t* b) { t.ModeSelect6(b, 12); }, {0x15, 0x10, 0, 0, 12, 0}, true, 2, 12, 120000},
      {"Reserve", [](ScsiTransport& t, uint8_t*) { t.ReserveRelease(0x101); }, {0x16, 0, 0, 0, 0, 0}, true, 0, 0, 6000000},
      {"Release", [](ScsiTransport& t, uint8_t*) { t.ReserveRelease(0x100); }, {0x17, 0, 0, 0, 0, 0}, true, 0, 0, 6000000},
      {"ModeSense6", [](ScsiTransport& t, uint8_t* b) { t.ModeSense6(0x2A, b, 40); }, {0x1A, 0, 0x2A, 0, 40, 0}, true, 1, 40, 120000},
      {"LoadUnload", [](ScsiTransport& t, uint8_t*) { t.LoadUnload(1); }, {0x1B, 0, 0, 0, 3, 0}, true, 0, 0, 120000},
      {"StartStopUnit", [](ScsiTransport& t, uint8_t*) { t.StartStopUnit(0); }, {0x1B, 1, 0, 0, 0, 0}, true, 0, 0, 120000},
      {"PreventAllowMedium", [](ScsiTransport& t, uint8_t*) { t.PreventAllowMedium(1); }, {0x1E, 0, 0, 0, 1, 0}, true, 0, 0, 120000},
      {"ReadCapacity", [](ScsiTransport& t, uint8_t*) { uint32_t v; t.ReadCapacity(1, &v); }, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}, true, 1, 8, 120000},
      {"Read10", [](ScsiTransport& t, uint8_t* b) { t.Read10(0x01020304, b, 2, 2352); }, {0x28, 0, 1, 2, 3, 4, 0, 0, 2, 0}, true, 1, 4704, 120000},
      {"Write10", [](ScsiTransport& t, uint8_t* b) { t.Write10(7, b, 1, 2048, 0); }, {0x2A, 0, 0, 0, 0, 7, 0, 0, 1, 0x80}, false, 2, 2048, 600000},
      {"Seek10", [](ScsiTransport& t, uint8_t*) { t.Seek10(0x0A0B); }, {0x2B, 0, 0, 0, 0x0A, 0x0B, 0, 0, 0, 0}, true, 0, 0, 120000},
      {"SynchronizeCache", [](ScsiTransport& t, uint8_t*) { t.SynchronizeCache(1); }, {0x35, 2, 0, 0, 0, 0, 0, 0, 0, 0}, true, 0, 0, 1200000},
      {"ReadSubChannel", [](ScsiTransport& t, uint8_t* b) { t.ReadSubChannel(3, 2, b, 24); }, {0x42, 0, 0x40, 3, 0, 0, 2, 0, 24, 0}, true, 1, 24, 120000},
      {"ReadToc", [](ScsiTransport& t, uint8_t*) { int32_t n; std::free(t.ReadToc(0, 1, 0, &n, 0)); }, {0x43, 2, 0, 0, 0, 0, 0, 0x0F, 0xA0, 0}, true, 1, 4000, 120000},
      {"ReadDiscInformation", [](ScsiTransport& t, uint8_t* b) { t.ReadDiscInformation(b, 34); }, {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, true, 1, 34, 120000},
      {"ReadTrackInformation", [](ScsiTransport& t, uint8_t* b) { t.ReadTrackInformation(1, 2, b, 28); }, {0x52, 1, 0, 0, 0, 2, 0, 0, 28, 0}, true, 1, 28, 120000},
      {"ModeSelect10", [](ScsiTransport& t, uint8_t* b) { t.ModeSelect10(b, 16); }, {0x55, 0x10, 0, 0, 0, 0, 0, 0, 16, 0}, true, 2, 16, 120000},
      {"ModeSense10", [](ScsiTransport& t, uint8_t* b) { t.ModeSense10(0x2A, b, 50); }, {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 50, 0}, true, 1, 50, 120000},
      {"CloseTrackSession", [](ScsiTransport& t, uint8_t*) { t.CloseTrackSession(1, 2, 3); }, {0x5B, 1, 2, 0, 0, 3, 0, 0, 0, 0}, true, 0, 0, 1200000},
      {"SendCueSheet", [](ScsiTransport& t, uint8_t* b) { t.SendCueSheet(b, 3); }, {0x5D, 0, 0, 0, 0, 0, 0, 0, 24, 0}, true, 2, 24, 120000},
      {"Blank", [](ScsiTransport& t, uint8_t*) { t.Blank(1); }, {0xA1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, 0, 0, 6000000},
      {"PlayAudio12", [](ScsiTransport& t, uint8_t*) { t.PlayAudio12(5, 0x100); }, {0xA5, 0, 0, 0, 0, 5, 0, 0, 1, 0, 0, 0}, false, 0, 0, 120000},
      {"Write12", [](ScsiTransport& t, uint8_t* b) { t.Write12(9, b, 2, 2048); }, {0xAA, 0, 0, 0, 0, 9, 0, 0, 0, 2, 0, 0}, false, 2, 4096, 600000},
      {"SetLimit", [](ScsiTransport& t, uint8_t*) { t.SetLimit(1, 2); }, {0xB3, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0}, false, 0, 0, 120000},
      {"SetCdSpeed", [](ScsiTransport& t, uint8_t*) { t.SetCdSpeed(0, 1411, 0xFFFF); }, {0xBB, 0, 0x05, 0x83, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, false, 0, 0, 120000},
      {"ReadCd", [](ScsiTransport& t, uint8_t* b) { t.ReadCd(1, 0x10, b, 2, 2352, 0xF0, 0); }, {0xBE, 4, 0, 0, 0, 0x10, 0, 0, 2, 0xF0, 0, 0}, false, 1, 4704, 120000},
      {"VendorCmdC2", [](ScsiTransport& t, uint8_t* b) { t.VendorCmdC2(7, b, 8); }, {0xC2, 0, 0, 0, 0, 0, 7, 0, 8, 0}, false, 2, 8, 120000},
      {"VendorCmdC4", [](ScsiTransport& t, uint8_t*) { int32_t n; std::free(t.VendorCmdC4(&n)); }, {0xC4, 0, 0, 0, 0, 0, 0, 0, 4, 0}, false, 1, 4, 120000},
      {"ReadCdda", [](ScsiTransport& t, uint8_t* b) { t.ReadCdda(3, b, 2, 2352); }, {0xD8, 0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0}, false, 1, 4704, 120000},
      {"VendorCmdE0", [](ScsiTransport& t, uint8_t* b) { t.VendorCmdE0(b, 0x10020); }, {0xE0, 1, 0, 0x20, 0, 0, 0, 0, 0, 0}, false, 2, 0x10020, 120000},
      {"VendorCmdE1", [](ScsiTransport& t, uint8_t*) { t.VendorCmdE1(); }, {0xE1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, 0, 0, 120000},
      {"VendorCmdE1Write", [](ScsiTransport& t, uint8_t* b) { t.VendorCmdE1Write(b, 64); }, {0xE1, 0, 0, 64, 0, 0, 0, 0, 0, 0}, false, 2, 64, 600000},
      {"VendorCmdE3", [](ScsiTransport& t, uint8_t*) { t.VendorCmdE3(1); }, {0xE3, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0}, false, 0, 0, 100000},
      {"VendorCmdE4", [](ScsiTransport& t, uint8_t*) { t.VendorCmdE4(); }, {0xE4, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0}, false, 0, 0, 120000},
      {"VendorCmdE6", [](ScsiTransport& t, uint8_t*) { uint32_t v; t.VendorCmdE6(&v); }, {0xE6, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}, false, 1, 4, 120000},
      {"VendorCmdEB", [](ScsiTransport& t, uint8_t*) { int32_t n; std::free(t.VendorCmdEB(&n)); }, {0xEB, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, false, 1, 2, 120000},
      {"VendorCmdEC", [](ScsiTransport& t, uint8_t*) { t.VendorCmdEC(3); }, {0xEC, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, 0, 0, 120000},
      {"VendorCmdED", [](ScsiTransport& t, uint8_t* b) { t.VendorCmdED(b, 10); }, {0xED, 0, 0, 0, 0, 0, 0, 0, 10, 0}, false, 2, 10, 120000},
      {"VendorCmdEE", [](ScsiTransport& t, uint8_t*) { std::free(t.VendorCmdEE()); }, {0xEE, 0, 0, 0, 0, 0, 0, 0, 4, 0}, false, 1, 4, 120000},
      {"VendorCmdF0", [](ScsiTransport& t, uint8_t*) { t.VendorCmdF0(5, 6); }, {0xF0, 0, 6, 0, 0, 5, 0, 0, 0, 0}, false, 0, 0, 600000},
      {"VendorCmdF1", [](ScsiTransport& t, uint8_t*) { t.VendorCmdF1(2, 1); }, {0xF1, 0, 2, 0, 0, 0, 0, 0, 1, 0}, false, 0, 0, 600000},
      {"VendorCmdF5", [](ScsiTransport& t, uint8_t*) { t.VendorCmdF5(4); }, {0xF5, 0, 0, 0, 0, 4, 0, 0, 0, 0}, false, 0, 0, 600000},
      {"VendorCmdF8", [](ScsiTransport& t, uint8_t* b) { t.VendorCmdF8(b); }, {0xF8, 0, 0, 0, 0, 0, 0, 0, 52, 0}, false, 2, 52, 120000},
      {"VendorCmdF9", [](ScsiTransport& t, uint8_t* b) { t.VendorCmdF9(b); }, {0xF9, 0, 0, 0, 0, 0, 0, 0, 52, 0}, false, 1, 52, 120000},
  };
  // Shared by all rows, so it must hold the largest transfer of the table: 0x10020 bytes for
  // VendorCmdE0.
  std::vector<uint8_t> buffer(0x20000, 0);
  for (uint8_t twelve : {0, 1}) {
    // Binding again to the same drive switches only the command length mode between the two
    // passes.
    transport_.Bind(sim::AdapterOf(drive_), sim::TargetOf(drive_), twelve);
    for (const auto& row : rows) {
      // Cleared before each call so that Last() can't return the command of an earlier row when
      // this one sends nothing.
      sim::ClearCommandLog(drive_);
      row.call(transport_, buffer.data());
      const auto got = Last();
      // A marked row is padded with zeros in 12-byte mode: TestUnitReady goes from 6 bytes to 12.
      // An unmarked row such as ResetTestWrite keeps its 6 bytes in both passes.
      const size_t length = (twelve && row.twelveMark) ? 12 : row.block.size();
      std::vector<uint8_t> expected = row.block;
      expected.resize(length, 0);
      EXPECT_EQ(got.cdbLength, length) << row.name << " twelve " << int(twelve);
      EXPECT_EQ(std::vector<uint8_t>(got.cdb, got.cdb + got.cdbLength), expected) << row.name;
      EXPECT_EQ(got.direction, row.direction) << row.name;
      EXPECT_EQ(got.length, row.length) << row.name;
      EXPECT_EQ(got.timeoutMs, row.timeout) << row.name;
    }
  }
}

// Goes through three kinds of refusal, each of which returns 0 and leaves its own status behind,
// then shows that a success does not wipe that status.
TEST_F(TransportTest, RefusalsRecordTheirStatusAndASuccessKeepsTheLastFailure) {
  sim::ScriptIllegalMode(drive_, 0xBE, 1);
  // Sized for 20 raw sectors, which also covers the 20 blocks of 2048 bytes read further down.
  std::vector<uint8_t> buffer(20 * 2352);
  EXPECT_EQ(transport_.ReadCd(1, 0, buffer.data(), 1, 2352, 0xF0, 0), 0);
  SENSE sense = Error();
  EXPECT_EQ(sense.opcode, 0xBE);
  // No sense data from the drive stands behind this refusal: the transport puts a status of its
  // own in senseKey and leaves asc and ascq at 0.
  EXPECT_EQ(sense.senseKey, 0xE2);
  EXPECT_EQ(sense.asc, 0);
  EXPECT_EQ(sense.ascq, 0);
  // The read below asks for 20 blocks against a limit scripted as 10. It is refused with a status
  // different from that of the illegal mode.
  sim::ScriptTooBig(drive_, 10);
  EXPECT_EQ(transport_.Read10(0, buffer.data(), 20, 2048), 0);
  EXPECT_EQ(Error().senseKey, 0xE6);
  // Here the drive itself answers with sense data, so key, asc and ascq must arrive unchanged,
  // along with response code 0x70 for a current error in fixed format.
  sim::ScriptSense(drive_, 0x00, 0x02, 0x04, 0x01, 1);
  EXPECT_EQ(transport_.TestUnitReady(), 0);
  sense = Error();
  EXPECT_EQ(sense.opcode, 0x00);
  EXPECT_EQ(sense.responseCode, 0x70);
  EXPECT_EQ(sense.senseKey, 0x02);
  EXPECT_EQ(sense.asc, 0x04);
  EXPECT_EQ(sense.ascq, 0x01);
  EXPECT_EQ(transport_.TestUnitReady(), 1);
  // The kept sense data still shows the earlier failure after a success, so a caller must look at
  // the return value first and read the error only when that is 0.
  EXPECT_EQ(Error().asc, 0x04);
}

// The read covers 27 sectors from 0x0120 to 0x013A, so the bad sector 0x0123 lies inside it. The
// failure must name that sector and not the start of the transfer.
TEST_F(TransportTest, ReadErrorsCarryTheirAddressInTheInformationBytes) {
  sim::ScriptReadErrors(drive_, {0x0123}, 1);
  std::vector<uint8_t> buffer(27 * 2352);
  EXPECT_EQ(transport_.ReadCd(1, 0x0120, buffer.data(), 27, 2352, 0xF0, 0), 0);
  uint32_t information = 0;
  transport_.GetErrorInformation(&information);
  // The information is checked byte by byte because it keeps the drive's order, high byte first.
  // On a little-endian machine the integer itself would not read as 0x0123.
  const uint8_t* bytes = reinterpret_cast<uint8_t*>(&information);
  EXPECT_EQ(bytes[2], 0x01);
  EXPECT_EQ(bytes[3], 0x23);
  // Sense key 3 is the SCSI medium error.
  EXPECT_EQ(Error().senseKey, 0x03);
}

// Covers three ways for a command to run out of time. Each must throw rather than return 0, and
// the transport must still work after a throw.
TEST_F(TransportTest, TimeOutsAbortThenThrow) {
  // Our own clock running out: the held command is aborted and ends before the throw.
  SetClockForTest(&FakeClock);
  sim::ScriptHold(drive_, 0x00, -1, 1);
  // The fake clock moves only when told. The thread waits 50 real milliseconds so that the command
  // is already pending, then jumps 130000 ms, past the 120000 ms that TestUnitReady is allowed.
  std::thread clock([] {
    Sleep(50);
    FakeTime() += 130000;
  });
  EXPECT_THROW(transport_.TestUnitReady(), CScsiBusException);
  // Joined before the next step, as a std::thread destroyed while still joinable ends the program.
  clock.join();
  // The kernel's.
  sim::ScriptKernelTimeout(drive_, 0x00, 1);
  EXPECT_THROW(transport_.TestUnitReady(), CScsiBusException);
  // The script was used up by the call before, so this success shows that the time-out left the
  // transport usable.
  EXPECT_EQ(transport_.TestUnitReady(), 1);
  // Blocking mode waits on the same clock.
  SetWaitMode(1);
  sim::ScriptHold(drive_, 0x00, -1, 1);
  std::thread again([] {
    Sleep(50);
    FakeTime() += 130000;
  });
  EXPECT_THROW(transport_.TestUnitReady(), CScsiBusException);
  again.join();
}

// The test has no message loop of its own. The posted messages can reach the window procedure only
// if the transport dispatches them while it waits for the command.
TEST_F(TransportTest, PollingDispatchesMessagesWhileACommandRuns) {
  // Static because a lambda that becomes a window procedure can't capture. It is set to 0 again
  // below so that a repeated run in the same process starts afresh.
  static int seen = 0;
  seen = 0;
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM w, LPARAM l) -> LRESULT {
    if (message == WM_USER + 5) ++seen;
    return DefWindowProcA(window, message, w, l);
  };
  windowClass.lpszClassName = "TransportTestWindow";
  RegisterClassA(&windowClass);
  // A message-only window: it is never shown, and its messages go to the queue of this thread,
  // which is the one that runs the command.
  HWND window = CreateWindowExA(0, "TransportTestWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // The command is held for 200 ms, while the three messages are posted after about 30, 60 and 90
  // ms, all within the wait.
  sim::ScriptHold(drive_, 0x00, 200, 1);
  std::thread poster([window] {
    for (int i = 0; i < 3; ++i) {
      Sleep(30);
      PostMessageA(window, WM_USER + 5, 0, 0);
    }
  });
  EXPECT_EQ(transport_.TestUnitReady(), 1);
  poster.join();
  EXPECT_EQ(seen, 3);
  // Windows lets only the thread that created a window destroy it, so this stays on the test's own
  // thread.
  DestroyWindow(window);
}

// The length field of a table doesn't count its own two bytes, so the usable size is that field
// plus 2, limited by what really arrived.
TEST_F(TransportTest, TocLengthsAreBoundedByTheTransferAndTheBuffer) {
  // The Part's own examples.
  sim::ScriptAnswer(drive_, 0x43, {0x00, 0x12, 1, 2, 0, 0x10, 1, 0, 0, 0, 0, 0, 0, 0x10, 2, 0, 0, 0, 1, 0}, 1);
  int32_t usable = 0;
  uint8_t* toc = transport_.ReadToc(0, 0, 0, &usable, 0);
  ASSERT_NE(toc, nullptr);
  EXPECT_EQ(usable, 20);
  std::free(toc);
  std::vector<uint8_t> full(48, 0);
  full[1] = 46;
  // Scripted for two commands, because this format is read in two steps: 4 bytes for the header,
  // then a transfer of the 46 bytes named in its length field.
  sim::ScriptAnswer(drive_, 0x43, full, 2);
  sim::ClearCommandLog(drive_);
  toc = transport_.ReadToc(2, 0, 0, &usable, 0);
  ASSERT_NE(toc, nullptr);
  EXPECT_EQ(usable, 48);
  std::free(toc);
  auto log = sim::CommandLog(drive_);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].length, 4u);
  EXPECT_EQ(log[1].length, 46u);
  // A length field far beyond what came.
  sim::ScriptAnswer(drive_, 0x43, {0xFF, 0xFF, 1, 1, 0, 0x10, 1, 0, 0, 0, 0, 0}, 1);
  toc = transport_.ReadToc(0, 0, 0, &usable, 0);
  ASSERT_NE(toc, nullptr);
  EXPECT_EQ(usable, 12);
  std::free(toc);
  // CD-TEXT: packs of 18 bytes, the REZERO UNIT first, and a length field above the buffer.
  std::vector<uint8_t> text(4 + 18 * 3, 0);
  text[0] = 0xFF;
  text[1] = 0xF0;
  // The field claims 0xFFF0 bytes, more than the 0x7F00 asked for, while the drive sends 4 + 18 *
  // 3 = 58. The smallest of these decides.
  sim::ScriptAnswer(drive_, 0x43, text, 1);
  sim::ClearCommandLog(drive_);
  toc = transport_.ReadToc(5, 0, 0, &usable, 0);
  ASSERT_NE(toc, nullptr);
  EXPECT_EQ(usable, 4 + 18 * 3);
  std::free(toc);
  log = sim::CommandLog(drive_);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].cdb[0], 0x01);
  EXPECT_EQ(log[1].length, 0x7F00u);
  // A short transfer of nothing usable.
  sim::ScriptAnswer(drive_, 0x43, {0x00}, 1);
  toc = transport_.ReadToc(0, 0, 0, &usable, 0);
  EXPECT_EQ(usable, 0);
  std::free(toc);
}

// A drive that has gone is reported by an exception, unlike a command that the drive refuses,
// which returns 0.
TEST_F(TransportTest, ARemovedDriveThrowsOnItsNextCommand) {
  ASSERT_TRUE(sim::RemoveDrive(drive_));
  EXPECT_THROW(transport_.TestUnitReady(), CScsiBusException);
}

// Starts without any drive, so each scan test decides what is on the bus.
class ScanTest : public SimulatedDriveTest {};

// The device of type 0 at target 0 must be skipped, and the target limit of the adapter decides
// whether the drive at target 12 is reached.
TEST_F(ScanTest, TheScanWalksEachAdaptersTargetsAndKeepsTheCdDevices) {
  Add("type = 0\ntarget = 0\n");
  Add("product = AT THREE\ntarget = 3\ndisc = none\n");
  Add("product = AT TWELVE\ntarget = 12\ndisc = none\n");
  struct Case {
    int maxTargets;
    // A limit of 0 finds the same single drive as a limit of 8, which covers targets 0 to 7. With
    // 16 or 20, target 12 is found too.
    int found;
  } cases[] = {{0, 1}, {8, 1}, {20, 2}, {16, 2}};
  for (const auto& c : cases) {
    sim::SetMaxTargets(c.maxTargets);
    ScsiTransport transport;
    // Starts at -1 so that a scan that never writes the count can't pass.
    int32_t count = -1;
    SCSI_InquiryData* devices = transport.ScanDevices(&count);
    ASSERT_EQ(count, c.found) << c.maxTargets;
    ASSERT_NE(devices, nullptr);
    EXPECT_EQ(devices[0].target, 3);
    // The product text keeps the padding of the inquiry field: 8 letters and 8 spaces make 16
    // characters.
    EXPECT_STREQ(devices[0].product, "AT THREE        ");
    EXPECT_EQ(devices[0].driveIndex, 'D' - 'A');
    EXPECT_EQ(devices[0].deviceType, 5);
    if (c.found == 2) {
      EXPECT_EQ(devices[1].driveIndex, 'E' - 'A');
    }
    std::free(devices);
  }
}

// Both drives are found with the flag at 0. With the flag at 1, the one whose product text says
// Virtual CD is left out.
TEST_F(ScanTest, TheVirtualCdFlagDropsVirtualDrives) {
  Add("product = Virtual CD 4\ndisc = none\n");
  Add("product = REAL ONE\ndisc = none\n");
  for (int flag : {0, 1}) {
    SetVirtualCdFlag(flag);
    ScsiTransport transport;
    int32_t count = 0;
    SCSI_InquiryData* devices = transport.ScanDevices(&count);
    EXPECT_EQ(count, flag ? 1 : 2);
    std::free(devices);
  }
}

// An empty bus gives a null list and a count of 0. A host adapter count of -1 keeps a missing ASPI
// layer apart from a layer that has no adapters.
TEST_F(ScanTest, NoAspiOrNoDeviceGivesNothing) {
  ScsiTransport transport;
  int32_t count = -1;
  EXPECT_EQ(transport.ScanDevices(&count), nullptr);
  EXPECT_EQ(count, 0);
  sim::SetAspiReady(false);
  HMODULE module = nullptr;
  EXPECT_EQ(ScsiTransport::LoadAspi(&module), 2);
  FreeLibrary(module);
  EXPECT_EQ(transport.GetHostAdapterCount(), -1);
}

// The product text is 8 characters long, as the doubled backslash is a single one. It must arrive
// unaltered, padded to 16 and followed by a zero at index 16.
TEST_F(ScanTest, InquiryTextsWithPathCharactersArriveAsTheyAre) {
  const int id = Add("product = ../A\\B/C\ndisc = none\n");
  ScsiTransport transport(sim::AdapterOf(id), sim::TargetOf(id));
  SCSI_InquiryData data;
  ASSERT_EQ(transport.Inquiry(&data), 1);
  EXPECT_EQ(std::string(data.product), "../A\\B/C        ");
  EXPECT_EQ(data.product[16], 0);
}

}  // namespace
