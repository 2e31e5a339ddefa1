/*
 * Checks the kit's helper calls and its session calls by their return codes, by what they write to
 * their outputs and by the bytes they leave on disk. Files are made under the test folder, some by
 * the kit and some by hand to hold bad input. The log switch and the session keep state between
 * calls, so each test that turns one on also turns it off, and a session must be ended before the
 * next can begin. The console test runs in a forked child, which keeps its signal and its handler
 * away from the other tests.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>
#include <thread>

#include "cd/pz_kit.h"
#include "kernel/version.h"
#include "testing/test_support.h"
#include "user/tests/test_window.h"

namespace {

using vs::testing::TestPath;
using vs::testing::WriteFile;

TEST(PzHelpers, PartFileNamesFollowTheNumberAndPartLetter) {
  // The number becomes two digits and the part a letter, so 12 and 2 give "12b". Parts run from 1
  // to 26, a to z; part 0, part 27 and number 100 are refused.
  struct Case {
    const char* text;
    int number, part;
    int32_t result;
    const char* name;
  } cases[] = {
      {"img.iso", 1, 1, PZ_OK, "img.iso01a"},
      {"disc", 12, 2, PZ_OK, "disc12b"},
      {"disc", 0, 26, PZ_OK, "disc00z"},
      {"disc", 1, 0, PZ_PARAMETER_ERROR, nullptr},
      {"disc", 1, 27, PZ_PARAMETER_ERROR, nullptr},
      {"disc", 100, 1, PZ_PARAMETER_ERROR, nullptr},
  };
  for (const Case& c : cases) {
    char out[kPzMaxText] = "unchanged";
    EXPECT_EQ(PzPartFileName(out, c.text, c.number, c.part), c.result) << c.text << c.number << c.part;
    if (c.name) {
      EXPECT_STREQ(out, c.name);
    }
  }
  char out[kPzMaxText];
  // The suffix takes three characters and the terminator one. A text of kPzMaxText - 3 leaves no
  // room for the terminator, while kPzMaxText - 4 fills the buffer exactly.
  EXPECT_EQ(PzPartFileName(out, std::string(kPzMaxText - 3, 'x').c_str(), 1, 1), PZ_PARAMETER_ERROR);
  EXPECT_EQ(PzPartFileName(out, std::string(kPzMaxText - 4, 'x').c_str(), 1, 1), PZ_OK);
}

TEST(PzHelpers, DescriptionLinesReadBackAndBadValuesAreRefused) {
  std::string path = TestPath("descr.txt");
  // Opened for both writing and reading, since the same stream is read back below without being
  // reopened.
  FILE* file = std::fopen(path.c_str(), "w+b");
  ASSERT_TRUE(file);
  EXPECT_EQ(PzDescrWriteHeader(file), PZ_OK);
  EXPECT_EQ(PzDescrWriteText(file, "label", "My Disc"), PZ_OK);
  EXPECT_EQ(PzDescrWriteDecimal(file, "sessions", -3), PZ_OK);
  EXPECT_EQ(PzDescrWriteHex(file, "medium", 0x80000001u), PZ_OK);
  // A line break inside a value would start a line of its own in the file, so the value is
  // refused; the exact text checked below shows the good lines following each other.
  EXPECT_EQ(PzDescrWriteText(file, "bad", "two\nlines"), PZ_PARAMETER_ERROR);
  char text[kPzMaxText];
  int32_t n = 0;
  EXPECT_EQ(PzDescrReadText(file, "label", text), PZ_OK);
  EXPECT_STREQ(text, "My Disc");
  EXPECT_EQ(PzDescrReadNumber(file, "sessions", &n), PZ_OK);
  EXPECT_EQ(n, -3);
  EXPECT_EQ(PzDescrReadNumber(file, "medium", &n), PZ_OK);
  // The value does not fit a positive int32_t. It comes back as the same 32 bits with a negative
  // sign, hence the cast.
  EXPECT_EQ(static_cast<uint32_t>(n), 0x80000001u);
  // This test never writes "format" itself, so it comes from the header. A lookup can go back to
  // an earlier line after reading a later one.
  EXPECT_EQ(PzDescrReadNumber(file, "format", &n), PZ_OK);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(PzDescrReadText(file, "missing", text), PZ_FILE_NOT_FOUND);
  EXPECT_EQ(PzDescrReadNumber(file, "label", &n), PZ_PARAMETER_ERROR);
  std::fclose(file);
  // Read only after fclose, which flushes what the stream still buffers.
  std::string written = vs::testing::ReadFile(path);
  EXPECT_NE(written.find("label = My Disc\r\nsessions = -3\r\nmedium = 0x80000001\r\n"), std::string::npos);

  // Hand-made files: huge numbers, a value past the bound, a line without its end.
  WriteFile(path, "big = 99999999999\r\nhex = 0x1FFFFFFFF\r\nempty = \r\nlong = " + std::string(5000, 'v') +
                      "\r\ncut = 7");
  file = std::fopen(path.c_str(), "rb");
  ASSERT_TRUE(file);
  // 99999999999 and 0x1FFFFFFFF both need more than 32 bits. They are refused rather than cut
  // down, and an empty value is refused rather than read as 0.
  EXPECT_EQ(PzDescrReadNumber(file, "big", &n), PZ_PARAMETER_ERROR);
  EXPECT_EQ(PzDescrReadNumber(file, "hex", &n), PZ_PARAMETER_ERROR);
  EXPECT_EQ(PzDescrReadNumber(file, "empty", &n), PZ_PARAMETER_ERROR);
  // Text that is too long is cut to fit with its terminator and still counts as read.
  EXPECT_EQ(PzDescrReadText(file, "long", text), PZ_OK);
  EXPECT_EQ(std::strlen(text), static_cast<size_t>(kPzMaxText - 1));
  // Found after the 5000-character line, and its value is complete although the file ends without
  // a line break.
  EXPECT_EQ(PzDescrReadNumber(file, "cut", &n), PZ_OK);
  EXPECT_EQ(n, 7);
  std::fclose(file);
}

TEST(PzHelpers, FileCheckCases) {
  std::string full = TestPath("full.bin"), empty = TestPath("empty.bin"), locked = TestPath("locked.bin");
  WriteFile(full, "x");
  WriteFile(empty, "");
  WriteFile(locked, "x");
  ::chmod(locked.c_str(), 0);
  EXPECT_EQ(PzFileCheck(full.c_str()), PZ_OK);
  EXPECT_EQ(PzFileCheck(TestPath("nothing.bin").c_str()), PZ_FILE_NOT_FOUND);
  EXPECT_EQ(PzFileCheck(empty.c_str()), PZ_PARAMETER_ERROR);
  // A folder gets the same code as an empty file; only a path that does not exist is reported as
  // not found.
  EXPECT_EQ(PzFileCheck(vs::testing::TestRoot().c_str()), PZ_PARAMETER_ERROR);
  // Root can read a file whatever its permission bits say, so the locked case proves nothing
  // there.
  if (::geteuid() != 0) {
    EXPECT_EQ(PzFileCheck(locked.c_str()), PZ_PARAMETER_ERROR);
  }
}

// Walk callback that gathers the paths in the set passed as context. A folder gets a trailing
// slash, so the set also shows how each entry was classified. Returning 0 lets the walk go on.
int32_t Collect(void* context, const char* path, int32_t isFolder) {
  static_cast<std::set<std::string>*>(context)->insert(std::string(path) + (isFolder ? "/" : ""));
  return 0;
}

TEST(PzHelpers, FolderWalkSkipsSymbolicLinks) {
  std::string root = TestPath("walk");
  ::mkdir(root.c_str(), 0700);
  ::mkdir((root + "/sub").c_str(), 0700);
  WriteFile(root + "/a.wav", "a");
  WriteFile(root + "/sub/b.wav", "b");
  // One link leads out of the tree to a folder and the other to a file inside it. Neither may be
  // reported or followed.
  ASSERT_EQ(::symlink("/etc", (root + "/link").c_str()), 0);
  ASSERT_EQ(::symlink((root + "/a.wav").c_str(), (root + "/sub/alias.wav").c_str()), 0);
  std::set<std::string> seen;
  EXPECT_EQ(PzWalkFolder(root.c_str(), &Collect, &seen, PZ_WALK_RECURSE), PZ_OK);
  EXPECT_EQ(seen, (std::set<std::string>{root + "/a.wav", root + "/sub/", root + "/sub/b.wav"}));
  seen.clear();
  EXPECT_EQ(PzWalkFolder(root.c_str(), &Collect, &seen, 0), PZ_OK);
  // Without the recurse flag the subfolder is still reported, but its content is not.
  EXPECT_EQ(seen, (std::set<std::string>{root + "/a.wav", root + "/sub/"}));
  // The starting path is held to the same rule: a link is not accepted even though it points to a
  // folder.
  EXPECT_EQ(PzWalkFolder((root + "/link").c_str(), &Collect, &seen, 0), PZ_FILE_NOT_FOUND);
  EXPECT_EQ(PzWalkFolder(TestPath("nowhere").c_str(), &Collect, &seen, 0), PZ_FILE_NOT_FOUND);
}

TEST(PzHelpers, CallLogNumbersLinesAndRestartsAtEachSwitch) {
  std::string path = TestPath("calls.log");
  EXPECT_EQ(PzLogSwitch(1, path.c_str()), PZ_OK);
  EXPECT_EQ(PzLogLine(nullptr, "scan %d drives", 2), PZ_OK);
  // The text is cut to 1023 characters, and the line still gets its number and its line break.
  EXPECT_EQ(PzLogLine(nullptr, "%s", std::string(3000, 'z').c_str()), PZ_OK);
  EXPECT_EQ(PzLogSwitch(0, nullptr), PZ_OK);
  // With the log off, a line is dropped and the call still succeeds.
  EXPECT_EQ(PzLogLine(nullptr, "not logged"), PZ_OK);
  // Switching on again with the same path restarts the numbers at 000000 but appends to the file,
  // so the earlier lines stay.
  EXPECT_EQ(PzLogSwitch(1, path.c_str()), PZ_OK);
  // An empty path means the switched-on log, just as a null one does.
  EXPECT_EQ(PzLogLine("", "again"), PZ_OK);
  EXPECT_EQ(PzLogSwitch(0, nullptr), PZ_OK);
  std::string expected = "000000 scan 2 drives\n000001 " + std::string(1023, 'z') + "\n000000 again\n";
  EXPECT_EQ(vs::testing::ReadFile(path), expected);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the owner may read or write the log.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A planted link is not written through.
  std::string target = TestPath("victim.txt"), link = TestPath("planted.log");
  WriteFile(target, "keep");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  // The log is off here, and a path given with the line is used on its own. The link makes the
  // call fail and its target keeps its content.
  EXPECT_EQ(PzLogLine(link.c_str(), "x"), PZ_INTERNAL_ERROR);
  EXPECT_EQ(vs::testing::ReadFile(target), "keep");
}

TEST(PzHelpers, SystemFactsAndStreamCalls) {
  int32_t code = 0;
  char name[64];
  EXPECT_EQ(PzWindowsVersion(&code, name), PZ_OK);
  EXPECT_EQ(code, 2100);
  uint16_t value = 0;
  EXPECT_EQ(PzSystemValue(&value), PZ_OK);
  EXPECT_EQ(value, 65001);
  // Null arguments come back as a parameter error from each of the stream calls.
  EXPECT_EQ(PzStreamInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), PZ_PARAMETER_ERROR);
  EXPECT_EQ(PzStreamTerminate(nullptr, nullptr), PZ_PARAMETER_ERROR);
  EXPECT_EQ(PzStreamFileOpen(nullptr, nullptr, nullptr, nullptr, nullptr), PZ_PARAMETER_ERROR);
  EXPECT_EQ(PzStreamFileWrite(nullptr, nullptr, nullptr, nullptr), PZ_PARAMETER_ERROR);
  EXPECT_EQ(PzStreamFileClose(nullptr, nullptr), PZ_PARAMETER_ERROR);
}

TEST(PzHelpers, DispatchingWaitDispatchesAMessagePostedDuringIt) {
  vs::user::testing::Recorder recorder;
  HWND window = vs::user::testing::CreateRecordingWindow(&recorder);
  ASSERT_TRUE(window);
  // The message is posted about 50 ms into a wait of 300 ms. Nothing else in this test pumps the
  // queue, so it can reach the window only if the wait dispatches it.
  std::thread poster([window] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PostMessage(window, WM_USER + 7, 1, 2);
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PzWaitDispatching(300), PZ_OK);
  auto waited = std::chrono::steady_clock::now() - start;
  poster.join();
  // Dispatching a message must not end the wait early.
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  int seen = 0;
  // Adds one for each match, so other messages the window received do not count.
  for (const auto& r : recorder.received) seen += r.message == WM_USER + 7;
  EXPECT_EQ(seen, 1);
  DestroyWindow(window);
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(PzWait(20), PZ_OK);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

// Holds -1 until a handler has run, because 0 is itself an event, CTRL_C_EVENT. Atomic, as the
// handler's thread writes it while the main thread polls.
std::atomic<int> g_event{-1};
int32_t OnConsole(int32_t event) {
  // Returning 1 below marks the event as handled.
  g_event = event;
  return 1;
}

TEST(PzHelpers, ConsoleHandlerRunsOnItsThreadWhenTheProcessGetsSigint) {
  // The signal goes to a child, which leaves through _exit so that it never runs the remaining
  // tests. Its exit code tells the cause: 3 when the handler could not be set, 4 when no event or
  // a wrong one came.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (PzSetConsoleHandler(&OnConsole) != PZ_OK) ::_exit(3);
    ::kill(::getpid(), SIGINT);
    // Up to 200 sleeps of 10 ms give the handler's thread about two seconds.
    for (int i = 0; i < 200 && g_event < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::_exit(g_event == 0 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by the signal itself did not exit normally, which means SIGINT kept its default
  // action.
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

namespace {

TEST(PzSession, InitialiseOnceAndTerminateOnce) {
  EXPECT_EQ(PzTerminate(), PZ_SEQUENCE_ERROR);
  char version[16] = {};
  int32_t windows = 0;
  EXPECT_EQ(PzInitialize(13, version, &windows, nullptr, nullptr), PZ_OK);
  EXPECT_STREQ(version, "1.0.0");
  EXPECT_EQ(windows, 2100);
  // The refused second call leaves the open session as it was, so the next PzTerminate still
  // succeeds.
  EXPECT_EQ(PzInitialize(11, nullptr, nullptr, nullptr, nullptr), PZ_SEQUENCE_ERROR);
  EXPECT_EQ(PzTerminate(), PZ_OK);
  EXPECT_EQ(PzTerminate(), PZ_SEQUENCE_ERROR);
  // A finished session can be followed by a new one, and each of the output pointers may be null.
  EXPECT_EQ(PzInitialize(11, nullptr, nullptr, nullptr, nullptr), PZ_OK);
  EXPECT_EQ(PzTerminate(), PZ_OK);
}

// The version text is the layer's own version, as its version resource gives it.
TEST(PzSession, TheVersionTextIsTheLayersVersionResource) {
  const std::string library = vs::testing::ProgramDir() + "/VsPlatformCd.so";
  DWORD ignored = 0;
  // The first call only gives the size of the block, which the second then fills.
  const DWORD size = GetFileVersionInfoSizeA(library.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(library.c_str(), 0, size, block.data()));
  // Points into `block` after the query, so `block` has to outlive its use.
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&info), &length));
  char expected[32];
  // Each half packs two 16-bit numbers. A high half of 0x00010000 and a low half of 0 print as
  // 1.0.0; the fourth number, the low 16 bits of dwFileVersionLS, is left out.
  std::snprintf(expected, sizeof expected, "%u.%u.%u", static_cast<unsigned>(info->dwFileVersionMS >> 16),
                static_cast<unsigned>(info->dwFileVersionMS & 0xFFFF), static_cast<unsigned>(info->dwFileVersionLS >> 16));
  char version[16] = {};
  ASSERT_EQ(PzInitialize(11, version, nullptr, nullptr, nullptr), PZ_OK);
  EXPECT_STREQ(version, expected);
  EXPECT_EQ(PzTerminate(), PZ_OK);
}

}  // namespace
