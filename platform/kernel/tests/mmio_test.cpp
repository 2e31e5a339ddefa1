/*
 * Tests the mmio calls for buffered files and RIFF chunk trees by comparing what they write and
 * find with byte strings built by hand. Creating or descending into a chunk fills an MMCKINFO, and
 * ascending with the same one finishes the chunk, so chunks are left from the innermost outwards.
 * The tests also cover sizes that claim more than the file holds, the largest position, sharing,
 * stale handles and direct use of the buffer.
 */
#include "kernel/mmio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "kernel/errors.h"
#include "kernel/handles.h"
#include "testing/test_support.h"

namespace {

using vs::testing::ReadFile;
using vs::testing::TestPath;
using vs::testing::WriteFile;

// The first character goes into the lowest byte, so the code written in little-endian order reads
// as text in the file. Shorter names are filled up with a space, as in the next constant.
constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
constexpr FOURCC kFmt = mmioFOURCC('f', 'm', 't', ' ');
constexpr FOURCC kData = mmioFOURCC('d', 'a', 't', 'a');
constexpr FOURCC kInfo = mmioFOURCC('I', 'N', 'F', 'O');
constexpr FOURCC kName = mmioFOURCC('I', 'N', 'A', 'M');

// Closes the file at the end of a test whatever happened.
class Mmio {
 public:
  // The info structure passes the buffer size in and brings the error code back, so it is a member
  // and outlives the call. A failed open leaves a null handle, and error() tells why.
  Mmio(const std::string& path, DWORD flags, LONG buffer = 0) {
    info_.cchBuffer = buffer;
    handle_ = mmioOpen(path.c_str(), &info_, flags);
  }
  ~Mmio() {
    if (handle_) mmioClose(handle_, 0);
  }
  HMMIO get() const { return handle_; }
  UINT error() const { return info_.wErrorRet; }
  // Clears the handle, so that the destructor does not close it a second time, and hands back the
  // result the destructor would drop.
  MMRESULT Close() {
    const MMRESULT result = mmioClose(handle_, 0);
    handle_ = nullptr;
    return result;
  }

