/*
 * Checks the wave reader against files made by sox and ffmpeg and against RIFF images built byte
 * by byte, then reads files back to judge what tag writing left on disk. A test puts a file at a
 * test path, hands it to AttachTo, and looks at the attach result, format bytes, data range and
 * tags through the returned pair. Tests that lean on an outside tool skip when it is missing,
 * while the hand-built ones need none. In the writing tests the order matters: set an attribute,
 * write the tags or let go of the reader, and only then read the file.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "common/results.h"
#include "streams/riff_file.h"
#include "streams/tests/stream_files_support.h"
#include "streams/wave_file_reader.h"
#include "testing/test_support.h"

namespace {

using streams_test::GetLe32;
using streams_test::Held;
using streams_test::PutLe;
using vs::testing::ReadFile;
using vs::testing::RunChild;
using vs::testing::TestPath;
using vs::testing::WriteFile;

// Joins two bytes with the low one first, so 0x34 0x12 gives 0x1234 whatever the host's byte
// order.
uint16_t Le16(const BYTE* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

bool Have(const char* tool) { return access(tool, X_OK) == 0; }

// Members are destroyed in reverse order, so the reader handle goes before the handle of the file
// it is attached to.
struct Attached {
  Held<IRiffFile> file;
  Held<IWaveFileReader> reader;
  LONG result = E_FAIL;
};

// Hands the attach result back instead of asserting it, because the broken-file test expects
// failures here. Only the two Create calls must succeed.
Attached AttachTo(const std::string& path) {
  Attached a;
  EXPECT_EQ(RiffFile::Create(kClassRiffFile.lo, kClassRiffFile.hi, a.file.Out()), S_OK);
  a.file->SetFileName(path.c_str());
  EXPECT_EQ(WaveFileReader::Create(kClassWaveFileReader.lo, kClassWaveFileReader.hi, a.reader.Out()), S_OK);
  a.result = a.reader->Attach(a.file.Get());
  return a;
}

std::string Text(IWaveFileReader* reader, const char* key) {
  Held<IStreamAttributes> attributes;
  EXPECT_EQ(reader->QueryInterface(kInterfaceAttributes.lo, kInterfaceAttributes.hi, attributes.Out()), S_OK);
  LONG size = 0;
  if (FAILED(attributes->GetAttribute(key, kAttributeText, nullptr, &size))) return "<none>";
  std::string text(static_cast<size_t>(size), '\0');
  attributes->GetAttribute(key, kAttributeText, text.data(), &size);
  // Going through c_str() cuts the text at its first zero byte, so a terminator counted in the
  // size does not spoil comparisons.
  return text.c_str();
}

TEST(WaveFileReaderTest, GeneratedFilesGiveTheirFormatAndDataRange) {
  if (!Have("/usr/bin/sox")) GTEST_SKIP() << "sox is not installed";
  struct Case {
    std::vector<std::string> options;
    WORD channels;
    WORD bits;
  } cases[] = {
      {{"-b", "8", "-e", "unsigned-integer"}, 1, 8},
      {{"-b", "16"}, 2, 16},
      {{"-b", "24"}, 2, 24},
      {{"-b", "32"}, 1, 32},
      {{"-b", "32", "-e", "floating-point"}, 2, 32},
      {{"-b", "16"}, 6, 16},
  };
  for (const Case& c : cases) {
    const std::string path = TestPath("sox.wav");
    std::vector<std::string> argv = {"/usr/bin/sox", "-q", "-n", "-r", "8000", "-c", std::to_string(c.channels)};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.insert(argv.end(), {path, "synth", "0.1", "sine", "440"});
    ASSERT_EQ(RunChild(argv), 0);
    Attached a = AttachTo(path);
    ASSERT_EQ(a.result, S_OK) << c.bits;
    EXPECT_EQ(a.reader->GetFormType(), mmioFOURCC('W', 'A', 'V', 'E'));
    const BYTE* format = a.reader->GetFormat();
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(Le16(format + 2), c.channels);
    // The sample rate sits at offset 4 of the format; the first 8 bytes are copied into a string
    // because GetLe32 works on one.
    EXPECT_EQ(GetLe32(std::string(reinterpret_cast<const char*>(format), 8), 4), 8000u);
    EXPECT_EQ(Le16(format + 14), c.bits);
    const WORD align = Le16(format + 12);
    EXPECT_EQ(align, c.channels * c.bits / 8);
    // 0.1 seconds at 8000 Hz is 800 frames. Six channels of 16 bits give an align of 12, hence
    // 9600 bytes.
    EXPECT_EQ(a.reader->GetSize(), 800u * align) << c.bits;
    EXPECT_EQ(a.file->IsOpen(), 0);
    // The data range reads whole and no further.
    a.reader->Open(kStreamFileRead);
    // The buffer is 100 bytes larger than the data range, so a read that ran past the range would
    // return more than GetSize().
    std::string data(a.reader->GetSize() + 100, '\0');
    EXPECT_EQ(a.reader->Read(data.data(), static_cast<DWORD>(data.size())), static_cast<LONG>(a.reader->GetSize()));
    EXPECT_EQ(a.reader->Read(data.data(), 1), 0);
    a.reader->Close();
    EXPECT_EQ(a.reader->Detach(), 0);
  }
}

TEST(WaveFileReaderTest, InfoListAfterTheDataIsReadAndBeforeItIsNot) {
  if (!Have("/usr/bin/sox") || !Have("/usr/bin/ffmpeg")) GTEST_SKIP() << "sox or ffmpeg is not installed";
  const std::string before = TestPath("ffmpeg.wav");
  ASSERT_EQ(RunChild({"/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=d=0.1:r=8000",
                      "-metadata", "title=Before", "-c:a", "pcm_s16le", before}),
            0);
  ASSERT_NE(ReadFile(before).find("INAM"), std::string::npos);
  Attached a = AttachTo(before);
  ASSERT_EQ(a.result, S_OK);
  EXPECT_EQ(Text(a.reader.Get(), "TitleName"), "<none>");
  // 800 mono frames of 2 bytes each, so the list in front of the data is not counted.
  EXPECT_EQ(a.reader->GetSize(), 1600u);

  const std::string after = TestPath("after.wav");
  ASSERT_EQ(RunChild({"/usr/bin/sox", "-q", "-n", "-r", "8000", "-b", "16", "-c", "1", after, "synth", "0.1", "sine",
                      "440"}),
            0);
  std::string bytes = ReadFile(after);
  std::string list = "INFOINAM";
  PutLe(list, 6, 4);
  // The length is given explicitly because the value holds zero bytes: four characters, a
  // terminator and one more zero make the 6 bytes declared above.
  list += std::string("Caf\xE9\0\0", 6);
  bytes += "LIST";
  PutLe(bytes, list.size(), 4);
  bytes += list;
  // The RIFF size leaves out its own 8-byte header. It was written before the list was appended,
  // so the loop below overwrites bytes 4 to 7, lowest byte first.
  const uint32_t riff = static_cast<uint32_t>(bytes.size() - 8);
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>(riff >> (8 * i));
  WriteFile(after, bytes);
  Attached b = AttachTo(after);
  ASSERT_EQ(b.result, S_OK);
  // The single byte E9 in the file comes out as the two-byte UTF-8 form C3 A9.
  EXPECT_EQ(Text(b.reader.Get(), "TitleName"), "Caf\xC3\xA9");
}

TEST(WaveFileReaderTest, Rmp3FormTakesItsTagsFromTheTrailingId3Block) {
  std::string bytes = "RIFF";
  PutLe(bytes, 4 + 8 + 6, 4);
  bytes += "RMP3data";
  PutLe(bytes, 6, 4);
  bytes += "\xFF\xFB\x90\x00\x00\x00";
  // Fixed-width ID3v1 fields: "Song" plus 26 zeros fills the 30-byte title. With the 3-byte mark,
  // two more 30-byte fields, the year, 28 zeros, the zero and track pair and the last byte, that
  // makes 128.
  std::string tag = "TAG" + std::string("Song", 4) + std::string(26, '\0');
  tag += std::string(30, '\0') + std::string(30, '\0') + "2001" + std::string(28, '\0') + std::string("\0\x03", 2) +
         "\x11";
  ASSERT_EQ(tag.size(), 128u);
  const std::string path = TestPath("rmp3.wav");
  WriteFile(path, bytes + tag);
  Attached a = AttachTo(path);
  ASSERT_EQ(a.result, S_OK);
  EXPECT_EQ(a.reader->GetFormType(), mmioFOURCC('R', 'M', 'P', '3'));
  // This form carries no fmt chunk, so the format is null although attaching succeeded.
  EXPECT_EQ(a.reader->GetFormat(), nullptr);
  EXPECT_EQ(a.reader->GetSize(), 6u);
  EXPECT_EQ(Text(a.reader.Get(), "TitleName"), "Song");
  Held<IId3Tag> id3;
  ASSERT_EQ(a.reader->QueryInterface(kClassId3Tag.lo, kClassId3Tag.hi, id3.Out()), S_OK);
  LONG track = 0;
  LONG four = 4;
  ASSERT_EQ(id3->GetAttribute("TrackNumber", kAttributeInt, &track, &four), S_OK);
  EXPECT_EQ(track, 3);
}

// The fmt chunk's extension size as the reader gives it: none for PCM and float whatever the
// chunk says, cut to what the chunk holds for other tags.
TEST(WaveFileReaderTest, FmtExtensionsAreBoundByTheChunk) {
  struct Case {
    const char* name;
    WORD tag;
    DWORD chunk;      // bytes of the fmt chunk
    WORD extension;   // its cbSize field, when the chunk holds one
    WORD expected;
  };
  const Case cases[] = {
      {"PCM of 16 bytes", 1, 16, 0, 0},        {"PCM with a stray cbSize", 1, 18, 0x1234, 0},
      {"float with cbSize 22", 3, 40, 22, 0},  {"ADPCM as declared", 0x11, 20, 2, 2},
      {"ADPCM past the chunk", 0x11, 20, 300, 2}, {"extensible", 0xFFFE, 40, 22, 22},
      {"coded without cbSize", 0x11, 16, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string fmt;
    for (uint64_t v : {uint64_t{c.tag}, uint64_t{2}}) PutLe(fmt, v, 2);
    PutLe(fmt, 8000, 4);
    PutLe(fmt, 16000, 4);
    PutLe(fmt, 4, 2);
    PutLe(fmt, 16, 2);
    // A 16-byte chunk ends before cbSize. The filler that follows depends on its offset, with byte
    // 18 being 0x52, so extension bytes copied from the wrong place would not compare equal.
    if (c.chunk >= 18) PutLe(fmt, c.extension, 2);
    while (fmt.size() < c.chunk) fmt.push_back(static_cast<char>(0x40 + fmt.size()));
    std::string wave = "RIFF";
    // Form type, fmt header and body, data header and 4 data bytes: 40 for a 16-byte fmt chunk.
    PutLe(wave, 4 + 8 + fmt.size() + 8 + 4, 4);
    wave += "WAVEfmt ";
    PutLe(wave, fmt.size(), 4);
    wave += fmt + "data";
    PutLe(wave, 4, 4);
    wave += "abcd";
    const std::string path = TestPath("fmt.wav");
    WriteFile(path, wave);
    Attached a = AttachTo(path);
    ASSERT_EQ(a.result, S_OK);
    const BYTE* format = a.reader->GetFormat();
    ASSERT_NE(format, nullptr);
    // Offset 16 is readable even when the chunk held just 16 bytes; the reader then shows a zero
    // there. For the 20-byte chunk declaring 300, only 20 - 18 = 2 bytes remain.
    EXPECT_EQ(Le16(format + 16), c.expected);
    // The extension bytes are the chunk's own.
    if (c.expected > 0) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(format) + 18, c.expected), fmt.substr(18, c.expected));
    }
  }
}

TEST(WaveFileReaderTest, BrokenFilesGiveAnErrorNotACrash) {
  std::string wave = "RIFF";
  PutLe(wave, 36 + 4, 4);
  wave += "WAVEfmt ";
  PutLe(wave, 16, 4);
  for (uint64_t v : {1ull, 1ull}) PutLe(wave, v, 2);
  PutLe(wave, 8000, 4);
  PutLe(wave, 16000, 4);
  PutLe(wave, 2, 2);
  PutLe(wave, 16, 2);
  wave += "data";
  PutLe(wave, 1000000, 4);  // past the end
  wave += "abcd";
  const std::string path = TestPath("broken.wav");
  WriteFile(path, wave);
  Attached past = AttachTo(path);
  ASSERT_EQ(past.result, S_OK);
  // The chunk claims 1000000 bytes but only "abcd" follows, so the size is cut to the 4 bytes
  // present.
  EXPECT_EQ(past.reader->GetSize(), 4u);

  // The cuts fall inside the RIFF size, inside the id of the fmt chunk, and 10 bytes into its
  // 16-byte body.
  for (size_t cut : {size_t{6}, size_t{14}, size_t{30}}) {
    WriteFile(path, wave.substr(0, cut));
    Attached truncated = AttachTo(path);
    EXPECT_TRUE(FAILED(truncated.result)) << cut;
    // A failed attach must leave the file closed and no half-read format behind.
    EXPECT_EQ(truncated.file->IsOpen(), 0);
    EXPECT_EQ(truncated.reader->GetFormat(), nullptr);
  }
  EXPECT_EQ(past.reader->Attach(nullptr), E_FAIL);
}
}  // namespace

namespace {

TEST(WaveFileReaderTest, WrittenTagsAreReadBack) {
  if (!Have("/usr/bin/sox") || !Have("/usr/bin/ffprobe")) GTEST_SKIP() << "sox or ffprobe is not installed";
  const std::string path = TestPath("tags.wav");
  ASSERT_EQ(RunChild({"/usr/bin/sox", "-q", "-n", "-r", "8000", "-b", "16", "-c", "1", path, "synth", "0.1", "sine",
                      "440"}),
            0);
  const size_t plain = ReadFile(path).size();
  // The longer title goes first so that the second write has to shrink the file.
  for (const char* title : {"A longer first title", "Short"}) {
    Attached a = AttachTo(path);
    ASSERT_EQ(a.result, S_OK);
    Held<IStreamAttributes> attributes;
    ASSERT_EQ(a.reader->QueryInterface(kInterfaceAttributes.lo, kInterfaceAttributes.hi, attributes.Out()), S_OK);
    ASSERT_EQ(attributes->SetAttribute("TitleName", kAttributeText, title, 0), S_OK);
    // There is no WriteTags call here: detaching is what puts the changed title on disk.
    ASSERT_EQ(a.reader->Detach(), 0);
  }
  const std::string bytes = ReadFile(path);
  EXPECT_EQ(GetLe32(bytes, 4), bytes.size() - 8);
  // 12 bytes for the LIST header and INFO, 8 for the INAM header, and 6 for "Short" with its
  // terminator.
  EXPECT_EQ(bytes.size(), plain + 12 + 8 + 6);  // a shorter list leaves no stale bytes
  const std::string out = TestPath("probe.txt");
  // The shell is needed for the redirection, and the single quotes keep a path with spaces in one
  // piece.
  ASSERT_EQ(RunChild({"/bin/sh", "-c",
                      "/usr/bin/ffprobe -v error -show_entries format_tags=title -of default=nw=1:nk=1 '" + path +
                          "' > '" + out + "'"}),
            0);
  EXPECT_EQ(ReadFile(out), "Short\n");
  Attached b = AttachTo(path);
  EXPECT_EQ(Text(b.reader.Get(), "TitleName"), "Short");
}

TEST(WaveFileReaderTest, Id3BlockOfAnMpegFileIsRewrittenAndRemoved) {
  std::string bytes = "RIFF";
  PutLe(bytes, 4 + 8 + 6, 4);
  bytes += "RMP3data";
  PutLe(bytes, 6, 4);
  bytes += "\xFF\xFB\x90\x00\x00\x00";
  const std::string path = TestPath("id3.wav");
  std::string tag = "TAG" + std::string(124, '\0') + "\xFF";
  WriteFile(path, bytes + tag);
  {
    Attached a = AttachTo(path);
    Held<IId3Tag> id3;
    ASSERT_EQ(a.reader->QueryInterface(kClassId3Tag.lo, kClassId3Tag.hi, id3.Out()), S_OK);
    const LONG track = 9;
    ASSERT_EQ(id3->SetAttribute("TrackNumber", kAttributeInt, &track, 4), S_OK);
    ASSERT_EQ(a.reader->WriteTags(), S_OK);
    const std::string written = ReadFile(path);
    // Growth by exactly 128 shows that the old block was replaced and no second one was added.
    ASSERT_EQ(written.size(), bytes.size() + 128);
    EXPECT_EQ(written.substr(bytes.size(), 3), "TAG");
    // Offset 126 of the block is the ID3v1.1 track byte, the same place the reading test above
    // fills with 3.
    EXPECT_EQ(written[bytes.size() + 126], 9);
    ASSERT_EQ(a.reader->RemoveId3v1Tag(), S_OK);
    EXPECT_EQ(ReadFile(path), bytes);
    ASSERT_EQ(a.reader->Detach(), 0);
  }
  // Checked again after detaching, since that step also writes tags and must not bring the removed
  // block back.
  EXPECT_EQ(ReadFile(path), bytes);
}

TEST(WaveFileReaderTest, RewritingTheInfoListOfAnMpegFileKeepsItsTrailingId3Block) {
  std::string bytes = "RIFF";
  PutLe(bytes, 4 + 8 + 6, 4);
  bytes += "RMP3data";
  PutLe(bytes, 6, 4);
  bytes += std::string("\xFF\xFB\x90\x00\x00\x00", 6);
  const std::string tag = "TAG" + std::string("Song", 4) + std::string(120, '\0') + "\x11";
  ASSERT_EQ(tag.size(), 128u);
  const std::string path = TestPath("trailing.wav");
  WriteFile(path, bytes + tag);
  {
    // This block has no Detach call: the pair is destroyed at the closing brace, and the file is
    // read again only after that.
    Attached a = AttachTo(path);
    ASSERT_EQ(a.result, S_OK);
    Held<IStreamAttributes> attributes;
    ASSERT_EQ(a.reader->QueryInterface(kInterfaceAttributes.lo, kInterfaceAttributes.hi, attributes.Out()), S_OK);
    ASSERT_EQ(attributes->SetAttribute("TitleName", kAttributeText, "Other", 6), S_OK);
    ASSERT_EQ(a.reader->WriteTags(), S_OK);
    const std::string written = ReadFile(path);
    ASSERT_GT(written.size(), bytes.size() + 128);
    // WriteTags alone leaves the old block, still titled "Song", as the last 128 bytes, behind the
    // newly written list.
    EXPECT_EQ(written.substr(written.size() - 128), tag);
    EXPECT_NE(written.find("IID3"), std::string::npos);
  }
  // Detaching writes the changed ID3 tag over the trailing block.
  const std::string detached = ReadFile(path);
  EXPECT_EQ(detached.substr(detached.size() - 128, 8), "TAGOther");
  EXPECT_EQ(detached.find("TAGSong"), std::string::npos);
  Attached b = AttachTo(path);
  EXPECT_EQ(Text(b.reader.Get(), "TitleName"), "Other");
}

}  // namespace
