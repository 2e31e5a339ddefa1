/*
 * Finds the desktop's mail composer on PATH and starts it with a file attached. SendMailAttachment
 * repeats the search that IsMailSetUp does, takes its argument vector from MailArguments and
 * leaves a detached thread to wait for the child.
 */
#include "shell/mail.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "kernel/errors.h"

extern char** environ;

namespace vs::shell {

std::string FindOnPath(const std::string& program, const char* path) {
  const char* folders = path ? path : std::getenv("PATH");
  // A name with a slash is refused, so the search can't leave the listed folders.
  if (!folders || program.empty() || program.find('/') != std::string::npos) return {};
  std::string list = folders;
  size_t begin = 0;
  while (begin <= list.size()) {
    size_t end = list.find(':', begin);
    if (end == std::string::npos) end = list.size();
    const std::string folder = list.substr(begin, end - begin);
    // An empty entry is no folder here: the working folder is not searched.
    if (!folder.empty()) {
      const std::string candidate = folder + "/" + program;
      struct stat info {};
      // Folders can carry execute permission too, hence the test for a regular file.
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    begin = end + 1;
  }
  return {};
}

bool IsMailSetUp() { return !FindOnPath(kMailComposer).empty(); }

std::vector<std::string> MailArguments(const std::string& file) {
  std::string argument = file;
  // "-a.wav" becomes "./-a.wav": the same file, but no longer read as an option.
  if (!argument.empty() && argument[0] == '-') argument.insert(0, "./");
  return {kMailComposer, "--attach", argument};
}

bool SendMailAttachment(const std::string& file) {
  const std::string composer = FindOnPath(kMailComposer);
  if (composer.empty() || file.empty()) {
    SetLastError(composer.empty() ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return false;
  }
  std::vector<std::string> arguments = MailArguments(file);
  std::vector<char*> argv;
  // These pointers refer into `arguments`, which must stay unchanged until the spawn returns.
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int r = ::posix_spawn(&pid, composer.c_str(), nullptr, nullptr, argv.data(), environ);
  if (r != 0) {
    // posix_spawn returns its error code instead of setting errno, so the code is passed on
    // explicitly.
    vs::kernel::SetLastErrorFromErrno(r);
    return false;
  }
  // The composer stays up while the user writes: reap it aside so it leaves no zombie.
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  // True means the composer was started, not that a message was sent.
  return true;
}

}  // namespace vs::shell
