#include "editor/document/saved_file_mode.h"

#include <sys/stat.h>

#include <fstream>

namespace {

// The umask, read without changing it: umask() itself sets a new one, which other threads would see.
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

}  // namespace

bool GiveSavedFileMode(const std::string& temporary, const std::string& target) {
  struct stat replaced {};
  const mode_t mode = stat(target.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode)
                          ? replaced.st_mode & 0777
                          : 0666 & ~CurrentUmask() & 0777;
  return chmod(temporary.c_str(), mode) == 0;
}
