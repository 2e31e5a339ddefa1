// CD-TEXT: the object's texts, the pack CRC, the pack builders and the lead-in form, checked against
// the layout by hand and against libcdio's CD-TEXT parser.
#include <gtest/gtest.h>

#include <cdio/cdtext.h>
#include <libburn/libburn.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cd/drives/cd_text_info.h"

namespace {

using Packs = std::vector<std::vector<uint8_t>>;

// Copies each 18-byte pack out of the buffer before freeing it. The buffer belongs to the caller
// and is released with free. The count starts at -1, so a call that leaves it alone gives an empty
// list instead of a read through a null pointer.
Packs AllPacks(CCdTextInfo& info) {
  uint8_t* buffer = nullptr;
  int32_t count = -1;
  EXPECT_EQ(info.MakeCdTextPackIndicatorAll(&buffer, count), 1u);
  Packs packs;
  for (int32_t p = 0; p < count; ++p) packs.emplace_back(buffer + 18 * p, buffer + 18 * (p + 1));
  std::free(buffer);
  return packs;
}

// The 36 text bytes of the size packs of a block.
std::vector<uint8_t> SizeInfo(const Packs& packs, int block) {
  std::vector<uint8_t> info;
  for (const auto& pack : packs) {
    // Bits 4 to 6 of byte 3 hold the block number. The mask of 7 drops bit 7, which double-byte
    // blocks set: 0x90 shifted gives 9, and 9 & 7 is block 1.
    if (pack[0] == 0x8F && ((pack[3] >> 4) & 7) == block) info.insert(info.end(), pack.begin() + 4, pack.begin() + 16);
  }
  return info;
}

// The iterator form keeps the zero bytes inside the 12 text bytes, since terminators and padding
// are part of what the tests compare.
std::string Text(const std::vector<uint8_t>& pack) { return std::string(pack.begin() + 4, pack.begin() + 16); }

// One block of `tracks` tracks whose entries carry the given titles.
CCdTextInfo OneBlock(int32_t code, int32_t tracks, std::vector<const char*> titles) {
  int32_t codes[] = {code};
  CCdTextInfo info;
  info.CreateCdTextInfo(1, tracks, codes);
  // Entry 0 is the album and entry e is track e. The result is not checked, so a title past the
  // last track would be dropped without a word.
  for (size_t e = 0; e < titles.size(); ++e) info.SetTitle(0, static_cast<int32_t>(e), titles[e]);
  return info;
}

// libburn's reading of packs, as its CD-TEXT input sheets: block → "entry field" → text, where the
// fields are "Title", "Artist", "Songwriter", "Composer" and "Arranger" and entry 0 is the album.
using Sheet = std::map<int, std::map<std::string, std::string>>;
Sheet LibburnSheet(uint8_t* packs, int32_t count, int32_t tracks) {
  // libburn must be initialized before its other calls. The static does it once per process,
  // however many sheets are read.
  static const bool started = burn::burn_initialize() == 1;
  EXPECT_TRUE(started);
  char* result = nullptr;
  int code = 0;
  Sheet sheet;
  // A refusal returns an empty sheet. Callers index it with [], which answers an empty text for a
  // missing key, so the mismatch shows at the entries that should hold a text.
  if (burn::burn_make_input_sheet_v07t(packs, count, 1, tracks, &result, &code, 0) <= 0 || !result) return sheet;
  std::istringstream lines(result);
  // The stream has its own copy of the text, so libburn's string can go before the lines are read.
  std::free(result);
  int block = -1;
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find(" = ");
    if (equals == std::string::npos) continue;
    std::string key = line.substr(0, equals);
    // Keys are padded with blanks up to the equals sign. If a key were all blanks, npos + 1 would
    // wrap to 0 and the whole key would be erased.
    key.erase(key.find_last_not_of(' ') + 1);
    const std::string value = line.substr(equals + 3);
    // The version line opens each block's sheet, so the counter goes from -1 to 0 at the first
    // one, and the lines after it belong to that block.
    if (key == "Input Sheet Version") ++block;
    int entry = 0;
    std::string field = key;
    if (key.rfind("Track ", 0) == 0) {
      // In "Track 07 Title" the number starts at offset 6 and the field name at offset 9. This
      // relies on two-digit track numbers, which cover the 99 tracks a disc can have.
      entry = std::atoi(key.c_str() + 6);
      field = key.substr(9);
    } else if (key == "Album Title") {
      field = "Title";
    } else if (key == "Artist Name") {
      field = "Artist";
    }
    sheet[block][std::to_string(entry) + " " + field] = value;
  }
  return sheet;
}

