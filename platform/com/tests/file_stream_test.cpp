/*
 * Exercises streams that CreateStreamOnFile opens over real files. The first test writes through a
 * stream, checks what Stat reports, releases it, and then compares the file's contents both
 * directly and through a second, read-only stream. The second test collects the ways opening can
 * fail: a missing file, a sharing conflict, unusable mode flags and null pointers.
 */
#include <gtest/gtest.h>

#include <string>

#include "com/com_ptr.h"
#include "com/file_stream.h"
#include "com/task_memory.h"
#include "kernel/errors.h"
#include "stream_helpers.h"
#include "testing/test_support.h"

namespace {

using namespace vs::com::testing;
using vs::com::ComPtr;
using vs::com::CreateStreamOnFile;

TEST(FileStream, WritesReachTheFileAndStatNamesIt) {
  const std::string folder = vs::testing::TestPath("");
  // The path goes in as UTF-8 and comes back from Stat as UTF-16. The last character before the
  // extension takes four bytes here and a surrogate pair there, so a conversion limited to single
  // 16-bit units would show.
  const std::string path = folder + "caf\xC3\xA9 \xF0\x9D\x84\x9E.bin";  // é and a non-BMP character
  {
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnFile(path.c_str(), STGM_CREATE | STGM_WRITE | STGM_SHARE_DENY_WRITE,
                                 stream.ReleaseAndGetAddressOf()),
              S_OK);
    WriteText(stream.Get(), "persisted");
    EXPECT_EQ(stream->Commit(STGC_DEFAULT), S_OK);

    STATSTG st{};
    ASSERT_EQ(stream->Stat(&st, STATFLAG_DEFAULT), S_OK);
    ASSERT_NE(st.pwcsName, nullptr);
    // Widens the folder byte by byte, which matches only while the test folder's path is plain
    // ASCII.
    const std::u16string expected = std::u16string(folder.begin(), folder.end()) + u"caf\u00E9 \U0001D11E.bin";
    EXPECT_EQ(std::u16string(st.pwcsName), expected);
    // The name returned by Stat belongs to the caller and is task memory.
    CoTaskMemFree(st.pwcsName);
    EXPECT_EQ(st.type, static_cast<DWORD>(STGTY_STREAM));
    EXPECT_EQ(st.cbSize.QuadPart, 9u);
    EXPECT_EQ(st.grfMode, static_cast<DWORD>(STGM_CREATE | STGM_WRITE | STGM_SHARE_DENY_WRITE));
    EXPECT_NE(st.mtime.dwLowDateTime | st.mtime.dwHighDateTime, 0u);
    ASSERT_EQ(stream->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.pwcsName, nullptr);

    // Starts as a non-null value so that the check below proves Clone clears it even though it
    // fails.
    IStream* clone = reinterpret_cast<IStream*>(0x1);
    EXPECT_EQ(stream->Clone(&clone), E_NOTIMPL);
    EXPECT_EQ(clone, nullptr);
  }
  // The writer was released at the end of the block above, so this sees the file after the stream
  // is gone.
  EXPECT_EQ(vs::testing::ReadFile(path), "persisted");

  ComPtr<IStream> reader;
  ASSERT_EQ(CreateStreamOnFile(path.c_str(), STGM_READ, reader.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(ReadAll(reader.Get()), "persisted");
  EXPECT_TRUE(FAILED(reader->Write("x", 1, nullptr)));  // opened for reading only
  EXPECT_EQ(vs::testing::ReadFile(path), "persisted");
}

TEST(FileStream, OpeningFailsAsTheFileSystemSays) {
  const std::string missing = vs::testing::TestPath("missing.bin");
  IStream* stream = reinterpret_cast<IStream*>(0x1);
  EXPECT_EQ(CreateStreamOnFile(missing.c_str(), STGM_READWRITE, &stream), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(stream, nullptr);

  const std::string path = vs::testing::TestPath("exclusive.bin");
  ComPtr<IStream> first;
  ASSERT_EQ(CreateStreamOnFile(path.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                               first.ReleaseAndGetAddressOf()),
            S_OK);
  // The first stream is still open with exclusive sharing, so even a reader is turned away.
  EXPECT_EQ(CreateStreamOnFile(path.c_str(), STGM_READ, &stream), HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION));

  // The first entry combines two access modes. All of them are tried on the file that is still
  // held exclusively, so getting STG_E_INVALIDFLAG rather than a sharing violation shows that the
  // mode is judged before the file is opened.
  const DWORD badModes[] = {STGM_WRITE | STGM_READWRITE, STGM_READ | STGM_TRANSACTED, STGM_READ | 0x50,
                            STGM_READ | 0x80000000u};
  for (DWORD mode : badModes) {
    EXPECT_EQ(CreateStreamOnFile(path.c_str(), mode, &stream), STG_E_INVALIDFLAG) << std::hex << mode;
  }
  EXPECT_EQ(CreateStreamOnFile(nullptr, STGM_READ, &stream), STG_E_INVALIDPOINTER);
  EXPECT_EQ(CreateStreamOnFile(path.c_str(), STGM_READ, nullptr), STG_E_INVALIDPOINTER);
}

}  // namespace
