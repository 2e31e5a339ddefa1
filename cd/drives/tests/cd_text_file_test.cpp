// The CD-TEXT file: round trip, layout, and the damaged files it refuses.
#include <gtest/gtest.h>

#include <string>

#include "cd/drives/cd_text_file.h"
#include "testing/test_support.h"

namespace {

using vs::testing::ReadFile;
using vs::testing::TestPath;
using vs::testing::WriteFile;

// Entries run from 0 to the track count, so three tracks give four entries per block. The fields
// are filled unevenly on purpose: entry 2 has no performer and only entry 1 has a writer, so the
// round trip also covers texts that were not set.
CCdTextInfo TwoBlocksThreeTracks() {
  int32_t codes[] = {0x09, 0x69};
  CCdTextInfo info;
  info.CreateCdTextInfo(2, 3, codes);
  for (int b = 0; b < 2; ++b) {
    for (int e = 0; e < 4; ++e) {
      const std::string tag = std::to_string(b) + std::to_string(e);
      info.SetTitle(b, e, ("title " + tag).c_str());
      if (e != 2) info.SetPerformer(b, e, ("performer " + tag).c_str());
      if (e == 1) info.SetWriter(b, e, "w");
      // Block 1 gets two bytes above 0x7F, which must come back unchanged.
      info.SetArranger(b, e, b ? "\x82\xA0" : "");
    }
  }
  return info;
}

// Builds the 72-byte header by hand, so the reader is tested without relying on the writer. Byte
// 36 holds the blocks, byte 37 the entries per block (tracks plus one), and language codes start
// at 40, four bytes apart.
std::string Header(const std::string& text, uint8_t blocks, uint8_t entries) {
  std::string header(72, '\0');
  header.replace(0, text.size(), text);
  header[36] = static_cast<char>(blocks);
  header[37] = static_cast<char>(entries);
  header[40] = 0x09;
  return header;
}

void ExpectSameTexts(CCdTextInfo& a, CCdTextInfo& b) {
  // A failed ASSERT leaves only this helper, which is enough to keep the loops from indexing `b`
  // with counts it does not have.
  ASSERT_EQ(a.GetLangCount(), b.GetLangCount());
  ASSERT_EQ(a.GetTrackCount(), b.GetTrackCount());
  for (int k = 0; k < a.GetLangCount(); ++k) {
    EXPECT_EQ(a.GetLangCode(k), b.GetLangCode(k));
    for (int e = 0; e < a.GetTrackCount(); ++e) {
      EXPECT_EQ(a.GetTitle(k, e), b.GetTitle(k, e));
      EXPECT_EQ(a.GetPerformer(k, e), b.GetPerformer(k, e));
      EXPECT_EQ(a.GetWriter(k, e), b.GetWriter(k, e));
      EXPECT_EQ(a.GetComposer(k, e), b.GetComposer(k, e));
      EXPECT_EQ(a.GetArranger(k, e), b.GetArranger(k, e));
    }
  }
}

TEST(CdTextFile, RoundTripOfTwoBlocksAndThreeTracks) {
  CCdTextInfo info = TwoBlocksThreeTracks();
  const std::string path = TestPath("tmp/disc.cdt");
  ASSERT_EQ(CdTextSaveFile(path.c_str(), &info), 1u);

  size_t texts = 0;
  for (int b = 0; b < 2; ++b) {
    for (int e = 0; e < 4; ++e) {
      // The 5 counts one terminating zero for each of the entry's five texts.
      texts += info.GetTitle(b, e).GetLength() + info.GetPerformer(b, e).GetLength() + info.GetWriter(b, e).GetLength() +
               info.GetComposer(b, e).GetLength() + info.GetArranger(b, e).GetLength() + 5;
    }
  }
  const std::string bytes = ReadFile(path);
  EXPECT_EQ(bytes.size(), 72 + texts);
  EXPECT_EQ(bytes.substr(0, 21), std::string("CD-TEXT FILE(VELNOR)\0", 21));
  EXPECT_EQ(bytes[36], 2);
  EXPECT_EQ(bytes[37], 4);
  EXPECT_EQ(static_cast<uint8_t>(bytes[44]), 0x69);
  // Eight characters, a zero and three more make 12 bytes: an entry's performer directly follows
  // its title.
  EXPECT_EQ(bytes.substr(72, 12), std::string("title 00\0per", 12));

  CCdTextInfo back;
  ASSERT_EQ(CdTextReadFile(path.c_str(), back), 1u);
  ExpectSameTexts(info, back);
}

TEST(CdTextFile, DamagedFilesAreRefusedAndLeaveTheObjectAlone) {
  const std::string good = Header("CD-TEXT FILE(VELNOR)", 1, 1);
  // Result 45 means the header content is refused, 42 that the file ends too early. The nine-block
  // case carries 9 x 1 x 5 = 45 terminators, so its body is complete and only the block count can
  // cause the refusal.
  const struct {
    const char* name;
    std::string bytes;
    uint32_t result;
  } cases[] = {
      {"another header text", Header("CD-TEXT FILE(OTHER)", 1, 1) + std::string(10, '\0'), 45},
      {"one character longer", Header("CD-TEXT FILE(VELNOR)X", 1, 1) + std::string(10, '\0'), 45},
      {"no zero in the header text", std::string(32, 'C') + good.substr(32) + std::string(10, '\0'), 45},
      {"nine blocks", Header("CD-TEXT FILE(VELNOR)", 9, 1) + std::string(45, '\0'), 45},
      {"cut in the header", good.substr(0, 50), 42},
      {"empty", "", 42},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TestPath("tmp/bad.cdt");
    WriteFile(path, c.bytes);
    CCdTextInfo info(1, 1);
    info.SetTitle(0, 1, "before");
    EXPECT_EQ(CdTextReadFile(path.c_str(), info), c.result);
    EXPECT_EQ(info.GetLangCount(), 1);
    EXPECT_EQ(info.GetTitle(0, 1), "before");
  }
  CCdTextInfo info;
  // A file that cannot be opened gives 18, for reading and saving alike.
  EXPECT_EQ(CdTextReadFile(TestPath("tmp/missing.cdt").c_str(), info), 18u);
  EXPECT_EQ(CdTextSaveFile(TestPath("no/such/folder/x.cdt").c_str(), &info), 18u);
}

TEST(CdTextFile, ACutFileFillsWhatItHoldsAndSaysSo) {
  // Two entries: the file ends inside entry 1's performer, which has no terminator.
  const std::string path = TestPath("tmp/cut.cdt");
  // The explicit lengths keep the embedded zeros: 13 bytes are entry 0's five texts, the last
  // three empty.
  WriteFile(path, Header("CD-TEXT FILE(VELNOR)", 1, 2) + std::string("disc\0band\0\0\0\0", 13) +
                      std::string("one\0perf", 8));
  CCdTextInfo info;
  EXPECT_EQ(CdTextReadFile(path.c_str(), info), 42u);
  EXPECT_EQ(info.GetTitle(0, 0), "disc");
  EXPECT_EQ(info.GetPerformer(0, 0), "band");
  EXPECT_EQ(info.GetTitle(0, 1), "one");
  // The unterminated "perf" is dropped, and the field reads "*" just like the arranger, which the
  // file never reaches.
  EXPECT_EQ(info.GetPerformer(0, 1), "*");
  EXPECT_EQ(info.GetArranger(0, 1), "*");
}

}  // namespace
