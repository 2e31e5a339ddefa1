/*
 * Runs the tag-aware reader over files written to a test folder and compares what it reports with
 * what is left on disk. A raw file is named, then attached to a reader, which takes the tags off
 * both ends and presents the rest as the audio. Tag attributes are changed through a second
 * interface of the reader and reach the disk on WriteTags or Detach.
 */
#include <gtest/gtest.h>

#include "streams/id3_file_reader.h"
#include "streams/raw_file.h"
#include "streams/tests/stream_files_support.h"
#include "testing/test_support.h"

namespace {

using streams_test::Held;
using streams_test::RaisedBy;
using vs::testing::ReadFile;
using vs::testing::TestPath;
using vs::testing::WriteFile;

// Builds the ten header bytes, with the size spread over four bytes of seven bits. 4076 becomes 0,
// 0, 31, 108, since 31 * 128 + 108 = 4076. The size doesn't count the header itself.
std::string V2Header(uint32_t size) {
  std::string header = "ID3\x03";
  header += std::string(2, '\0');
  for (int shift : {21, 14, 7, 0}) header.push_back(static_cast<char>((size >> shift) & 0x7F));
  return header;
}

// Pads to 127 bytes and adds the genre byte, which makes the 128 bytes of a v1 tag.
std::string V1Block(const std::string& title) {
  std::string block = "TAG" + title;
  block.resize(127, '\0');
  return block + "\x11";
}

// Members are destroyed in reverse order, so the reader's holder goes before that of the file it
// is attached to.
struct Reader {
  Held<IStreamFile> file;
  Held<IId3FileReader> reader;
};

Reader AttachTo(const std::string& path) {
  Reader r;
  EXPECT_EQ(RawFile::Create(kClassRawFile.lo, kClassRawFile.hi, r.file.Out()), S_OK);
  r.file->SetFileName(path.c_str());
  EXPECT_EQ(Id3FileReader::Create(kClassId3FileReader.lo, kClassId3FileReader.hi, r.reader.Out()), S_OK);
  EXPECT_EQ(RaisedBy([&] { EXPECT_EQ(r.reader->Attach(r.file.Get()), 0); }), S_OK);
  return r;
}

TEST(Id3FileReaderTest, AudioLiesBetweenTheTags) {
  const std::string audio(5000, 'a');
  // With a v2 tag the audio starts at 10 + 4076 = 4086. In the last case the start stops at the
  // file's end, 10 + 5000 = 5010.
  struct Case {
    std::string bytes;
    uint64_t start;
    uint64_t size;
  } cases[] = {
      {V2Header(4076) + std::string(4076, 'v') + audio + V1Block("T"), 4086, 5000},
      {audio, 0, 5000},
      {audio + V1Block("T"), 0, 5000},
      // A v2 size past the end leaves no audio, not a range past the file.
      {V2Header(0x0FFFFFFF) + audio, 5010, 0},
  };
  for (const Case& c : cases) {
    const std::string path = TestPath("a.mp3");
    WriteFile(path, c.bytes);
    Reader r = AttachTo(path);
    EXPECT_EQ(r.reader->GetSize(), c.size);
    EXPECT_EQ(r.file->IsOpen(), 0);
    EXPECT_EQ(r.reader->Open(kStreamFileRead), c.start);  // the file position of the audio
    // The buffer is larger than the audio, so a read running on into the trailing tag would return
    // more than c.size.
    std::string read(8000, '\0');
    EXPECT_EQ(r.reader->Read(read.data(), 8000), static_cast<LONG>(c.size));
    EXPECT_EQ(read.substr(0, c.size), audio.substr(0, c.size));
    EXPECT_EQ(r.reader->Read(read.data(), 1), 0);
    // Seek and Tell count from the start of the audio, unlike the result of Open. Position 10 is
    // accepted even where the audio is empty.
    EXPECT_EQ(r.reader->Seek(10, 0), 10u);
    EXPECT_EQ(r.reader->Tell(), 10u);
    r.reader->Close();
  }
}

TEST(Id3FileReaderTest, ChangedTagIsWrittenBackAndRemoved) {
  const std::string path = TestPath("b.mp3");
  const std::string audio(300, 'a');
  WriteFile(path, audio);
  {
    Reader r = AttachTo(path);
    Held<IStreamAttributes> tag;
    ASSERT_EQ(r.reader->QueryInterface(kInterfaceAttributes.lo, kInterfaceAttributes.hi, tag.Out()), S_OK);
    ASSERT_EQ(tag->SetAttribute("TitleName", kAttributeText, "New", 0), S_OK);
    // Detach writes the changed tag, so the file grows from 300 to 300 + 128 = 428 bytes.
    EXPECT_EQ(r.reader->Detach(), 0);
  }
  std::string bytes = ReadFile(path);
  ASSERT_EQ(bytes.size(), 428u);
  EXPECT_EQ(bytes.substr(300, 6), std::string("TAGNew"));
  {
    Reader r = AttachTo(path);
    EXPECT_EQ(r.reader->GetSize(), 300u);
    Held<IStreamAttributes> tag;
    ASSERT_EQ(r.reader->QueryInterface(kInterfaceAttributes.lo, kInterfaceAttributes.hi, tag.Out()), S_OK);
    ASSERT_EQ(tag->SetAttribute("TitleName", kAttributeText, "Other", 0), S_OK);
    ASSERT_EQ(r.reader->WriteTags(), S_OK);
    EXPECT_EQ(ReadFile(path).substr(300, 8), "TAGOther");
    // The second write replaces the tag in place instead of adding another.
    EXPECT_EQ(ReadFile(path).size(), 428u);
    ASSERT_EQ(r.reader->RemoveId3v1Tag(), S_OK);
    EXPECT_EQ(ReadFile(path), audio);
    r.file->Open(kStreamFileRead);
    EXPECT_EQ(r.reader->WriteTags(), E_FAIL);  // never while the file is open
    r.file->Close();
  }
  // Letting go of the reader doesn't bring the removed tag back.
  EXPECT_EQ(ReadFile(path), audio);
}

}  // namespace
