/*
 * Turns a document path or a help topic into one argument for the desktop's opener and starts that
 * program directly, without a shell. A help topic becomes a location first and then takes the same
 * route as a document. Success means only that the process was started; its exit status is
 * collected and dropped.
 */
#include "shell/opener.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <thread>

#include "kernel/errors.h"

extern char** environ;

namespace vs::shell {

namespace {

// Works on unsigned bytes, since a negative char would be invalid for isalnum and would index
// outside kHex. Byte 0xC3 gives digits 12 and 3, so "%C3".
std::string UrlEncodePath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> OpenerArguments(const std::string& target, const char* opener) {
  std::string argument = target;
  for (char& c : argument)
    if (c == '\\') c = '/';
  if (!argument.empty() && argument[0] == '-') argument.insert(0, "./");
  return {opener ? opener : kDesktopOpener, argument};
}

bool OpenWithDesktop(const std::string& target, const char* opener) {
  if (target.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::vector<std::string> arguments = OpenerArguments(target, opener);
  std::vector<char*> argv;
  // These pointers borrow the strings in `arguments`, which must stay unchanged until the spawn
  // has returned.
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int r = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  // posix_spawnp returns the error number itself, so `r` is converted and not errno.
  if (r != 0) {
    vs::kernel::SetLastErrorFromErrno(r);
    return false;
  }
  // The opener may run long (it can be the viewer itself): reap it aside so it leaves no zombie.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

std::string HelpTopicLocation(const std::string& helpFile, const std::string& topic) {
  std::string path = helpFile;
  for (char& c : path)
    if (c == '\\') c = '/';
  if (topic.empty()) return path;
  if (!path.empty() && path[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
  }
  return "file://" + UrlEncodePath(path) + "#" + UrlEncodePath(topic);
}

bool OpenHelpTopic(const std::string& helpFile, const std::string& topic, const char* opener) {
  return OpenWithDesktop(HelpTopicLocation(helpFile, topic), opener);
}

}  // namespace vs::shell