 private:
  MMIOINFO info_;
  HMMIO handle_ = nullptr;
};

// Lowest byte first, as RIFF stores its sizes: 50 becomes 32 00 00 00 in hexadecimal.
std::string Word(DWORD value) {
  std::string text;
  for (int i = 0; i < 4; ++i) text.push_back(static_cast<char>(value >> (8 * i)));
  return text;
}

std::string Header(const char* id, DWORD size) { return std::string(id, 4) + Word(size); }

// RIFF WAVE { "fmt " 3 bytes (padded), LIST INFO { INAM "ab" }, data 4 bytes }.
std::string WaveBytes() {
  // The form's 50 bytes are 4 for its type, 12 for "fmt " with its pad, 22 for the list and 12 for
  // "data". The odd chunk records its true size 3 although it takes 4 bytes, while its parent's
  // size counts the pad. The list's 14 are 4 for its type, 8 for the inner header and 2 for the
  // text.
  return Header("RIFF", 50) + "WAVE" + Header("fmt ", 3) + std::string("xyz\0", 4) +
         Header("LIST", 14) + "INFO" + Header("INAM", 2) + "ab" + Header("data", 4) + "1234";
}

// Writes the tree that WaveBytes() describes. It returns void because the fatal assertions return
// from the function they stand in.
void WriteWave(const std::string& path, LONG buffer) {
  Mmio file(path, MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF, buffer);
  ASSERT_NE(file.get(), nullptr);
  MMCKINFO form;
  form.fccType = kWave;
  ASSERT_EQ(mmioCreateChunk(file.get(), &form, MMIO_CREATERIFF), 0u);
  EXPECT_EQ(form.ckid, FOURCC_RIFF);
  // The data starts right after the 8-byte header, so the form type counts as data. The dirty flag
  // tells the later ascend that the size still has to be written.
  EXPECT_EQ(form.dwDataOffset, 8u);
  EXPECT_EQ(form.dwFlags, MMIO_DIRTY);
  MMCKINFO chunk;
  chunk.ckid = kFmt;
  ASSERT_EQ(mmioCreateChunk(file.get(), &chunk, 0), 0u);
  ASSERT_EQ(mmioWrite(file.get(), "xyz", 3), 3);
  // The size becomes known here: ascending derives it from the position, adds the pad byte after
  // the odd length and patches the header.
  ASSERT_EQ(mmioAscend(file.get(), &chunk, 0), 0u);
  EXPECT_EQ(chunk.cksize, 3u);
  MMCKINFO list;
  list.fccType = kInfo;
  ASSERT_EQ(mmioCreateChunk(file.get(), &list, MMIO_CREATELIST), 0u);
  MMCKINFO item;
  item.ckid = kName;
  ASSERT_EQ(mmioCreateChunk(file.get(), &item, 0), 0u);
  ASSERT_EQ(mmioWrite(file.get(), "ab", 2), 2);
  ASSERT_EQ(mmioAscend(file.get(), &item, 0), 0u);
  // The list is left after its item, because its size is measured up to the current position and
  // must include the item and its padding.
  ASSERT_EQ(mmioAscend(file.get(), &list, 0), 0u);
  MMCKINFO data;
  data.ckid = kData;
  ASSERT_EQ(mmioCreateChunk(file.get(), &data, 0), 0u);
  ASSERT_EQ(mmioWrite(file.get(), "1234", 4), 4);
  ASSERT_EQ(mmioAscend(file.get(), &data, 0), 0u);
  ASSERT_EQ(mmioAscend(file.get(), &form, 0), 0u);
  EXPECT_EQ(file.Close(), 0u);
}

TEST(Mmio, CreatedChunksGetTheirSizesAndPads) {
  // A small buffer makes the size patches land in buffers already written out.
  for (LONG buffer : {0, 5, 16}) {
    const std::string path = TestPath("tree.wav");
    // With a buffer of 5 even one 8-byte header crosses a buffer boundary, yet the bytes must be
    // the same for all sizes.
    WriteWave(path, buffer);
    EXPECT_EQ(ReadFile(path), WaveBytes()) << "buffer " << buffer;
  }
}

TEST(Mmio, DescendFindsChunksInsideTheirParent) {
  const std::string path = TestPath("tree.wav");
  WriteFile(path, WaveBytes() + Header("data", 0));  // a "data" outside the form
  Mmio file(path, MMIO_READ | MMIO_ALLOCBUF);
  MMCKINFO form;
  form.fccType = kWave;
  ASSERT_EQ(mmioDescend(file.get(), &form, nullptr, MMIO_FINDRIFF), 0u);
  EXPECT_EQ(form.cksize, 50u);
  EXPECT_EQ(mmioSeek(file.get(), 0, SEEK_CUR), 12);  // after the form type

  MMCKINFO list;
  list.fccType = kInfo;
  ASSERT_EQ(mmioDescend(file.get(), &list, &form, MMIO_FINDLIST), 0u);
  // "fmt " takes bytes 12 to 23 and the list's header 24 to 31, so its data begins at 32.
  EXPECT_EQ(list.dwDataOffset, 32u);
  MMCKINFO item;
  // Without a find flag the chunk at the current position is entered, whatever its id. Descending
  // into the list left the position after its type, which is where the item starts.
  ASSERT_EQ(mmioDescend(file.get(), &item, &list, 0), 0u);
  EXPECT_EQ(item.ckid, kName);
  char text[3] = {};
  EXPECT_EQ(mmioRead(file.get(), text, 2), 2);
  EXPECT_STREQ(text, "ab");
  ASSERT_EQ(mmioAscend(file.get(), &item, 0), 0u);
  // The list has nothing more: the search stops at its end and the position is kept.
  const LONG at = mmioSeek(file.get(), 0, SEEK_CUR);
  MMCKINFO none;
  none.ckid = kData;
  // A "data" chunk does follow in the file, but it lies past the end of the parent given here.
  EXPECT_EQ(mmioDescend(file.get(), &none, &list, MMIO_FINDCHUNK), static_cast<MMRESULT>(MMIOERR_CHUNKNOTFOUND));
  EXPECT_EQ(mmioSeek(file.get(), 0, SEEK_CUR), at);
  ASSERT_EQ(mmioAscend(file.get(), &list, 0), 0u);

  MMCKINFO data;
  data.ckid = kData;
  // Ascending from the list moved to offset 46, its end, where the form's own "data" begins.
  ASSERT_EQ(mmioDescend(file.get(), &data, &form, MMIO_FINDCHUNK), 0u);
  EXPECT_EQ(data.cksize, 4u);
  ASSERT_EQ(mmioAscend(file.get(), &data, 0), 0u);
  // "fmt " lies behind; the outer "data" lies beyond the form.
  MMCKINFO behind;
  behind.ckid = kFmt;
  EXPECT_EQ(mmioDescend(file.get(), &behind, &form, MMIO_FINDCHUNK), static_cast<MMRESULT>(MMIOERR_CHUNKNOTFOUND));
  EXPECT_EQ(mmioDescend(file.get(), &data, &form, MMIO_FINDCHUNK), static_cast<MMRESULT>(MMIOERR_CHUNKNOTFOUND));
}

TEST(Mmio, ChunkSizesAreCheckedAgainstTheFileLength) {
  const std::string path = TestPath("cut.wav");
  // The form and its data chunk claim far more than the file holds.
  WriteFile(path, Header("RIFF", 0xFFFFFFF0u) + "WAVE" + Header("junk", 0x7FFFFFF0u) + "abc" +
                      Header("data", 0x40000000u) + "12");
  Mmio file(path, MMIO_READ);
  MMCKINFO form;
  form.fccType = kWave;
  ASSERT_EQ(mmioDescend(file.get(), &form, nullptr, MMIO_FINDRIFF), 0u);
  // The claimed size is cut to what is there: the file has 33 bytes, so 25 remain after the
  // header.
  EXPECT_EQ(form.cksize, ReadFile(path).size() - 8);
  // Skipping "junk" would leave the file: the search gives up instead of seeking past its end.
  MMCKINFO data;
  data.ckid = kData;
  EXPECT_EQ(mmioDescend(file.get(), &data, &form, MMIO_FINDCHUNK), static_cast<MMRESULT>(MMIOERR_CHUNKNOTFOUND));
  MMCKINFO junk;
  ASSERT_EQ(mmioDescend(file.get(), &junk, &form, 0), 0u);
  // The data of "junk" starts at offset 20 of 33, which leaves 13 bytes. They include the header
  // of the following chunk, because the claimed size covers it.
  EXPECT_EQ(junk.cksize, 3u + 8 + 2);  // what follows its header
  ASSERT_EQ(mmioAscend(file.get(), &junk, 0), 0u);
  // Ascending from the shortened chunk stops at the end of the file, so there is no further header
  // to read.
  EXPECT_EQ(mmioDescend(file.get(), &data, &form, 0), static_cast<MMRESULT>(MMIOERR_CHUNKNOTFOUND));
}

TEST(Mmio, PositionsReachTheLargestRiffFileAndStopThere) {
  const std::string path = TestPath("limit.bin");
  constexpr LONGLONG kLimit = 0xFFFFFFFFLL + 8;  // RIFF's 8-byte header and 2^32 - 1 bytes
  {
    Mmio file(path, MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF);
    ASSERT_NE(file.get(), nullptr);
    // Seeking beyond the end and writing there makes a file of this length without writing its
    // content byte by byte.
    EXPECT_EQ(mmioSeek64(file.get(), kLimit - 1, SEEK_SET), kLimit - 1);
    // Refused as a whole and without moving: the one-byte write that follows still fits in the
    // last place.
    EXPECT_EQ(mmioWrite(file.get(), "ab", 2), -1);  // would end past the limit
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_TOO_LARGE));
    EXPECT_EQ(mmioWrite(file.get(), "a", 1), 1);
    EXPECT_EQ(mmioSeek64(file.get(), 0, SEEK_CUR), kLimit);
    EXPECT_EQ(mmioSeek64(file.get(), 1, SEEK_CUR), -1);
    EXPECT_EQ(mmioSeek64(file.get(), -1, SEEK_SET), -1);
    EXPECT_EQ(mmioSeek64(file.get(), 0, SEEK_END), kLimit);
    // The 32-bit call has no value for a position past 2 GiB: refused, the file stays put.
    EXPECT_EQ(mmioSeek(file.get(), 0, SEEK_END), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_TOO_LARGE));
    // 0x7FFFFFFF is the largest value the 32-bit result can hold. One step further is refused, and
    // the 64-bit call confirms that the position did not change.
    EXPECT_EQ(mmioSeek(file.get(), 0x7FFFFFFF, SEEK_SET), 0x7FFFFFFF);
    EXPECT_EQ(mmioSeek(file.get(), 1, SEEK_CUR), -1);
    EXPECT_EQ(mmioSeek64(file.get(), 0, SEEK_CUR), 0x7FFFFFFF);
    EXPECT_EQ(file.Close(), 0u);
  }
  Mmio largest(path, MMIO_READ);
  ASSERT_NE(largest.get(), nullptr);  // every byte has a position
  char last = 0;
  EXPECT_EQ(mmioSeek64(largest.get(), kLimit - 1, SEEK_SET), kLimit - 1);
  EXPECT_EQ(mmioRead(largest.get(), &last, 1), 1);
  EXPECT_EQ(last, 'a');
  EXPECT_EQ(largest.Close(), 0u);
  // Makes the file one byte longer than the limit, so that opening it is refused and not just a
  // later seek.
  ASSERT_EQ(truncate(path.c_str(), kLimit + 1), 0);
  Mmio tooLarge(path, MMIO_READ);
  EXPECT_EQ(tooLarge.get(), nullptr);
  EXPECT_EQ(tooLarge.error(), static_cast<UINT>(MMIOERR_INVALIDFILE));
  std::remove(path.c_str());
}