// Recomputes the CRC over the first 16 bytes of each pack and compares it with bytes 16 and 17,
// high byte first: a CRC of 0x1234 is stored as 0x12, 0x34. The loop takes each pack by value
// because the call needs a pointer to writable bytes.
void ExpectCrcs(CCdTextInfo& info, const Packs& packs) {
  for (auto pack : packs) {
    const uint32_t crc = info.CreateCRC(16, pack.data());
    EXPECT_EQ(pack[16], crc >> 8);
    EXPECT_EQ(pack[17], crc & 0xFF);
  }
}

// A default-constructed object has no blocks, so setting fails with 0 and reading gives an empty
// text. Bad positions behave the same way in a sized object.
TEST(CdTextInfo, TextsNeedASizedObjectAndAnExistingPosition) {
  CCdTextInfo empty;
  EXPECT_EQ(empty.SetTitle(0, 0, "x"), 0);
  EXPECT_TRUE(empty.GetTitle(0, 0).IsEmpty());

  CCdTextInfo info(2, 3);
  EXPECT_EQ(info.GetLangCount(), 2);
  // Three tracks make four entries, because entry 0 is the album. Entries 0 to 3 are therefore
  // valid, and 4 is refused below.
  EXPECT_EQ(info.GetTrackCount(), 4);
  EXPECT_EQ(info.SetArranger(1, 3, "arr"), 1);
  EXPECT_EQ(info.GetArranger(1, 3), "arr");
  EXPECT_EQ(info.SetTitle(1, 4, "x"), 0) << "entry beyond the tracks";
  EXPECT_EQ(info.SetTitle(2, 0, "x"), 0) << "block not in use";
  EXPECT_EQ(info.SetTitle(8, 0, "x"), 0);
  EXPECT_EQ(info.SetTitle(-1, 0, "x"), 0);
  EXPECT_TRUE(info.GetTitle(0, -1).IsEmpty());

  CString found;
  info.SetPerformer(0, 2, "p2");
  // The search starts at the given entry and returns the index of the first one that holds a text:
  // from 0 it finds entry 2, from 3 it finds nothing and returns -1.
  EXPECT_EQ(info.GetNextTextInfo(0, 0x81, 0, found), 2);
  EXPECT_EQ(found, "p2");
  EXPECT_EQ(info.GetNextTextInfo(0, 0x81, 3, found), -1);
  EXPECT_EQ(info.GetNextTextInfo(0, 0x85, 0, found), -1) << "no texts of other types";

  EXPECT_EQ(info.GetCharactorByte(0x69), 2);
  EXPECT_EQ(info.GetCharactorByte(0x65), 2);
  EXPECT_EQ(info.GetCharactorByte(0x75), 2);
  EXPECT_EQ(info.GetCharactorByte(0x09), 1);
}

