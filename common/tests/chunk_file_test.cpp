/*
 * Exercises a file of nested chunks, both by comparing written bytes and by walking hand-built
 * images. A chunk is a 16-byte header, its data and a pad byte after an odd size; creating or
 * descending enters one, and ascending leaves it for its parent. The object keeps the stack of
 * entered chunks and one file position, so each call depends on those before it. Sizes of created
 * chunks are settled on ascending, on closing or at the last release, which is why tests end the
 * writer's scope before reading a file back. A search without a match returns E_FAIL, while misuse
 * and system errors are raised as exceptions.
 */
#include "common/chunk/chunk_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/stream/stream_exception.h"
#include "kernel/files.h"
#include "testing/test_support.h"

namespace {

using vs::testing::ReadFile;
using vs::testing::TestPath;
using vs::testing::WriteFile;

// The pointer owns the single reference that creation gives. Letting it go out of scope therefore
// closes the file and finalises chunks still open.
struct Releaser {
  void operator()(IChunkFile* file) const { file->Release(); }
};
using ChunkFilePtr = std::unique_ptr<IChunkFile, Releaser>;

constexpr StreamId kRoot("VLSOUND ");
constexpr StreamId kHead("FILEHEAD");
constexpr StreamId kText("FILECREA");
constexpr StreamId kData("TRKDATA ");

ChunkFilePtr OpenChunkFile(const std::string& path, DWORD mode) {
  ChunkFilePtr file(CreateChunkFile());
  file->SetFileName(path.c_str());
  // Open raises on failure, so a test that gets the pointer back has an open file.
  file->Open(mode);
  return file;
}

std::string Id(const ChunkInfo& info) { return StreamId(info.idLow, info.idHigh).Text(); }

std::string Bytes(std::initializer_list<int> values) {
  std::string text;
  for (int v : values) text.push_back(static_cast<char>(v));
  return text;
}

// Eight id characters, then the size as eight bytes with the lowest first. The size covers the
// data only, without this header or the chunk's own pad. The array type admits only ids of exactly
// eight characters.
std::string Header(const char (&id)[9], uint64_t size) {
  std::string text(id, 8);
  for (int i = 0; i < 8; ++i) text.push_back(static_cast<char>(size >> (8 * i)));
  return text;
}

// Root { FILEHEAD { FILECREA "abc" (odd: padded) }, TRKDATA "wxyz" (even: no pad) }.
void WriteSmallTree(const std::string& path) {
  ChunkFilePtr file = OpenChunkFile(path, kStreamFileCreate);
  ASSERT_EQ(file->CreateChunkById(kRoot.lo, kRoot.hi, 0), 0);
  ASSERT_EQ(file->CreateChunkById(kHead.lo, kHead.hi, 0), 0);
  ASSERT_EQ(file->CreateChunkById(kText.lo, kText.hi, 0), 0);
  ASSERT_EQ(file->Write("abc", 3), 3);
  // Leaving FILECREA adds its pad byte; the second call leaves FILEHEAD, so that TRKDATA becomes
  // its sibling and not its child.
  ASSERT_EQ(file->Ascend(), 0);
  ASSERT_EQ(file->Ascend(), 0);
  ASSERT_EQ(file->CreateChunkById(kData.lo, kData.hi, 0), 0);
  ASSERT_EQ(file->Write("wxyz", 4), 4);
  EXPECT_EQ(file->GetChunkDepth(), 2);
  // Close finalises TRKDATA and the root.
}

std::string SmallTreeBytes() {
  // A pad counts in the parent's size but not in the chunk's own: FILEHEAD is 16 + 3 + 1 = 20, and
  // the root is 16 + 20 + 16 + 4 = 56.
  return Header("VLSOUND ", 56) + Header("FILEHEAD", 20) + Header("FILECREA", 3) + "abc" + Bytes({0}) +
         Header("TRKDATA ", 4) + "wxyz";
}

TEST(ChunkFile, WritesTheTreeByteForByte) {
  const std::string path = TestPath("tree.vls");
  WriteSmallTree(path);
  EXPECT_EQ(ReadFile(path), SmallTreeBytes());
}

TEST(ChunkFile, ReadsChildrenInOrderAndPassesOverPads) {
  const std::string path = TestPath("tree.vls");
  WriteFile(path, SmallTreeBytes());
  ChunkFilePtr file = OpenChunkFile(path, kStreamFileRead);
  ASSERT_EQ(file->DescendById(kRoot.lo, kRoot.hi, kChunkFind), 0);
  std::vector<std::string> seen;
  // Id 0 without the find flag enters the next chunk whatever its id. At the end of the root the
  // call fails and enters nothing, so the root is still the current chunk after the loop.
  while (file->DescendById(0, 0, 0) == 0) {
    seen.push_back(Id(*file->GetCurrentChunk()));
    file->Ascend();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"FILEHEAD", "TRKDATA "}));
  file->Ascend();
  // Leaving the root puts the position at its end, 16 + 56 = 72.
  EXPECT_EQ(file->Tell(), SmallTreeBytes().size());

  // Searches only run forward, so the file is rewound before looking again.
  file->Seek(0, FILE_BEGIN);
  ASSERT_EQ(file->DescendById(kRoot.lo, kRoot.hi, kChunkFind), 0);
  ASSERT_EQ(file->DescendById(kData.lo, kData.hi, kChunkFind), 0);  // skips FILEHEAD
  const ChunkInfo* data = file->GetCurrentChunk();
  EXPECT_EQ(data->size, 4u);
  // The terms are the root header, the FILEHEAD header, the FILECREA header, its text with the
  // pad, and TRKDATA's own header: 68.
  EXPECT_EQ(data->dataOffset, 16u + 16 + 16 + 4 + 16);
  char text[5] = {};
  EXPECT_EQ(file->Read(text, 4), 4);
  EXPECT_STREQ(text, "wxyz");
}

