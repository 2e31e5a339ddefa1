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

int WaitChild(int pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int RunChild(const std::vector<std::string>& argv) {
  int pid = StartChild(argv);
  return pid < 0 ? -1 : WaitChild(pid);
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace vs::testing