// The code array has nine members, so that even the refused call for nine blocks is given a code
// for each block it asks for.
TEST(CdTextInfo, SizingRefusesMoreThanEightBlocksAndKeepsLaterBlocks) {
  int32_t codes[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  CCdTextInfo info;
  ASSERT_EQ(info.CreateCdTextInfo(2, 1, codes), 0);
  info.SetTitle(1, 1, "kept");
  EXPECT_EQ(info.CreateCdTextInfo(9, 1, codes), 45);
  EXPECT_EQ(info.GetLangCount(), 2) << "a refused count changes nothing";
  EXPECT_EQ(info.GetTitle(1, 1), "kept");
  // Shrinking to one block only changes the count and the codes. Reading block 1 still works
  // afterwards, whereas setting a text in a block not in use is refused.
  ASSERT_EQ(info.CreateCdTextInfo(1, 1, codes), 0);
  EXPECT_EQ(info.GetLangCode(0), 9);
  EXPECT_EQ(info.GetTitle(1, 1), "kept") << "blocks beyond the new count keep their texts";
}

// CRC-16/GSM has the polynomial 0x1021, starts at 0 and inverts its result. 0xCE3C is its
// well-known check value for the digits 1 to 9.
TEST(CdTextPacks, CrcIsCrc16Gsm) {
  CCdTextInfo info;
  uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(info.CreateCRC(9, digits), 0xCE3Cu);
  EXPECT_EQ(info.CreateCRC(3, abc), 0x6229u);
}

// The text bytes are "A" and "BC" with their terminators, five bytes, then one zero for the
// untitled track 2, then six of padding. That fills one title pack, and the three size packs
// follow it.
TEST(CdTextPacks, OneBlockWithAOneCharacterDiscTitle) {
  CCdTextInfo info = OneBlock(0x09, 2, {"A", "BC"});
  const Packs packs = AllPacks(info);
  ASSERT_EQ(packs.size(), 4u);
  EXPECT_EQ(packs[0][0], 0x80);
  EXPECT_EQ(packs[0][1], 0);
  EXPECT_EQ(packs[0][2], 0);
  EXPECT_EQ(packs[0][3], 0x00);
  EXPECT_EQ(Text(packs[0]), std::string("A\0BC\0\0\0\0\0\0\0\0", 12));
  // Byte 1 of a size pack counts 0 to 2 within the three, while byte 2 goes on with the block's
  // sequence after the title pack, from 1 to 3.
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(packs[i][0], 0x8F);
    EXPECT_EQ(packs[i][1], i - 1);
    EXPECT_EQ(packs[i][2], i);
  }
  // In the 36 bytes, offset 4 + k counts the packs of type 0x80 + k, so 19 belongs to 0x8F. The
  // last sequence numbers of the eight blocks start at 20 and their language codes at 28.
  const std::vector<uint8_t> size = SizeInfo(packs, 0);
  ASSERT_EQ(size.size(), 36u);
  EXPECT_EQ(size[0], 0x01);
  EXPECT_EQ(size[1], 1);
  EXPECT_EQ(size[2], 2) << "last track";
  EXPECT_EQ(size[4], 1) << "one title pack";
  EXPECT_EQ(size[5], 0);
  EXPECT_EQ(size[19], 3) << "three size packs";
  EXPECT_EQ(size[20], 3) << "last sequence number";
  EXPECT_EQ(size[28], 0x09);
  EXPECT_EQ(size[29], 0);
  ExpectCrcs(info, packs);

  uint8_t* none = nullptr;
  int32_t n = 0;
  // A type without any text gives 39 and allocates nothing, so there is no buffer to free on this
  // path.
  EXPECT_EQ(info.MakeCdTextPackIndicator(0, 0x81, &none, n, 0), 39u);
  EXPECT_EQ(none, nullptr);
}

// With their terminators the titles take 13 and 15 bytes, 28 in all, hence three packs of 12.
// Numbering starts at the 5 passed in.
TEST(CdTextPacks, CharacterPositionsAcrossPacks) {
  CCdTextInfo info = OneBlock(0x09, 1, {"ABCDEFGHIJKL", "MNOPQRSTUVWXYZ"});
  uint8_t* buffer = nullptr;
  int32_t count = 0;
  ASSERT_EQ(info.MakeCdTextPackIndicator(0, 0x80, &buffer, count, 5), 1u);
  // The owner frees the buffer even when a later ASSERT leaves the test early.
  std::unique_ptr<uint8_t, decltype(&std::free)> owner(buffer, &std::free);
  ASSERT_EQ(count, 3);  // 13 + 15 bytes
  // Position counts the characters of the current text that earlier packs hold. Pack 1 begins with
  // the album title's terminator after 12 letters, then carries M to W, 11 letters, so pack 2
  // begins with X at position 11.
  const struct {
    int track, sequence, position;
    char first;
  } expected[] = {{0, 5, 0, 'A'}, {0, 6, 12, '\0'}, {1, 7, 11, 'X'}};
  for (int p = 0; p < 3; ++p) {
    const uint8_t* pack = buffer + 18 * p;
    EXPECT_EQ(pack[1], expected[p].track) << p;
    EXPECT_EQ(pack[2], expected[p].sequence) << p;
    EXPECT_EQ(pack[3], expected[p].position) << p;
    EXPECT_EQ(static_cast<char>(pack[4]), expected[p].first) << p;
  }
  EXPECT_EQ(buffer[18 + 5], 'M');
}

