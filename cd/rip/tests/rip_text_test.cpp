/*
 * Checks the CD-Text parser, the language finder and the capability page decoder against byte
 * arrays built by hand, so no drive is needed. Small builders make single 18-byte packs, which are
 * joined into one buffer and parsed into a reference-counted text held by a releasing wrapper. The
 * capability cases build a mode sense reply in the same way, with page bytes whose values follow
 * from their offsets.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cd/rip/rip_capabilities.h"
#include "cd/rip/rip_text.h"

namespace {

using cdrip::ParseCdTextPacks;
using cdrip::RipText;

using Pack = std::array<uint8_t, 18>;

// The payload is bytes 4 to 15; longer text is cut at 12 bytes and shorter text leaves zeros,
// which the parser reads as terminators or padding. Bytes 2, 3, 16 and 17 stay zero. Callers give
// explicit string lengths because the texts contain zeros.
Pack Text(uint8_t type, uint8_t track, const std::string& twelve) {
  Pack p{};
  p[0] = type;
  p[1] = track;
  std::memcpy(p.data() + 4, twelve.data(), std::min<size_t>(12, twelve.size()));
  return p;
}

// Pass at most 12 values, since the loop does not check the count. The fifth value lands in byte
// 8, where element 2 keeps the language code of block 0; the sixth is that of block 1.
Pack Size(uint8_t element, std::initializer_list<uint8_t> bytes4to15) {
  Pack p{};
  p[0] = 0x8F;
  p[1] = element;
  size_t i = 4;
  for (uint8_t b : bytes4to15) p[i++] = b;
  return p;
}

std::vector<uint8_t> Join(std::initializer_list<Pack> packs) {
  std::vector<uint8_t> all;
  for (const Pack& p : packs) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Owns one reference to the text. An implicit copy would duplicate the pointer and release it
// twice, so results are built in place from the returned braces.
struct Parsed {
  int result;
  RipText* text;
  ~Parsed() {
    if (text) text->Release();
  }
};

// The pointer starts as null so that a refused parse can be seen to have left no text.
Parsed Parse(const std::vector<uint8_t>& packs, int tracks) {
  RipText* text = nullptr;
  const int result = ParseCdTextPacks(packs.data(), static_cast<int>(packs.size() / 18), tracks, &text);
  return {result, text};
}

TEST(RipCdText, PacksGiveTextsByEntryAcrossPacks) {
  // "A long first" runs over a pack end; a double zero ends one text once.
  const auto packs = Join({
      Text(0x80, 0, std::string("Album\0A long", 12)),
      Text(0x80, 1, std::string(" first\0\0", 8)),
      Text(0x80, 2, std::string("Two\0", 4)),
      Text(0x81, 0, std::string(" \0\tX\0", 5)),  // " " is no performer; a tab stays
      Size(0, {0x00}),
      Size(2, {0, 0, 0, 0, 0x09}),
  });
  Parsed p = Parse(packs, 2);
  ASSERT_EQ(p.result, 1);
  RipText& t = *p.text;
  EXPECT_EQ(t.GetBlockCount(), 1);
  // Two tracks give three entries, because entry 0 belongs to the whole disc.
  EXPECT_EQ(t.GetTrackCount(), 3);
  EXPECT_EQ(t.GetLanguageCode(0), 9);
  EXPECT_STREQ(t.GetTitle(0, 0), "Album");
  EXPECT_STREQ(t.GetTitle(0, 1), "A long first");
  EXPECT_STREQ(t.GetTitle(0, 2), "Two");
  EXPECT_STREQ(t.GetPerformer(0, 0), "");
  EXPECT_STREQ(t.GetPerformer(0, 1), "\tX");
  EXPECT_STREQ(t.GetComposer(0, 1), "");
  // An entry or block out of range gives null, while a text that is merely absent gives an empty
  // string.
  EXPECT_EQ(t.GetTitle(0, 3), nullptr);
  EXPECT_EQ(t.GetTitle(1, 0), nullptr);
  EXPECT_EQ(t.GetLanguageCode(1), 0);
  EXPECT_EQ(t.GetCharacterWidth(0x169), 2);  // low byte 105
  EXPECT_EQ(t.GetCharacterWidth(9), 1);
  uint64_t tag = t.GetTag();
  void* same = nullptr;
  EXPECT_EQ(t.QueryInterface(static_cast<uint32_t>(tag), static_cast<uint32_t>(tag >> 32), &same), 0);
  EXPECT_EQ(same, p.text);
  // The successful query added a reference, so this release leaves one, which the wrapper drops at
  // the end.
  EXPECT_EQ(t.Release(), 1);
  EXPECT_EQ(t.QueryInterface(1, 2, &same), static_cast<int32_t>(0x80004002));
}

TEST(RipCdText, BlocksAndCharacterCodes) {
  // Block 0 Latin-1, block 1 MS-JIS; each block ends with its element 2 size pack.
  const auto packs = Join({
      Text(0x80, 0, std::string("Caf\xE9\0", 5)),
      Size(0, {0x00}),
      Size(2, {0, 0, 0, 0, 0x09, 0x69}),
      Text(0x80, 0, std::string("\x93\xFA\x96\x7B\0", 5)),  // "日本" in code page 932
      Text(0x81, 0, std::string("\x81\x40\0", 3)),           // the double-byte space: no performer
      Size(0, {0x80}),
      Size(2, {0, 0, 0, 0, 0x09, 0x69}),
  });
  Parsed p = Parse(packs, 1);
  ASSERT_EQ(p.result, 1);
  EXPECT_EQ(p.text->GetBlockCount(), 2);
  EXPECT_EQ(p.text->GetLanguageCode(1), 0x69);
  // Texts come out as UTF-8 whatever the block's character code: the single byte E9 becomes C3 A9.
  EXPECT_STREQ(p.text->GetTitle(0, 0), "Caf\xC3\xA9");
  EXPECT_STREQ(p.text->GetTitle(1, 0), "\xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_STREQ(p.text->GetPerformer(1, 0), "");
}

// An empty text is an entry too, in single- and double-byte blocks: the texts after it keep their
// places, and the padding after the last entry names none.
TEST(RipCdText, AnEmptyTextKeepsTheNextInPlace) {
  // The first zero ends entry 0, the second entry 1, and the third at once ends an empty entry 2,
  // so "L" opens entry 3 and the next pack completes it as "Last". In the double-byte block a
  // terminator is two zeros, so the four zeros after 82 A0 end entry 0 and an empty entry 1.
  const auto packs = Join({
      Text(0x81, 0, std::string("Same\0Same\0\0L", 12)),
      Text(0x81, 3, std::string("ast\0", 4)),
      Size(0, {0x00}),
      Size(2, {0, 0, 0, 0, 0x09, 0x69}),
      Text(0x80, 0, std::string("\x82\xA0\0\0\0\0\x82\xA2\0\0", 10)),
      Size(0, {0x80}),
      Size(2, {0, 0, 0, 0, 0x09, 0x69}),
  });
  Parsed p = Parse(packs, 3);
  ASSERT_EQ(p.result, 1);
  const char* performers[] = {"Same", "Same", "", "Last"};
  for (int e = 0; e < 4; ++e) EXPECT_STREQ(p.text->GetPerformer(0, e), performers[e]) << e;
  EXPECT_STREQ(p.text->GetTitle(1, 0), "\xE3\x81\x82");
  EXPECT_STREQ(p.text->GetTitle(1, 1), "");
  EXPECT_STREQ(p.text->GetTitle(1, 2), "\xE3\x81\x84");
  EXPECT_STREQ(p.text->GetTitle(1, 3), "");
  // A text that goes on past the last track is damage.
  EXPECT_EQ(Parse(Join({Text(0x80, 2, std::string("\0\0X\0", 4)), Size(0, {0}), Size(2, {0, 0, 0, 0, 9})}), 3).result, 35);
}

TEST(RipCdText, LanguagesAndRefusals) {
  int codes[8] = {};
  struct Case {
    const char* what;
    std::vector<uint8_t> packs;
    int tracks;
    int languages;
    int firstCode;
    int result;
  } cases[] = {
      {"element 0 only, MS-JIS", Join({Text(0x80, 0, std::string("A\0", 2)), Size(0, {0x80})}), 1, 1, 105, 1},
      {"element 0 only, other", Join({Text(0x80, 0, std::string("A\0", 2)), Size(0, {0x01})}), 1, 1, 9, 1},
      {"element 2 without codes", Join({Size(0, {0}), Size(2, {})}), 1, 1, 9, 1},
      {"no size pack", Join({Text(0x80, 0, std::string("A\0", 2))}), 1, 0, 0, 34},
      {"eight codes, all taken", Join({Size(2, {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8})}), 1, 8, 1, 1},
      // Twelve non-zero bytes: only the eight code bytes count, and no more than eight blocks come.
      {"nine codes and more", Join({Size(2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})}), 1, 8, 5, 1},
      {"track beyond the audio tracks", Join({Text(0x80, 2, std::string("A\0", 2)), Size(0, {0})}), 1, 1, 9, 35},
      {"no audio track", Join({Size(0, {0})}), 0, 1, 9, 34},
  };
  for (const Case& c : cases) {
    // The finder sees only the packs, not the track count, so the case without audio tracks still
    // yields one language while the parse refuses with 34. Without codes in element 2 it falls
    // back on the character code in element 0: 0x80 gives 105, the others here give 9.
    EXPECT_EQ(cdrip::FindCdTextLanguages(c.packs.data(), static_cast<int>(c.packs.size() / 18), codes), c.languages)
        << c.what;
    // The array is shared by the cases, so after a count of 0 it may still hold an earlier case's
    // code.
    if (c.languages) {
      EXPECT_EQ(codes[0], c.firstCode) << c.what;
    }
    Parsed p = Parse(c.packs, c.tracks);
    EXPECT_EQ(p.result, c.result) << c.what;
    EXPECT_EQ(p.text != nullptr, c.result == 1) << c.what;
  }
  EXPECT_EQ(Parse({}, 1).result, 34);
}

// Mode data of MODE SENSE(10) for page 0x2A with `pageLength` claimed and `sent` page bytes present.
std::vector<uint8_t> ModeData(uint8_t pageLength, size_t sent, uint16_t blockDescriptors = 0) {
  // An 8-byte header comes first, then the block descriptors, then the page. Bytes 6 and 7 hold
  // the descriptor length, high byte first.
  std::vector<uint8_t> data(8 + blockDescriptors + sent, 0);
  data[6] = static_cast<uint8_t>(blockDescriptors >> 8);
  data[7] = static_cast<uint8_t>(blockDescriptors);
  uint8_t* page = data.data() + 8 + blockDescriptors;
  // Written unconditionally, so `sent` must be at least 1.
  page[0] = 0x2A;
  if (sent > 1) page[1] = pageLength;
  // Each value names its offset: bytes 8 and 9 read as 0x4849, bytes 20 and 21 as 0x5455.
  for (size_t i = 2; i < sent; ++i) page[i] = static_cast<uint8_t>(0x40 + i);
  return data;
}

// The page's length byte does not count the first two bytes, so length 19 ends at byte 20 and cuts
// the field at 20-21 in half, which leaves it 0xFFFF. Length 6 ends at byte 7, just enough for the
// flags there.
TEST(RipCapabilities, OnlyWhatThePageAndTheDataReachIsDecoded) {
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    int result;
    uint8_t byte7;       // byte7Flags[3]: page byte 7 bit 0
    uint16_t maxRead;    // page bytes 8-9
    uint16_t writeNow;   // page bytes 20-21
  } cases[] = {
      {"whole page", ModeData(20, 22), 1, (0x47 & 1), 0x4849, 0x5455},
      {"length 6", ModeData(6, 22), 1, 1, 0xFFFF, 0xFFFF},
      {"length 19", ModeData(19, 22), 1, 1, 0x4849, 0xFFFF},
      {"claims 20, sends 10", ModeData(20, 10), 1, 1, 0x4849, 0xFFFF},
      {"8 bytes of block descriptors", ModeData(20, 22, 8), 1, 1, 0x4849, 0x5455},
      {"9 bytes of block descriptors", ModeData(20, 22, 9), 25, 0xFF, 0xFFFF, 0xFFFF},
      {"header only", std::vector<uint8_t>(8, 0), 25, 0xFF, 0xFFFF, 0xFFFF},
  };
  for (const Case& c : cases) {
    // Left uninitialised on purpose of the check: the decoder itself has to fill in 0xFF, even
    // when it returns 25.
    DriveCapabilities caps;
    EXPECT_EQ(cdrip::DecodeCapabilities(c.data.data(), c.data.size(), &caps), c.result) << c.what;
    EXPECT_EQ(caps.byte7Flags[3], c.byte7) << c.what;
    EXPECT_EQ(caps.maxReadSpeed, c.maxRead) << c.what;
    EXPECT_EQ(caps.currentWriteSpeed, c.writeNow) << c.what;
  }
  DriveCapabilities caps;
  const auto zeroLength = ModeData(0, 22);
  ASSERT_EQ(cdrip::DecodeCapabilities(zeroLength.data(), zeroLength.size(), &caps), 1);
  EXPECT_EQ(caps.readFlags[0], 0xFF);
  // Length 1 reaches page byte 2 only, so the read flags are decoded and the write flags from byte
  // 3 stay 0xFF.
  const auto one = ModeData(1, 22);
  ASSERT_EQ(cdrip::DecodeCapabilities(one.data(), one.size(), &caps), 1);
  EXPECT_EQ(caps.readFlags[2], 0x42 & 1);  // page byte 2 bit 0
  EXPECT_EQ(caps.writeFlags[0], 0xFF);
}

}  // namespace
