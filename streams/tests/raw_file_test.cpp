/*
 * Runs RawFile against real files on disk and checks its return values, the bytes left behind and
 * the errors it raises. A file gets its name first and is opened afterwards; Open returns the size
 * found at that moment, and GetSize keeps that number until Close. Some misuse is answered by a
 * return value, such as -1 from a second Close, while system failures are raised and caught
 * through RaisedBy as result codes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/errors.h"
#include "streams/raw_file.h"
#include "streams/tests/stream_files_support.h"
#include "testing/test_support.h"

namespace {

using streams_test::Held;
using streams_test::RaisedBy;
using vs::testing::ReadFile;
using vs::testing::TestPath;
using vs::testing::WriteFile;

// Sets the name without opening anything, so the path need not exist yet. Held keeps the reference
// for the test.
Held<IStreamFile> NewRawFile(const std::string& path) {
  Held<IStreamFile> file;
  EXPECT_EQ(RawFile::Create(kClassRawFile.lo, kClassRawFile.hi, file.Out()), S_OK);
  file->SetFileName(path.c_str());
  return file;
}

TEST(RawFileTest, FactoryAndInterfaces) {
  void* out = nullptr;
  EXPECT_EQ(RawFile::Create(kClassRiffFile.lo, kClassRiffFile.hi, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  Held<IStreamFile> file = NewRawFile("x");
  EXPECT_EQ(file->GetClassId(), kClassRawFile.Value());
  Held<IStreamAttributes> attributes;
  ASSERT_EQ(file->QueryInterface(kCategoryAttributes.lo, kCategoryAttributes.hi, attributes.Out()), S_OK);
  LONG size = 0;
  // The attribute interface can be obtained, but both reading and writing a title through it fail.
  EXPECT_EQ(attributes->GetAttribute("TitleName", kAttributeText, nullptr, &size), E_FAIL);
  EXPECT_EQ(attributes->SetAttribute("TitleName", kAttributeText, "a", 0), E_FAIL);
  Held<IStreamFile> again;
  EXPECT_EQ(file->QueryInterface(kClassRawFile.lo, kClassRawFile.hi, again.Out()), S_OK);
  EXPECT_EQ(again.Get(), file.Get());
  void* none = nullptr;
  EXPECT_EQ(file->QueryInterface(kClassRiffFile.lo, kClassRiffFile.hi, &none), E_NOINTERFACE);
}

TEST(RawFileTest, BadAccessValuesRaiseAndLeaveTheFileClosed) {
  const std::string path = TestPath("bad.bin");
  WriteFile(path, "abc");
  Held<IStreamFile> file = NewRawFile(path);
  // The exclusive test below opens with 0x31, so 0x30 fails here for what its low digit lacks.
  for (DWORD mode : {0u, 4u, 0x30u, 0xFu}) {
    EXPECT_EQ(RaisedBy([&] { file->Open(mode); }), E_FAIL) << mode;
    EXPECT_EQ(file->IsOpen(), 0);
  }
  EXPECT_EQ(file->Close(), -1);
}

TEST(RawFileTest, ReadsWritesSeeksAndKeepsTheSizeOfOpen) {
  const std::string path = TestPath("rw.bin");
  Held<IStreamFile> file = NewRawFile(path);
  EXPECT_EQ(file->Exists(), 0);
  EXPECT_EQ(file->Open(kStreamFileCreate), 0u);
  EXPECT_EQ(file->IsWritable(), 1);
  EXPECT_EQ(file->Write("0123456789", 10), 10);
  // Written after open: not counted in the size.
  EXPECT_EQ(file->GetSize(), 0u);
  // Origin 2 counts from the real end, not from the remembered size of 0: 10 - 4 = 6.
  EXPECT_EQ(file->Seek(-4, 2), 6u);
  char buffer[8] = {};
  // Only the bytes 6 to 9 remain, so a request for 8 returns 4; the next read, at the end, returns
  // 0 and raises nothing.
  EXPECT_EQ(file->Read(buffer, 8), 4);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(file->Read(buffer, 8), 0);
  EXPECT_EQ(file->Seek(3, 0), 3u);
  // Origin 1 counts from the current position: 3 + 2 = 5.
  EXPECT_EQ(file->Seek(2, 1), 5u);
  EXPECT_EQ(file->Tell(), 5u);
  EXPECT_EQ(file->Close(), 0);
  EXPECT_EQ(file->Close(), -1);

  EXPECT_EQ(file->Open(kStreamFileReadWrite), 10u);
  EXPECT_EQ(file->Seek(0, 2), 10u);
  EXPECT_EQ(file->Write("ab", 2), 2);
  // The file now holds 12 bytes, but the size is still the 10 found by Open. After Close it reads
  // 0.
  EXPECT_EQ(file->GetSize(), 10u);
  EXPECT_EQ(file->Close(), 0);
  EXPECT_EQ(file->GetSize(), 0u);
  EXPECT_EQ(ReadFile(path), "0123456789ab");
  EXPECT_EQ(file->Exists(), 1);
}

TEST(RawFileTest, SetEndOfFileCutsOnlyWritableFiles) {
  const std::string path = TestPath("cut.bin");
  WriteFile(path, "0123456789");
  Held<IStreamFile> file = NewRawFile(path);
  file->Open(kStreamFileRead);
  file->Seek(4, 0);
  // On a read-only file the call returns 0 without raising, and all ten bytes survive.
  EXPECT_EQ(file->SetEndOfFile(), 0);
  file->Close();
  EXPECT_EQ(ReadFile(path).size(), 10u);
  file->Open(kStreamFileReadWrite);
  file->Seek(4, 0);
  // The cut falls at the current position, so the Seek to 4 decides that "0123" remains.
  EXPECT_EQ(file->SetEndOfFile(), 1);
  file->Close();
  EXPECT_EQ(ReadFile(path), "0123");
}

TEST(RawFileTest, ExclusiveReadOnlyHandleSharesNothing) {
  const std::string path = TestPath("deny.bin");
  WriteFile(path, "data");
  Held<IStreamFile> owner = NewRawFile(path);
  EXPECT_EQ(owner->Open(0x31), 4u);
  EXPECT_EQ(owner->IsWritable(), 0);
  // Writing through a read-only handle raises, unlike SetEndOfFile, which just returns 0.
  EXPECT_EQ(RaisedBy([&] { owner->Write("x", 1); }), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  Held<IStreamFile> other = NewRawFile(path);
  EXPECT_EQ(RaisedBy([&] { other->Open(kStreamFileRead); }), HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(other->IsOpen(), 0);
  // The file is on disk but held exclusively, so a 0 from Exists does not prove that it is
  // missing. Once the owner closes, the same call returns 1.
  EXPECT_EQ(other->Exists(), 0);
  owner->Close();
  EXPECT_EQ(other->Exists(), 1);
}

TEST(RawFileTest, FailuresRaiseTheSystemError) {
  Held<IStreamFile> file = NewRawFile(TestPath("missing.bin"));
  EXPECT_EQ(RaisedBy([&] { file->Open(kStreamFileRead); }), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(file->IsOpen(), 0);
  char byte = 0;
  // A failed Open leaves no usable handle, so Read and Seek raise the system's invalid handle
  // error.
  EXPECT_EQ(RaisedBy([&] { file->Read(&byte, 1); }), HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
  EXPECT_EQ(RaisedBy([&] { file->Seek(0, 0); }), HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
  const std::string path = TestPath("seek.bin");
  WriteFile(path, "abc");
  file->SetFileName(path.c_str());
  file->Open(kStreamFileRead);
  EXPECT_EQ(RaisedBy([&] { file->Seek(-1, 0); }), HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK));
  EXPECT_EQ(RaisedBy([&] { file->Read(nullptr, 1); }), E_INVALIDARG);
}

TEST(RawFileTest, FileNameCopiesAreBoundedAndTerminated) {
  Held<IStreamFile> file = NewRawFile("/tmp/name.wav");
  char buffer[6];
  // Filling the buffer with a visible character makes a forgotten terminator show up in the string
  // comparison.
  std::memset(buffer, 'x', sizeof(buffer));
  // Six bytes hold five characters and the terminator, so "/tmp/name.wav" is cut to "/tmp/".
  EXPECT_EQ(file->GetFileName(buffer, 6), buffer);
  EXPECT_STREQ(buffer, "/tmp/");
  char whole[32];
  file->GetFileName(whole, sizeof(whole));
  EXPECT_STREQ(whole, "/tmp/name.wav");
  // A null name is taken as an empty one.
  file->SetFileName(nullptr);
  file->GetFileName(whole, sizeof(whole));
  EXPECT_STREQ(whole, "");
  EXPECT_EQ(file->GetFileName(nullptr, 10), nullptr);
}

}  // namespace