// In a double-byte block the terminator is two zero bytes: 4 bytes of title, 2 zeros, 2 bytes of
// title, 2 zeros and 2 of padding make the 12.
TEST(CdTextPacks, DoubleByteBlock) {
  CCdTextInfo info = OneBlock(0x69, 1, {"\x82\xA0\x82\xA2", "\x83\x41"});
  const Packs packs = AllPacks(info);
  ASSERT_EQ(packs.size(), 4u);
  EXPECT_EQ(Text(packs[0]), std::string("\x82\xA0\x82\xA2\0\0\x83\x41\0\0\0\0", 12));
  // Bit 7 of byte 3 marks double-byte text, and the size packs must carry it too.
  for (const auto& pack : packs) EXPECT_EQ(pack[3] & 0x80, 0x80);
  EXPECT_EQ(SizeInfo(packs, 0)[0], 0x80);
  EXPECT_EQ(SizeInfo(packs, 0)[28], 0x69);
}

TEST(CdTextPacks, TwoBlocksNumberOnTheirOwnAndShareTheSizeInformation) {
  int32_t codes[] = {0x09, 0x08};
  CCdTextInfo info;
  info.CreateCdTextInfo(2, 1, codes);
  info.SetTitle(0, 0, "Album");
  info.SetPerformer(0, 0, "Band");
  info.SetTitle(1, 0, "Platte");
  info.SetComposer(1, 1, "Komponist");
  const Packs packs = AllPacks(info);
  // Each text field fits one pack. The composer field, for example, is an empty album entry,
  // "Komponist" and its terminator: 1 + 9 + 1 = 11 bytes.
  ASSERT_EQ(packs.size(), 10u);  // block 0: 1 + 1 + 3, block 1: 1 + 1 + 3
  EXPECT_EQ(packs[0][2], 0);
  EXPECT_EQ(packs[5][2], 0) << "block 1 starts its own sequence";
  EXPECT_EQ(packs[5][3] >> 4, 1);
  const std::vector<uint8_t> first = SizeInfo(packs, 0), second = SizeInfo(packs, 1);
  ASSERT_EQ(first.size(), 36u);
  ASSERT_EQ(second.size(), 36u);
  // Performer packs are type 0x81 and composer packs 0x83, hence offsets 1 and 3 in the counts.
  // These describe the block's own packs only.
  EXPECT_EQ(first[4 + 1], 1) << "block 0 has a performer pack";
  EXPECT_EQ(first[4 + 3], 0) << "a composer only block 1 has";
  EXPECT_EQ(second[4 + 1], 0);
  EXPECT_EQ(second[4 + 3], 1);
  // The last sequence numbers and the languages list both blocks in either copy. Five packs
  // numbered from 0 end at 4, and a block not in use reads 0.
  for (const auto& size : {first, second}) {
    EXPECT_EQ(size[20], 4);
    EXPECT_EQ(size[21], 4);
    EXPECT_EQ(size[22], 0);
    EXPECT_EQ(size[28], 0x09);
    EXPECT_EQ(size[29], 0x08);
  }
  ExpectCrcs(info, packs);
}

