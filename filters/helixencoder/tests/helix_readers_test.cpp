// What the encoder reads from outside: saved settings blocks and the SDK's audience files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "filters/helixencoder/helix_encoder_settings.h"
#include "filters/helixencoder/helix_encoding_session.h"
#include "testing/test_support.h"

namespace {

// Writes the block in its saved form. The span's extent is fixed to the block's size, so the
// buffer has to be exactly that long.
std::vector<BYTE> Bytes(const HelixEncoderSettings& block) {
  std::vector<BYTE> bytes(sizeof block);
  WriteSettings(block, std::span<BYTE, sizeof(HelixEncoderSettings)>(bytes.data(), sizeof block));
  return bytes;
}

// A valid block with changes in several places. Mode 3 is the highest video mode the reader takes,
// since the damaged blocks below include a 4 at the same offset.
HelixEncoderSettings Sample() {
  HelixEncoderSettings block;
  SetDefaultSettings(&block);
  block.videoMode = 3;
  block.audioMode = 1;
  block.contentRating = 6;
  block.outputWidth = 320;
  block.audiences[0] = 7;
  std::strcpy(block.title, "Title");
  std::strcpy(block.description, "Notes");
  return block;
}

TEST(HelixSettingsReaderTest, AGoodBlockReadsBackFieldByField) {
  const HelixEncoderSettings block = Sample();
  const std::vector<BYTE> bytes = Bytes(block);
  EXPECT_EQ(bytes[0], 3);  // little-endian, from offset 0
  // Offset 44 is the first audience. The entry after it still holds its default, whose low byte is
  // 0xFF.
  EXPECT_EQ(bytes[44], 7);
  EXPECT_EQ(bytes[48], 0xFF);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 124)), "Title");
  HelixEncoderSettings read;
  ASSERT_TRUE(ReadSettings(bytes, &read));
  // Compares the whole objects, so the bytes behind each text's terminator have to match as well.
  EXPECT_EQ(std::memcmp(&read, &block, sizeof block), 0);
}

TEST(HelixSettingsReaderTest, DamagedBlocksAreRefusedAndChangeNothing) {
  const std::vector<BYTE> good = Bytes(Sample());
  std::vector<std::pair<std::string, std::vector<BYTE>>> damaged;
  damaged.push_back({"empty", {}});
  // One byte too few and one too many: only the exact size is accepted.
  damaged.push_back({"short", std::vector<BYTE>(good.begin(), good.end() - 1)});
  std::vector<BYTE> longer = good;
  longer.push_back(0);
  damaged.push_back({"long", longer});
  // Five texts of 256 bytes follow each other from offset 124, so the last begins at 124 + 4 * 256
  // = 1148. Only one is filled at a time, and a reader that searched beyond a field's end for the
  // terminator would wrongly find one in the next text.
  for (size_t text = 0; text < 5; ++text) {
    std::vector<BYTE> b = good;
    std::memset(b.data() + 124 + 256 * text, 'x', 256);
    damaged.push_back({"unterminated text " + std::to_string(text), b});
  }
  // Pairs of an offset and a value just outside the range of the field there: at offset 0 the
  // values 0 to 3 pass, so 4 and -1 are tried.
  const std::pair<size_t, int32_t> ranges[] = {{0, 4}, {0, -1}, {4, 2}, {12, 3}, {12, -1}, {20, 7}, {20, -1}};
  for (const auto& [offset, value] : ranges) {
    std::vector<BYTE> b = good;
    // Stores the value little-endian as the file does. The unsigned cast makes -1 four bytes of
    // 0xFF.
    for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<BYTE>(static_cast<uint32_t>(value) >> (8 * i));
    damaged.push_back({"field " + std::to_string(offset) + " = " + std::to_string(value), b});
  }
  for (const auto& [what, bytes] : damaged) {
    HelixEncoderSettings block;
    SetDefaultSettings(&block);
    // The copy catches a reader that fills some fields before it finds the damage: a refused block
    // must leave the target as it was.
    const HelixEncoderSettings before = block;
    EXPECT_FALSE(ReadSettings(bytes, &block)) << what;
    EXPECT_EQ(std::memcmp(&before, &block, sizeof block), 0) << what;
  }
}