TEST(Mmio, FailuresReportTheirErrors) {
  Mmio missing(TestPath("missing.wav"), MMIO_READ);
  EXPECT_EQ(missing.get(), nullptr);
  EXPECT_EQ(missing.error(), static_cast<UINT>(MMIOERR_FILENOTFOUND));
  Mmio noFolder(TestPath("none/missing.wav"), MMIO_READ);
  EXPECT_EQ(noFolder.error(), static_cast<UINT>(MMIOERR_PATHNOTFOUND));
  // The access bits take the values 0, 1 and 2 for reading, writing and both, so 3 names no access
  // mode.
  Mmio badAccess(TestPath("x.wav"), MMIO_CREATE | 3u);
  EXPECT_EQ(badAccess.error(), static_cast<UINT>(MMIOERR_CANNOTOPEN));
  EXPECT_EQ(mmioOpen(nullptr, nullptr, MMIO_READ), nullptr);

  const std::string path = TestPath("plain.bin");
  WriteFile(path, "abc");
  Mmio file(path, MMIO_READ);
  EXPECT_EQ(mmioWrite(file.get(), "x", 1), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  char buffer[8];
  EXPECT_EQ(mmioRead(file.get(), buffer, -1), -1);
  // A request beyond the end gives the three bytes there are. The next one gives 0, which means
  // the end of the file, whereas -1 means failure.
  EXPECT_EQ(mmioRead(file.get(), buffer, 8), 3);
  EXPECT_EQ(mmioRead(file.get(), buffer, 8), 0);
  MMCKINFO chunk;
  EXPECT_EQ(mmioDescend(file.get(), nullptr, nullptr, 0), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
  EXPECT_EQ(CloseHandle(file.get()), FALSE);  // closed by mmioClose only

  // Saved before closing, since Close() clears the wrapper's own handle. Calls that return a
  // result code report the stale handle in it; reading and seeking return -1.
  HMMIO stale = file.get();
  EXPECT_EQ(file.Close(), 0u);
  EXPECT_EQ(mmioClose(stale, 0), static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));
  EXPECT_EQ(mmioRead(stale, buffer, 1), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(mmioSeek(stale, 0, SEEK_SET), -1);
  EXPECT_EQ(mmioDescend(stale, &chunk, nullptr, 0), static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));
  EXPECT_EQ(mmioAscend(stale, &chunk, 0), static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));
  EXPECT_EQ(mmioCreateChunk(stale, &chunk, 0), static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));
}

