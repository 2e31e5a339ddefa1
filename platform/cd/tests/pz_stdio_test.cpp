// The kit's stdio road as a user has it: the real CD layer (VS_CD unset), with libburn's pseudo-drive
// named by VS_CD_STDIO beside whatever real drives libburn finds. Its own process, as the layer
// reads VS_CD once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "cd/pz_kit.h"
#include "testing/test_support.h"

namespace {

using vs::testing::ReadFile;
using vs::testing::TestPath;

int32_t Finish(uint32_t handle) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int32_t state = PZ_RUNNING;
  while ((state = PzComoVa(handle, nullptr, nullptr, nullptr, nullptr, nullptr)) == PZ_RUNNING &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return state;
}

// Each record is a fresh list on the drive of a fresh scan, as the disc writer makes them; the file
// then holds exactly the track's blocks.
TEST(KitStdioTest, RecordsADataListWithTheRealLayer) {
  unsetenv("VS_CD");
  const std::string target = TestPath("stdio.iso");
  setenv("VS_CD_STDIO", ("S:" + target).c_str(), 1);
  char version[16] = {};
  int32_t windows = 0;
  ASSERT_EQ(PzInitialize(11, version, &windows, nullptr, nullptr), PZ_OK);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::string data;
    for (int i = 0; i < 40 * 2048; ++i) data += static_cast<char>((i * 7 + round * 13 + i / 2048) & 0xFF);
    const std::string track = TestPath("track" + std::to_string(round) + ".bin");
    vs::testing::WriteFile(track, data);
    int32_t count = 0;
    char names[kPzDriveNamesBytes] = {};
    EXPECT_LE(PzScanDrives(&count, names), PZ_OK_LAYOUT_CHANGED);
    uint32_t h = 0;
    ASSERT_EQ(PzGetDriveHandle("S:", &h), PZ_OK);
    uint32_t input = 0;
    ASSERT_EQ(PzInputListOpen(&input, 0, 0x1001, nullptr, nullptr), PZ_OK);
    int32_t total = 0;
    ASSERT_EQ(PzInputListAdd(input, nullptr, &total, track.c_str(), 1, 2048, 0, 0x4000, nullptr, nullptr), PZ_OK);
    EXPECT_EQ(total, 40);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(PzRecord(h, input, 0, 1), PZ_OK);
    ASSERT_EQ(PzInputStart(input, 8), PZ_OK);
    EXPECT_EQ(Finish(h), PZ_OK);
    PzInputClose(input);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    const std::string written = ReadFile(target);
    ASSERT_GE(written.size(), data.size());
    EXPECT_TRUE(written.compare(0, data.size(), data) == 0);
    PzReleaseDriveHandle(h);
  }
  EXPECT_EQ(PzTerminate(), PZ_OK);
  unsetenv("VS_CD_STDIO");
}

}  // namespace
