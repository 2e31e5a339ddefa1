/*
 * Checks that SourceInfo turns its typed getters and setters into attribute calls on a source,
 * under the right keys. A fake source keeps texts and integers in two maps, so a test can plant a
 * value and read it back through SourceInfo, or the reverse. The source is attached with SetSource
 * and may be absent, in which case the getters give empty values. After each test the fake's
 * reference count must be back at 1.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "streams/source_info.h"

namespace {

// A source whose attributes are a map of texts and one of integers, answering as the interface says.
class FakeSource final : public IStreamAttributes {
 public:
  // Only counts and never deletes, because the fixture holds the object as a plain member.
  LONG AddRef() override { return ++count; }
  LONG Release() override { return --count; }
  HRESULT QueryInterface(DWORD idLo, DWORD idHi, void** out) override {
    // Knows one interface id; a successful query adds a reference that the caller must give back.
    if (StreamId(idLo, idHi) != kInterfaceAttributes) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IStreamAttributes*>(this);
    return S_OK;
  }
  uint64_t GetClassId() override { return StreamId("TSSRC   ").Value(); }
  void Destroy(DWORD) override {}
  HRESULT SetAttribute(const char* key, DWORD type, const void* value, LONG size) override {
    if (type == kAttributeText) {
      texts[key] = static_cast<const char*>(value);
    } else if (type == kAttributeInt && size == 4) {
      ints[key] = *static_cast<const LONG*>(value);
    } else {
      return E_FAIL;
    }
    return S_OK;
  }
  HRESULT GetAttribute(const char* key, DWORD type, void* value, LONG* size) override {
    if (type == kAttributeText && texts.count(key)) {
      const std::string& text = texts[key];
      // A size of 0 asks for the room needed, terminator included: "song" gives 5.
      if (*size == 0) {
        *size = static_cast<LONG>(text.size()) + 1;
        return S_OK;
      }
      // strncpy writes no terminator when the text fills the buffer, so a caller with a short
      // buffer has to end the string itself.
      std::strncpy(static_cast<char*>(value), text.c_str(), static_cast<size_t>(*size));
      return S_OK;
    }
    // Texts and integers are looked up separately, so one key can hold both kinds of value at
    // once.
    if (type == kAttributeInt && ints.count(key)) {
      *static_cast<LONG*>(value) = ints[key];
      return S_OK;
    }
    return E_FAIL;
  }

  LONG count = 1;
  std::map<std::string, std::string> texts;
  std::map<std::string, LONG> ints;
};

class SourceInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    void* out = nullptr;
    ASSERT_EQ(SourceInfo::Create(kClassSourceInfo.lo, kClassSourceInfo.hi, &out), S_OK);
    info = static_cast<ISourceInfo*>(out);
  }
  void TearDown() override {
    // The info object goes first, since it may still hold its reference to the source when the
    // count is checked.
    EXPECT_EQ(info->Release(), 0);
    EXPECT_EQ(source.count, 1);  // every reference given back
  }

  FakeSource source;
  ISourceInfo* info = nullptr;
};

TEST_F(SourceInfoTest, WithoutASourceEveryGetterIsEmpty) {
  std::string text = "kept";
  // With no source this getter leaves the string alone, whereas GetArtist below clears it.
  info->GetFormatType(text);
  EXPECT_EQ(text, "kept");
  info->GetArtist(text);
  EXPECT_EQ(text, "");
  char buffer[8] = "xxxxxxx";
  EXPECT_EQ(info->GetTitle(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  // A missing genre is 255 and not 0, unlike the year.
  EXPECT_EQ(info->GetGenreCode(), 255);
  EXPECT_EQ(info->GetYear(), 0);
  EXPECT_EQ(info->HasTitle(), 0);
  EXPECT_EQ(info->SetTitle("t"), E_FAIL);
  void* out = nullptr;
  // The attributes interface belongs to the source, so without one it is refused with
  // E_NOINTERFACE; an unrelated id gets E_FAIL.
  EXPECT_EQ(info->QueryInterface(kInterfaceAttributes.lo, kInterfaceAttributes.hi, &out), E_NOINTERFACE);
  EXPECT_EQ(info->QueryInterface(kCategoryPacket.lo, kCategoryPacket.hi, &out), E_FAIL);
}

TEST_F(SourceInfoTest, TheTitleFallsBackToTheFileName) {
  // The dot in the folder name checks that only the last path part is used and only its extension
  // is dropped, leaving "song".
  source.texts["FileName"] = "/music/album.v2/song.wav";
  info->SetSource(&source);
  EXPECT_EQ(info->HasTitle(), 0);
  std::string title;
  info->GetTitle(title);
  EXPECT_EQ(title, "song");
  char buffer[3];
  // Three bytes hold two characters and the terminator; the return value counts the characters
  // alone.
  EXPECT_EQ(info->GetTitle(buffer, sizeof buffer), 2);
  EXPECT_STREQ(buffer, "so");
  source.texts["TitleName"] = "";
  info->GetTitle(title);
  EXPECT_EQ(title, "song");  // an empty title counts as none
  source.texts["TitleName"] = "A much longer title";
  info->GetTitle(title);
  EXPECT_EQ(title, "A much longer title");
  char small[6];
  EXPECT_EQ(info->GetTitle(small, sizeof small), 5);
  EXPECT_STREQ(small, "A muc");  // cut and terminated
  EXPECT_EQ(info->HasTitle(), 1);
}

TEST_F(SourceInfoTest, TagsAndFactsGoThroughTheirKeys) {
  info->SetSource(&source);
  EXPECT_EQ(info->SetArtist("Artist"), S_OK);
  // One call fills two attributes: the text goes to "Comment" and the number to "TrackNumber".
  EXPECT_EQ(info->SetComment("Note", 7), S_OK);
  EXPECT_EQ(info->SetYear(1999), S_OK);
  EXPECT_EQ(info->SetGenreCode(17), S_OK);
  EXPECT_EQ(source.texts["ArtistName"], "Artist");
  EXPECT_EQ(source.texts["Comment"], "Note");
  EXPECT_EQ(source.ints["TrackNumber"], 7);
  EXPECT_EQ(info->GetYear(), 1999);
  EXPECT_EQ(info->GetGenreCode(), 17);
  std::string text;
  info->GetComment(text);
  EXPECT_EQ(text, "Note");
  source.ints["Samplerate"] = 44100;
  source.ints["Duration"] = 1234;
  // The same key read as an integer gives the longest title allowed, while read as text it gives
  // the title.
  source.ints["TitleName"] = 30;  // the tag's limit
  EXPECT_EQ(info->GetSamplerate(), 44100);
  EXPECT_EQ(info->GetDuration(), 1234);
  EXPECT_EQ(info->GetTitleMaxLength(), 30);
  // No "Channels" value was planted, so the getter falls back to 0.
  EXPECT_EQ(info->GetChannels(), 0);
  void* out = nullptr;
  ASSERT_EQ(info->QueryInterface(kInterfaceAttributes.lo, kInterfaceAttributes.hi, &out), S_OK);
  // The caller gets the source itself, with a reference added; the Release below returns it.
  EXPECT_EQ(out, &source);
  source.Release();
  ASSERT_EQ(info->QueryInterface(kCategoryReader.lo, kCategoryReader.hi, &out), S_OK);
  source.Release();
  // Detaching drops the stored source, so the rate planted above can no longer be read.
  info->SetSource(nullptr);
  EXPECT_EQ(info->GetSamplerate(), 0);
}

}  // namespace
