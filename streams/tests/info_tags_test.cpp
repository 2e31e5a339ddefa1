/*
 * Checks a list of INFO items that can be reached by four-character code or by attribute key.
 * Values are set through the attribute interface and compared with the raw bytes of the item
 * behind them, then read back as text, number or bytes. Year and genre code have no binary form in
 * the list: they are written as text and worked out again on reading. Changes need an editable
 * list, so the fixture switches that on first.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "streams/genre_list.h"
#include "streams/info_tags.h"
#include "streams/tests/stream_files_support.h"

namespace {

using streams_test::Held;

constexpr FOURCC kInam = mmioFOURCC('I', 'N', 'A', 'M');
constexpr FOURCC kIcrd = mmioFOURCC('I', 'C', 'R', 'D');

// genres_ must stay declared before list_, which holds a pointer to it and has to be destroyed
// first.
class ListInfoTest : public ::testing::Test {
 protected:
  ListInfoTest() : list_(new ListInfo(&genres_)) { list_->SetEditable(1); }

  std::string Bytes(FOURCC id) {
    const ListInfoItem* item = list_->GetItem(list_->FindItem(id));
    return item ? std::string(reinterpret_cast<const char*>(item->bytes), item->size) : "<none>";
  }
  LONG Number(const char* key) {
    LONG value = -7;
    LONG size = 4;
    EXPECT_EQ(list_->GetAttribute(key, kAttributeInt, &value, &size), S_OK) << key;
    return value;
  }

  GenreList genres_;
  Held<ListInfo> list_;
};

TEST_F(ListInfoTest, YearAndGenreAreStoredAsText) {
  const LONG year = 1999;
  ASSERT_EQ(list_->SetAttribute("Year", kAttributeInt, &year, 4), S_OK);
  // Ten characters and the terminator. The explicit 11 keeps the final zero in the expected
  // string.
  EXPECT_EQ(Bytes(kIcrd), std::string("1999-00-00\0", 11));
  EXPECT_EQ(Number("Year"), 1999);
  ASSERT_EQ(list_->SetAttribute("CreationDate", kAttributeText, "2004-05-06", 0), S_OK);
  EXPECT_EQ(Number("Year"), 2004);
  // Year and CreationDate share one item, so the second call replaced the first value.
  EXPECT_EQ(list_->GetItemCount(), 1);

  const LONG none = 255;
  // Code 255 means no genre: the call succeeds but adds no item.
  EXPECT_EQ(list_->SetAttribute("GenreCode", kAttributeInt, &none, 4), S_OK);
  EXPECT_EQ(list_->FindItem(mmioFOURCC('I', 'G', 'N', 'R')), -1);
  const LONG rock = 17;
  ASSERT_EQ(list_->SetAttribute("GenreCode", kAttributeInt, &rock, 4), S_OK);
  EXPECT_EQ(Bytes(mmioFOURCC('I', 'G', 'N', 'R')), std::string("Rock\0", 5));
  EXPECT_EQ(Number("GenreCode"), 17);
  ASSERT_EQ(list_->SetAttribute("GenreName", kAttributeText, "Not a genre", 0), S_OK);
  EXPECT_EQ(Number("GenreCode"), 255);
}

TEST_F(ListInfoTest, TextItemsKeepTheirPlaceAndSizes) {
  ASSERT_EQ(list_->SetAttribute("TitleName", kAttributeText, "One", 0), S_OK);
  ASSERT_EQ(list_->SetAttribute("ArtistName", kAttributeText, "Two", 0), S_OK);
  ASSERT_EQ(list_->SetAttribute("TitleName", kAttributeText, "Three", 0), S_OK);
  // Setting a text again replaces it in place, so the title stays ahead of the artist.
  EXPECT_EQ(list_->FindItem(kInam), 0);
  EXPECT_EQ(list_->GetItemCount(), 2);
  EXPECT_EQ(Bytes(kInam), std::string("Three\0", 6));
  EXPECT_EQ(Number("TitleName"), -1);

  // Unterminated in the file: the size query leaves room for a terminator.
  const ListInfoItem raw{kInam, 5, reinterpret_cast<const BYTE*>("Hello")};
  EXPECT_EQ(list_->AddItem(&raw), 0);
  LONG size = 0;
  ASSERT_EQ(list_->GetAttribute("TitleName", kAttributeText, nullptr, &size), S_OK);
  // Five stored bytes plus one for the terminator. Asked for as bytes below, the same item reports
  // its plain 5.
  EXPECT_EQ(size, 6);
  char text[6];
  std::memset(text, 'x', sizeof(text));
  ASSERT_EQ(list_->GetAttribute("TitleName", kAttributeText, text, &size), S_OK);
  EXPECT_STREQ(text, "Hello");
  size = 3;
  ASSERT_EQ(list_->GetAttribute("TitleName", kAttributeText, text, &size), S_OK);
  EXPECT_STREQ(text, "He");
  size = 0;
  ASSERT_EQ(list_->GetAttribute("TitleName", kAttributeBytes, nullptr, &size), S_OK);
  EXPECT_EQ(size, 5);

  ASSERT_EQ(list_->SetAttribute("TitleName", kAttributeText, "", 0), S_OK);
  // An empty text leaves an item of size 0 in the list rather than removing it, and its text still
  // needs one byte for the terminator.
  EXPECT_EQ(Bytes(kInam), "");
  size = 0;
  ASSERT_EQ(list_->GetAttribute("TitleName", kAttributeText, nullptr, &size), S_OK);
  EXPECT_EQ(size, 1);

  // Texts are UTF-8 outside, the code page inside.
  ASSERT_EQ(list_->SetAttribute("Comment", kAttributeText, "Caf\xC3\xA9", 0), S_OK);
  EXPECT_EQ(Bytes(mmioFOURCC('I', 'C', 'M', 'T')), std::string("Caf\xE9\0", 5));
  // Bytes are stored as given, with the inner zero and without an added terminator.
  ASSERT_EQ(list_->SetAttribute("Lyrics", kAttributeBytes, "ab\0c", 4), S_OK);
  EXPECT_EQ(Bytes(mmioFOURCC('I', 'L', 'Y', 'C')), std::string("ab\0c", 4));
}

TEST_F(ListInfoTest, RefusalsChangeNothing) {
  ASSERT_EQ(list_->SetAttribute("TitleName", kAttributeText, "Kept", 0), S_OK);
  // Clears the mark left by the title, so the check further down shows that no refused call set it
  // again.
  list_->SetModified(0);
  EXPECT_EQ(list_->SetAttribute("TitleName", kAttributeBytes, "x", 1), E_FAIL);
  EXPECT_EQ(list_->SetAttribute("TrackNumber", kAttributeInt, "\1\0\0\0", 4), E_FAIL);
  EXPECT_EQ(list_->GetItem(1), nullptr);
  EXPECT_EQ(list_->GetItem(-1), nullptr);
  EXPECT_EQ(list_->RemoveItem(1), -1);
  EXPECT_EQ(list_->SetItem(kInam, "x", kListInfoMaxItemSize + 1), -1);
  LONG size = 0;
  EXPECT_EQ(list_->GetAttribute("ArtistName", kAttributeText, nullptr, &size), E_FAIL);
  // From here on even valid changes are refused, though Clear still empties the list.
  list_->SetEditable(0);
  EXPECT_EQ(list_->SetAttribute("TitleName", kAttributeText, "Other", 0), E_FAIL);
  EXPECT_EQ(list_->RemoveItem(0), -1);
  EXPECT_EQ(Bytes(kInam), std::string("Kept\0", 5));
  EXPECT_EQ(list_->IsModified(), 0);
  EXPECT_EQ(Number("InfoEditable"), 0);
  // InfoReaded is 1 with an item in the list even though nothing was parsed, and drops to 0 after
  // Clear.
  EXPECT_EQ(Number("InfoReaded"), 1);
  list_->Clear();
  EXPECT_EQ(Number("InfoReaded"), 0);
}

}  // namespace
