/*
 * Turns two profile values into paths, with the library's own folder as the default for both.
 * ProfileValue reads a value, the path rule or WithSeparator completes it, and the separators of
 * the resulting folder are normalised last.
 */
#include "streams/module_folder.h"

#include <vector>

#include "common/stream/stream_profile.h"
#include "kernel/modules.h"
#include "kernel/paths.h"

namespace {

// Longer values than this are taken for damaged settings, not cut into another folder's name.
constexpr DWORD kValueBuffer = 4096;

std::string WithSeparator(std::string path) {
  if (path.empty() || !vs::kernel::IsPathSeparator(path.back())) {
    path += '/';
  }
  return path;
}

// A value of the base key; `fallback` when there is no profile or the value is empty or too long.
std::string ProfileValue(IStreamProfile* profile, const char* name, const std::string& fallback) {
  if (!profile) {
    return fallback;
  }
  std::vector<char> buffer(kValueBuffer, '\0');
  profile->OpenSection("", 0);
  const DWORD length = profile->GetString(name, fallback.c_str(), buffer.data(), kValueBuffer);
  profile->CloseSection();
  // A length of 4095 or more means the buffer was full, so the value may have been cut.
  if (length == 0 || length >= kValueBuffer - 1) {
    return fallback;
  }
  return std::string(buffer.data(), length);
}

}  // namespace

std::string ApplyPlugInPathRule(const std::string& value, const std::string& ownFolder) {
  std::string folder;
  if (value.empty()) {
    folder = ownFolder;
  } else if (vs::kernel::IsPathSeparator(value[0]) || (value.size() > 1 && value[1] == ':')) {
    folder = value;
  } else {
    // With "/app/" as the own folder, "mods" and ".\mods" both give "/app/mods/"; only a single
    // dot with its separator is dropped, so "..\mods" keeps its dots.
    std::string relative = value;
    if (relative.size() >= 2 && relative[0] == '.' && vs::kernel::IsPathSeparator(relative[1])) {
      relative.erase(0, 2);
    }
    folder = WithSeparator(ownFolder) + relative;
  }
  return vs::kernel::NormalizeSeparators(WithSeparator(folder));
}

std::string ModuleFolderFromProfile(IStreamProfile* profile, const std::string& ownFolder) {
  return ApplyPlugInPathRule(ProfileValue(profile, "PlugInPath", ownFolder), ownFolder);
}

std::string ModuleCacheFileFromProfile(IStreamProfile* profile, const std::string& ownFolder) {
  return vs::kernel::NormalizeSeparators(WithSeparator(ProfileValue(profile, "VLSTRMChahePath", ownFolder))) +
         "vlstrmmodule.che";
}

std::string OwnModuleFolder() {
  char name[kValueBuffer];
  // The function's own address finds the library this code is in, not the program that loaded it.
  const HMODULE self = ModuleHandleFromAddress(reinterpret_cast<const void*>(&OwnModuleFolder));
  const DWORD length = GetModuleFileNameA(self, name, sizeof(name));
  // A return value equal to the buffer size means the name was cut.
  if (length == 0 || length >= sizeof(name)) {
    return "/";
  }
  return WithSeparator(vs::kernel::FolderOf(std::string(name, length)));
}