// The pad byte after an odd-sized child belongs to it: the next sibling starts after the pad.
TEST(ChunkFile, ThePadAfterAnOddChildIsNoSibling) {
  const std::string path = TestPath("odd.vls");
  WriteFile(path, Header("VLSOUND ", 16 + 3 + 1 + 16 + 4) + Header("FILECREA", 3) + "abc" + Bytes({0}) +
                      Header("TRKDATA ", 4) + "wxyz");
  ChunkFilePtr file = OpenChunkFile(path, kStreamFileRead);
  ASSERT_EQ(file->DescendById(kRoot.lo, kRoot.hi, kChunkFind), 0);
  std::vector<std::string> seen;
  std::string last(4, '\0');
  while (file->DescendById(0, 0, 0) == 0) {
    seen.push_back(Id(*file->GetCurrentChunk()));
    // Only the second child is read. The first is left with its data unread, so Ascend has to move
    // by the chunk's size and not rely on the reads.
    if (file->GetCurrentChunk()->size == 4) file->Read(last.data(), 4);
    file->Ascend();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"FILECREA", "TRKDATA "}));
  EXPECT_EQ(last, "wxyz");
}

TEST(ChunkFile, SearchStaysInsideTheParentAndRunsForwardOnly) {
  const std::string path = TestPath("tree.vls");
  WriteFile(path, SmallTreeBytes() + Header("TRKDATA ", 0));  // a sibling of the root
  ChunkFilePtr file = OpenChunkFile(path, kStreamFileRead);
  ASSERT_EQ(file->DescendById(kRoot.lo, kRoot.hi, kChunkFind), 0);
  ASSERT_EQ(file->DescendById(kHead.lo, kHead.hi, kChunkFind), 0);
  // FILECREA is the only child; TRKDATA follows FILEHEAD but not inside it.
  EXPECT_EQ(file->DescendById(kData.lo, kData.hi, kChunkFind), E_FAIL);
  // The failed search leaves FILEHEAD entered, and the Ascend below still moves to its end, where
  // TRKDATA starts.
  EXPECT_EQ(file->GetChunkDepth(), 2);
  file->Ascend();
  ASSERT_EQ(file->DescendById(kData.lo, kData.hi, kChunkFind), 0);
  file->Ascend();
  // FILEHEAD lies behind: not found, and the root's end stops the search before the outer sibling.
  EXPECT_EQ(file->DescendById(kHead.lo, kHead.hi, kChunkFind), E_FAIL);
  EXPECT_EQ(file->GetChunkDepth(), 1);
}

