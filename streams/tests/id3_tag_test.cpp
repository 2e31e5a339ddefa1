/*
 * Checks an ID3v1 tag held in memory, without touching a file. Blocks of 128 bytes are parsed into
 * the tag, its values are read and set by attribute key, and the tag is rendered back into a block
 * for comparison. Texts are UTF-8 at the attribute interface and one byte per character inside the
 * block. Parsing and clearing leave the tag unmodified, while setting a different value marks it
 * as modified.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "streams/genre_list.h"
#include "streams/id3_tag.h"
#include "streams/tests/stream_files_support.h"

namespace {

using streams_test::Held;

// Fills up with zero bytes, or cuts a text that is too long, so the fields after it keep their
// offsets.
std::string Field(const std::string& text, size_t length) {
  std::string field = text;
  field.resize(length, '\0');
  return field;
}

// A tag block from its fields; `tail` is bytes 97 to 127.
std::string Block(const std::string& title, const std::string& year, const std::string& tail) {
  // The fields before the tail take 3 + 30 + 30 + 30 + 4 = 97 bytes, so the tail must have 31 or
  // the size check fails.
  std::string block = "TAG" + Field(title, 30) + Field("Artist", 30) + Field("Album", 30) + Field(year, 4) + tail;
  EXPECT_EQ(block.size(), 128u);
  return block;
}

// The tag keeps a pointer to the genre list. genres_ must stay declared before tag_, so that it is
// built first and destroyed last.
class Id3TagTest : public ::testing::Test {
 protected:
  Id3TagTest() : tag_(new Id3Tag(&genres_)) {}

  // Asks for the size with a null buffer first, then fetches the text into a buffer of that size
  // and cuts it at the terminator.
  std::string Text(const char* key) {
    LONG size = 0;
    EXPECT_EQ(tag_->GetAttribute(key, kAttributeText, nullptr, &size), S_OK);
    std::string text(static_cast<size_t>(size), 'x');
    EXPECT_EQ(tag_->GetAttribute(key, kAttributeText, text.data(), &size), S_OK);
    return text.substr(0, std::strlen(text.c_str()));
  }
  LONG Number(const char* key) {
    // The odd start value shows up in the comparison if the call succeeds without writing a
    // number.
    LONG value = -7;
    LONG size = 4;
    EXPECT_EQ(tag_->GetAttribute(key, kAttributeInt, &value, &size), S_OK) << key;
    return value;
  }
  std::string Render() {
    // Filled with 'x' so that a byte RenderV1 leaves unwritten can't pass for a zero.
    std::string block(128, 'x');
    EXPECT_EQ(tag_->RenderV1(reinterpret_cast<BYTE*>(block.data())), S_OK);
    return block;
  }

  GenreList genres_;
  Held<Id3Tag> tag_;
};

TEST_F(Id3TagTest, Version11BlockRoundTrips) {
  // A zero at byte 125 followed by a nonzero byte 126 marks version 1.1, which makes byte 126 the
  // track number, here 7. The explicit length 3 keeps the leading zero in the string.
  const std::string block = Block("Title  ", "1999", Field("A comment", 28) + std::string("\0\x07\x11", 3));
  ASSERT_EQ(tag_->ParseV1(reinterpret_cast<const BYTE*>(block.data())), S_OK);
  EXPECT_EQ(Text("TitleName"), "Title");
  EXPECT_EQ(Text("Comment"), "A comment");
  EXPECT_EQ(Number("TrackNumber"), 7);
  EXPECT_EQ(Number("Year"), 1999);
  EXPECT_EQ(Number("GenreCode"), 0x11);
  EXPECT_EQ(Number("InfoReaded"), 1);
  EXPECT_EQ(tag_->IsModified(), 0);
  // Trailing blanks were trimmed, so only the title differs from the original block.
  std::string expected = block;
  std::memcpy(&expected[3], Field("Title", 30).data(), 30);
  EXPECT_EQ(Render(), expected);
}

TEST_F(Id3TagTest, Version10CommentIsThirtyBytes) {
  // 26 letters and 4 digits fill bytes 97 to 126, so byte 125 is '2' and the last character must
  // not be taken for a track number.
  const std::string comment = "abcdefghijklmnopqrstuvwxyz0123";
  std::string block = Block("T", "", comment + "\x05");
  ASSERT_EQ(tag_->ParseV1(reinterpret_cast<const BYTE*>(block.data())), S_OK);
  EXPECT_EQ(Text("Comment"), comment);
  EXPECT_EQ(Number("TrackNumber"), 0);
  EXPECT_EQ(Number("Year"), 0);
  // Bytes 125 and 126 both zero: still version 1.0.
  block = Block("T", "", Field("short", 30) + "\x05");
  ASSERT_EQ(tag_->ParseV1(reinterpret_cast<const BYTE*>(block.data())), S_OK);
  EXPECT_EQ(Number("TrackNumber"), 0);
  EXPECT_EQ(Text("Comment"), "short");
  const std::string foreign(128, 'A');
  // A block that doesn't begin with "TAG" is refused before it changes the values parsed earlier.
  EXPECT_EQ(tag_->ParseV1(reinterpret_cast<const BYTE*>(foreign.data())), E_FAIL);
  EXPECT_EQ(Text("Comment"), "short");
}

TEST_F(Id3TagTest, RenderingBoundsFieldsAndYear) {
  struct Case {
    const char* title;
    LONG year;
    std::string titleField;
    std::string yearField;
  } cases[] = {
      {"0123456789012345678901234567890", 12345, "012345678901234567890123456789", std::string("2345")},
      {"tab\there", 0, Field("tab here", 30), std::string(4, '\0')},
      {"short", 7, Field("short", 30), std::string("7\0\0\0", 4)},
  };
  // A title of 31 characters loses its last one, and a tab turns into a blank. The year keeps its
  // last four digits, so 12345 becomes "2345", while 7 is written without leading zeros and 0
  // leaves the field empty.
  for (const Case& c : cases) {
    ASSERT_EQ(tag_->SetAttribute("TitleName", kAttributeText, c.title, 0), S_OK);
    ASSERT_EQ(tag_->SetAttribute("Year", kAttributeInt, &c.year, 4), S_OK);
    const std::string block = Render();
    EXPECT_EQ(block.substr(3, 30), c.titleField) << c.title;
    EXPECT_EQ(block.substr(93, 4), c.yearField) << c.year;
  }
}

TEST_F(Id3TagTest, TextsGoThroughTheLegacyCodePage) {
  std::string block = Block("Caf\xE9", "", Field("", 30) + "\xFF");
  ASSERT_EQ(tag_->ParseV1(reinterpret_cast<const BYTE*>(block.data())), S_OK);
  EXPECT_EQ(Text("TitleName"), "Caf\xC3\xA9");
  // 29 ASCII bytes and one two-byte character: the character does not fit whole and is dropped.
  const std::string title = std::string(29, 'a') + "\xC3\xA9";
  // The limit counts code page bytes, not UTF-8 bytes: the title has 31 bytes in UTF-8 but 29 + 1
  // = 30 after conversion, so the last character stays.
  ASSERT_EQ(tag_->SetAttribute("TitleName", kAttributeText, title.c_str(), 0), S_OK);
  EXPECT_EQ(Render().substr(3, 30), std::string(29, 'a') + "\xE9");
  const std::string wide = std::string(29, 'a') + "\xE2\x82\xAC\xE2\x82\xAC";  // euro signs: 0x80 each
  ASSERT_EQ(tag_->SetAttribute("TitleName", kAttributeText, wide.c_str(), 0), S_OK);
  // Two euro signs would make 31 bytes, so the second one falls off.
  EXPECT_EQ(Render().substr(3, 30), std::string(29, 'a') + "\x80");
}

TEST_F(Id3TagTest, AttributesAndModification) {
  // A text attribute asked for as a number answers its greatest length, here the 30 bytes of a
  // version 1.0 comment.
  EXPECT_EQ(Number("Comment"), 30);
  EXPECT_EQ(Number("GenreCode"), 255);
  EXPECT_EQ(Number("InfoEditable"), 1);
  EXPECT_EQ(Number("InfoReaded"), 0);
  EXPECT_EQ(tag_->SetAttribute("TitleName", kAttributeText, "", 0), S_OK);
  EXPECT_EQ(tag_->IsModified(), 0);  // equal to the stored text
  EXPECT_EQ(tag_->SetAttribute("GenreName", kAttributeText, "Rock", 0), S_OK);
  EXPECT_EQ(tag_->IsModified(), 1);
  EXPECT_EQ(Number("GenreCode"), 17);
  EXPECT_EQ(Text("GenreName"), "Rock");
  // An unlisted genre name is accepted without an error, but the name is lost: the code becomes
  // 255, which reads back as an empty name.
  EXPECT_EQ(tag_->SetAttribute("GenreName", kAttributeText, "No such genre", 0), S_OK);
  EXPECT_EQ(Number("GenreCode"), 255);
  EXPECT_EQ(Text("GenreName"), "");
  // Four bytes hold three characters and the terminator, and a text cut this way still returns
  // S_OK.
  LONG size = 4;
  char small[4];
  ASSERT_EQ(tag_->SetAttribute("ArtistName", kAttributeText, "Someone", 0), S_OK);
  ASSERT_EQ(tag_->GetAttribute("ArtistName", kAttributeText, small, &size), S_OK);
  EXPECT_STREQ(small, "Som");
  EXPECT_EQ(tag_->SetAttribute("Lyrics", kAttributeText, "x", 0), E_FAIL);
  EXPECT_EQ(tag_->SetAttribute("TitleName", kAttributeBytes, "x", 1), E_FAIL);
  EXPECT_EQ(tag_->GetAttribute("Engneer", kAttributeText, small, &size), E_FAIL);

  Held<Id3Tag> other(new Id3Tag(&genres_));
  EXPECT_EQ(tag_->Compare(other.Get()), -1);
  // Clear brings the tag back to the state of a new one, which is why it then compares equal to
  // other.
  tag_->Clear();
  EXPECT_EQ(tag_->IsModified(), 0);
  EXPECT_EQ(tag_->Compare(other.Get()), 0);
}

}  // namespace
