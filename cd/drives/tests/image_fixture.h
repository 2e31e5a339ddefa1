// An image drive on a file of the test's own, with its file-level operations open to the tests,
// and sector data whose every block tells where it was written.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cd/drives/drive_image.h"
#include "testing/test_support.h"

class TestImageDrive : public CDriveImage {
 public:
  using CDriveImage::GetFileHeader;
  using CDriveImage::GetSessionHeader;
  using CDriveImage::GetSessionHeaderPos;
};

// Blocks whose bytes derive from their address and a seed.
inline std::vector<uint8_t> Blocks(int32_t first, int32_t count, uint32_t size, uint8_t seed = 0) {
  std::vector<uint8_t> data(static_cast<size_t>(count) * size);
  for (int32_t b = 0; b < count; ++b) {
    for (uint32_t i = 0; i < size; ++i) data[b * size + i] = static_cast<uint8_t>((first + b) * 7 + i * 13 + seed);
  }
  return data;
}

inline CueSheet Track(uint8_t type, int32_t start, uint32_t length, uint32_t preGap = 0) {
  CueSheet t{};
  t.index = 1;
  t.trackType = type;
  t.startAddress = static_cast<uint32_t>(start);
  t.length = length;
  t.preGap = preGap;
  t.copyPermitted = 1;
  return t;
}

class ImageDriveTest : public ::testing::Test {
 protected:
  // Each case's images in a folder of its own, so that cases run in one process start afresh.
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::string("tmp/") + info->test_suite_name() + "." + info->name();
    std::filesystem::create_directories(vs::testing::TestPath(folder_));
  }
  std::string Path(const char* name = "disc.img") { return vs::testing::TestPath(folder_ + "/" + name); }
  std::string Bytes(const char* name = "disc.img") { return vs::testing::ReadFile(Path(name)); }

  void OpenBlank() { ASSERT_EQ(drive_.OpenFile(Path().c_str(), 0), 1u); }

  void SetWrite(uint8_t type, uint8_t multiSession) {
    WriteParameter p{};
    p.writeType = type;
    p.multiSession = multiSession;
    drive_.SetWriteParameterModePage(&p, nullptr);
  }

  // Writes blocks [first, first + count) in pieces, as a recorder hands them over.
  void Write(int32_t first, int32_t count, uint8_t type = 1, int32_t piece = 27, uint8_t seed = 0) {
    const uint32_t size = drive_.GetBlockSize(type);
    for (int32_t at = first; at < first + count; at += piece) {
      const int32_t n = std::min(piece, first + count - at);
      std::vector<uint8_t> data = Blocks(at, n, size, seed);
      ASSERT_EQ(drive_.WriteCD(2, type, static_cast<uint32_t>(at), data.data(), n, 0), 1u) << at;
    }
  }

  // Reads blocks back and compares them with what Write put there.
  void ExpectBlocks(int32_t first, int32_t count, uint8_t type = 1, uint8_t seed = 0) {
    const uint32_t size = drive_.GetBlockSize(type);
    std::vector<uint8_t> data(static_cast<size_t>(count) * size);
    ASSERT_EQ(drive_.ReadCD(type, static_cast<uint32_t>(first), data.data(), count), 1u) << first;
    EXPECT_TRUE(data == Blocks(first, count, size, seed)) << "blocks from " << first;
  }

  // Builds the session map that reading needs; the number of tracks.
  int32_t MapSessions() {
    ReadParam* params = nullptr;
    int32_t count = 0;
    EXPECT_EQ(drive_.GetReadParameter(&params, &count, -1), 1u);
    std::free(params);
    return count;
  }

  std::vector<CueSheet> Toc(uint32_t* sessions = nullptr) {
    uint32_t tracks = 0, count = 0;
    CueSheet* sheets = nullptr;
    const uint32_t result = drive_.GetTocInformation(&tracks, &count, 0, &sheets);
    if (sessions) *sessions = count;
    if (result != 1) return {};
    std::vector<CueSheet> out(sheets, sheets + tracks);
    std::free(sheets);
    return out;
  }

  DiscInfomation Disc() {
    DiscInfomation d{};
    EXPECT_EQ(drive_.ReadDiscInformation(&d), 1u);
    return d;
  }

  SENSE Error() {
    SENSE s{};
    drive_.GetErrorData(&s);
    return s;
  }

  TestImageDrive drive_;
  std::string folder_ = "tmp";
};
