// The image file's layout, byte for byte, and the damaged files the drive refuses.
#include <functional>
#include <initializer_list>

#include "cd/drives/image_file.h"
#include "image_fixture.h"
#include "user/ui_forwarders.h"

namespace {

// Checks the functions that turn image structures into bytes and back, then runs an image drive
// and compares the file it leaves with fixed offsets. Numbers are little-endian; U32At reads them
// and PutU32 patches them. The offsets build on one another: the file header takes 104 bytes and a
// session header 6008, so the first session's data starts at 6112. The last test records a good
// image, damages copies of it and expects the drive to refuse each one and leave its bytes alone.
uint32_t U32At(const std::string& bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
         static_cast<uint8_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

// Overwrites four bytes in place, low byte first, and never grows the string, so at + 3 must lie
// inside it.
void PutU32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

TEST(ImageFile, TheTrackRecordIsTheCueSheetAsItLiesInMemory) {
  CueSheet sheet;
  std::memset(&sheet, 0, sizeof sheet);  // alignment bytes zero, as the file stores them
  sheet.session = 2;
  sheet.track = 7;
  sheet.index = 1;
  sheet.trackType = 3;
  sheet.copyPermitted = 1;
  sheet.preEmphasis = 1;
  // Thirteen bytes are the twelve characters and their terminating zero.
  std::memcpy(sheet.isrc, "JPABC0412345", 13);
  sheet.preGap = 150;
  sheet.startMSF[0] = 12;
  sheet.startMSF[1] = 34;
  sheet.startMSF[2] = 56;
  // This is -150 as an unsigned 32-bit value: addresses before zero are stored in two's
  // complement.
  sheet.startAddress = 0xFFFFFF6A;
  sheet.length = 123456;
  sheet.tail = 2;
  uint8_t record[60];
  drivelib::image::WriteTrack(sheet, record);
  EXPECT_EQ(std::memcmp(record, &sheet, 60), 0);
  const CueSheet back = drivelib::image::ReadTrack(record);
  // The comparison covers alignment bytes too, so ReadTrack has to return them as zero and not
  // only get the fields right.
  EXPECT_EQ(std::memcmp(&back, &sheet, 60), 0);
}

TEST(ImageFile, HeadersComeBackAsTheSameBytes) {
  using namespace drivelib::image;
  SessionHeader session{};
  session.trackCount = 2;
  session.headerPosition = kFirstSessionPosition;
  session.nextHeaderPosition = 0x1234;
  session.startAddress = 5;
  session.nextStartAddress = 6;
  session.firstTrack = 1;
  session.lastTrack = 2;
  session.hasCdText = 1;
  session.tracks[1].track = 2;
  session.tracks[1].copyPermitted = -1;
  session.tracks[1].tail = 9;
  session.cdTextBlockCount = 3;
  session.cdTextEntryCount = 4;
  session.cdTextSize = 0x100;
  session.cdTextLanguages[7] = 9;
  SessionHeaderBytes expected{};
  // Bytes that no call names stay zero from the initialiser, so the comparison also catches a
  // stray value written between fields.
  const auto put = [&expected](size_t at, std::initializer_list<uint8_t> values) {
    for (const uint8_t value : values) expected[at++] = value;
  };
  // Five 32-bit fields in a row: track count at 0, own position 104 at 4, next position at 8,
  // start at 12 and next start at 16. The list stops after the low byte of the 6 because the rest
  // is zero.
  put(0, {2, 0, 0, 0, 104, 0, 0, 0, 0x34, 0x12, 0, 0, 5, 0, 0, 0, 6});
  put(24, {1, 2, 1});
  // Track records start at 28 and take 60 bytes each, so tracks[1] begins at 28 + 60 = 88.
  put(88 + 1, {2});
  put(88 + 8, {0xFF, 0xFF, 0xFF, 0xFF});
  put(88 + 56, {9});
  // The CD-TEXT fields follow room for 99 records: 28 + 99 * 60 = 5968. The size sits at 5972.
  put(5968, {3, 4, 0, 0, 0x00, 0x01});
  // Languages take four bytes each from 5976, so entry 7 ends exactly at 6008, the end of the
  // header.
  put(5976 + 4 * 7, {9});
  EXPECT_EQ(Write(session), expected);
  const SessionHeader back = ReadSessionHeader(expected);
  EXPECT_EQ(back.nextHeaderPosition, 0x1234u);
  EXPECT_EQ(back.tracks[1].copyPermitted, -1);
  EXPECT_EQ(back.cdTextLanguages[7], 9u);
  EXPECT_EQ(Write(back), expected);

  FileHeader file = BlankFileHeader();
  file.discInformation.leadInStart = -150;
  file.fileEndPosition = 0xABCD;
  const FileHeaderBytes fileBytes = Write(file);
  EXPECT_EQ(std::string(fileBytes.begin(), fileBytes.begin() + 20), kSignature);
  EXPECT_EQ(U32At(std::string(fileBytes.begin(), fileBytes.end()), 32), kVersion);
  // The disc information starts at 56 and holds the lead-in start 20 bytes in.
  EXPECT_EQ(U32At(std::string(fileBytes.begin(), fileBytes.end()), 56 + 20), static_cast<uint32_t>(-150));
  EXPECT_EQ(U32At(std::string(fileBytes.begin(), fileBytes.end()), 100), 0xABCDu);
  EXPECT_EQ(Write(ReadFileHeader(fileBytes)), fileBytes);
}

TEST_F(ImageDriveTest, ABlankImageIsAHeaderAndAnEmptySession) {
  OpenBlank();
  // The file is read by its path while the drive still has it open, so the headers must reach it
  // without a close.
  const std::string bytes = Bytes();
  ASSERT_EQ(bytes.size(), 6112u);
  EXPECT_EQ(bytes.substr(0, 32), std::string("VelnorDisc ImageFile") + std::string(12, '\0'));
  EXPECT_EQ(U32At(bytes, 32), 1u);
  EXPECT_EQ(U32At(bytes, 52), 0u) << "tracks";
  EXPECT_EQ(U32At(bytes, 56), 0u) << "erasable as stored";
  // The explicit length is needed because the literal starts with a zero byte, where a plain
  // conversion would stop.
  EXPECT_EQ(bytes.substr(60, 6), std::string("\0\0\1\1\1\1", 6));
  EXPECT_EQ(U32At(bytes, 100), 0u) << "file end";
  EXPECT_EQ(U32At(bytes, 104 + 4), 104u) << "the session header's own position";
  EXPECT_EQ(bytes.substr(104, 4) + bytes.substr(112), std::string(4 + 6112 - 112, '\0'));
}

TEST_F(ImageDriveTest, TheCdTextHeaderIsItsWordsBehindTheFirstSessionHeader) {
  OpenBlank();
  drivelib::image::CdTextHeader header{};
  header.words[0] = 0x11223344u;
  header.words[1] = 5;
  header.words[9] = 0xFFFFFFFFu;
  ASSERT_EQ(drive_.SetCdTextHeader(&header), 1u);
  const std::string bytes = Bytes();
  ASSERT_GE(bytes.size(), 6112u + 40);
  EXPECT_EQ(U32At(bytes, 6112), 0x11223344u);
  EXPECT_EQ(U32At(bytes, 6116), 5u);
  // Words 2 to 8 were left zero: seven words of four bytes between offsets 6120 and 6148.
  EXPECT_EQ(bytes.substr(6120, 28), std::string(28, '\0'));
  EXPECT_EQ(U32At(bytes, 6148), 0xFFFFFFFFu);
  drivelib::image::CdTextHeader back{};
  EXPECT_EQ(drive_.GetCdTextHeader(&back), 1u) << "a second word marks CD-TEXT";
  EXPECT_EQ(std::memcmp(&back, &header, sizeof header), 0);
}

TEST_F(ImageDriveTest, TheFileHeaderFollowsTheRecording) {
  OpenBlank();
  SetWrite(2, 1);
  // The 1150 blocks include the pre-gap of 150 and run from -150 up to 1000. The stored record
  // leaves the pre-gap out, hence start 0 and length 1000 below.
  CueSheet track = Track(1, -150, 1150, 150);
  const uint8_t catalog[] = "0123456789012";
  ASSERT_EQ(drive_.SendCueSheet(const_cast<uint8_t*>(catalog), &track, 1, nullptr), 1u);
  Write(0, 10);
  const std::string bytes = Bytes();
  EXPECT_EQ(bytes.substr(36, 16), std::string("0123456789012\0\0\0", 16));
  EXPECT_EQ(U32At(bytes, 52), 1u);
  EXPECT_EQ(bytes.substr(60, 6), std::string("\0\1\1\2\2\2", 6));
  // Only the 10 blocks written so far count here, while the next header's position below already
  // leaves room for all 1150.
  EXPECT_EQ(U32At(bytes, 100), 6112u + 10 * 2352) << "file end";
  // Session 1: one record, then the empty header of session 2 where the next one points.
  EXPECT_EQ(U32At(bytes, 104), 1u);
  const uint32_t next = U32At(bytes, 104 + 8);
  EXPECT_EQ(next, 6112u + 1150 * 2352);
  EXPECT_EQ(U32At(bytes, 104 + 16), 12550u);
  EXPECT_EQ(bytes[104 + 28 + 1], 1) << "track number of the record";
  EXPECT_EQ(U32At(bytes, 104 + 28 + 48), 0u) << "start address";
  EXPECT_EQ(U32At(bytes, 104 + 28 + 52), 1000u) << "length";
  ASSERT_EQ(bytes.size(), next + 6008u);
  EXPECT_EQ(U32At(bytes, next + 4), next);
  EXPECT_EQ(U32At(bytes, next + 12), 12550u);
}

// A recorded image of two session headers to damage.
void RecordImage(TestImageDrive& drive) {
  WriteParameter p{};
  p.multiSession = 1;
  drive.SetWriteParameterModePage(&p, nullptr);
  CueSheet track = Track(1, 0, 20);
  EXPECT_EQ(drive.SendCueSheet(nullptr, &track, 1, nullptr), 1u);
  std::vector<uint8_t> data = Blocks(0, 20, 2352);
  EXPECT_EQ(drive.WriteCD(2, 1, 0, data.data(), 20, 0), 1u);
  // Closed so that the caller can replace the file's bytes and open it again.
  drive.CloseFile();
}

TEST_F(ImageDriveTest, DamagedImagesAreRefusedAndNeverOverwritten) {
  ASSERT_EQ(drive_.OpenFile(Path("damaged.img").c_str(), 0), 1u);
  RecordImage(drive_);
  const std::string good = Bytes("damaged.img");
  const size_t second = U32At(good, 104 + 8);
  ASSERT_EQ(good.size(), second + 6008);
  const auto patched = [&](size_t at, uint32_t value) {
    std::string bytes = good;
    PutU32(bytes, at, value);
    return bytes;
  };
  std::string nineBlocks = good;
  // The block count is a single byte; patched would also overwrite the entry count beside it. Nine
  // is one more than the eight language slots.
  nineBlocks[104 + 5968] = 9;
  std::string otherSignature = good;
  otherSignature[0] = 'X';
  // Position 50 falls inside the file header and 104 + 100 inside the first session header. Adding
  // a header's 6008 bytes to 0x7FFFFFF0 exceeds a signed 32-bit number. The value 0x00030100 sets
  // bytes 60 to 63 to 0, 1, 3, 0.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"cut after the file header", good.substr(0, 104)},
      {"cut inside the file header", good.substr(0, 60)},
      {"cut inside a session header", good.substr(0, 3000)},
      {"cut inside the second session header", good.substr(0, second + 100)},
      {"a chain that points back", patched(104 + 8, 50)},
      {"a chain that points into its own header", patched(104 + 8, 104 + 100)},
      {"a chain past the end", patched(104 + 8, 0x7FFFFFF0)},
      {"a header that is not where it says", patched(second + 4, 104)},
      {"100 tracks in a session", patched(104, 100)},
      {"a track count other than the sessions'", patched(52, 5)},
      {"more sessions than headers", patched(60, 0x00030100)},
      {"cdTextSize beyond the file", patched(104 + 5972, 0x10000000)},
      {"nine CD-TEXT blocks", nineBlocks},
      {"another signature", otherSignature},
      {"version 2", patched(32, 2)},
      {"an empty file", ""},
  };
  // Answers message boxes at once. Only EXPECT checks may stand between here and the reset, as a
  // failing ASSERT would return with the hook still installed.
  vs::user::SetMessageBoxHook([](const char*, const char*, UINT) { return IDOK; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vs::testing::WriteFile(Path("damaged.img"), c.bytes);
    for (int create : {0, 1}) {
      EXPECT_EQ(drive_.OpenFile(Path("damaged.img").c_str(), create), 45u);
      EXPECT_EQ(drive_.TestUnitReady(), 7u);
    }
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole images.
    EXPECT_TRUE(Bytes("damaged.img") == c.bytes);
  }
  vs::user::SetMessageBoxHook(nullptr);
  vs::testing::WriteFile(Path("damaged.img"), good);
  // Shows that the refusals came from the damage, and that the same drive object can still open an
  // image after them.
  ASSERT_EQ(drive_.OpenFile(Path("damaged.img").c_str(), 0), 1u) << "the undamaged image opens";
  EXPECT_EQ(Toc().size(), 1u);
}

}  // namespace
