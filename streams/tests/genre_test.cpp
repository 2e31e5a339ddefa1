/*
 * Checks the genre table and the text format that can override its names. List tests read names
 * into a caller's buffer and look up indices by exact name, parser tests feed single lines to a
 * static function, and the last test joins both by loading a written file into a list. A lookup
 * that finds nothing answers 255, and an index without a name to hand out reads as an empty
 * string.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "streams/genre_file_parser.h"
#include "streams/genre_list.h"
#include "testing/test_support.h"

namespace {

// The buffer starts full of 'x', so a missing terminator or an untouched buffer shows up in the
// compared string. A length above 64 would let GetName write past the buffer.
std::string NameAt(GenreList& genres, LONG index, LONG length = 64) {
  char buffer[64];
  std::memset(buffer, 'x', sizeof(buffer));
  genres.GetName(index, buffer, length);
  return buffer;
}

TEST(GenreListTest, HoldsTheDefaultNames) {
  GenreList genres;
  const struct {
    LONG index;
    const char* name;
  } cases[] = {{0, "Blues"},       {12, "Other"},       {67, "Psychadelic"}, {81, "Folk/Rock"}, {84, "Fast-Fusion"},
               {85, "Bebob"},      {123, "A Cappella"}, {129, "Hardcore"},   {147, "Synthpop"}, {148, ""},
               {255, ""},          {256, ""},           {-1, ""},            {1000, ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(NameAt(genres, c.index), c.name) << c.index;
  }
  EXPECT_EQ(genres.GetFallbackIndex(), 256);
  EXPECT_EQ(genres.GetState(), 0u);
  // The length counts the terminator, so 6 leaves five characters.
  EXPECT_EQ(NameAt(genres, 1, 6), "Class");  // cut and terminated
}

TEST(GenreListTest, FindsListedNamesExactly) {
  GenreList genres;
  EXPECT_EQ(genres.FindGenre("Blues"), 0);
  EXPECT_EQ(genres.FindGenre("Synthpop"), 147);
  EXPECT_EQ(genres.FindGenre("blues"), 255);
  EXPECT_EQ(genres.FindGenre("Unknown"), 255);
  EXPECT_EQ(genres.FindGenre(nullptr), 255);
  // Names beyond the listed ones are kept but never looked up or handed out.
  genres.SetName(200, "Chiptune");
  EXPECT_EQ(genres.FindGenre("Chiptune"), 255);
  EXPECT_EQ(NameAt(genres, 200), "");
  genres.SetName(257, "ignored");
  genres.SetName(3, "Dancefloor");
  EXPECT_EQ(genres.FindGenre("Dancefloor"), 3);
  // Reset brings back the default at index 3, which the SetName above had replaced.
  genres.Reset();
  EXPECT_EQ(NameAt(genres, 3), "Dance");
}

TEST(GenreFileParserTest, LinesThatCountAndLinesThatDont) {
  const struct {
    const char* line;
    long index;  // -1: ignored
    const char* name;
  } cases[] = {
      {"  12 ,  \"Rock and Roll\"\n", 12, "Rock and Roll"},
      {"\t7,Jazz\n", 7, "Jazz"},
      {"7, Free Jazz\n", 7, "Free"},  // a bare name stops at its first blank
      {"256,Unknown", 256, "Unknown"},
      {"0,Blues\r\n", 0, "Blues"},
      {"300,Too far\n", -1, ""},
      {"x1,Blues\n", -1, ""},
      {"5 Blues\n", -1, ""},
      {"5,\n", -1, ""},
      {"5,   #comment\n", -1, ""},
      {"5,\"open quote\n", -1, ""},
      {"5,\"\"\n", -1, ""},
      {"", -1, ""},
  };
  // Index 256 still counts while 300 doesn't, and an empty name makes the line ignored whether it
  // is missing, quoted or a comment.
  for (const auto& c : cases) {
    const auto line = GenreFileParser::ParseLine(c.line);
    if (c.index < 0) {
      EXPECT_FALSE(line.has_value()) << c.line;
    } else {
      ASSERT_TRUE(line.has_value()) << c.line;
      EXPECT_EQ(line->index, c.index) << c.line;
      EXPECT_EQ(line->name, c.name) << c.line;
    }
  }
}

TEST(GenreFileTest, ReplacesNamesFromTheFile) {
  const std::string path = vs::testing::TestPath("genres.txt");
  // The long line's tail, read as a piece of its own, sets index 9.
  const std::string longLine = "1," + std::string(253, 'L') + "9,Nine\n";
  vs::testing::WriteFile(path, "  12 ,  \"Other Music\"\n300,Ignored\n2, Country Blues\n" + longLine);
  GenreList genres;
  EXPECT_EQ(genres.LoadFromFile(path.c_str()), S_OK);
  EXPECT_EQ(NameAt(genres, 12), "Other Music");
  EXPECT_EQ(NameAt(genres, 2), "Country");
  EXPECT_EQ(NameAt(genres, 9), "Nine");
  EXPECT_EQ(NameAt(genres, 0), "Blues");
  // A missing file and a null path both count as success, so the result doesn't tell a caller
  // whether names were replaced.
  EXPECT_EQ(genres.LoadFromFile(vs::testing::TestPath("missing.txt").c_str()), S_OK);
  EXPECT_EQ(genres.LoadFromFile(nullptr), S_OK);
}

}  // namespace
