// The kit's stdio road as a user has it: the real CD layer (VS_CD unset), with libburn's pseudo-drive
// named by VS_CD_STDIO, on a machine without optical drives: the layer's drive search reads an
// empty folder, so that the machine's own drives are never opened. Its own process, as the layer
// reads VS_CD once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "cd/pz_kit.h"
#include "cd/real_device.h"
#include "testing/test_support.h"

namespace {

using vs::testing::ReadFile;
using vs::testing::TestPath;

// A sysfs folder without devices, for the layer's drive search.
std::string NoDrives() {
  const std::string folder = TestPath("no-drives");
  std::filesystem::create_directories(folder);
  return folder;
}

class KitStdioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vs::cd::FindRealDevicesUnder(NoDrives());
    unsetenv("VS_CD");
    target_ = TestPath("stdio.iso");
    setenv("VS_CD_STDIO", ("S:" + target_).c_str(), 1);
    char version[16] = {};
    int32_t windows = 0;
    ASSERT_EQ(PzInitialize(11, version, &windows, nullptr, nullptr), PZ_OK);
  }
  void TearDown() override {
    EXPECT_EQ(PzTerminate(), PZ_OK);
    unsetenv("VS_CD_STDIO");
  }

  static void Scan() {
    int32_t count = 0;
    char names[kPzDriveNamesBytes] = {};
    EXPECT_LE(PzScanDrives(&count, names), PZ_OK_LAYOUT_CHANGED);
  }
  // A fresh scan, as the disc writer makes before each job; the handle of the pseudo-drive.
  static uint32_t ScanForHandle() {
    Scan();
    uint32_t h = 0;
    EXPECT_EQ(PzGetDriveHandle("S:", &h), PZ_OK);
    return h;
  }

  // Starts recording `data` as a one-track data list; the input handle.
  static uint32_t Record(uint32_t h, const std::string& name, const std::string& data) {
    const std::string track = TestPath(name);
    vs::testing::WriteFile(track, data);
    uint32_t input = 0;
    EXPECT_EQ(PzInputListOpen(&input, 0, 0x1001, nullptr, nullptr), PZ_OK);
    int32_t total = 0;
    EXPECT_EQ(PzInputListAdd(input, nullptr, &total, track.c_str(), 1, 2048, 0, 0x4000, nullptr, nullptr), PZ_OK);
    EXPECT_EQ(total, static_cast<int32_t>(data.size() / 2048));
    EXPECT_EQ(PzRecord(h, input, 0, 1), PZ_OK);
    EXPECT_EQ(PzInputStart(input, 8), PZ_OK);
    return input;
  }

  static int32_t Finish(uint32_t handle) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int32_t state = PZ_RUNNING;
    while ((state = PzComoVa(handle, nullptr, nullptr, nullptr, nullptr, nullptr)) == PZ_RUNNING &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return state;
  }

  static std::string Pattern(size_t sectors, int seed) {
    std::string data(sectors * 2048, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7 + seed * 13 + i / 2048) & 0xFF);
    return data;
  }

  bool Holds(const std::string& data) const { return ReadFile(target_).compare(0, data.size(), data) == 0; }

  std::string target_;
};

// The scan lists the pseudo-drive alone.
TEST_F(KitStdioTest, TheScanListsOnlyThePseudoDrive) {
  int32_t count = 0;
  char names[kPzDriveNamesBytes] = {};
  EXPECT_LE(PzScanDrives(&count, names), PZ_OK_LAYOUT_CHANGED);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(std::string(names).rfind("S: ", 0), 0u) << names;
  EXPECT_EQ(names[std::string(names).size() + 1], '\0');
}

// Each record is a fresh list on the drive of a fresh scan; the file then holds the track's blocks.
TEST_F(KitStdioTest, RecordsADataListWithTheRealLayer) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const uint32_t h = ScanForHandle();
    const std::string data = Pattern(40, round);
    const auto start = std::chrono::steady_clock::now();
    const uint32_t input = Record(h, "track" + std::to_string(round) + ".bin", data);
    EXPECT_EQ(Finish(h), PZ_OK);
    PzInputClose(input);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    ASSERT_GE(ReadFile(target_).size(), data.size());
    EXPECT_TRUE(Holds(data));
    PzReleaseDriveHandle(h);
  }
}

// A rescan while the pseudo-drive records, after it has left the environment: the record goes on.
TEST_F(KitStdioTest, ARescanDuringARecordLeavesItsDrive) {
  const uint32_t h = ScanForHandle();
  // Long enough that the record still runs at the rescan.
  const std::string data = Pattern(4096, 1);
  const uint32_t input = Record(h, "big.bin", data);
  unsetenv("VS_CD_STDIO");
  Scan();
  EXPECT_EQ(Finish(h), PZ_OK);
  PzInputClose(input);
  EXPECT_TRUE(Holds(data));
  PzReleaseDriveHandle(h);
}

// The drive search takes the sysfs folder it is given: CD devices by host and target, a block
// device before the generic one of the same drive, logical unit 0 and peripheral type 5 only.
TEST(RealDeviceSearch, ReadsTheFolderItIsGiven) {
  namespace fs = std::filesystem;
  const fs::path sys = TestPath("sysfs");
  struct Entry {
    const char* name;     // under sys
    const char* address;  // H:C:T:L of its device
    const char* type;     // of a generic device
  };
  const Entry entries[] = {
      {"block/sr3", "1:0:2:0", nullptr},         {"class/scsi_generic/sg5", "1:0:2:0", "5"},
      {"class/scsi_generic/sg6", "2:0:0:0", "5"}, {"class/scsi_generic/sg7", "3:0:0:0", "0"},
      {"block/sr4", "4:0:0:1", nullptr},         {"block/loop0", "5:0:0:0", nullptr},
  };
  for (const Entry& e : entries) {
    const fs::path device = sys / "devices" / e.address;
    fs::create_directories(device);
    if (e.type) vs::testing::WriteFile((device / "type").string(), std::string(e.type) + "\n");
    fs::create_directories(sys / e.name);
    std::error_code ignored;
    fs::create_directory_symlink(device, sys / e.name / "device", ignored);
  }
  vs::cd::FindRealDevicesUnder(sys.string());
  const auto found = vs::cd::FindRealDevices();
  vs::cd::FindRealDevicesUnder(NoDrives());
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].path, "/dev/sr3");
  EXPECT_EQ(found[0].host, 1);
  EXPECT_EQ(found[0].target, 2);
  EXPECT_EQ(found[1].path, "/dev/sg6");
  EXPECT_EQ(found[1].host, 2);
  EXPECT_EQ(found[1].target, 0);
  EXPECT_TRUE(vs::cd::FindRealDevices().empty());
}

}  // namespace
