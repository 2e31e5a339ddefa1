/*
 * Replaces one file with another when a chain of checks allows it. ConfirmAndReplace looks at the
 * platform, the paths, the file kinds, the write times and then the version facts of both files,
 * and stops at the first check that fails. A target that does not exist skips the time and version
 * checks. Copies go through CopyOver, which renames a finished temporary into place and then
 * writes an ini setting.
 */
#include "file_replacement.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <vector>

#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/paths.h"
#include "kernel/profile.h"
#include "kernel/system_info.h"
#include "kernel/version.h"

namespace vs::setup {
namespace {

bool IsNt() {
  OSVERSIONINFOA info{};
  // GetVersionExA uses this size to tell which structure it was given, so it is set before the
  // call.
  info.dwOSVersionInfoSize = sizeof info;
  return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

HRESULT LastError() {
  DWORD error = GetLastError();
  // HRESULT_FROM_WIN32(0) would be 0, which callers read as "target kept", so a failure that left
  // no error code becomes E_FAIL.
  return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

uint64_t WriteTime(const WIN32_FILE_ATTRIBUTE_DATA& data) {
  return (uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
}

// The copy goes to a fresh name beside the target and is renamed over it: a reader (or a crash)
// sees the old file or the new one.
HRESULT CopyOver(const std::string& source, const std::string& target) {
  static std::atomic<unsigned> counter{0};
  // The process id separates processes and the counter separates calls within one process.
  const std::string temporary = target + ".vs-new-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  // TRUE makes the copy fail if the temporary name already exists, rather than overwrite that
  // file.
  if (!CopyFileA(source.c_str(), temporary.c_str(), TRUE)) return LastError();
  if (!MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    HRESULT hr = LastError();
    DeleteFileA(temporary.c_str());
    return hr;
  }
  WritePrivateProfileStringA("WINASPI32", "SUPPORT_ATAPI", "1", "wnaspi32.ini");
  return 1;
}

}  // namespace

std::optional<FileVersionFacts> ReadFileVersionFacts(const std::string& path) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoA(path.c_str(), handle, size, block.data())) return std::nullopt;

  void* value = nullptr;
  UINT length = 0;
  // A translation is two WORDs, language then code page, so fewer than 4 bytes cannot hold one.
  if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) || length < 4) return std::nullopt;
  const auto* pair = static_cast<const WORD*>(value);
  char name[64];
  // The pair 0x0409, 0x04b0 gives "\StringFileInfo\040904b0\CompanyName".
  std::snprintf(name, sizeof name, "\\StringFileInfo\\%04x%04x\\%s", pair[0], pair[1], "CompanyName");
  if (!VerQueryValueA(block.data(), name, &value, &length) || length == 0) return std::nullopt;
  FileVersionFacts facts;
  facts.company = static_cast<const char*>(value);
  if (facts.company.empty()) return std::nullopt;
  // Without a usable fixed part the version stays 0 and ranks below any other.
  if (VerQueryValueA(block.data(), "\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    facts.version = (uint64_t{fixed->dwFileVersionMS} << 32) | fixed->dwFileVersionLS;
  }
  return facts;
}

int ConfirmAndReplace(const char* source, const char* target) {
  if (!IsNt()) return 0;
  if (!source || !*source || !target || !*target) return E_INVALIDARG;
  const std::string from = vs::kernel::NormalizeSeparators(source);
  const std::string to = vs::kernel::NormalizeSeparators(target);

  struct stat st;
  if (stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  // Never through a link: it could point anywhere the installer may write.
  if (lstat(to.c_str(), &st) != 0) return CopyOver(from, to);
  if (!S_ISREG(st.st_mode)) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);

  WIN32_FILE_ATTRIBUTE_DATA sourceData{}, targetData{};
  if (!GetFileAttributesExA(from.c_str(), GetFileExInfoStandard, &sourceData) ||
      !GetFileAttributesExA(to.c_str(), GetFileExInfoStandard, &targetData))
    return LastError();
  // Equal times pass; only a strictly older source is turned away here.
  if (WriteTime(sourceData) < WriteTime(targetData)) return 0;

  const auto targetFacts = ReadFileVersionFacts(to);
  if (!targetFacts) return 0;
  const auto sourceFacts = ReadFileVersionFacts(from);
  if (!sourceFacts) return 0;
  // A maker's name is only what the file says of itself: a lower version never replaces a higher.
  if (sourceFacts->company != targetFacts->company || sourceFacts->version < targetFacts->version) return 0;
  return CopyOver(from, to);
}

}  // namespace vs::setup
