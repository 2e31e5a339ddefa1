// The drive interface's records, its base bodies, and the block sizes and version comparison that
// every drive shares.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "cd/drives/cd_text_info.h"
#include "cd/drives/drive.h"

namespace {

// Inherits without overriding anything, so calls on it reach the base bodies. It compiles only
// while CDrive has no pure virtual method.
class BareDrive : public CDrive {};

TEST(DriveRecords, CueSheetIsTheSixtyByteTrackRecord) {
  // A CueSheet is stored byte for byte as the image file's track record.
  EXPECT_EQ(sizeof(CueSheet), 60u);
  // Offsets are pinned as well as sizes, because swapping two members of equal size would leave
  // the size unchanged and still move the stored bytes.
  EXPECT_EQ(offsetof(CueSheet, isrc), 20u);
  EXPECT_EQ(offsetof(CueSheet, startMSF), 44u);
  EXPECT_EQ(offsetof(CueSheet, startAddress), 48u);
  EXPECT_EQ(offsetof(CueSheet, tail), 56u);
  EXPECT_EQ(sizeof(ReadParam), 16u);
  EXPECT_EQ(sizeof(SCSI_InquiryData), 44u);
  EXPECT_EQ(offsetof(SCSI_InquiryData, revision), 39u);
  EXPECT_EQ(sizeof(DiscInfomation), 44u);
  EXPECT_EQ(offsetof(DiscInfomation, barCode), 28u);
  EXPECT_EQ(sizeof(SENSE), 8u);
  EXPECT_EQ(sizeof(SupportFunction), 64u);
  EXPECT_EQ(sizeof(AllTocInformation), 20u);
  EXPECT_EQ(sizeof(TrackInformation), 60u);
  EXPECT_EQ(sizeof(WriteParameter), 36u);
}

TEST(DriveBase, BlockSizeByTrackType) {
  BareDrive drive;
  // Type 2 gives 2048 bytes, types 3 to 5 give 2336, and the rest tried here, 255 included, fall
  // back to 2352.
  const struct {
    uint8_t type;
    uint32_t size;
  } cases[] = {{0, 2352}, {1, 2352}, {2, 2048}, {3, 2336}, {4, 2336}, {5, 2336}, {6, 2352}, {255, 2352}};
  for (const auto& c : cases) EXPECT_EQ(drive.GetBlockSize(c.type), c.size) << int(c.type);
}

TEST(DriveBase, CheckVersionComparesThreeCharacterRevisions) {
  BareDrive drive;
  // The first three bytes are one revision and the last three the other. The result is 1 when the
  // second is higher and -1 when it is lower: 0x30, 0x5A, 0x5A loses to 0x31, 0x30, 0x4A on the
  // first byte alone.
  EXPECT_EQ(drive.CheckVersion(0x31, 0x30, 0x4A, 0x31, 0x30, 0x4A), 0);
  EXPECT_EQ(drive.CheckVersion(0x31, 0x30, 0x4A, 0x31, 0x30, 0x4B), 1);
  EXPECT_EQ(drive.CheckVersion(0x31, 0x30, 0x4A, 0x30, 0x5A, 0x5A), -1);
  EXPECT_EQ(drive.CheckVersion(0x00, 0xFF, 0xFF, 0x01, 0x00, 0x00), 1) << "the first byte weighs most";
}

TEST(DriveBase, AClassThatOverridesNothingAnswersTheBaseBodies) {
  BareDrive drive;
  SCSI_InquiryData identity;
  // The arguments are filled with marker values beforehand, so that a base body which wrote to
  // them would be noticed.
  std::memset(&identity, 0xAB, sizeof identity);
  EXPECT_EQ(drive.Inquiry(&identity), 1u);
  EXPECT_EQ(identity.driveIndex, 0xAB) << "the record stays untouched";

  // This address is only compared, never read through. It shows that success does not imply an
  // array to free.
  CueSheet* sheets = reinterpret_cast<CueSheet*>(0x1234);
  uint32_t tracks = 77, sessions = 78;
  EXPECT_EQ(drive.GetTocInformation(&tracks, &sessions, 0, &sheets), 1u);
  EXPECT_EQ(sheets, reinterpret_cast<CueSheet*>(0x1234)) << "no array handed back";
  EXPECT_EQ(tracks, 77u);

  EXPECT_EQ(drive.GetLeadInLeadOutSize(), 11400u);
  uint32_t duration = 99;
  // Unlike the calls above, this one does write its output: the duration becomes 0 although the
  // result is 0 too.
  EXPECT_EQ(drive.BlankDisk(0, 1, &duration), 0u);
  EXPECT_EQ(duration, 0u);
  EXPECT_TRUE(drive.GetImageDriveFileName().IsEmpty());
  uint32_t count = 5;
  EXPECT_EQ(drive.GetReadSupportSpeed(&count), nullptr);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(drive.ReadCD(1, 0, nullptr, 1), 0u);
  EXPECT_EQ(drive.TestUnitReady(), 1u);
  EXPECT_EQ(drive.GetTrackCount(), 1);
  EXPECT_EQ(drive.GetDriveTypeA(), 0u);
  CCdTextInfo text;
  EXPECT_EQ(drive.ReadCdText(&text), 0u);
  EXPECT_EQ(drive.OpenFile("x.img", 0), 0u);

  SENSE sense;
  std::memset(&sense, 0x5C, sizeof sense);
  drive.SetErrorData(SENSE{1, 2, 3, 4, 5, {6, 7, 8}});
  drive.GetErrorData(&sense);
  EXPECT_EQ(sense.opcode, 0x5C) << "the base keeps no error data";
}

}  // namespace
