// The CD-TEXT lists of an audio disc: the single-byte form, the double-byte form and its code page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cd/burn/burn_text.h"

namespace {

using cdburn::BuildCdTextLists;
using cdburn::ToDoubleByteText;

TEST(BurnTextTest, PlainTitlesGiveTheSingleByteForm) {
  const auto lists = BuildCdTextLists("", "Band", "", {"One", "Caf\xC3\xA9"});
  EXPECT_EQ(lists.titles, " \r\nOne\r\nCaf\xE9\r\n");
  EXPECT_EQ(lists.performers, "Band\r\n");
  EXPECT_EQ(lists.composers, " \r\n");
  EXPECT_EQ(lists.jpTitles, "\x81\x40");
  EXPECT_EQ(lists.jpPerformers, "");
  EXPECT_EQ(lists.jpComposers, "");
}

TEST(BurnTextTest, OneDoubleByteTitleSwitchesTheWholeDisc) {
  // "東京" in code page 932 is 93 8C 8B 9E; the emoji has no form there and contributes nothing.
  const auto lists = BuildCdTextLists("AB", "P", "", {"\xE6\x9D\xB1\xE4\xBA\xAC", "x", "\xF0\x9F\x8E\xB5"});
  EXPECT_EQ(lists.titles, " \r\nTrack01\r\nTrack02\r\nTrack03\r\n");
  EXPECT_EQ(lists.performers, "");
  EXPECT_EQ(lists.composers, "");
  EXPECT_EQ(lists.jpTitles, "\x82\x60\x82\x61\r\n\x93\x8C\x8B\x9E\r\n\x82\x98\r\n\r\n");
  EXPECT_EQ(lists.jpPerformers, "\x82\x6F\r\n");
  EXPECT_EQ(lists.jpComposers, "\r\n");
}

TEST(BurnTextTest, DoubleByteFormsAndInvalidInput) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"A b!", "\x82\x60\x81\x40\x82\x82\x81\x49"},
      {"~", "\x81\x60"},  // U+FF5E
      {"", ""},
      {"\xE6\x9D\xB1\xFF\xE4\xBA", "\x93\x8C"},  // an invalid byte and a cut character dropped
      {"\xC0\x80" "A", "\x82\x60"},              // an overlong form dropped
  };
  for (const Case& c : cases) EXPECT_EQ(ToDoubleByteText(c.in), c.out) << c.in;
  const auto lists = BuildCdTextLists("Al\xFF" "bum", "", "", {"T\x80i"});
  EXPECT_EQ(lists.titles, "Album\r\nTi\r\n");
}

}  // namespace
