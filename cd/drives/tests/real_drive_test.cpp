// Against a real drive, when the system has one that this user can open: the whole road from the
// transport through the layer's ASPI to SG_IO. Only reading commands: INQUIRY, TEST UNIT READY, the
// table of contents and a few sectors of the first track. Skipped, with the reason, otherwise.
#include <gtest/gtest.h>

#include <glob.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cd/drives/scsi_transport.h"
#include "kernel/modules.h"

namespace {

std::vector<std::string> CdDeviceNodes() {
  std::vector<std::string> nodes;
  glob_t found{};
  if (glob("/dev/sr[0-9]*", 0, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc; ++i) nodes.emplace_back(found.gl_pathv[i]);
  }
  globfree(&found);
  return nodes;
}

uint32_t Get32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]; }

TEST(RealDriveTest, InquiryTableOfContentsAndAFewSectors) {
  unsetenv("VS_CD");
  const auto nodes = CdDeviceNodes();
  if (nodes.empty()) GTEST_SKIP() << "this system has no /dev/sr* device";
  HMODULE module = nullptr;
  ASSERT_EQ(ScsiTransport::LoadAspi(&module), 1);
  ScsiTransport scan;
  int32_t count = 0;
  SCSI_InquiryData* drives = scan.ScanDevices(&count);
  if (count == 0) {
    FreeLibrary(module);
    GTEST_SKIP() << nodes.front() << " is there but this user cannot open it (read and write, or read only)";
  }
  ASSERT_NE(drives, nullptr);
  const SCSI_InquiryData drive = drives[0];
  std::free(drives);
  EXPECT_EQ(drive.deviceType, 5);
  EXPECT_GT(std::strlen(drive.vendor) + std::strlen(drive.product), 0u);
  ScsiTransport transport(drive.hostAdapter, drive.target);
  SCSI_InquiryData again{};
  ASSERT_EQ(transport.Inquiry(&again), 1);
  EXPECT_STREQ(again.product, drive.product);
  // A drive without a disc answers "not ready" and there is nothing more to read.
  int32_t ready = 0;
  for (int attempt = 0; attempt < 3 && ready != 1; ++attempt) ready = transport.TestUnitReady();
  if (ready != 1) {
    SENSE sense{};
    transport.GetErrorData(&sense);
    FreeLibrary(module);
    GTEST_SKIP() << drive.vendor << " " << drive.product << " answered; no readable disc in it (sense key "
                 << int{sense.senseKey} << ", ASC " << int{sense.asc} << ")";
  }
  int32_t usable = 0;
  uint8_t* toc = transport.ReadToc(0, 0, 0, &usable, 0);
  ASSERT_NE(toc, nullptr);
  ASSERT_GE(usable, 4 + 2 * 8) << "a table of contents has at least one track and the lead-out";
  const int first = toc[2], last = toc[3];
  EXPECT_LE(first, last);
  EXPECT_EQ(usable, 4 + (last - first + 2) * 8);
  const uint8_t control = toc[4 + 1] & 0x0F;
  const uint32_t start = Get32(toc + 4 + 4);
  const uint32_t leadOut = Get32(toc + 4 + (last - first + 1) * 8 + 4);
  std::free(toc);
  EXPECT_EQ(start, 0u) << "the first track starts at block 0";
  ASSERT_GT(leadOut, start + 4);
  // Four blocks, twice: the same bytes both times.
  const bool data = (control & 0x04) != 0;
  const uint32_t length = data ? 2048 : 2352;
  std::vector<uint8_t> once(4 * length), twice(4 * length, 0xAA);
  if (data) {
    ASSERT_EQ(transport.Read10(start, once.data(), 4, length), 1);
    ASSERT_EQ(transport.Read10(start, twice.data(), 4, length), 1);
  } else {
    ASSERT_EQ(transport.ReadCd(1, start, once.data(), 4, length, 0x10, 0), 1);
    ASSERT_EQ(transport.ReadCd(1, start, twice.data(), 4, length, 0x10, 0), 1);
  }
  EXPECT_TRUE(once == twice);
  FreeLibrary(module);
}

}  // namespace