TEST(ChunkFile, TruncatedFileIsRefused) {
  const std::string path = TestPath("cut.vls");
  // The root claims 100 bytes; its first child claims 40 but only 6 are there.
  WriteFile(path, Header("VLSOUND ", 100) + Header("FILEHEAD", 40) + "abcdef");
  ChunkFilePtr file = OpenChunkFile(path, kStreamFileRead);
  ASSERT_EQ(file->DescendById(kRoot.lo, kRoot.hi, kChunkFind), 0);
  EXPECT_EQ(file->DescendById(kData.lo, kData.hi, kChunkFind), E_FAIL);  // can't skip past the end
  EXPECT_EQ(file->GetChunkDepth(), 1);

  // Goes back to the child's header, since the failed search gives no promise about the position.
  file->Seek(16, FILE_BEGIN);
  // Entering succeeds because the header is whole; the missing data only matters once something
  // lies beyond it.
  ASSERT_EQ(file->DescendById(0, 0, 0), 0);
  file->Ascend();  // to where the child would end
  EXPECT_EQ(file->DescendById(0, 0, 0), E_FAIL);  // no further header
  EXPECT_EQ(file->GetChunkDepth(), 1);

  // A parent too small for a child's header has no child.
  WriteFile(path, Header("VLSOUND ", 10) + Header("FILEHEAD", 0));
  ChunkFilePtr small = OpenChunkFile(path, kStreamFileRead);
  ASSERT_EQ(small->DescendById(0, 0, 0), 0);
  // The root has 10 bytes of data and a header needs 16. The file does hold a full header there,
  // so it is the parent's size that refuses it.
  EXPECT_EQ(small->DescendById(0, 0, 0), E_FAIL);
  EXPECT_EQ(small->GetChunkDepth(), 1);

  // A header cut short is no chunk.
  WriteFile(path, Header("VLSOUND ", 0).substr(0, 12));
  // Only 12 of the 16 header bytes exist.
  ChunkFilePtr cut = OpenChunkFile(path, kStreamFileRead);
  EXPECT_EQ(cut->DescendById(0, 0, 0), E_FAIL);
  EXPECT_EQ(cut->GetChunkDepth(), 0);
}

TEST(ChunkFile, EmptyFileHasNoChunk) {
  const std::string path = TestPath("empty.vls");
  WriteFile(path, "");
  ChunkFilePtr file = OpenChunkFile(path, kStreamFileRead);
  // On an open file this is a returned code, unlike the same call on a closed object, which
  // raises.
  EXPECT_EQ(file->DescendById(0, 0, 0), E_FAIL);
}

TEST(ChunkFile, SizesBeyondFourGigabytesUseBothWords) {
  const std::string path = TestPath("large.vls");
  constexpr uint64_t kLarge = 0x100000003ull;  // odd, and above 32 bits
  {
    ChunkFilePtr file = OpenChunkFile(path, kStreamFileCreate);
    ASSERT_EQ(file->CreateChunkById(kRoot.lo, kRoot.hi, 0), 0);
    ASSERT_EQ(file->CreateChunkById(kData.lo, kData.hi, 0), 0);
    // A sparse file: nothing is stored for the gap.
    file->Seek(static_cast<int64_t>(kLarge - 1), FILE_CURRENT);
    // One byte at offset kLarge - 1 makes the data exactly kLarge long, and the odd size calls for
    // a pad.
    ASSERT_EQ(file->Write("!", 1), 1);
    ASSERT_EQ(file->Ascend(), 0);
    ASSERT_EQ(file->CreateChunkById(kText.lo, kText.hi, 0), 0);
    ASSERT_EQ(file->Write("z", 1), 1);
    // Close settles the two chunks still open, first the text with its pad and then the root
    // around it.
    ASSERT_EQ(file->Close(), 0);
  }
  ChunkFilePtr file = OpenChunkFile(path, kStreamFileRead);
  // Root header, large chunk's header, data and pad, then the text chunk's header, byte and pad.
  EXPECT_EQ(file->GetSize(), 16 + 16 + kLarge + 1 + 16 + 1 + 1);
  ASSERT_EQ(file->DescendById(kRoot.lo, kRoot.hi, kChunkFind), 0);
  EXPECT_EQ(file->GetCurrentChunk()->size, 16 + kLarge + 1 + 16 + 1 + 1);
  ASSERT_EQ(file->DescendById(kText.lo, kText.hi, kChunkFind), 0);  // skips the large chunk by seeking
  EXPECT_EQ(file->GetCurrentChunk()->dataOffset, 16 + 16 + kLarge + 1 + 16);
  // The large chunk's header starts at 16 and its size field follows the 8-byte id.
  EXPECT_EQ(file->Seek(16 + 8, FILE_BEGIN), 24u);
  BYTE sizeField[8];
  ASSERT_EQ(file->Read(sizeField, 8), 8);
  // Lowest byte first, the low word is 3 and the high word is 1, which together give 0x100000003.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(sizeField), 8), Bytes({3, 0, 0, 0, 1, 0, 0, 0}));
}

