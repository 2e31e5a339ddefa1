// Where libraries are found: only ever by absolute path, relative names in the program folder.
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>

#include "kernel/module_table.h"

namespace vs::kernel {

const char* ModuleSuffix() { return ".so"; }

const std::string& ProgramFolder() {
  static const std::string folder = [] {
    std::string exe = CanonicalPath("/proc/self/exe");
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash == 0 ? 1 : slash);
  }();
  return folder;
}

std::string LibraryPath(std::string_view name) {
  if (name.empty()) return {};
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.front() != '/') {
    path = ProgramFolder() + "/" + path;
  } else if (struct stat info{}; stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    // A library installed under its platform name ("DSSCORE.DLL") loads by that exact path.
    return path;
  }

  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < slash) {
    path += ModuleSuffix();
  } else if (strcasecmp(path.c_str() + dot, ".dll") == 0) {
    path.replace(dot, std::string::npos, ModuleSuffix());
  }
  return path;
}

}  // namespace vs::kernel