TEST(HelixAudienceReaderTest, DamagedAudienceFilesAreLeftOut) {
  namespace fs = std::filesystem;
  const std::string folder = vs::testing::TestPath("sdk");
  fs::create_directories(folder + "/tools");
  // A folder whose name ends like an audience file, which must not be read as one.
  fs::create_directories(folder + "/audiences/folder.aud");
  fs::copy_file(vs::testing::ProgramDir() + "/tools/encsession.so", folder + "/tools/encsession.so");
  // Shared by the files below, so that a refused file fails for its own damage. The total in a
  // file's head need not match these streams: the one with 48000 is accepted.
  const std::string streams =
      "[stream]\npluginType=videoStream\nencodingType=cbr\navgBitrate=80000\n"
      "[stream]\npluginType=audioStream\nencodingType=cbr\navgBitrate=32000\n";
  // Only the first and the fourteenth are good, and the first also has a comment and CRLF line
  // ends. The explicit length 27 keeps the bytes behind the NUL, and ten digits are refused
  // although 1234567890 fits in 32 bits. The last has good content under another extension.
  const std::pair<const char*, std::string> files[] = {
      {"01-good.aud", "# a comment\r\nname=First\r\navgBitrate=112000\r\n" + streams},
      {"02-noname.aud", "avgBitrate=112000\n" + streams},
      {"03-rate.aud", "name=Rate\navgBitrate=12x\n" + streams},
      {"04-zero.aud", "name=Zero\navgBitrate=0\n" + streams},
      {"05-nostreams.aud", "name=Alone\navgBitrate=1000\n"},
      {"06-plugin.aud", "name=Plugin\navgBitrate=1000\n[stream]\npluginType=textStream\nencodingType=cbr\navgBitrate=1\n"},
      {"07-noencoding.aud", "name=Kind\navgBitrate=1000\n[stream]\npluginType=audioStream\navgBitrate=1000\n"},
      {"08-line.aud", "name=" + std::string(600, 'n') + "\navgBitrate=1000\n" + streams},
      {"09-nul.aud", std::string("name=Nul\0x\navgBitrate=1000\n", 27) + streams},
      {"10-noequals.aud", "name=Word\navgBitrate=1000\njunk\n" + streams},
      {"11-badkey.aud", "name=Key\navg Bitrate=1000\n" + streams},
      {"12-huge.aud", "name=Huge\navgBitrate=1000\n" + streams + std::string(20000, '#')},
      {"13-digits.aud", "name=Digits\navgBitrate=1234567890\n" + streams},
      {"14-second.aud", "name=Second\navgBitrate=48000\n" + streams},
      {"15-other.txt", "name=Other\navgBitrate=1000\n" + streams},
  };
  for (const auto& [name, text] : files) vs::testing::WriteFile(folder + "/audiences/" + name, text);
  HelixEncodingSession session;
  // No library of this name is in the folder: the session uses the path only to find the folders
  // beside it.
  ASSERT_EQ(session.LoadSdk(folder + "/VsHelixEncoder.so"), S_OK);
  ASSERT_EQ(session.GetAudienceCount(), 2);
  const char* name = nullptr;
  int vbr = -1, rate = 0;
  // Indexes run over the accepted files without gaps, in the order of their names, so the
  // fourteenth file becomes index 1.
  ASSERT_EQ(session.GetAudienceInfo(0, &name, &vbr, &rate), S_OK);
  EXPECT_STREQ(name, "First");
  EXPECT_EQ(vbr, 0);
  EXPECT_EQ(rate, 112000);
  ASSERT_EQ(session.GetAudienceInfo(1, &name, &vbr, &rate), S_OK);
  EXPECT_STREQ(name, "Second");
  // Both ends of the index range are checked, as a negative index must fail too.
  EXPECT_NE(session.GetAudienceInfo(2, &name, &vbr, &rate), S_OK);
  EXPECT_NE(session.GetAudienceInfo(-1, &name, &vbr, &rate), S_OK);
}

}  // namespace
