/*
 * Turns callers' paths into native ones with '/' separators and serves the folder and path calls
 * on top of that. Text helpers split, join and resolve paths without touching the file system,
 * except that AbsolutePath reads the current folder. The calls taking a caller's path pass it
 * through NativePath first, then failures of system calls go mostly through SetLastPathError and
 * text results through CopyOut. The variants without the A suffix do the same work as those with
 * it.
 */
#include "kernel/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernel/errors.h"

namespace vs::kernel {

std::string NormalizeSeparators(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string out = NormalizeSeparators(folder);
  // Leading separators of `name` are dropped, so an absolute name still lands under the folder:
  // "/x" and "/y" give "/x/y".
  size_t skip = 0;
  while (skip < name.size() && IsPathSeparator(name[skip])) ++skip;
  name.remove_prefix(skip);
  if (out.empty()) return NormalizeSeparators(name);
  if (name.empty()) return out;
  if (out.back() != '/') out += '/';
  out += NormalizeSeparators(name);
  return out;
}

std::string FolderOf(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  if (cut == std::string_view::npos) return {};
  // Steps back over a run of separators: in "a//b.wav" the last one is at 2 and `end` falls to 1,
  // giving "a". Reaching 0 means that nothing but separators came before the name, which is the
  // root.
  size_t end = cut;
  while (end > 0 && IsPathSeparator(path[end - 1])) --end;
  if (end == 0) return "/";
  return NormalizeSeparators(path.substr(0, end));
}

std::string FileNameOf(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string ExtensionOf(std::string_view path) {
  std::string name = FileNameOf(path);
  size_t dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension: ".profile" has none, while "a." gives
  // ".".
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot);
}

std::string AbsolutePath(std::string_view path) {
  std::string full = NormalizeSeparators(path);
  if (full.empty() || full[0] != '/') {
    std::vector<char> cwd(PATH_MAX);
    // When the current folder can't be read, relative paths are resolved against the root.
    std::string base = getcwd(cwd.data(), cwd.size()) ? cwd.data() : "/";
    full = JoinPath(base, full);
  }
  // Must be noted before the split, which drops empty parts and with them the final separator. The
  // root alone doesn't count as trailing.
  const bool trailing = full.size() > 1 && full.back() == '/';
  // The parts are views into `full`, which must stay unchanged until `out` is built.
  std::vector<std::string_view> parts;
  std::string_view rest(full);
  while (!rest.empty()) {
    size_t cut = rest.find('/');
    std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root ".." has nothing to remove and is ignored, so "/../a" gives "/a".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (auto part : parts) {
    out += '/';
    out += part;
  }
  if (out.empty()) return "/";
  if (trailing) out += '/';
  return out;
}

bool NativePath(const char* path, std::string& native) {
  if (!path) return Fail(ERROR_INVALID_PARAMETER, false);
  size_t length = std::strlen(path);
  if (length == 0) return Fail(ERROR_PATH_NOT_FOUND, false);
  // PATH_MAX counts the terminator, so a path of exactly that length is already too long.
  if (length >= PATH_MAX) return Fail(ERROR_FILENAME_EXCED_RANGE, false);
  native = NormalizeSeparators(std::string_view(path, length));
  return true;
}

DWORD PathError(int err, const std::string& native) {
  if (err == ENOENT) {
    std::string folder = FolderOf(native);
    struct stat st;
    // Something that exists but is no folder counts as a missing folder. A bare name such as
    // "b.wav" has no folder part and skips this test.
    if (!folder.empty() && (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) return ERROR_PATH_NOT_FOUND;
  }
  return ErrorFromErrno(err);
}

DWORD SetLastPathError(int err, const std::string& native) {
  DWORD error = PathError(err, native);
  SetLastError(error);
  return error;
}

DWORD CopyOut(const std::string& text, char* buffer, DWORD size) {
  // A null buffer turns the call into a query for the size needed.
  if (!buffer) size = 0;
  // For "/tmp" a size of 4 returns 5 and copies nothing; a size of 5 copies it and returns 4.
  if (text.size() + 1 > size) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

}  // namespace vs::kernel

using namespace vs::kernel;

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
  std::string native;
  if (!NativePath(path, native)) return FALSE;
  // The process's umask narrows this mode. One level is made per call: a missing parent gives
  // ENOENT, which becomes ERROR_PATH_NOT_FOUND.
  if (mkdir(native.c_str(), 0777) != 0) {
    if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS, FALSE);
    SetLastPathError(errno, native);
    return FALSE;
  }
  return TRUE;
}

BOOL CreateDirectory(LPCSTR path, LPSECURITY_ATTRIBUTES security) { return CreateDirectoryA(path, security); }

BOOL RemoveDirectoryA(LPCSTR path) {
  std::string native;
  if (!NativePath(path, native)) return FALSE;
  if (rmdir(native.c_str()) != 0) {
    // A file or a link in place of the folder: the platform's "not a directory".
    if (errno == ENOTDIR) return Fail(ERROR_DIRECTORY, FALSE);
    if (errno == EEXIST) return Fail(ERROR_DIR_NOT_EMPTY, FALSE);
    SetLastPathError(errno, native);
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectory(LPCSTR path) { return RemoveDirectoryA(path); }

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  std::vector<char> cwd(PATH_MAX);
  if (!getcwd(cwd.data(), cwd.size())) {
    SetLastErrorFromErrno();
    return 0;
  }
  return CopyOut(cwd.data(), buffer, size);
}

DWORD GetCurrentDirectory(DWORD size, LPSTR buffer) { return GetCurrentDirectoryA(size, buffer); }

BOOL SetCurrentDirectoryA(LPCSTR path) {
  std::string native;
  if (!NativePath(path, native)) return FALSE;
  if (chdir(native.c_str()) != 0) {
    if (errno == ENOTDIR) return Fail(ERROR_DIRECTORY, FALSE);
    SetLastPathError(errno, native);
    return FALSE;
  }
  return TRUE;
}

BOOL SetCurrentDirectory(LPCSTR path) { return SetCurrentDirectoryA(path); }

DWORD GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* filePart) {
  std::string native;
  if (!NativePath(name, native)) return 0;
  std::string full = AbsolutePath(native);
  DWORD n = CopyOut(full, buffer, size);
  if (filePart && n < size) {
    // For "/a/b.wav" `cut` is 2 and the file part starts at offset 3. A path ending in '/' has no
    // file part and yields null.
    size_t cut = full.rfind('/');
    *filePart = cut + 1 < full.size() ? buffer + cut + 1 : nullptr;
  }
  return n;
}

DWORD GetFullPathName(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* filePart) {
  return GetFullPathNameA(name, size, buffer, filePart);
}

char* _fullpath(char* absolute, const char* relative, size_t size) {
  if (!relative || !*relative) return nullptr;
  std::string native;
  if (!NativePath(relative, native)) return nullptr;
  const std::string full = AbsolutePath(native);
  // Without a caller's buffer `size` plays no part; the result is allocated to fit, and a failed
  // allocation returns null.
  if (!absolute) {
    auto* made = static_cast<char*>(std::malloc(full.size() + 1));
    if (made) std::memcpy(made, full.c_str(), full.size() + 1);
    return made;
  }
  if (full.size() + 1 > size) return nullptr;
  std::memcpy(absolute, full.c_str(), full.size() + 1);
  return absolute;
}

namespace {
// Serves the long and short name calls alike. The path comes back with '/' separators but is not
// made absolute.
DWORD SamePathIfExists(LPCSTR from, LPSTR to, DWORD size) {
  std::string native;
  if (!NativePath(from, native)) return 0;
  struct stat st;
  // stat follows links, so a link whose target is gone counts as missing.
  if (stat(native.c_str(), &st) != 0) {
    SetLastPathError(errno, native);
    return 0;
  }
  return CopyOut(native, to, size);
}
}  // namespace

DWORD GetLongPathNameA(LPCSTR shortPath, LPSTR longPath, DWORD size) {
  return SamePathIfExists(shortPath, longPath, size);
}
DWORD GetLongPathName(LPCSTR shortPath, LPSTR longPath, DWORD size) {
  return SamePathIfExists(shortPath, longPath, size);
}
DWORD GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD size) {
  return SamePathIfExists(longPath, shortPath, size);
}
DWORD GetShortPathName(LPCSTR longPath, LPSTR shortPath, DWORD size) {
  return SamePathIfExists(longPath, shortPath, size);
}