TEST(Mmio, DenyWriteKeepsOtherWritersOut) {
  const std::string path = TestPath("shared.wav");
  WriteFile(path, WaveBytes());
  // Denying writers does not deny readers: the second open for writing fails, and the one for
  // reading succeeds while the owner is open.
  Mmio owner(path, MMIO_READWRITE | MMIO_DENYWRITE | MMIO_ALLOCBUF);
  ASSERT_NE(owner.get(), nullptr);
  Mmio writer(path, MMIO_WRITE);
  EXPECT_EQ(writer.get(), nullptr);
  EXPECT_EQ(writer.error(), static_cast<UINT>(MMIOERR_SHARINGVIOLATION));
  Mmio reader(path, MMIO_READ);
  EXPECT_NE(reader.get(), nullptr);
}

TEST(Mmio, DirtyAscendRewritesTheSizeOfAnEnteredChunk) {
  const std::string path = TestPath("tags.wav");
  WriteFile(path, WaveBytes());
  {
    Mmio file(path, MMIO_READWRITE | MMIO_DENYWRITE | MMIO_ALLOCBUF);
    MMCKINFO form;
    form.fccType = kWave;
    ASSERT_EQ(mmioDescend(file.get(), &form, nullptr, MMIO_FINDRIFF), 0u);
    MMCKINFO data;
    data.ckid = kData;
    ASSERT_EQ(mmioDescend(file.get(), &data, &form, MMIO_FINDCHUNK), 0u);
    // Leaving the last chunk puts the position at the end of the form, where the new chunk is then
    // appended.
    ASSERT_EQ(mmioAscend(file.get(), &data, 0), 0u);
    MMCKINFO item;
    item.ckid = kName;
    ASSERT_EQ(mmioCreateChunk(file.get(), &item, 0), 0u);
    ASSERT_EQ(mmioWrite(file.get(), "q", 1), 1);
    ASSERT_EQ(mmioAscend(file.get(), &item, 0), 0u);
    // A form entered by descending is not marked as changed, so ascending would leave its stored
    // size alone. With the flag the size is taken from the position: 50 + 8 for the header + 1 + 1
    // for the pad = 60.
    form.dwFlags |= MMIO_DIRTY;
    ASSERT_EQ(mmioAscend(file.get(), &form, 0), 0u);
    EXPECT_EQ(form.cksize, 60u);
  }
  std::string expected = WaveBytes() + Header("INAM", 1) + std::string("q\0", 2);
  // Bytes 4 to 7 hold the form's size, the one place in the old content that changes.
  expected.replace(4, 4, Word(60));
  EXPECT_EQ(ReadFile(path), expected);
}

