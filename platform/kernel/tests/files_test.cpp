/*
 * Drives the Win32-style file calls against real files under a test folder and checks three
 * things: the result, the last error, and what is left on disk. The disk side is read through stat
 * or the test support helpers, so a wrong answer from a call under test can't hide behind another
 * one. Tests seed a file or create it through a handle, hold handles open while a second call is
 * tried, and close them before the next step. That order matters, because an open handle's share
 * mode decides whether later opens, moves and deletes succeed.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/filetime.h"
#include "kernel/handles.h"
#include "testing/test_support.h"

namespace {

using vs::testing::TestPath;

// Read this straight after the call being checked, since a later file call may replace the value.
DWORD Err() { return GetLastError(); }

// The two nulls are the security attributes and the template file, which no test here needs. A
// share of 0 asks for exclusive use, so a handle leaked from such an open would make later opens
// of the same path fail.
HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  return CreateFileA(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

// Asks the system by name and needs no handle, so it also works while a handle is open
// exclusively. A failed stat gives -1, which keeps a missing file apart from an empty one, whose
// size is 0.
off_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Existing files are seeded with the 5 bytes of "hello", so a final size of 5 means the content
// was kept and 0 means the file was emptied or newly made.
TEST(Files, DispositionsCreateTruncateAndReportExisting) {
  struct Case {
    DWORD disposition;
    bool exists;
    bool opens;
    DWORD error;  // last error after the call
    off_t size;   // size afterwards (-1: no file)
  };
  // An open can succeed and still set an error. CREATE_ALWAYS and OPEN_ALWAYS on an existing file
  // both return a handle with ERROR_ALREADY_EXISTS, and the size, 0 against 5, tells them apart. A
  // refused CREATE_NEW must leave the 5 bytes alone.
  const Case cases[] = {
      {CREATE_NEW, false, true, ERROR_SUCCESS, 0},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, 5},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, 0},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 0},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, -1},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, 5},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, 0},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 5},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, -1},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("disposition " + std::to_string(c.disposition) + (c.exists ? " existing" : " missing"));
    // Each row gets its own file, disp0 to disp9, so what one row leaves behind can't decide the
    // next.
    const std::string path = TestPath("disp" + std::to_string(n++));
    if (c.exists) vs::testing::WriteFile(path, "hello");
    // A stale value that no row expects. Rows with ERROR_SUCCESS pass only if a successful open
    // resets the last error itself.
    SetLastError(12345);
    HANDLE h = Open(path, GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    EXPECT_EQ(Err(), c.error);
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(h));
    }
    EXPECT_EQ(SizeOf(path), c.size);
  }
  SetLastError(0);
  // A missing parent folder is reported differently from a missing file in an existing folder,
  // which gives ERROR_FILE_NOT_FOUND in the table above.
  EXPECT_EQ(Open(TestPath("no/such/folder/f"), GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // Truncating needs write access. This test makes no file "x", so getting the parameter error
  // instead of ERROR_FILE_NOT_FOUND shows that the arguments are judged before the lookup.
  EXPECT_EQ(Open(TestPath("x"), GENERIC_READ, 0, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Dispositions run from 1 to 5, so 0 is not one of them.
  EXPECT_EQ(Open(TestPath("x"), GENERIC_READ, 0, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A folder is not a file.
  EXPECT_EQ(Open(vs::testing::TestRoot(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// Replacing a file, empty or not, leaves it empty with a new modification time.
TEST(Files, ReplacingAFileGivesItANewModificationTime) {
  int n = 0;
  // The empty file is the harder case: its size is 0 before and after, so the time alone shows
  // that it was replaced.
  for (const char* content : {"", "hello"}) {
    for (DWORD disposition : {static_cast<DWORD>(CREATE_ALWAYS), static_cast<DWORD>(TRUNCATE_EXISTING)}) {
      SCOPED_TRACE(std::string("\"") + content + "\", disposition " + std::to_string(disposition));
      const std::string path = TestPath("replaced" + std::to_string(n++));
      vs::testing::WriteFile(path, content);
      // Element 0 is the access time and element 1 the modification time. Both are set to a moment
      // in 2001, far enough back that whole seconds are enough for the comparison below.
      const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
      // Without this backdating the seeding write would have left a current time, and the check
      // could not tell whether the open changed it.
      ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
      HANDLE h = Open(path, GENERIC_READ | GENERIC_WRITE, 0, disposition);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      EXPECT_TRUE(CloseHandle(h));
      struct stat st;
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_size, 0);
      EXPECT_GT(st.st_mtim.tv_sec, old[1].tv_sec);
    }
  }
}

// Two opens fit together when each one's access is covered by the other's share mode, so the check
// runs both ways. R/SR then W/SRW fails because the first doesn't share writing. RW/SRW then RW/SR
// fails the other way round: the second doesn't share the writing that the first already holds.
TEST(Files, ShareModesBetweenHandles) {
  constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = R | W;
  constexpr DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SRW = SR | SW;
  struct Case {
    DWORD access1, share1, access2, share2;
    // Whether the second open succeeds while the first handle is still open.
    bool second;
  };
  const Case cases[] = {
      {R, SR, R, SR, true},     {R, SR, W, SRW, false},   {R, 0, R, SRW, false},   {RW, SRW, RW, SRW, true},
      {RW, SR, R, SRW, true},   {R, SRW, RW, SR, true},   {RW, SRW, RW, SR, false}, {W, SR, R, SW, true},
      {W, SR, R, SR, false},    {RW, SRW, R, SR, false},  {R, SR, R, SR | FILE_SHARE_DELETE, true},
      // An open without read, write or delete rights neither refuses nor is refused.
      {0, 0, RW, SRW, true},    {RW, 0, 0, 0, true},
  };
  const std::string path = TestPath("shared");
  vs::testing::WriteFile(path, "data");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2);
    HANDLE first = Open(path, c.access1, c.share1, OPEN_EXISTING);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    // Clears what the first open left, so the error checked below comes from the second.
    SetLastError(0);
    HANDLE second = Open(path, c.access2, c.share2, OPEN_EXISTING);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.second);
    if (second != INVALID_HANDLE_VALUE) {
      // The rows share one path, so both handles must be gone before the next row or they would
      // take part in its outcome.
      CloseHandle(second);
    } else {
      EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    CloseHandle(first);
  }
  // Closing the last handle ends the refusal; a duplicate keeps it.
  HANDLE only = Open(path, R, 0, OPEN_EXISTING);
  // The duplicate stands for the same open as the original, so closing one of the two must not
  // release the file.
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), only, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
  CloseHandle(only);
  // The new open shares reading and writing, so the refusal comes from the share mode of 0 that
  // the duplicate carries on.
  EXPECT_EQ(Open(path, R, SRW, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  CloseHandle(copy);
  HANDLE again = Open(path, R, SRW, OPEN_EXISTING);
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
  // CREATE_ALWAYS on a file another handle refuses to share must not truncate it.
  HANDLE keeper = Open(path, R, SR, OPEN_EXISTING);
  EXPECT_EQ(Open(path, RW, SRW, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  // The 4 bytes of "data" are still there, so sharing is checked before the file is cut.
  EXPECT_EQ(SizeOf(path), 4);
  CloseHandle(keeper);
}

// Deleting and renaming act on the name, yet they must respect handles open on the file. Without
// FILE_SHARE_DELETE both are refused; with it both succeed while the handle stays open.
TEST(Files, DeleteAndMoveNeedShareDelete) {
  const std::string path = TestPath("victim"), moved = TestPath("moved");
  vs::testing::WriteFile(path, "x");
  HANDLE h = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(MoveFileA(path.c_str(), moved.c_str()));
  EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(h);
  h = Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
  EXPECT_TRUE(MoveFileA(path.c_str(), moved.c_str()));
  EXPECT_TRUE(DeleteFileA(moved.c_str()));
  CloseHandle(h);
}

// The share mode must be visible to other processes, so a table in this process's own memory would
// not be enough. A forked child tries the open while the parent holds its handle, then once more
// after the parent has closed it.
TEST(Files, ShareModesHoldAcrossProcesses) {
  const std::string path = TestPath("across");
  vs::testing::WriteFile(path, "x");
  HANDLE h = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Returns 0 if the child could open the file, otherwise its last error. An exit status carries 8
  // bits, hence the mask; ERROR_SHARING_VIOLATION is 32 and fits.
  auto childOpens = [&](DWORD access) {
    pid_t pid = fork();
    if (pid == 0) {
      // The child shares both reading and writing, so a refused write must come from the parent's
      // handle, which shares only reading.
      HANDLE c = Open(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
      // Ends the child at once, without running the exit handlers and buffered output it copied
      // from the test process.
      _exit(c == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError() & 0xFF) : 0);
    }
    int status = 0;
    // Waits until the child is gone, and with it the handles it opened or inherited, before the
    // parent goes on to the next step.
    waitpid(pid, &status, 0);
    return WEXITSTATUS(status);
  };
  EXPECT_EQ(childOpens(GENERIC_READ), 0);
  EXPECT_EQ(childOpens(GENERIC_WRITE), ERROR_SHARING_VIOLATION);
  CloseHandle(h);
  EXPECT_EQ(childOpens(GENERIC_WRITE), 0);
}

// Positions are 64 bits, while the older calls return the low 32 bits and pass the high part
// through a pointer. The test checks that both halves agree, and that a low half equal to the
// failure value is still told apart from a failure.
TEST(Files, SeekPastFourGigabytesAndTruncate) {
  const std::string path = TestPath("sparse");
  HANDLE h = Open(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // 5 GiB + 3, reached through the high part.
  LONG high = 1;
  // The high part 1 adds 4 GiB and the low part is 1 GiB + 3, together 0x140000003. The return
  // value is the low half, and the high half comes back through the same variable.
  EXPECT_EQ(SetFilePointer(h, 0x40000003, &high, FILE_BEGIN), 0x40000003u);
  EXPECT_EQ(high, 1);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "end", 3, &n, nullptr));
  DWORD sizeHigh = 0;
  // Three bytes written at 0x140000003 end the file at 0x140000006, which is split here into 1 and
  // 0x40000006.
  EXPECT_EQ(GetFileSize(h, &sizeHigh), 0x40000006u);
  EXPECT_EQ(sizeHigh, 1u);
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 0x140000006LL);
  // Back 3 from the end and read what was written.
  LARGE_INTEGER back{}, pos{};
  back.QuadPart = -3;
  ASSERT_TRUE(SetFilePointerEx(h, back, &pos, FILE_END));
  EXPECT_EQ(pos.QuadPart, 0x140000003LL);
  char text[4] = {};
  ASSERT_TRUE(ReadFile(h, text, 3, &n, nullptr));
  EXPECT_EQ(n, 3u);
  EXPECT_STREQ(text, "end");
  // Without the high part, a position past 32 bits is refused and the pointer stays.
  SetLastError(0);
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Moving by 0 from the current position changes nothing and reports the full 64-bit position.
  LARGE_INTEGER zero{};
  ASSERT_TRUE(SetFilePointerEx(h, zero, &pos, FILE_CURRENT));
  EXPECT_EQ(pos.QuadPart, 0x140000006LL);
  // A position whose low part is all ones is a success told apart by a last error of 0.
  high = 0;
  // A leftover error makes the next check meaningful: the successful call must clear it, or a
  // caller would take the result for a failure.
  SetLastError(ERROR_GEN_FAILURE);
  // With a high part given, -1 is the low 32 bits of an unsigned position: 0 and 0xFFFFFFFF make 4
  // GiB - 1. Without one, as with the -10 further down, the low part is a signed distance.
  EXPECT_EQ(SetFilePointer(h, -1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(Err(), static_cast<DWORD>(NO_ERROR));
  // Cuts the file to 0xFFFFFFFF bytes, so that GetFileSize meets the same ambiguity with
  // INVALID_FILE_SIZE.
  ASSERT_TRUE(SetEndOfFile(h));
  SetLastError(ERROR_GEN_FAILURE);
  EXPECT_EQ(GetFileSize(h, &sizeHigh), INVALID_FILE_SIZE);
  EXPECT_EQ(Err(), static_cast<DWORD>(NO_ERROR));
  EXPECT_EQ(sizeHigh, 0u);
  // Negative positions are refused.
  EXPECT_EQ(SetFilePointer(h, -10, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  // 7 is none of the move methods FILE_BEGIN, FILE_CURRENT and FILE_END, which are 0 to 2.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Truncate to 10 bytes.
  EXPECT_EQ(SetFilePointer(h, 10, nullptr, FILE_BEGIN), 10u);
  // The file ends where the pointer stands, so the seek to 10 has to come first.
  ASSERT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, nullptr), 10u);
  CloseHandle(h);
  EXPECT_EQ(SizeOf(path), 10);
}

// On a handle opened without FILE_FLAG_OVERLAPPED, the OVERLAPPED structure merely supplies the
// offset: the call completes before it returns and still moves the file pointer.
TEST(Files, OverlappedOffsetsAndReadAtEnd) {
  const std::string path = TestPath("ov");
  HANDLE h = Open(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
  OVERLAPPED ov{};
  ov.Offset = 4;
  char buf[8] = {};
  ASSERT_TRUE(ReadFile(h, buf, 3, &n, &ov));
  EXPECT_EQ(std::string(buf, n), "456");
  EXPECT_EQ(ov.InternalHigh, 3u);
  // The pointer stood at 10 after the write. It is now 4 + 3 = 7, so it follows the offset of the
  // read and is not restored.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 7u);
  ov.Offset = 1;
  // Puts "ab" over the "12" at offsets 1 and 2. The length stays 10, as the next seek to the end
  // confirms.
  ASSERT_TRUE(WriteFile(h, "ab", 2, &n, &ov));
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), 10u);
  // The seek above left the pointer at the end. Reading there is a success with 0 bytes, not an
  // error.
  ASSERT_TRUE(ReadFile(h, buf, sizeof(buf), &n, nullptr));
  EXPECT_EQ(n, 0u);
  CloseHandle(h);
  EXPECT_EQ(vs::testing::ReadFile(path), "0ab3456789");
}

TEST(Files, BadArgumentsFailWithTheirErrors) {
  const std::string path = TestPath("args");
  vs::testing::WriteFile(path, "abc");
  HANDLE reader = Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  // Opened for reading and writing, so the failures below can't be blamed on missing rights, just
  // on the handle being closed.
  HANDLE closed = Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_TRUE(CloseHandle(closed));
  char buf[4];
  // Starts at a value other than 0, so that the final check for 0 shows the failing calls wrote to
  // it.
  DWORD n = 7;
  LONG high = 0;
  LARGE_INTEGER li{};
  FILETIME ft{};
  struct Call {
    const char* what;
    bool ok;
    DWORD error;
  };
  // Runs the call at once and folds the comparison into one number. The expected error is stored
  // as it is, and another one gets the bit 0x10000000 added. With 6 expected and 5 found, the
  // result is 0x10000005. A call that wrongly succeeds stores 0 and is caught through its ok flag.
  auto call = [](const char* what, auto&& f, DWORD error) {
    SetLastError(0);
    bool ok = f();
    return Call{what, ok, ok ? 0u : (GetLastError() == error ? error : GetLastError() | 0x10000000u)};
  };
  // Braced initializers are evaluated in order, so the calls have all run, top to bottom, before
  // the loop below judges the first one.
  const Call calls[] = {
      call("create null", [&] { return CreateFileA(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr) != INVALID_HANDLE_VALUE; }, ERROR_INVALID_PARAMETER),
      call("create empty", [&] { return CreateFileA("", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr) != INVALID_HANDLE_VALUE; }, ERROR_PATH_NOT_FOUND),
      call("read closed", [&] { return ReadFile(closed, buf, 1, &n, nullptr) != 0; }, ERROR_INVALID_HANDLE),
      call("read null handle", [&] { return ReadFile(nullptr, buf, 1, &n, nullptr) != 0; }, ERROR_INVALID_HANDLE),
      call("read invalid", [&] { return ReadFile(INVALID_HANDLE_VALUE, buf, 1, &n, nullptr) != 0; }, ERROR_INVALID_HANDLE),
      call("read null buffer", [&] { return ReadFile(reader, nullptr, 1, &n, nullptr) != 0; }, ERROR_NOACCESS),
      call("write closed", [&] { return WriteFile(closed, "a", 1, &n, nullptr) != 0; }, ERROR_INVALID_HANDLE),
      call("write read-only handle", [&] { return WriteFile(reader, "a", 1, &n, nullptr) != 0; }, ERROR_ACCESS_DENIED),
      call("truncate read-only handle", [&] { return SetEndOfFile(reader) != 0; }, ERROR_ACCESS_DENIED),
      call("seek closed", [&] { return SetFilePointer(closed, 0, &high, FILE_BEGIN) != INVALID_SET_FILE_POINTER; }, ERROR_INVALID_HANDLE),
      call("seek ex closed", [&] { return SetFilePointerEx(closed, li, &li, FILE_BEGIN) != 0; }, ERROR_INVALID_HANDLE),
      call("size closed", [&] { return GetFileSize(closed, nullptr) != INVALID_FILE_SIZE; }, ERROR_INVALID_HANDLE),
      call("size ex null", [&] { return GetFileSizeEx(reader, nullptr) != 0; }, ERROR_INVALID_PARAMETER),
      call("flush closed", [&] { return FlushFileBuffers(closed) != 0; }, ERROR_INVALID_HANDLE),
      call("write back closed", [&] { return VsStartWriteBack(closed) != 0; }, ERROR_INVALID_HANDLE),
      call("write back read-only handle", [&] { return VsStartWriteBack(reader) != 0; }, ERROR_ACCESS_DENIED),
      call("data flush closed", [&] { return VsFlushFileData(closed) != 0; }, ERROR_INVALID_HANDLE),
      call("data flush read-only handle", [&] { return VsFlushFileData(reader) != 0; }, ERROR_ACCESS_DENIED),
      call("time closed", [&] { return GetFileTime(closed, &ft, &ft, &ft) != 0; }, ERROR_INVALID_HANDLE),
      call("close twice", [&] { return CloseHandle(closed) != 0; }, ERROR_INVALID_HANDLE),
      call("delete null", [&] { return DeleteFileA(nullptr) != 0; }, ERROR_INVALID_PARAMETER),
      call("delete missing", [&] { return DeleteFileA(TestPath("missing").c_str()) != 0; }, ERROR_FILE_NOT_FOUND),
      call("delete folder", [&] { return DeleteFileA(vs::testing::TestRoot().c_str()) != 0; }, ERROR_ACCESS_DENIED),
      call("move null", [&] { return MoveFileA(nullptr, path.c_str()) != 0; }, ERROR_INVALID_PARAMETER),
      call("move to null", [&] { return MoveFileA(path.c_str(), nullptr) != 0; }, ERROR_INVALID_PARAMETER),
      call("move missing", [&] { return MoveFileA(TestPath("missing").c_str(), TestPath("m2").c_str()) != 0; }, ERROR_FILE_NOT_FOUND),
      call("move bad flags", [&] { return MoveFileExA(path.c_str(), TestPath("m3").c_str(), 0x100) != 0; }, ERROR_INVALID_PARAMETER),
      call("copy null", [&] { return CopyFileA(path.c_str(), nullptr, FALSE) != 0; }, ERROR_INVALID_PARAMETER),
      call("attributes null", [&] { return GetFileAttributesA(nullptr) != INVALID_FILE_ATTRIBUTES; }, ERROR_INVALID_PARAMETER),
      call("attributes missing folder", [&] { return GetFileAttributesA(TestPath("a/b/c").c_str()) != INVALID_FILE_ATTRIBUTES; }, ERROR_PATH_NOT_FOUND),
      call("attributes ex level", [&] { WIN32_FILE_ATTRIBUTE_DATA d; return GetFileAttributesExA(path.c_str(), GetFileExMaxInfoLevel, &d) != 0; }, ERROR_INVALID_PARAMETER),
      call("attributes ex null", [&] { return GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, nullptr) != 0; }, ERROR_INVALID_PARAMETER),
      call("descriptor closed", [&] { return vs::kernel::FileDescriptor(closed) >= 0; }, ERROR_INVALID_HANDLE),
  };
  for (const Call& c : calls) {
    EXPECT_FALSE(c.ok) << c.what;
    // The marker bit means the wrong error was found. The low 16 bits give that error for the
    // message.
    EXPECT_EQ(c.error & 0x10000000u, 0u) << c.what << ": last error " << (c.error & 0xFFFF);
  }
  EXPECT_EQ(n, 0u);  // a failed read or write reports nothing transferred
  // A read of nothing succeeds even without a buffer.
  EXPECT_TRUE(ReadFile(reader, nullptr, 0, &n, nullptr));
  DWORD access = 0;
  EXPECT_GE(vs::kernel::FileDescriptor(reader, &access), 0);
  // The access comes back exactly as it was asked for at the open, with no further rights added.
  EXPECT_EQ(access, GENERIC_READ);
  CloseHandle(reader);
}

// The hook is a plain function and can't carry state of its own, so the events collect here. A
// test has to clear the string before it sets the hook.
std::string gEvents;
void LogEvent(const char* operation, const char*, const char*) { gEvents += std::string(operation) + " "; }

// A worker's data flush runs beside the writes, so it must not show among the file events that
// crash tests count in order; the flush that ends the writing does.
TEST(Files, DataFlushWritesThroughWithoutAFileEvent) {
  const std::string path = TestPath("data-flush");
  HANDLE file = Open(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  gEvents.clear();
  // Set after the open, so that just the calls below can add to the list.
  VsSetFileEventHook(&LogEvent);
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(file, "abc", 3, &n, nullptr));
  EXPECT_TRUE(VsFlushFileData(file));
  EXPECT_TRUE(FlushFileBuffers(file));
  // Removed before the check and the close, so that nothing more is logged here or in later tests.
  VsSetFileEventHook(nullptr);
  // Each event adds its name and a space. The data flush stands between the write and the flush,
  // so an event of its own would show up between the two words.
  EXPECT_EQ(gEvents, "write flush ");
  CloseHandle(file);
  EXPECT_EQ(SizeOf(path), 3);
}

// The steps build on each other: b takes over the content of a, c is copied from b, and c is then
// the file that gets copied onto itself.
TEST(Files, MoveAndCopyRules) {
  const std::string a = TestPath("a.txt"), b = TestPath("b.txt"), c = TestPath("c.txt");
  vs::testing::WriteFile(a, "alpha");
  vs::testing::WriteFile(b, "beta");
  EXPECT_FALSE(MoveFileA(a.c_str(), b.c_str()));
  EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(MoveFileExA(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(vs::testing::ReadFile(b), "alpha");
  EXPECT_EQ(GetFileAttributesA(a.c_str()), INVALID_FILE_ATTRIBUTES);
  // TRUE means fail if the target exists. This first copy finds no c and works; the same call
  // repeated is refused.
  EXPECT_TRUE(CopyFileA(b.c_str(), c.c_str(), TRUE));
  EXPECT_EQ(vs::testing::ReadFile(c), "alpha");
  EXPECT_FALSE(CopyFileA(b.c_str(), c.c_str(), TRUE));
  EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  vs::testing::WriteFile(b, "longer text");
  EXPECT_TRUE(CopyFileA(b.c_str(), c.c_str(), FALSE));
  EXPECT_EQ(vs::testing::ReadFile(c), "longer text");
  // Copying a file onto itself, even by another spelling, must not empty it.
  const std::string self = vs::testing::TestRoot() + "\\.\\c.txt";
  // Root, backslash, dot, backslash, c.txt names the same file as c, though the strings differ.
  // The copy has to recognise the file itself before it opens the target for replacing.
  EXPECT_FALSE(CopyFileA(c.c_str(), self.c_str(), FALSE));
  EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(vs::testing::ReadFile(c), "longer text");
  // A folder moves by name; backslashes separate.
  const std::string dir = TestPath("dir1"), dir2 = vs::testing::TestRoot() + "\\dir2";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  EXPECT_TRUE(MoveFileA(dir.c_str(), dir2.c_str()));
  // The mask leaves room for other attribute bits on the folder.
  EXPECT_EQ(GetFileAttributesA(TestPath("dir2").c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
}

TEST(Files, ReadOnlyAttributeGuardsTheFile) {
  const std::string path = TestPath("ro.txt");
  vs::testing::WriteFile(path, "keep");
  // FILE_ATTRIBUTE_NORMAL stands for no other attribute, so it is compared whole and not as a bit.
  EXPECT_EQ(GetFileAttributesA(path.c_str()), FILE_ATTRIBUTE_NORMAL);
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesA(path.c_str()), FILE_ATTRIBUTE_READONLY);
  SetLastError(0);
  // No other handle is open here, so the refusal comes from the attribute and not from sharing.
  EXPECT_EQ(Open(path, GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The refused CREATE_ALWAYS and the refused delete have both left the content in place.
  EXPECT_EQ(vs::testing::ReadFile(path), "keep");
  HANDLE h = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // The attribute blocks the delete too, so it has to be cleared first.
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileA(path.c_str()));
  // Hidden is the leading dot.
  vs::testing::WriteFile(TestPath(".hidden"), "");
  EXPECT_EQ(GetFileAttributesA(TestPath(".hidden").c_str()), FILE_ATTRIBUTE_HIDDEN);
}

TEST(Files, DeleteOnCloseAfterLastHandle) {
  const std::string path = TestPath("scratch.tmp");
  HANDLE h = Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW,
                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Later opens must share delete.
  EXPECT_EQ(Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
  CloseHandle(h);
  // Size 0 means the empty file still exists; -1 would mean it went with the first handle. The
  // duplicate keeps it until its own close.
  EXPECT_EQ(SizeOf(path), 0);
  CloseHandle(copy);
  EXPECT_EQ(SizeOf(path), -1);
}

TEST(Files, TimesRoundTripThroughHandleAndName) {
  const std::string path = TestPath("timed");
  HANDLE h = Open(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  // The third field is the day of the week and the fourth the day, so this is Sunday 29 February
  // 2004, 13:45:30.250.
  SYSTEMTIME st{2004, 2, 0, 29, 13, 45, 30, 250};
  FILETIME ft{};
  ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
  // A null leaves that time as it is, so this sets the last write time alone.
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
  FILETIME got{};
  ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &got));
  EXPECT_EQ(CompareFileTime(&got, &ft), 0);
  CloseHandle(h);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data));
  // Read by name after the close, the time must still be the one that was set through the handle.
  EXPECT_EQ(vs::kernel::FileTimeValue(data.ftLastWriteTime), vs::kernel::FileTimeValue(ft));
  // This open works because the first handle, which shared nothing, is already closed. Setting a
  // time needs write access, which this handle lacks.
  HANDLE reader = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_FALSE(SetFileTime(reader, nullptr, nullptr, &ft));
  EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(reader);
}

}  // namespace
