/*
 * Gives tests their paths, child processes and small file helpers. Paths hang from the private
 * folder named by VS_TEST_ROOT or from folders fixed at build time. A child goes through
 * StartChild and then WaitChild, which RunChild joins into one call; RunOnXvfb instead forks a
 * display server and runs this same program again against it.
 */
#include "testing/test_support.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace vs::testing {

const std::string& TestRoot() {
  // Read once and kept; a throw leaves it unset, so the next call tries again.
  static const std::string root = [] {
    const char* r = std::getenv("VS_TEST_ROOT");
    if (!r) throw std::runtime_error("VS_TEST_ROOT is not set: the test main was not run");
    return std::string(r);
  }();
  return root;
}

std::string TestPath(const std::string& name) { return TestRoot() + "/" + name; }

std::string TestBinaryDir() { return VS_TEST_DIR; }

std::string ProgramDir() { return VS_BIN_DIR; }

std::string TestBinary(const std::string& name) { return TestBinaryDir() + "/" + name; }

int StartChild(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

// A wait broken by a signal is resumed. A child killed by SIGKILL (9) gives 128 + 9 = 137.
int WaitChild(int pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int RunOnXvfb(const std::string& filter) {
  if (std::system("command -v Xvfb > /dev/null 2>&1") != 0) return -1;
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t server = fork();
  if (server < 0) return -1;
  if (server == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // Only the server may hold the write end now; otherwise the read below would never see the end
  // of the pipe when Xvfb exits without giving a display number.
  close(fds[1]);
  std::string display;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') display += c;
  close(fds[0]);
  int status = -1;
  if (!display.empty()) {
    const pid_t child = fork();
    if (child == 0) {
      setenv("DISPLAY", (":" + display).c_str(), 1);
      setenv("QT_QPA_PLATFORM", "xcb", 1);
      setenv("VS_XCB_CHILD", "1", 1);
      const std::string argument = "--gtest_filter=" + filter;
      // The same binary again; it inherits VS_TEST_ROOT and so shares this folder.
      execl("/proc/self/exe", "xcb_child", argument.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // A child that failed to start or died is a failure, never "no display".
    status = 1;
    int raw = 0;
    if (child > 0 && waitpid(child, &raw, 0) == child) {
      if (WIFEXITED(raw)) status = WEXITSTATUS(raw);
      else if (WIFSIGNALED(raw)) status = 128 + WTERMSIG(raw);
    }
  }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  return status;
}

int RunChild(const std::vector<std::string>& argv) {
  int pid = StartChild(argv);
  return pid < 0 ? -1 : WaitChild(pid);
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace vs::testing