// Four packs of 18 bytes are 576 bits, which make 96 symbols of 6 bits.
TEST(CdTextPacks, LeadInFormHoldsThePacksInSixBitSymbols) {
  CCdTextInfo info = OneBlock(0x09, 2, {"A", "BC"});
  const Packs packs = AllPacks(info);
  uint8_t* data = nullptr;
  int32_t bytes = 0;
  ASSERT_EQ(info.MakeCdTextWriteData(&data, bytes), 1u);
  std::unique_ptr<uint8_t, decltype(&std::free)> owner(data, &std::free);
  ASSERT_EQ(bytes, 96);
  std::vector<uint8_t> back;
  for (int i = 0; i < bytes; i += 4) {
    for (int k = 0; k < 4; ++k) EXPECT_LT(data[i + k], 64);
    // Four symbols give back three bytes, the first symbol holding the highest bits. The title
    // pack's opening bytes 0x80, 0, 0 travel as 0x20, 0, 0, 0.
    const uint32_t bits = (data[i] << 18) | (data[i + 1] << 12) | (data[i + 2] << 6) | data[i + 3];
    back.push_back(static_cast<uint8_t>(bits >> 16));
    back.push_back(static_cast<uint8_t>(bits >> 8));
    back.push_back(static_cast<uint8_t>(bits));
  }
  std::vector<uint8_t> flat;
  for (const auto& pack : packs) flat.insert(flat.end(), pack.begin(), pack.end());
  EXPECT_EQ(back, flat);
}

// A field that holds any text is written for every entry, an empty one as its terminator alone, so
// that readers taking one text per entry keep each in its place; the other fields stay out.
TEST(CdTextPacks, EveryEntryOfAFieldKeepsItsPlace) {
  int32_t code = 0x09;
  CCdTextInfo info;
  ASSERT_EQ(info.CreateCdTextInfo(1, 3, &code), 0);
  const char* performers[] = {"Same", "Same", "", "Last"};
  for (int32_t e = 0; e < 4; ++e) info.SetPerformer(0, e, performers[e]);
  info.SetTitle(0, 3, "Only");
  const Packs packs = AllPacks(info);
  ASSERT_EQ(packs.size(), 6u);  // title, performer (two), three size packs
  EXPECT_EQ(Text(packs[0]), std::string("\0\0\0Only\0\0\0\0\0", 12));
  // The performer texts take 5 + 5 + 1 + 5 = 16 bytes. The twelfth byte is the L of "Last", so the
  // second pack starts with its second letter, inside track 3's text.
  EXPECT_EQ(Text(packs[1]) + Text(packs[2]), std::string("Same\0Same\0\0Last\0\0\0\0\0\0\0\0", 24));
  EXPECT_EQ(packs[2][1], 3) << "the second performer pack begins in track 3's text";
  const std::vector<uint8_t> size = SizeInfo(packs, 0);
  EXPECT_EQ(size[4], 1);
  EXPECT_EQ(size[5], 2);
  EXPECT_EQ(size[6], 0);

  uint8_t* buffer = nullptr;
  int32_t count = 0;
  ASSERT_EQ(info.MakeCdTextPackIndicatorAll(&buffer, count), 1u);
  std::unique_ptr<uint8_t, decltype(&std::free)> owner(buffer, &std::free);
  // libburn assigns texts to entries by counting them, so a dropped empty performer of track 2
  // would move "Last" to the wrong track here.
  Sheet sheet = LibburnSheet(buffer, count, 3);
  for (int e = 0; e < 4; ++e) {
    EXPECT_EQ(sheet[0][std::to_string(e) + " Artist"], performers[e]) << e;
    EXPECT_EQ(sheet[0][std::to_string(e) + " Title"], e == 3 ? "Only" : "") << e;
  }
}

// A single-byte block declares ASCII: UTF-8 texts are packed as ASCII, a character ASCII lacks as
// '?'; a double-byte block's bytes go as they are.
TEST(CdTextPacks, SingleByteBlocksPackTextsAsAscii) {
  CCdTextInfo info = OneBlock(0x09, 1, {"Caf\xC3\xA9 \xE2\x82\xAC", "Tab\tOk"});
  const Packs packs = AllPacks(info);
  ASSERT_EQ(packs.size(), 5u);
  // One '?' replaces a whole character, not each of its UTF-8 bytes: the two-byte and the
  // three-byte character each become one. Both texts are then 7 bytes with their terminators, 14
  // of the 24 in two packs.
  EXPECT_EQ(Text(packs[0]) + Text(packs[1]), std::string("Caf? ?\0Tab\tOk\0", 14) + std::string(10, '\0'));
  EXPECT_EQ(SizeInfo(packs, 0)[0], 0x01);
}

// Languages of distinct codes, so that libcdio tells the blocks apart.
const int32_t kLanguages[8] = {0x09, 0x08, 0x0F, 0x15, 0x0A, 0x1B, 0x06, 0x1D};

