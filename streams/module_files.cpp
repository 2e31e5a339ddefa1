/*
 * Checks the module folder and the files in it before anything is loaded, and reads the stamp by
 * which a changed file is noticed. TrustedModuleFolder gives the prefix that IsTrustedModuleFile
 * then compares paths with, so its result must be passed on unchanged.
 */
#include "streams/module_files.h"

#include <strings.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "kernel/files.h"
#include "kernel/modules.h"
#include "kernel/paths.h"

std::string TrustedModuleFolder(const std::string& folder) {
  // A relative folder (a drive-letter value has no meaning here) would depend on the current directory.
  const std::string native = vs::kernel::NormalizeSeparators(folder);
  if (native.empty() || native.front() != '/') {
    return {};
  }
  // realpath resolves links and "..", so the checks below look at the real folder.
  std::unique_ptr<char, decltype(&std::free)> canonical(realpath(native.c_str(), nullptr), &std::free);
  struct stat facts;
  if (!canonical || stat(canonical.get(), &facts) != 0 || !S_ISDIR(facts.st_mode) || (facts.st_mode & S_IWOTH)) {
    return {};
  }
  std::string result = canonical.get();
  if (result.back() != '/') {
    result += '/';
  }
  return result;
}

bool IsTrustedModuleFile(const std::string& trustedFolder, const std::string& path) {
  // With "/m/" as the folder, "/m/a.so" passes here, while "/m/sub/a.so" has a further slash and
  // fails.
  if (trustedFolder.empty() || path.size() <= trustedFolder.size() || path.compare(0, trustedFolder.size(), trustedFolder) != 0 ||
      path.find('/', trustedFolder.size()) != std::string::npos) {
    return false;
  }
  const std::string name = path.substr(trustedFolder.size());
  const std::string suffix = vs::kernel::ModuleSuffix();
  if (name.size() <= suffix.size() || strcasecmp(name.c_str() + name.size() - suffix.size(), suffix.c_str()) != 0 ||
      name == "." || name == "..") {
    return false;
  }
  struct stat facts;
  // lstat doesn't follow a link, so a link isn't S_ISREG.
  return lstat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode) && !(facts.st_mode & S_IWOTH);
}

bool ModuleFileStamp(const std::string& path, uint64_t& lastWriteTime, DWORD& fileSize) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
    return false;
  }
  lastWriteTime = static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
  fileSize = data.nFileSizeLow;
  return true;
}
