/*
 * Checks RiffFile by building small RIFF files and walking through their chunks. Creating or
 * descending into a chunk pushes it on a stack, and Ascend or Close takes it off; the reported
 * depth and current chunk follow that stack. Files being read are assembled byte by byte in
 * WaveBytes, so a test can state a data size that does not match the data. Misuse and failures are
 * mostly raised and caught through RaisedBy.
 */
#include <gtest/gtest.h>

#include "common/results.h"
#include "kernel/errors.h"
#include "streams/riff_file.h"
#include "streams/tests/stream_files_support.h"
#include "testing/test_support.h"

namespace {

using streams_test::GetLe32;
using streams_test::Held;
using streams_test::PutLe;
using streams_test::RaisedBy;
using vs::testing::ReadFile;
using vs::testing::TestPath;
using vs::testing::WriteFile;

Held<IRiffFile> NewRiffFile(const std::string& path) {
  Held<IRiffFile> file;
  EXPECT_EQ(RiffFile::Create(kClassRiffFile.lo, kClassRiffFile.hi, file.Out()), S_OK);
  file->SetFileName(path.c_str());
  return file;
}

// RIFF WAVE with a 16-byte fmt chunk and a data chunk whose size field says `declared`.
std::string WaveBytes(uint32_t declared, const std::string& data) {
  std::string bytes = "RIFF";
  // The RIFF size comes from the real data, whatever `declared` says: the form type (4), the fmt
  // chunk (8 + 16), the data header (8) and the data. Four data bytes give 40, and 48 for the
  // whole file with its own 8-byte header.
  PutLe(bytes, 4 + 8 + 16 + 8 + data.size(), 4);
  bytes += "WAVEfmt ";
  PutLe(bytes, 16, 4);
  PutLe(bytes, 1, 2);
  PutLe(bytes, 2, 2);
  PutLe(bytes, 44100, 4);
  // Bytes per second: two channels of 16 bits make a frame of 4 bytes, which is also the block
  // size written next.
  PutLe(bytes, 44100 * 4, 4);
  PutLe(bytes, 4, 2);
  PutLe(bytes, 16, 2);
  bytes += "data";
  PutLe(bytes, declared, 4);
  return bytes + data;
}

TEST(RiffFileTest, CloseWritesTheSizesOfChunksStillOpen) {
  const std::string path = TestPath("made.wav");
  Held<IRiffFile> file = NewRiffFile(path);
  EXPECT_EQ(file->Open(kStreamFileCreate), 0u);
  MMCKINFO form{};
  form.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  ASSERT_EQ(file->CreateChunk(&form, MMIO_CREATERIFF), S_OK);
  ASSERT_EQ(file->CreateChunkById(mmioFOURCC('d', 'a', 't', 'a'), 0), S_OK);
  EXPECT_EQ(file->GetChunkDepth(), 2);
  EXPECT_EQ(file->Write("abcde", 5), 5);
  // Neither chunk was ascended, so Close has to finish both, the inner one first.
  EXPECT_EQ(file->Close(), S_OK);
  EXPECT_EQ(file->GetChunkDepth(), 0);
  const std::string bytes = ReadFile(path);
  // 12 bytes of RIFF header and form type, 8 of data header, 5 of data and 1 of padding make 26.
  ASSERT_EQ(bytes.size(), 26u);  // the odd data chunk is padded
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own 8-byte header but counts the padding: 26 - 8 = 18. The data
  // chunk's own size stays 5, without the padding.
  EXPECT_EQ(GetLe32(bytes, 4), 18u);
  EXPECT_EQ(bytes.substr(8, 8), "WAVEdata");
  EXPECT_EQ(GetLe32(bytes, 16), 5u);
}

TEST(RiffFileTest, DescendsAscendsAndKeepsTheStackOnAMiss) {
  const std::string path = TestPath("read.wav");
  WriteFile(path, WaveBytes(4, "wxyz"));
  Held<IRiffFile> file = NewRiffFile(path);
  file->Open(kStreamFileRead);
  EXPECT_EQ(file->GetSize(), 48u);
  MMCKINFO form{};
  form.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  ASSERT_EQ(file->Descend(&form, MMIO_FINDRIFF), S_OK);
  // The miss must not disturb the stack or the place to search from, because the search for the
  // data chunk right after it starts from the same parent.
  EXPECT_EQ(file->DescendById(mmioFOURCC('L', 'I', 'S', 'T'), MMIO_FINDCHUNK), VS_E_MMIO_CHUNK_NOT_FOUND);
  EXPECT_EQ(file->GetChunkDepth(), 1);
  ASSERT_EQ(file->DescendById(mmioFOURCC('d', 'a', 't', 'a'), MMIO_FINDCHUNK), S_OK);
  EXPECT_EQ(file->GetCurrentChunk()->cksize, 4u);
  // The data begins after 12 bytes of RIFF header, 24 of fmt chunk and 8 of data header: 44.
  EXPECT_EQ(file->GetCurrentChunk()->dwDataOffset, 44u);
  char data[8] = {};
  EXPECT_EQ(file->Read(data, 8), 4);
  EXPECT_EQ(std::string(data, 4), "wxyz");
  EXPECT_EQ(file->Ascend(), S_OK);
  EXPECT_EQ(file->Ascend(), S_OK);
  // The two calls above emptied the stack, so there is no chunk left to leave or to return.
  EXPECT_EQ(RaisedBy([&] { file->Ascend(); }), E_FAIL);
  EXPECT_EQ(RaisedBy([&] { file->GetCurrentChunk(); }), E_FAIL);
  // The file was opened for reading, so nothing is cut and all 48 bytes remain.
  EXPECT_EQ(file->SetEndOfFile(), 0);
  EXPECT_EQ(file->Close(), S_OK);
  EXPECT_EQ(ReadFile(path).size(), 48u);
}

TEST(RiffFileTest, AChunkSizePastTheEndIsCutToTheBytesPresent) {
  const std::string path = TestPath("cut.wav");
  // The header claims 1000000 bytes where only 4 follow. Descending must report 4, or a reader
  // would trust a length running far past the end.
  WriteFile(path, WaveBytes(1000000, "wxyz"));
  Held<IRiffFile> file = NewRiffFile(path);
  file->Open(kStreamFileRead);
  MMCKINFO form{};
  form.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  ASSERT_EQ(file->Descend(&form, MMIO_FINDRIFF), S_OK);
  ASSERT_EQ(file->DescendById(mmioFOURCC('d', 'a', 't', 'a'), MMIO_FINDCHUNK), S_OK);
  EXPECT_EQ(file->GetCurrentChunk()->cksize, 4u);
}

TEST(RiffFileTest, MisuseAndFailuresAreRaised) {
  Held<IRiffFile> file = NewRiffFile(TestPath("none.wav"));
  for (DWORD mode : {0u, 4u}) {
    EXPECT_EQ(RaisedBy([&] { file->Open(mode); }), E_FAIL) << mode;
  }
  EXPECT_EQ(RaisedBy([&] { file->Open(kStreamFileRead); }), VS_E_MMIO_FILE_NOT_FOUND);
  EXPECT_EQ(file->IsOpen(), 0);
  // Closing a file that is not open returns 0 here, where RawFile returns -1.
  EXPECT_EQ(file->Close(), 0);
  char byte = 0;
  // Without an open file, reading, seeking and descending all raise the plain E_FAIL and not a
  // system error.
  EXPECT_EQ(RaisedBy([&] { file->Read(&byte, 1); }), E_FAIL);
  EXPECT_EQ(RaisedBy([&] { file->Seek(0, 0); }), E_FAIL);
  EXPECT_EQ(RaisedBy([&] { file->DescendById(0, 0); }), E_FAIL);

  const std::string path = TestPath("seek.wav");
  WriteFile(path, WaveBytes(4, "wxyz"));
  file->SetFileName(path.c_str());
  file->Open(kStreamFileRead);
  EXPECT_EQ(file->Seek(8, 0), 8u);
  // Positions reach the end of the largest RIFF file, 2^32 + 7, and no further; none wraps.
  EXPECT_EQ(file->Seek(int64_t{1} << 31, 0), uint64_t{1} << 31);
  // The largest 32-bit size, 2^32 - 1, plus the 8-byte header makes 2^32 + 7. The file has only 48
  // bytes, so a position past its end is accepted.
  EXPECT_EQ(file->Seek((int64_t{1} << 32) + 7, 0), (uint64_t{1} << 32) + 7);
  EXPECT_EQ(file->Seek(8, 0), 8u);
  // One position beyond the limit. The test requires that an error is raised but leaves open which
  // one.
  EXPECT_NE(RaisedBy([&] { file->Seek((int64_t{1} << 32) + 8, 0); }), S_OK);
  EXPECT_NE(RaisedBy([&] { file->Seek(int64_t{1} << 40, 0); }), S_OK);
  EXPECT_NE(RaisedBy([&] { file->Seek(-1, 0); }), S_OK);
  // The three refused seeks left the position where the last good one put it.
  EXPECT_EQ(file->Tell(), 8u);
}

}  // namespace