// Every seventh entry is made long. "Title 0.0 spanning packs" is 24 characters, so with its
// terminator it reaches into a third pack.
std::string Entry(const char* kind, int block, int entry) {
  return std::string(kind) + " " + std::to_string(block) + "." + std::to_string(entry) +
         (entry % 7 == 0 ? " spanning packs" : "");
}

TEST(CdTextPacks, LibcdioReadsThePacksBackToTheirTexts) {
  for (const auto& [blocks, tracks] : {std::pair{1, 1}, std::pair{2, 12}, std::pair{8, 99}}) {
    SCOPED_TRACE(blocks);
    int32_t codes[8];
    std::copy(kLanguages, kLanguages + 8, codes);
    CCdTextInfo info;
    ASSERT_EQ(info.CreateCdTextInfo(blocks, tracks, codes), 0);
    for (int b = 0; b < blocks; ++b) {
      for (int e = 0; e <= tracks; ++e) {
        info.SetTitle(b, e, Entry("Title", b, e).c_str());
        // The other fields are filled only in some entries, which leaves gaps that the packs must
        // hold open with empty texts. The titles have none.
        if (e % 3 == 0) info.SetPerformer(b, e, Entry("Performer", b, e).c_str());
        if (e % 5 == 1) info.SetWriter(b, e, Entry("Writer", b, e).c_str());
        if (e == 2) info.SetComposer(b, e, Entry("Composer", b, e).c_str());
        if (e == 0) info.SetArranger(b, e, Entry("Arranger", b, e).c_str());
      }
    }
    uint8_t* buffer = nullptr;
    int32_t count = 0;
    ASSERT_EQ(info.MakeCdTextPackIndicatorAll(&buffer, count), 1u);
    std::unique_ptr<uint8_t, decltype(&std::free)> owner(buffer, &std::free);
    // Each block holds at most 256 packs.
    ASSERT_LE(count / blocks, 256);

    cdtext_t* text = cdtext_init();
    ASSERT_EQ(cdtext_data_init(text, buffer, static_cast<size_t>(count) * 18), 0);
    cdtext_lang_t* languages = cdtext_list_languages_v2(text);
    for (int b = 0; b < blocks; ++b) {
      EXPECT_EQ(static_cast<int>(languages[b]), kLanguages[b]) << b;
      // The language must be selected before the track range and texts are read, because libcdio
      // answers for the selected block.
      ASSERT_TRUE(cdtext_set_language_index(text, b));
      EXPECT_EQ(cdtext_get_first_track(text), 1);
      EXPECT_EQ(cdtext_get_last_track(text), tracks);
      for (int e = 0; e <= tracks; ++e) {
        // libcdio skips empty texts, which are written in their entries' places: the titles, which
        // every entry has, are its to check; every field is libburn's.
        const char* title = cdtext_get_const(text, CDTEXT_FIELD_TITLE, static_cast<track_t>(e));
        EXPECT_EQ(std::string(title ? title : ""), std::string(info.GetTitle(b, e))) << b << "." << e;
      }
    }
    cdtext_destroy(text);
    Sheet sheet = LibburnSheet(buffer, count, tracks);
    for (int b = 0; b < blocks; ++b) {
      for (int e = 0; e <= tracks; ++e) {
        // The capture by reference lets the lambda read the current b and e. A field libburn did
        // not print comes back empty, which is what an unset text is expected to be.
        auto field = [&](const char* name) { return sheet[b][std::to_string(e) + " " + name]; };
        EXPECT_EQ(field("Title"), std::string(info.GetTitle(b, e))) << b << "." << e;
        EXPECT_EQ(field("Artist"), std::string(info.GetPerformer(b, e))) << b << "." << e;
        EXPECT_EQ(field("Songwriter"), std::string(info.GetWriter(b, e))) << b << "." << e;
        EXPECT_EQ(field("Composer"), std::string(info.GetComposer(b, e))) << b << "." << e;
        EXPECT_EQ(field("Arranger"), std::string(info.GetArranger(b, e))) << b << "." << e;
      }
    }
  }
}

}  // namespace