TEST(ChunkFile, PresetSizeIsKeptWhenRightAndCorrectedWhenWrong) {
  struct Case {
    uint64_t preset;
    const char* data;
  };
  // A right guess, one that is too large, and an empty chunk. The 7 has to become 2 in the header
  // once the chunk is finalised.
  for (const Case& c : {Case{2, "ab"}, Case{7, "ab"}, Case{0, ""}}) {
    const std::string path = TestPath("preset.vls");
    {
      ChunkFilePtr file = OpenChunkFile(path, kStreamFileCreate);
      ChunkInfo info;
      info.idLow = kText.lo;
      info.idHigh = kText.hi;
      info.size = c.preset;
      ASSERT_EQ(file->CreateChunk(&info, 0), 0);
      // CreateChunk also fills in the caller's record: the data starts right after the header, and
      // the created flag is set.
      EXPECT_EQ(info.dataOffset, 16u);
      EXPECT_EQ(info.flags & kChunkCreated, kChunkCreated);
      file->Write(c.data, static_cast<DWORD>(std::strlen(c.data)));
    }
    EXPECT_EQ(ReadFile(path), Header("FILECREA", std::strlen(c.data)) + c.data) << c.preset;
  }
}

TEST(ChunkFile, LastReleaseFinalisesOpenChunks) {
  const std::string path = TestPath("released.vls");
  // A bare pointer is used so that the count returned by the last Release can be checked.
  IChunkFile* file = CreateChunkFile();
  file->SetFileName(path.c_str());
  file->Open(kStreamFileCreate);
  file->CreateChunkById(kRoot.lo, kRoot.hi, 0);
  file->CreateChunkById(kText.lo, kText.hi, 0);
  file->Write("x", 1);
  EXPECT_EQ(file->Release(), 0);
  // The root holds a 16-byte header, one byte and its pad: 18.
  EXPECT_EQ(ReadFile(path), Header("VLSOUND ", 18) + Header("FILECREA", 1) + "x" + Bytes({0}));
}

TEST(ChunkFile, AppendsToAJournalAfterCorrectingTheRootSize) {
  const std::string path = TestPath("journal.tmp");
  // The last write was cut short: the root still says 0.
  WriteFile(path, Header("VNCMDSTM", 0) + Header("VNCMDCMD", 2) + "ab");
  {
    ChunkFilePtr file = OpenChunkFile(path, kStreamFileReadWrite);
    ASSERT_EQ(file->DescendById(0, 0, 0), 0);
    ChunkInfo* root = file->GetCurrentChunk();
    // The file is 16 + 16 + 2 = 34 bytes long, so the root gets 34 - 16 = 18. This changes the
    // record in memory, giving the entered root its real extent before a chunk is appended.
    root->size = file->GetSize() - root->dataOffset;
    // Origin 2 is FILE_END: the new chunk goes behind the last one.
    file->Seek(0, 2);
    ASSERT_EQ(file->CreateChunkById(kText.lo, kText.hi, 0), 0);
    file->Write("c", 1);
    ASSERT_EQ(file->Ascend(), 0);
    // The root was entered, not created: leaving it rewrites nothing of its header.
    ASSERT_EQ(file->Ascend(), 0);
  }
  EXPECT_EQ(ReadFile(path), Header("VNCMDSTM", 0) + Header("VNCMDCMD", 2) + "ab" + Header("FILECREA", 1) + "c" +
                                Bytes({0}));
}

