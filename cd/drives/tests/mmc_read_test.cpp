/*
 * Runs the reading side of the drive library against a simulated CD drive and checks both what
 * comes back and which SCSI commands went out. A test builds a disc image whose bytes follow a
 * known pattern, creates a drive from a short text description, scripts refusals or failures, and
 * compares return codes, the recorded error and the command log. ReadTest deals with choosing a
 * read command, splitting reads, finding gaps and measuring speed; ExtractTest writes audio tracks
 * to files. The log keeps growing from call to call, so tests clear it before a call whose
 * commands they count.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "cd/drives/tests/mmc_fixture.h"
#include "kernel/sync.h"
#include "user/messages.h"
#include "user/windows.h"

namespace {

using namespace drivelib::testing;
using namespace drivelib;
namespace sim = vs::cd::sim;
using vs::cd::testing::DiscImage;
using vs::cd::testing::MakeImage;
using vs::cd::testing::PatternByte;

// The track number is 1-based and must exist on the disc. The sheet is copied out before the
// library's array is freed, so the caller owns nothing.
CueSheet Track(CDrive& drive, int number) {
  uint32_t tracks = 0, sessions = 0;
  CueSheet* sheets = nullptr;
  EXPECT_EQ(drive.GetTocInformation(&tracks, &sessions, 0, &sheets), 1u);
  CueSheet sheet = sheets[number - 1];
  std::free(sheets);
  return sheet;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The BIN's bytes of blocks [first, first + count) as one string.
std::string BinBytes(uint64_t first, uint64_t count) {
  // Byte k of the string is byte first * 2352 + k of the BIN, so a string for block 5 begins at
  // byte 11760.
  std::string bytes(count * 2352, 0);
  for (uint64_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(PatternByte(first * 2352 + k));
  return bytes;
}

// Equal bytes, told as a length and the first difference rather than the bytes themselves.
::testing::AssertionResult SameBytes(const std::string& got, const std::string& expected) {
  if (got == expected) return ::testing::AssertionSuccess();
  // The search stops at the shorter length, so when one string is the beginning of the other the
  // reported position is where the shorter one ends.
  size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << got.size() << " bytes against " << expected.size() << ", first difference at " << at;
}

// The disc has two audio tracks, the second with a 30-block index 0 part, and a Mode 2 track, so
// one image serves the probing, gap and speed tests.
class ReadTest : public MmcTest {
 protected:
  void SetUp() override {
    MmcTest::SetUp();
    image_ = MakeImage("read", {{.blocks = 130}, {.blocks = 100, .index0 = 30}, {.mode = "MODE2/2352", .blocks = 60}});
  }
  DiscImage image_;
};

TEST_F(ReadTest, TheProbesRunInOrderAndTheRegistryRemembersTheWinner) {
  auto drive = Drive("product = PROBED\ncue = " + image_.cue + "\n");
  CueSheet audio = Track(*drive, 1);
  // Track() has just read the TOC; clearing here leaves only the probe's own commands to compare.
  ClearLog();
  ReadParam found{};
  ASSERT_EQ(drive->GetTrackReadParameter(found, audio), 1u);
  // The vendor read is refused (invalid opcode), READ CD works.
  EXPECT_EQ(Opcodes(), (std::vector<uint8_t>{0x2B, 0xD8, 0x2B, 0xBE}));
  EXPECT_EQ(found.command, 0xBEu);
  EXPECT_EQ(found.blockLength, 2352u);
  EXPECT_EQ(found.probeIndex, 16);
  ClearLog();
  ASSERT_EQ(drive->GetTrackReadParameter(found, audio), 1u);
  // An empty log proves that the second answer involved no drive access at all.
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(found.command, 0xBEu);
  // Another object of the same product takes the stored values too.
  auto same = std::make_unique<CDriveMMC>(sim::AdapterOf(id_), sim::TargetOf(id_));
  // The new object has probed nothing itself, so if it also stays silent the values must come from
  // a store outside the objects.
  ClearLog();
  ASSERT_EQ(same->GetTrackReadParameter(found, audio), 1u);
  EXPECT_TRUE(Log().empty());
}

TEST_F(ReadTest, AVendorReadDriveIsProbedWithIt) {
  auto drive = Drive("product = VENDOR\nvendor read = yes\ncue = " + image_.cue + "\n");
  ReadParam found{};
  ASSERT_EQ(drive->GetTrackReadParameter(found, Track(*drive, 1)), 1u);
  EXPECT_EQ(found.command, 0xD8u);
  // The two products read with READ CD without a probe.
  auto known = Drive(std::string("product = ") + kReadCdProducts[0] + "\ncue = " + image_.cue + "\n");
  CueSheet audio = Track(*known, 1);
  ClearLog();
  ASSERT_EQ(known->GetTrackReadParameter(found, audio), 1u);
  EXPECT_EQ(found.command, 0xBEu);
  EXPECT_EQ(found.probeIndex, 0);
  // The seek is still sent, but no read follows it. The probe index of 0, against 16 for a probed
  // READ CD above, shows the same shortcut.
  EXPECT_EQ(Opcodes(), (std::vector<uint8_t>{0x2B}));
}

TEST_F(ReadTest, WithoutReadCdTheReadTenProbeWalksTheDensities) {
  auto drive = Drive("product = WALKER\ncue = " + image_.cue + "\n");
  // Sense 5/0x20/0 is an illegal request with an invalid operation code, so the drive looks like
  // one that does not know READ CD and the probe has to fall back to READ(10).
  sim::ScriptSense(id_, 0xBE, 5, 0x20, 0);
  // The audio track settles on density 0x82 with whole 2352-byte blocks at the fourth MODE SELECT,
  // the Mode 2 track on 0x81 with 2336 bytes at the third. The counts pin down the order in which
  // densities are tried.
  struct Case {
    int track;
    uint8_t density;
    uint32_t blockLength;
    size_t selects;  // MODE SELECTs before the one that worked, that one included
  } cases[] = {{1, 0x82, 2352, 4}, {3, 0x81, 2336, 3}};
  for (const auto& c : cases) {
    CueSheet sheet = Track(*drive, c.track);
    ClearLog();
    ReadParam found{};
    ASSERT_EQ(drive->GetTrackReadParameter(found, sheet), 1u) << c.track;
    EXPECT_EQ(found.command, 0x28u);
    EXPECT_EQ(found.density, c.density);
    EXPECT_EQ(found.blockLength, c.blockLength);
    EXPECT_EQ(found.probeIndex, 0);
    size_t selects = 0;
    // 0x15 is MODE SELECT(6); the comparison adds 1 for each one in the log and 0 for other
    // commands.
    for (const auto& command : Log()) selects += command.cdb[0] == 0x15;
    EXPECT_EQ(selects, c.selects) << c.track;
  }
  // A Mode 1 track of a product nothing is stored for.
  auto blocked = Drive("product = BLOCKED\ncue = " + image_.cue + "\n");
  // READ CD, READ(10) and READ(6) are all refused here, and the description grants no vendor read,
  // so no candidate is left.
  sim::ScriptSense(id_, 0xBE, 5, 0x20, 0);
  sim::ScriptSense(id_, 0x28, 5, 0x24, 0);
  sim::ScriptSense(id_, 0x08, 5, 0x20, 0);
  ReadParam none{};
  EXPECT_EQ(blocked->GetTrackReadParameter(none, Track(*blocked, 1)), 25u);
  // The library's own codes are recorded in the asc field too, so 25 is both the return value and
  // the recorded error.
  EXPECT_EQ(Error(*blocked).asc, 25);
}

TEST_F(ReadTest, ReadsSplitAsTheTransportAsks) {
  auto drive = Drive("product = SPLITTER\ncue = " + image_.cue + "\n");
  ReadParam param{0xBE, 0, 2352, 0, 16};
  ASSERT_EQ(drive->SetBlockDescriptor(param), 1u);
  std::vector<uint8_t> buffer(300 * 2352);
  // Lists the block counts of the READ CD commands in log order. The count is a 24-bit big-endian
  // number in bytes 6 to 8, so 27 blocks appear as 0, 0, 27.
  auto counts = [&] {
    std::vector<uint32_t> blocks;
    for (const auto& c : Log()) {
      if (c.cdb[0] == 0xBE) blocks.push_back((c.cdb[6] << 16) | (c.cdb[7] << 8) | c.cdb[8]);
    }
    return blocks;
  };
  ClearLog();
  // Both a request for 300 blocks and one for none are turned down before anything is sent, each
  // with its own code, as the empty log confirms.
  EXPECT_EQ(drive->_ReadCD(1, 0, buffer.data(), 300), 10u);
  EXPECT_EQ(drive->_ReadCD(1, 0, buffer.data(), 0), 4u);
  EXPECT_TRUE(Log().empty());
  // Transfers above 10 blocks are now rejected by the transport. The 20-block read goes out whole
  // once and is then repeated as 10 and 10.
  sim::ScriptTooBig(id_, 10);
  EXPECT_EQ(drive->ReadCD(1, 0, buffer.data(), 20), 1u);
  EXPECT_EQ(counts(), (std::vector<uint32_t>{20, 10, 10}));
  EXPECT_TRUE(SameBytes(std::string(reinterpret_cast<char*>(buffer.data()), 20 * 2352), BinBytes(0, 20)));
  // Zero lifts the size limit, and a single illegal-mode failure takes its place as the reason to
  // split.
  sim::ScriptTooBig(id_, 0);
  sim::ScriptIllegalMode(id_, 0xBE, 1);
  ClearLog();
  EXPECT_EQ(drive->ReadCD(1, 5, buffer.data(), 27), 1u);
  // The read first goes out whole, so the earlier split did not last. After the failure 27 blocks
  // become 10 + 10 + 7, and this time the latch is set.
  EXPECT_EQ(counts(), (std::vector<uint32_t>{27, 10, 10, 7}));
  EXPECT_EQ(drive->SplitTransferLatch(), 1);
  // The start at block 5 shows that both the disc address and the buffer position advance from
  // piece to piece.
  EXPECT_TRUE(SameBytes(std::string(reinterpret_cast<char*>(buffer.data()), 27 * 2352), BinBytes(5, 27)));
  ClearLog();
  EXPECT_EQ(drive->ReadCD(1, 0, buffer.data(), 20), 1u);
  // With the latch set, the pieces go out at once, without trying the whole 20 blocks first.
  EXPECT_EQ(counts(), (std::vector<uint32_t>{10, 10}));
  // A removed drive: 44, recorded.
  ASSERT_TRUE(sim::RemoveDrive(id_));
  EXPECT_EQ(drive->ReadCD(1, 0, buffer.data(), 20), 44u);
  EXPECT_EQ(Error(*drive).asc, 44);
}

TEST_F(ReadTest, SerchGapFindsTheSecondTracksPreGap) {
  auto drive = Drive("product = GAPS\ncue = " + image_.cue + "\n");
  CueSheet second = Track(*drive, 2);
  // The sheet as a caller has it: starting where the pre-gap starts.
  second.startAddress -= 30;
  // The length grows by as much as the start moved back, so the track still ends at the same
  // block.
  second.length += 30;
  // 99 is a marker: the results 30 and 0 below can then only be values the search wrote, including
  // the zero for a track without a gap.
  second.preGap = 99;
  EXPECT_EQ(drive->SerchGap(&second), 1u);
  EXPECT_EQ(second.preGap, 30u);
  CueSheet first = Track(*drive, 1);
  first.preGap = 99;
  EXPECT_EQ(drive->SerchGap(&first), 1u);
  EXPECT_EQ(first.preGap, 0u);
  // A timeout during the search ends in 44, the same code a removed drive gives.
  sim::ScriptKernelTimeout(id_, 0xBE, 1);
  EXPECT_EQ(drive->SerchGap(&second), 44u);
  EXPECT_EQ(Error(*drive).asc, 44);
}

TEST_F(ReadTest, TheReadRateFollowsTheClock) {
  auto drive = Drive("product = TIMED\ncue = " + image_.cue + "\n");
  SetClockForTest(&FakeClock);
  uint32_t kb = 0, tenths = 0;
  // With this clock the measurement ends in code 5 instead of a rate; the same call succeeds once
  // the clock advances by itself.
  EXPECT_EQ(drive->GetReadAbility(&kb, &tenths, 26), 5u);
  EXPECT_EQ(Error(*drive).asc, 5);
  // A clock that moves 7 ms at every look.
  SetClockForTest([]() -> uint32_t { return FakeTime() += 7; });
  ASSERT_EQ(drive->GetReadAbility(&kb, &tenths, 26), 1u);
  EXPECT_GT(kb, 0u);
  EXPECT_GT(tenths, 0u);
  // Halfway between start and end, not half the end: the timed part is the track's second half.
  std::vector<CueSheet> sheets = {Track(*drive, 1), Track(*drive, 2)};
  // The expected run goes from s up to, not including, e, two blocks short of the track's end.
  // With s = 160 and e = 258 the middle is 160 + 49 = 209, while half of e would be 129, before
  // the track even starts.
  const uint32_t s = sheets[1].startAddress;
  const uint32_t e = s + sheets[1].length - 2;
  const uint32_t m = s + (e - s) / 2;
  ClearLog();
  ASSERT_EQ(drive->GetReadAbilityEachTrack(&kb, &tenths, 26, sheets.data(), 1, 0, 1), 1u);
  std::vector<std::pair<uint32_t, uint32_t>> reads;
  // The probe may have chosen READ CD or READ(10), so both are decoded. The address sits in bytes
  // 2 to 5 in either, but the block count is 24 bits wide from byte 6 in one and 16 bits from byte
  // 7 in the other.
  for (const auto& c : Log()) {
    const uint32_t lba = (c.cdb[2] << 24) | (c.cdb[3] << 16) | (c.cdb[4] << 8) | c.cdb[5];
    if (c.cdb[0] == 0xBE) reads.emplace_back(lba, (c.cdb[6] << 16) | (c.cdb[7] << 8) | c.cdb[8]);
    if (c.cdb[0] == 0x28) reads.emplace_back(lba, (c.cdb[7] << 8) | c.cdb[8]);
  }
  // Probe reads come first; the measured run is the contiguous tail from the start to the end.
  size_t first = reads.size();
  // A probe may read at s as well, so the last read starting there is taken as the beginning of
  // the measured run. Without a match the index stays at the size and the assertion below stops
  // the test.
  for (size_t i = 0; i < reads.size(); ++i) {
    if (reads[i].first == s) first = i;
  }
  ASSERT_LT(first, reads.size());
  uint32_t next = s;
  bool splitAtMiddle = false;
  // Each read has to start where the one before ended, so a gap or an overlap fails. One read must
  // begin exactly at m, and the last must end exactly at e.
  for (size_t i = first; i < reads.size(); ++i) {
    EXPECT_EQ(reads[i].first, next);
    splitAtMiddle |= reads[i].first == m;
    next = reads[i].first + reads[i].second;
  }
  EXPECT_EQ(next, e);
  EXPECT_TRUE(splitAtMiddle);
  // Only the first track's figures are stored; they come back without a read.
  ASSERT_EQ(drive->GetReadAbilityEachTrack(&kb, &tenths, 26, sheets.data(), 0, 0, 1), 1u);
  ClearLog();
  uint32_t storedKb = 0, storedTenths = 0;
  ASSERT_EQ(drive->GetReadAbilityEachTrack(&storedKb, &storedTenths, 26, sheets.data(), 0, 1, 0), 1u);
  EXPECT_EQ(storedKb, kb);
  EXPECT_EQ(storedTenths, tenths);
  // Other commands may still be sent when stored figures are returned; only the two read commands
  // are ruled out.
  for (const auto& c : Log()) EXPECT_TRUE(c.cdb[0] != 0xBE && c.cdb[0] != 0x28);
  EXPECT_EQ(drive->GetReadAbilityEachTrack(&kb, &tenths, 26, sheets.data(), -1, 0, 0), drivelib::kNoTrack);
}

// Tracks 1 and 2 are audio and track 3 is Mode 1 data, so the same disc offers valid tracks and
// one that must be refused. Each test gets a fresh drive.
class ExtractTest : public MmcTest {
 protected:
  void SetUp() override {
    MmcTest::SetUp();
    image_ = MakeImage("extract", {{.blocks = 100}, {.blocks = 61, .index0 = 10}, {.mode = "MODE1/2352", .blocks = 40}});
    drive_ = Drive("product = EXTRACTOR\ncue = " + image_.cue + "\n");
  }
  DiscImage image_;
  std::unique_ptr<CDriveMMC> drive_;
};

// A message-only window that records the two parameters of every 0x1400 message it gets. The list
// is static because a window procedure has to be a lambda without captures and so cannot reach an
// instance. The tests run no message loop, so only messages sent directly to the window are
// recorded.
struct ProgressWindow {
  ProgressWindow() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM w, LPARAM l) -> LRESULT {
      if (message == 0x1400) Calls().emplace_back(static_cast<uint32_t>(w), static_cast<uint32_t>(l));
      return DefWindowProcA(window, message, w, l);
    };
    windowClass.lpszClassName = "ExtractProgress";
    RegisterClassA(&windowClass);
    window = CreateWindowExA(0, "ExtractProgress", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    Calls().clear();
  }
  ~ProgressWindow() { DestroyWindow(window); }
  static std::vector<std::pair<uint32_t, uint32_t>>& Calls() {
    static std::vector<std::pair<uint32_t, uint32_t>> calls;
    return calls;
  }
  HWND window = nullptr;
};

TEST_F(ExtractTest, EveryAudioTrackExtractsByteForByte) {
  ProgressWindow progress;
  for (int track = 1; track <= 2; ++track) {
    ProgressWindow::Calls().clear();
    const std::string path = vs::testing::TestPath("track" + std::to_string(track) + ".raw");
    ASSERT_EQ(drive_->WriteAudioFile(progress.window, CString(path.c_str()), track, nullptr), 1u) << track;
    // The next track's start serves as the end, which works for tracks 1 and 2 because a third
    // follows.
    const uint32_t first = static_cast<uint32_t>(image_.starts[track - 1]);
    const uint32_t blocks = static_cast<uint32_t>(image_.starts[track] - image_.starts[track - 1]);
    EXPECT_TRUE(SameBytes(FileBytes(path), BinBytes(first, blocks))) << track;
    std::vector<std::pair<uint32_t, uint32_t>> expected;
    // Progress is reported at the start of each 27-block step, with the position and the total. A
    // track of 100 blocks gives 0, 27, 54 and 81, and no closing call at 100.
    for (uint32_t at = 0; at < blocks; at += 27) expected.emplace_back(at, blocks);
    EXPECT_EQ(ProgressWindow::Calls(), expected) << track;
  }
  // 0x1E is PREVENT ALLOW MEDIUM REMOVAL, and a zero in byte 4 allows removal, so the disc is
  // released at the very end.
  EXPECT_EQ(Log().back().cdb[0], 0x1E);
  EXPECT_EQ(Log().back().cdb[4], 0);
}

TEST_F(ExtractTest, BadTracksPathsAndTheStopEvent) {
  const std::string path = vs::testing::TestPath("out.raw");
  // The disc has three tracks, so 0 and 4 lie just outside the range and give 16, while track 3
  // exists but holds data and gives 17.
  EXPECT_EQ(drive_->WriteAudioFile(nullptr, CString(path.c_str()), 0, nullptr), 16u);
  EXPECT_EQ(drive_->WriteAudioFile(nullptr, CString(path.c_str()), 4, nullptr), 16u);
  EXPECT_EQ(drive_->WriteAudioFile(nullptr, CString(path.c_str()), 3, nullptr), 17u);
  EXPECT_EQ(Error(*drive_).asc, 17);
  EXPECT_EQ(drive_->WriteAudioFile(nullptr, CString(vs::testing::TestPath("no/such/folder.raw").c_str()), 1, nullptr), 18u);
  // The event is manual-reset and already signaled, so a wait does not use it up and the
  // extraction has to stop before its first block. The medium must be released on this path too.
  HANDLE stop = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  ClearLog();
  EXPECT_EQ(drive_->WriteAudioFile(nullptr, CString(path.c_str()), 1, stop), 28u);
  EXPECT_EQ(FileBytes(path), "");
  for (const auto& c : Log()) EXPECT_NE(c.cdb[0], 0xBE);
  EXPECT_EQ(Log().back().cdb[0], 0x1E);
  EXPECT_EQ(Log().back().cdb[4], 0);
  // Using one path for both channels ends in 18, the same code as a file in a folder that does not
  // exist.
  EXPECT_EQ(drive_->WriteAudioFileLR(nullptr, CString(path.c_str()), CString(path.c_str()), 1, nullptr), 18u);
  CloseHandle(stop);
}

TEST_F(ExtractTest, TheTwoChannelsGoToTheirOwnFilesAndReadErrorsAreRetried) {
  const std::string left = vs::testing::TestPath("left.raw");
  const std::string right = vs::testing::TestPath("right.raw");
  // Block 40 fails three times and then reads, few enough failures for the retries to succeed
  // without setting the split latch.
  sim::ScriptReadErrors(id_, {40}, 3);
  ASSERT_EQ(drive_->WriteAudioFileLR(nullptr, CString(left.c_str()), CString(right.c_str()), 1, nullptr), 1u);
  const std::string whole = BinBytes(0, static_cast<uint64_t>(image_.starts[1] - image_.starts[0]));
  std::string l, r;
  // A stereo frame is four bytes: the first two belong to the left channel, the other two to the
  // right.
  for (size_t f = 0; f + 4 <= whole.size(); f += 4) {
    l += whole.substr(f, 2);
    r += whole.substr(f + 2, 2);
  }
  EXPECT_TRUE(SameBytes(FileBytes(left), l));
  EXPECT_TRUE(SameBytes(FileBytes(right), r));
  EXPECT_EQ(drive_->SplitTransferLatch(), 0);
  // Six failures in a row: the sixth read goes in pieces, and the track gives up.
  sim::ScriptReadErrors(id_, {40}, -1);
  EXPECT_EQ(drive_->WriteAudioFileLR(nullptr, CString(left.c_str()), CString(right.c_str()), 1, nullptr), 0u);
  EXPECT_EQ(drive_->SplitTransferLatch(), 1);
  // A plain extraction is not retried, and still allows the medium again.
  auto plain = Drive("product = PLAIN\ncue = " + image_.cue + "\n");
  sim::ScriptReadErrors(id_, {40}, 1);
  EXPECT_EQ(plain->WriteAudioFile(nullptr, CString(left.c_str()), 1, nullptr), 0u);
  // Sense key 3 is a medium error: here the drive's own sense is kept, not one of the library's
  // codes.
  EXPECT_EQ(Error(*plain).senseKey, 3);
  EXPECT_EQ(Log().back().cdb[0], 0x1E);
  EXPECT_EQ(Log().back().cdb[4], 0);
}

TEST_F(ExtractTest, ADriveThatDisappearsMidwayEndsTheExtractionWith44) {
  const std::string path = vs::testing::TestPath("gone.raw");
  ReadParam found{};
  // Finding the read parameters beforehand has them stored, so the drive disappears during the
  // extraction and not while it is still probing.
  ASSERT_EQ(drive_->GetTrackReadParameter(found, Track(*drive_, 1)), 1u);
  sim::ScriptDisappear(id_, 12);
  EXPECT_EQ(drive_->WriteAudioFile(nullptr, CString(path.c_str()), 1, nullptr), 44u);
  EXPECT_EQ(Error(*drive_).asc, 44);
}

}  // namespace