TEST(Mmio, BufferCanBeReadAndWrittenDirectly) {
  const std::string path = TestPath("direct.bin");
  WriteFile(path, "0123456789");
  {
    Mmio file(path, MMIO_READWRITE | MMIO_ALLOCBUF, 4);
    MMIOINFO info;
    ASSERT_EQ(mmioGetInfo(file.get(), &info, 0), 0u);
    EXPECT_EQ(info.cchBuffer, 4);
    ASSERT_EQ(mmioAdvance(file.get(), &info, MMIO_READ), 0u);
    ASSERT_EQ(info.pchEndRead - info.pchNext, 4);
    EXPECT_EQ(std::string(info.pchNext, 4), "0123");
    // The caller reports what it consumed by moving the pointer. The next advance then loads the
    // following four bytes, and the buffer's offset becomes 4.
    info.pchNext += 4;
    ASSERT_EQ(mmioAdvance(file.get(), &info, MMIO_READ), 0u);
    EXPECT_EQ(info.lBufOffset, 4);
    EXPECT_EQ(std::string(info.pchNext, 4), "4567");
    // Overwrite "45" in place, then hand the buffer back.
    info.pchNext[0] = 'A';
    info.pchNext[1] = 'B';
    // Both steps are needed before handing back: the pointer tells the new position, offset 4 + 2
    // = 6, and the dirty flag tells that the buffer must be written to the file.
    info.pchNext += 2;
    info.dwFlags |= MMIO_DIRTY;
    ASSERT_EQ(mmioSetInfo(file.get(), &info, 0), 0u);
    EXPECT_EQ(mmioSeek(file.get(), 0, SEEK_CUR), 6);
    char rest[8] = {};
    // Continues from position 6, so four of the eight bytes asked for are left.
    EXPECT_EQ(mmioRead(file.get(), rest, 8), 4);
    EXPECT_STREQ(rest, "6789");
    // A pointer outside the buffer is refused.
    info.pchNext = info.pchBuffer + 5;
    // The buffer is 4 bytes long, so an offset of 5 cannot be a position in it.
    EXPECT_EQ(mmioSetInfo(file.get(), &info, 0), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
  }
  // Read after the scope has closed the file, because the changed bytes may stay in the buffer
  // until then.
  EXPECT_EQ(ReadFile(path), "0123AB6789");

  Mmio unbuffered(path, MMIO_READ);
  MMIOINFO info;
  ASSERT_EQ(mmioGetInfo(unbuffered.get(), &info, 0), 0u);
  EXPECT_EQ(info.pchBuffer, nullptr);
  // Direct access needs a buffer; a file opened without one has nothing to advance and says so.
  EXPECT_EQ(mmioAdvance(unbuffered.get(), &info, MMIO_READ), static_cast<MMRESULT>(MMIOERR_UNBUFFERED));
}

TEST(Mmio, FourCharacterCodesFromText) {
  struct Case {
    const char* text;
    UINT flags;
    FOURCC expected;
  };
  // Text shorter than four characters is filled up with spaces, longer text is cut after the
  // fourth, and null gives four spaces.
  const Case cases[] = {
      {"WAVE", 0, kWave},
      {"fmt", 0, kFmt},
      {"wave", MMIO_TOUPPER, kWave},
      {"datalong", 0, kData},
      {"", 0, mmioFOURCC(' ', ' ', ' ', ' ')},
      {nullptr, 0, mmioFOURCC(' ', ' ', ' ', ' ')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mmioStringToFOURCC(c.text, c.flags), c.expected) << (c.text ? c.text : "null");
  }
  // Pins the byte order with a literal: the lowest byte 0x52 is 'R', the first character.
  EXPECT_EQ(FOURCC_RIFF, 0x46464952u);
}

}  // namespace