TEST(ChunkFile, MisuseAndSystemFailuresAreRaised) {
  ChunkFilePtr file(CreateChunkFile());
  file->SetFileName(TestPath("missing.vls").c_str());
  // Gives the code of a raised exception, or S_OK when nothing was raised. A failure that is
  // merely returned would also show as S_OK, so these checks tell the two apart.
  auto code = [](auto&& call) {
    try {
      call();
    } catch (const CVsSSException& e) {
      return e.Code();
    }
    return S_OK;
  };
  EXPECT_EQ(code([&] { file->Open(0); }), E_FAIL);
  EXPECT_EQ(code([&] { file->Open(4); }), E_FAIL);
  // Unlike the refused modes above, a system failure keeps its own error code inside the result.
  EXPECT_EQ(code([&] { file->Open(kStreamFileRead); }), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(file->IsOpen(), 0);
  EXPECT_EQ(file->Exists(), 0);
  EXPECT_EQ(code([&] { file->DescendById(0, 0, 0); }), E_FAIL);
  EXPECT_EQ(code([&] { file->CreateChunkById(0, 0, 0); }), E_FAIL);
  EXPECT_EQ(code([&] { file->Read(nullptr, 0); }), E_FAIL);
  // Closing a file that was never opened is no misuse and gives 0.
  EXPECT_EQ(file->Close(), 0);

  file->Open(kStreamFileCreate);
  EXPECT_EQ(file->Exists(), 1);
  EXPECT_EQ(file->IsWritable(), 1);
  // The file is open but no chunk has been entered, so there is none to leave or describe.
  EXPECT_EQ(code([&] { file->Ascend(); }), E_FAIL);
  EXPECT_EQ(code([&] { file->GetCurrentChunk(); }), E_FAIL);
}

TEST(ChunkFile, QueriesAnswerTheFileAndChunkFileIds) {
  ChunkFilePtr file(CreateChunkFile());
  void* out = nullptr;
  EXPECT_EQ(file->QueryInterface(kCategoryFile.lo, kCategoryFile.hi, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(file.get()));
  EXPECT_EQ(file->QueryInterface(kClassChunkFile.lo, kClassChunkFile.hi, &out), S_OK);
  // Creation and two answered queries make a count of 3. Two releases bring it to 1, the reference
  // the smart pointer will give back.
  EXPECT_EQ(file->Release(), 2);
  EXPECT_EQ(file->Release(), 1);
  // Cleared first, so that the check below can show a refused query writes nothing.
  out = nullptr;
  EXPECT_EQ(file->QueryInterface(kCategoryReader.lo, kCategoryReader.hi, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(file->GetClassId(), kClassChunkFile.Value());
}

TEST(ChunkFile, TextCopiesAreBoundedAndTerminated) {
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  StreamIdToText(kRoot.lo, kRoot.hi, buffer, 16);
  // The id takes 8 bytes and the rest of the buffer is zeroed up to the given length.
  EXPECT_EQ(std::string(buffer, 16), std::string("VLSOUND ") + std::string(8, '\0'));
  std::memset(buffer, 'x', sizeof buffer);
  StreamIdToText(kRoot.lo, kRoot.hi, buffer, 5);
  // Length 5 leaves room for four characters and the terminator, and the 'x' behind them must
  // survive. The explicit count keeps the embedded zero in the compared text.
  EXPECT_EQ(std::string(buffer, 6), std::string("VLSO\0x", 6));
  StreamIdToText(kRoot.lo, kRoot.hi, buffer, 1);  // too short: untouched
  // The 'V' is left from the copy before.
  EXPECT_EQ(buffer[0], 'V');

  ChunkFilePtr file(CreateChunkFile());
  file->SetFileName("/tmp/name.vls");
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(file->GetFileName(buffer, 6), buffer);
  // The name is cut to five characters plus the terminator, within the six bytes allowed.
  EXPECT_EQ(std::string(buffer, 7), std::string("/tmp/\0x", 7));
  file->SetFileName(nullptr);
  EXPECT_STREQ(file->GetFileName(buffer, 16), "");
}

}  // namespace

namespace {

// Chunks of `count` bytes valued by their index, `chunks` of them under the root.
std::string TreeOf(int chunks, size_t count) {
  std::string tree;
  // No pad is added, so `count` must be even for the tree to match what the file object writes.
  for (int c = 0; c < chunks; ++c) tree += Header("TRKDATA ", count) + std::string(count, static_cast<char>(c));
  return Header("VLSOUND ", tree.size()) + tree;
}

}  // namespace

// Write-back started after every chunk runs beside the writes that follow it; the file is the
// same, Close waits for the last request, and a file open only for reading refuses the request.
TEST(ChunkFile, WriteBackStartedBetweenWritesLeavesTheBytesAndEndsWithClose) {
  const std::string path = TestPath("writeback.vls");
  constexpr int kChunks = 64;
  constexpr size_t kBytes = 40000;
  for (int round = 0; round < 3; ++round) {
    ChunkFilePtr file = OpenChunkFile(path, kStreamFileCreate);
    ASSERT_EQ(file->CreateChunkById(kRoot.lo, kRoot.hi, 0), 0);
    for (int c = 0; c < kChunks; ++c) {
      ASSERT_EQ(file->CreateChunkById(kData.lo, kData.hi, 0), 0);
      // Each chunk has its own byte value, so data landing in the wrong chunk would show.
      const std::string bytes(kBytes, static_cast<char>(c));
      ASSERT_EQ(file->Write(bytes.data(), static_cast<DWORD>(bytes.size())), static_cast<LONG>(kBytes));
      ASSERT_EQ(file->Ascend(), 0);
      EXPECT_EQ(file->StartWriteBack(), 0);
    }
    ASSERT_EQ(file->Ascend(), 0);
    // The last round lets the release close the file.
    if (round < 2) EXPECT_EQ(file->Close(), 0);
    file.reset();
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two texts of about 2.5 million
    // bytes.
    EXPECT_TRUE(ReadFile(path) == TreeOf(kChunks, kBytes));
  }
  ChunkFilePtr reader = OpenChunkFile(path, kStreamFileRead);
  // A file open only for reading gives a returned code, whereas after Close the same call raises.
  EXPECT_EQ(reader->StartWriteBack(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  reader->Close();
  EXPECT_THROW(reader->StartWriteBack(), CVsSSException);
}

// A write-back that fails is raised by Close, since the flush after it may no longer see the
// error; the failure is that file's only, and the next file opened on the object writes back
// and closes cleanly.
TEST(ChunkFile, AFailedWriteBackIsRaisedByCloseAndNotCarriedOver) {
  const std::string path = TestPath("after-failed-writeback.vls");
  struct Case {
    const char* path;  // the null device takes writes and refuses a flush
    DWORD mode;
    bool closeRaises;
  };
  // The failing device comes first, so the second case shows whether its error lingers in the
  // object.
  const Case cases[] = {{"/dev/null", kStreamFileReadWrite, true}, {path.c_str(), kStreamFileCreate, false}};
  ChunkFilePtr file(CreateChunkFile());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    file->SetFileName(c.path);
    file->Open(c.mode);
    ASSERT_EQ(file->CreateChunkById(kData.lo, kData.hi, 0), 0);
    ASSERT_EQ(file->Write("wxyz", 4), 4);
    ASSERT_EQ(file->Ascend(), 0);
    // The start succeeds on the null device as well; the failure only becomes known in Close.
    EXPECT_EQ(file->StartWriteBack(), 0);
    if (c.closeRaises) {
      EXPECT_THROW(file->Close(), CVsSSException);
      // Close raises but has still let the file go, which is what allows the next Open.
      EXPECT_EQ(file->IsOpen(), 0);
    } else {
      EXPECT_EQ(file->Close(), 0);
    }
  }
  EXPECT_TRUE(ReadFile(path) == Header("TRKDATA ", 4) + "wxyz");
}
