/*
 * Checks starting child processes, following them through handles, splitting command lines and
 * reading the user name. Children are mostly the VsNamedChild helper: its "exit" verb returns a
 * chosen code, "wait" waits on a named object, and "report" writes its folder, one environment
 * value and its arguments to a file. A test starts a child, waits on its handle with WaitHandle,
 * and only then reads the exit code or the report, since neither is settled earlier.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "kernel/errors.h"
#include "kernel/named.h"
#include "kernel/process.h"
#include "kernel/threads.h"
#include "kernel/user_info.h"
#include "named_wait.h"
#include "testing/test_support.h"

using namespace vs::kernel;
using vs::testing::PollWait;

namespace {

std::string Child() { return vs::testing::TestBinary("VsNamedChild"); }

// Looks the handle up as something that can be waited on and polls it. A handle that does not lead
// to such an object gives WAIT_FAILED instead of a wait.
DWORD WaitHandle(HANDLE handle, DWORD ms) {
  auto object = HandleTable::Instance().Get<Waitable>(handle);
  return object ? PollWait(*object, ms) : WAIT_FAILED;
}

// Returns the pieces that end in a newline. Text after the last newline is dropped, so "a\nb"
// gives only "a".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

TEST(Process, ExitCodeThroughTheHandle) {
  bool existed = false;
  // Must exist before the child starts, because the child only opens the event and would end with
  // 3 if it were missing.
  auto go = CreateNamedEvent("Go", true, false, false, existed);
  ASSERT_TRUE(go);
  // A child that runs until told to go, then ends with 0; and one that ends with 7 at once.
  HANDLE waiting = StartProcess({Child(), "wait", "event", "Go", "10000"});
  DWORD pid = 0;
  HANDLE quick = StartProcess({Child(), "exit", "7"}, {}, nullptr, &pid);
  ASSERT_TRUE(waiting && quick);
  EXPECT_GT(pid, 0u);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(waiting, &code));
  // A running process has no exit code yet; the call still succeeds and reports STILL_ACTIVE.
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitHandle(waiting, 20), static_cast<DWORD>(WAIT_TIMEOUT));

  ASSERT_EQ(WaitHandle(quick, 10000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(quick, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(WaitHandle(quick, 0), WAIT_OBJECT_0);  // stays signalled
  // Signal 0 sends nothing and only asks whether the process exists. A zombie would still count as
  // existing, so failure with ESRCH proves the child was reaped although its handle is open.
  EXPECT_EQ(kill(static_cast<pid_t>(pid), 0), -1);  // reaped: not even a zombie is left
  EXPECT_EQ(errno, ESRCH);

  go->Set();
  ASSERT_EQ(WaitHandle(waiting, 10000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(waiting, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(CloseHandle(waiting));
  EXPECT_TRUE(CloseHandle(quick));
}

TEST(Process, KilledChildReportsTheSignal) {
  DWORD pid = 0;
  // No event named "Never" exists, so this child ends by itself and its code 3 is checked at the
  // end.
  HANDLE child = StartProcess({Child(), "wait", "event", "Never", "0"}, {}, nullptr, &pid);
  ASSERT_TRUE(child);
  // "wait" on a missing event ends at once with 3; kill a sleeping one instead.
  HANDLE sleeper = StartProcess({"sleep", "10"}, {}, nullptr, &pid);
  ASSERT_TRUE(sleeper);
  // The second start overwrote pid, so it now holds the sleeper's id and the signal goes to that
  // process.
  kill(static_cast<pid_t>(pid), SIGKILL);
  ASSERT_EQ(WaitHandle(sleeper, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(sleeper, &code));
  // Death by a signal is reported as 128 plus the signal number: 128 + 9 = 137 for SIGKILL.
  EXPECT_EQ(code, 128u + SIGKILL);
  ASSERT_EQ(WaitHandle(child, 10000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(child, &code));
  EXPECT_EQ(code, 3u);
  CloseHandle(child);
  CloseHandle(sleeper);
}

TEST(Process, CreateProcessPassesTheCommandLineWithoutAShell) {
  const std::string out = vs::testing::TestPath("report.txt");
  // This file would appear if a shell ran the touch command hidden in the command line.
  const std::string marker = vs::testing::TestPath("injected");
  // Quoting rules, and text a shell would act on, arrive as plain arguments.
  std::string commandLine = "\"" + Child() + "\" report " + out +
                            " plain \"two words\" a\\\\\\\"b \"c\\\\\" \"q\"\"q\" ;touch${IFS}" + marker + " `id` $(id) *";
  STARTUPINFOA startup{};
  startup.cb = 68;
  startup.wShowWindow = 5;
  PROCESS_INFORMATION info{};
  // The command line is passed as a writable buffer, as CreateProcessA takes a non-const pointer.
  ASSERT_TRUE(CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_DEFAULT_ERROR_MODE, nullptr,
                             nullptr, &startup, &info))
      << GetLastError();
  EXPECT_GT(info.dwProcessId, 0u);
  // On Linux the main thread's id is the process id, so both fields hold the same number.
  EXPECT_EQ(info.dwThreadId, info.dwProcessId);
  ASSERT_EQ(WaitHandle(info.hProcess, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitHandle(info.hThread, 0), WAIT_OBJECT_0);  // the main thread ended with it
  DWORD code = 1;
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 0u);
  SetLastError(0);
  // The thread handle can be waited on, but asking it for a process exit code must fail by its
  // kind.
  EXPECT_FALSE(GetExitCodeProcess(info.hThread, &code));  // a thread handle is not a process handle
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);

  const auto lines = Lines(vs::testing::ReadFile(out));
  // Backslashes count only before a quote. Three and a quote inside the third argument become one
  // backslash and a literal quote, while the two at the end of "c\\" become one and the quote
  // closes the group.
  const std::vector<std::string> expected = {"plain", "two words", "a\\\"b", "c\\", "q\"q",
                                             ";touch${IFS}" + marker, "`id`", "$(id)", "*"};
  // The report starts with two lines for the folder and the environment value, and the arguments
  // follow.
  ASSERT_EQ(lines.size(), expected.size() + 2);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), expected);
  struct stat st {};
  EXPECT_NE(stat(marker.c_str(), &st), 0);
}

TEST(Process, FolderEnvironmentAndProgramLookup) {
  const std::string out = vs::testing::TestPath("where.txt");
  const std::string folder = vs::testing::TestPath("");
  // A bare "name.exe" is found beside the running program, with the ".exe" dropped.
  std::string commandLine = "VsNamedChild.exe report " + out;
  // An environment block is a run of zero-ended strings closed by an empty one. The written \0
  // ends "OTHER=1", and the terminator the compiler adds forms the empty string.
  const char environment[] = "VS_CHILD_VALUE=from block\0OTHER=1\0";
  STARTUPINFOA startup{};
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, const_cast<char*>(environment),
                             folder.c_str(), &startup, &info))
      << GetLastError();
  ASSERT_EQ(WaitHandle(info.hProcess, 10000), WAIT_OBJECT_0);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  auto lines = Lines(vs::testing::ReadFile(out));
  ASSERT_EQ(lines.size(), 2u);
  char real[4096];
  // The child reports its folder with links resolved, so the expected path is resolved as well.
  ASSERT_TRUE(realpath(folder.c_str(), real));
  EXPECT_EQ(lines[0], real);
  EXPECT_EQ(lines[1], "from block");

  // The application name alone is the program; the command line its arguments, argv[0] first.
  std::string arguments = "child report " + out;
  // Here the first word, "child", is only argv[0] and does not choose the program. No environment
  // block is given, so the value from the earlier block must be absent.
  ASSERT_TRUE(CreateProcessA(Child().c_str(), arguments.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                             &info));
  ASSERT_EQ(WaitHandle(info.hProcess, 10000), WAIT_OBJECT_0);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  lines = Lines(vs::testing::ReadFile(out));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "(unset)");
}

TEST(Process, CurrentFolderIsNotSearched) {
  // A program planted in the current folder is not what a bare name starts.
  const std::string folder = vs::testing::TestPath("planted");
  std::filesystem::create_directory(folder);
  // The copy is a working program, as the second start below shows, so the first can fail only
  // because the current folder is not searched.
  std::filesystem::copy_file(Child(), folder + "/PlantedProgram");
  // The current folder belongs to the whole process and is put back at the end, since relative
  // paths in later tests depend on it.
  const std::string saved = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  std::string commandLine = "PlantedProgram.exe exit 0";
  STARTUPINFOA startup{};
  PROCESS_INFORMATION info{};
  SetLastError(0);
  EXPECT_FALSE(CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Named with its folder, it starts.
  commandLine = ".\\PlantedProgram.exe exit 5";
  ASSERT_TRUE(CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  ASSERT_EQ(WaitHandle(info.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  // Code 5 differs from the initial 0, so it shows the planted program really ran with its
  // arguments.
  EXPECT_EQ(code, 5u);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  std::filesystem::current_path(saved);
}

TEST(Process, BadRequestsFail) {
  STARTUPINFOA startup{};
  PROCESS_INFORMATION info{};
  const std::string folder = vs::testing::TestPath("");
  struct Case {
    const char* application;
    std::string commandLine;
    DWORD flags;
    const char* folder;
    // False passes a null pointer for that structure, which must be refused.
    bool startup, info;
    DWORD error;
  };
  const std::string child = "\"" + Child() + "\" exit 0";
  const Case cases[] = {
      {nullptr, "no-such-program-here arg", 0, nullptr, true, true, ERROR_FILE_NOT_FOUND},
      {"/no/such/program", "", 0, nullptr, true, true, ERROR_FILE_NOT_FOUND},
      {nullptr, "", 0, nullptr, true, true, ERROR_INVALID_PARAMETER},
      {nullptr, child, 0x4 /* suspended */, nullptr, true, true, ERROR_INVALID_PARAMETER},
      {nullptr, child, 0, "/no/such/folder", true, true, ERROR_DIRECTORY},
      {nullptr, child, 0, nullptr, false, true, ERROR_INVALID_PARAMETER},
      {nullptr, child, 0, nullptr, true, false, ERROR_INVALID_PARAMETER},
      {folder.c_str(), "", 0, nullptr, true, true, ERROR_FILE_NOT_FOUND},  // a folder is no program
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, because the call takes a writable buffer and the table is const.
    std::string line = c.commandLine;
    SetLastError(0);
    // An empty command line in the table stands for a null pointer.
    EXPECT_FALSE(CreateProcessA(c.application, c.commandLine.empty() ? nullptr : line.data(), nullptr, nullptr, FALSE,
                                c.flags, nullptr, c.folder, c.startup ? &startup : nullptr, c.info ? &info : nullptr));
    EXPECT_EQ(GetLastError(), c.error) << c.commandLine;
  }
  SetLastError(0);
  // An empty argument list has no program to start, which is a bad parameter rather than a missing
  // file.
  EXPECT_EQ(StartProcess({}), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  EXPECT_EQ(StartProcess({"/no/such/program"}), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  SetLastError(0);
  EXPECT_EQ(StartProcess({Child(), "exit", "0"}, "/no/such/folder"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));

  DWORD code = 0;
  SetLastError(0);
  EXPECT_FALSE(GetExitCodeProcess(reinterpret_cast<HANDLE>(0x5678), &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(GetExitCodeProcess(GetCurrentProcess(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The current process handle is accepted without having been opened, and a process asking about
  // itself is necessarily still active.
  ASSERT_TRUE(GetExitCodeProcess(GetCurrentProcess(), &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
}

TEST(CommandLine, SplitsByThePlatformRules) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  };
  // Quotes group text without ending a word, so a"b c"d is the single argument "ab cd". The
  // program name follows simpler rules: in "pro\"g the backslash stays literal and the second
  // quote closes the group, giving pro\g.
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"prog", {"prog"}},
      {"  prog  a\tb  ", {"prog", "a", "b"}},
      {"\"C:\\Program Files\\x.exe\" a", {"C:\\Program Files\\x.exe", "a"}},
      {"C:\\dir\\x.exe \"a b\"", {"C:\\dir\\x.exe", "a b"}},
      {"p a\\b c\\\\d", {"p", "a\\b", "c\\\\d"}},        // backslashes alone are literal
      {"p a\\\"b", {"p", "a\"b"}},                       // 2n+1 before a quote: n and a quote
      {"p a\\\\\"b c\"", {"p", "a\\b c"}},               // 2n before a quote: n, and the quote groups
      {"p \"a\"\"b\"", {"p", "a\"b"}},                   // "" inside quotes
      {"p \"\"", {"p", ""}},
      {"p \"unclosed arg", {"p", "unclosed arg"}},
      {"p a\"b c\"d", {"p", "ab cd"}},
      {"\"pro\\\"g a", {"pro\\g", "a"}},                   // in the program name quotes only group
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
  // A null line gives an empty list, the same as a blank one.
  EXPECT_TRUE(SplitCommandLine(nullptr).empty());
}

TEST(UserName, SizeRules) {
  const passwd* entry = getpwuid(geteuid());
  ASSERT_TRUE(entry);
  // Copied because getpwuid returns static storage that a later lookup may overwrite.
  const std::string name = entry->pw_name;
  // Sizes count the terminator, both in what the caller offers and in what the call reports.
  const DWORD needed = static_cast<DWORD>(name.size() + 1);

  DWORD size = 0;
  SetLastError(0);
  EXPECT_FALSE(GetUserNameA(nullptr, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, needed);

  std::string buffer(needed + 8, 'x');
  // One byte short is the closest failing size: the name would fit, but its terminator would not.
  // The call answers with the size needed and writes nothing.
  size = needed - 1;
  SetLastError(0);
  EXPECT_FALSE(GetUserNameA(buffer.data(), &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, needed);
  EXPECT_EQ(buffer[0], 'x');  // untouched

  // Exactly enough must succeed. The size still includes the terminator, unlike the path calls,
  // which return the bare length on success.
  size = needed;
  ASSERT_TRUE(GetUserNameA(buffer.data(), &size));
  EXPECT_EQ(size, needed);
  EXPECT_STREQ(buffer.c_str(), name.c_str());

  EXPECT_FALSE(GetUserNameA(buffer.data(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
