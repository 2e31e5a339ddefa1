// Where libraries are found: only ever by absolute path, relative names in the program folder.
#include <dlfcn.h>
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

namespace {

// System libraries that one of the layer's own libraries stands in for, by name without ".dll".
struct LayerLibrary {
  const char* systemName;
  const char* layerName;
};
constexpr LayerLibrary kLayerLibraries[] = {{"wnaspi32", "VsPlatformCd"}};

// The layer library that stands in for `file` (a file name with or without ".dll"), or null.
const char* LayerLibraryFor(std::string_view file) {
  if (file.size() > 4 && strncasecmp(file.data() + file.size() - 4, ".dll", 4) == 0) file.remove_suffix(4);
  for (const auto& library : kLayerLibraries) {
    std::string_view known = library.systemName;
    if (file.size() == known.size() && strncasecmp(file.data(), known.data(), known.size()) == 0) return library.layerName;
  }
  return nullptr;
}

// The folder of the layer's own libraries (the program folder of a deliverable, build/bin for a test).
const std::string& LayerFolder() {
  static const std::string folder = [] {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void*>(&LayerLibraryFor), &info) || !info.dli_fname) return ProgramFolder();
    std::string path = CanonicalPath(info.dli_fname);
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? ProgramFolder() : path.substr(0, slash == 0 ? 1 : slash);
  }();
  return folder;
}

}  // namespace

std::string LibraryPath(std::string_view name) {
  if (name.empty()) return {};
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  const bool relative = path.front() != '/';
  if (relative) path = ProgramFolder() + "/" + path;
  // Only in the program folder: a library of that name elsewhere is no stand-in.
  size_t folderEnd = path.rfind('/');
  if (path.compare(0, folderEnd, ProgramFolder()) == 0 && folderEnd == ProgramFolder().size()) {
    if (const char* layer = LayerLibraryFor(std::string_view(path).substr(folderEnd + 1))) {
      return LayerFolder() + "/" + layer + ModuleSuffix();
    }
  }
  if (!relative) {
    // A library installed under its platform name ("DSSCORE.DLL") loads by that exact path.
    if (struct stat info{}; stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return path;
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
