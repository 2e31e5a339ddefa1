/*
 * Makes temporary folders and file names, and reports disk space and file-system type from statvfs
 * and the mount table. GetTempPathA asks PrivateTempFolder, which tries the usual name through
 * EnsurePrivateFolder and turns to FallbackFolders when that name is refused. GetTempFileNameA
 * works in whatever folder the caller passes and draws its numbers from NextCandidate. The shared
 * state is the map of replacement folders, under its mutex, and the atomic counter. Failures
 * travel as the last error, which PrivateTempFolder reads back to choose its next step.
 */
#include "kernel/tempfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <map>
#include <mutex>
#include <random>

#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/paths.h"

namespace vs::kernel {

namespace {

// The size test keeps the root: "/tmp//" becomes "/tmp", but "/" stays "/".
std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Replacement folders of refused "vs-<uid>" names, per base folder, kept for the process.
class FallbackFolders {
 public:
  // The object is never deleted, so calls made during static destruction still find it.
  static FallbackFolders& Instance() {
    static FallbackFolders* folders = new FallbackFolders();
    return *folders;
  }

  // The lock is held across the check and mkdtemp, so two threads asking for the same base get one
  // folder, not two.
  std::string For(const std::string& base, const std::string& refused) {
    std::lock_guard guard(lock_);
    auto it = folders_.find(base);
    if (it != folders_.end()) {
      struct stat st;
      // A remembered folder may have been removed or replaced since. lstat looks at the name
      // itself, so a link now standing there is not accepted, and the entry is dropped for a new
      // folder.
      if (lstat(it->second.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()) return it->second;
      folders_.erase(it);
    }
    std::string templ = refused + "-XXXXXX";
    // mkdtemp creates the folder with mode 0700 and writes the chosen letters over the X's, so
    // from here on templ holds the real name.
    if (!mkdtemp(templ.data())) {
      SetLastPathError(errno, templ);
      return {};
    }
    folders_[base] = templ;
    return templ;
  }

 private:
  std::mutex lock_;
  std::map<std::string, std::string> folders_;
};

UINT NextCandidate() {
  // The random start makes it unlikely that two processes begin at the same number. Relaxed order
  // is enough, because callers need distinct values and no ordering of other memory.
  static std::atomic<UINT> counter{[] {
    std::random_device rd;
    return static_cast<UINT>(rd());
  }()};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

BOOL EnsurePrivateFolder(const char* path) {
  std::string native;
  if (!NativePath(path, native)) return FALSE;
  // With a trailing '/', lstat would follow a link to its folder and the link test below would
  // miss it.
  native = WithoutTrailingSeparators(native);
  // Creating first and inspecting only on EEXIST leaves no gap between a test for absence and the
  // creation.
  if (mkdir(native.c_str(), 0700) == 0) return TRUE;
  if (errno != EEXIST) {
    SetLastPathError(errno, native);
    return FALSE;
  }
  struct stat st;
  if (lstat(native.c_str(), &st) != 0) {
    SetLastPathError(errno, native);
    return FALSE;
  }
  // Ownership is tested for folders only, so another user's plain file is reported as
  // ERROR_DIRECTORY.
  if (S_ISLNK(st.st_mode) || (S_ISDIR(st.st_mode) && st.st_uid != geteuid())) return Fail(ERROR_ACCESS_DENIED, FALSE);
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY, FALSE);
  return TRUE;
}

std::string PrivateTempFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  // An unset, empty or relative TMPDIR counts as absent and gives /tmp.
  std::string base = tmpdir && tmpdir[0] == '/' ? WithoutTrailingSeparators(tmpdir) : std::string("/tmp");
  std::string folder = JoinPath(base, "vs-" + std::to_string(geteuid()));
  if (EnsurePrivateFolder(folder.c_str())) {
    // Ours: anything wider than 0700 was not made by the layer and is narrowed.
    struct stat st;
    if (lstat(folder.c_str(), &st) == 0 && (st.st_mode & 07777) != 0700) chmod(folder.c_str(), 0700);
    return folder;
  }
  // Only a refused name leads to a replacement folder. Other failures, such as a missing base
  // folder, end here with the last error still set for the caller.
  if (GetLastError() != ERROR_ACCESS_DENIED && GetLastError() != ERROR_DIRECTORY) return {};
  return FallbackFolders::Instance().For(base, folder);
}

}  // namespace vs::kernel

using namespace vs::kernel;

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
  std::string folder = PrivateTempFolder();
  if (folder.empty()) return 0;
  return CopyOut(folder + "/", buffer, size);
}

DWORD GetTempPath(DWORD size, LPSTR buffer) { return GetTempPathA(size, buffer); }

UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR buffer) {
  std::string folder;
  if (!NativePath(path, folder)) return 0;
  if (!buffer) return Fail(ERROR_INVALID_PARAMETER, 0u);
  // At most three bytes of the prefix, cut on a whole UTF-8 character.
  std::string lead;
  for (size_t i = 0; prefix && prefix[i];) {
    const auto b = static_cast<unsigned char>(prefix[i]);
    // The lead byte tells the length of the UTF-8 character; a stray continuation byte counts as
    // one. The strlen test below stops at a character cut short by the terminator, so nothing is
    // read beyond it.
    size_t length = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (i + length > 3 || std::strlen(prefix + i) < length) break;
    lead.append(prefix + i, length);
    i += length;
  }
  // Opening the folder once keeps the candidates in one folder even if its path is renamed
  // meanwhile. It also makes a missing folder fail when the caller gives its own number.
  UniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() < 0) return Fail(errno == ENOENT || errno == ENOTDIR ? ERROR_DIRECTORY : ErrorFromErrno(errno), 0u);
  auto nameFor = [&](UINT number) {
    char leaf[32];
    std::snprintf(leaf, sizeof(leaf), "%s%X.TMP", lead.c_str(), number & 0xFFFF);
    return std::string(leaf);
  };
  UINT result = 0;
  std::string leaf;
  if (unique != 0) {
    // The name takes the low 16 bits; the caller gets its own number back.
    result = unique;
    leaf = nameFor(unique);
  } else {
    // Successive counter values differ in their low 16 bits, so 0x10000 attempts cover the whole
    // range when no other thread draws numbers. Zero is skipped because it is the failure result.
    for (UINT attempt = 0; attempt < 0x10000 && result == 0; ++attempt) {
      const UINT number = NextCandidate() & 0xFFFF;
      if (number == 0) continue;
      leaf = nameFor(number);
      // O_EXCL refuses any existing name, a dangling link included; O_NOFOLLOW makes that explicit.
      const int fd = openat(dir.Get(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        close(fd);
        result = number;
      } else if (errno != EEXIST) {
        return Fail(ErrorFromErrno(errno), 0u);
      }
    }
    if (result == 0) return Fail(ERROR_FILE_EXISTS, 0u);
  }
  std::string full = JoinPath(folder, leaf);
  // At MAX_PATH bytes there is no room for the terminator. A file created by the search already
  // exists at this point and has to be removed again.
  if (full.size() >= MAX_PATH) {
    if (unique == 0) unlinkat(AT_FDCWD, full.c_str(), 0);
    return Fail(ERROR_BUFFER_OVERFLOW, 0u);
  }
  std::memcpy(buffer, full.c_str(), full.size() + 1);
  return result;
}

UINT GetTempFileName(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR buffer) {
  return GetTempFileNameA(path, prefix, unique, buffer);
}

BOOL GetDiskFreeSpaceExA(LPCSTR folder, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total, PULARGE_INTEGER totalFree) {
  std::string native = ".";
  if (folder && !NativePath(folder, native)) return FALSE;
  struct statvfs vfs;
  if (statvfs(native.c_str(), &vfs) != 0) {
    const int err = errno;
    return Fail(err == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(err), FALSE);
  }
  // statvfs counts blocks in units of f_frsize; f_bsize stands in when that is zero. With a unit
  // of 4096, 1000 blocks give 4096000 bytes.
  const ULONGLONG unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  // f_bavail leaves out blocks reserved for privileged users, while f_bfree below includes them.
  if (freeToCaller) freeToCaller->QuadPart = vfs.f_bavail * unit;
  if (total) total->QuadPart = vfs.f_blocks * unit;
  if (totalFree) totalFree->QuadPart = vfs.f_bfree * unit;
  return TRUE;
}

BOOL GetDiskFreeSpaceEx(LPCSTR folder, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total, PULARGE_INTEGER totalFree) {
  return GetDiskFreeSpaceExA(folder, freeToCaller, total, totalFree);
}

namespace vs::kernel {

std::string FileSystemDisplayName(const std::string& kernelName) {
  if (kernelName == "vfat" || kernelName == "msdos") return "FAT";
  if (kernelName == "exfat") return "exFAT";
  if (kernelName == "ntfs" || kernelName == "ntfs3") return "NTFS";
  std::string upper = kernelName;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

namespace {

// Undoes the octal escapes of /proc/self/mountinfo ("\040" for a blank).
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // In "a\040b" the backslash at 1 is followed by "040", which is 32, a blank. i moves on by 3
    // and the loop's own step reaches "b". A backslash without three octal digits is copied as it
    // is.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
        out += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// The type name of the mount whose mount point is the longest prefix of `path` (a real path).
std::string MountTypeOf(const std::string& path) {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line, best, bestType;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    // The number of optional fields before " - " varies, so the type is found from the dash and
    // not by counting fields.
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream tail(line.substr(dash + 3));
    std::string type;
    tail >> type;
    point = Unescape(point);
    // The character after the prefix must be a separator: "/mnt/a" holds "/mnt/a/x" but not
    // "/mnt/ab".
    const bool inside = path == point || point == "/" ||
                        (path.size() > point.size() && path.compare(0, point.size(), point) == 0 && path[point.size()] == '/');
    // With equal length the later line wins, since a later mount on the same point hides the
    // earlier one.
    if (inside && point.size() >= best.size()) {
      best = point;
      bestType = type;
    }
  }
  return bestType;
}

}  // namespace
}  // namespace vs::kernel

BOOL GetVolumeInformationA(LPCSTR root, LPSTR volumeName, DWORD volumeNameSize, LPDWORD serial,
                           LPDWORD maxComponentLength, LPDWORD flags, LPSTR fileSystemName, DWORD fileSystemNameSize) {
  std::string native = ".";
  if (root && !NativePath(root, native)) return FALSE;
  struct statvfs vfs;
  if (statvfs(native.c_str(), &vfs) != 0) {
    const int err = errno;
    return Fail(err == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(err), FALSE);
  }
  // Mount points are listed as real paths, so links are resolved before the comparison. If that
  // fails, the unresolved path is used.
  char* real = realpath(native.c_str(), nullptr);
  const std::string resolved = real ? real : native;
  std::free(real);
  const std::string type = vs::kernel::MountTypeOf(resolved);
  // The type is empty when the mount table could not be read or no line matched.
  if (type.empty()) return Fail(ERROR_NOT_SUPPORTED, FALSE);
  const std::string name = vs::kernel::FileSystemDisplayName(type);
  if (fileSystemName && fileSystemNameSize) {
    // This check comes before the first output is written, so a short buffer leaves every output
    // untouched.
    if (name.size() + 1 > fileSystemNameSize) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
    std::memcpy(fileSystemName, name.c_str(), name.size() + 1);
  }
  if (volumeName && volumeNameSize) volumeName[0] = 0;
  if (serial) *serial = 0;
  if (maxComponentLength) *maxComponentLength = static_cast<DWORD>(vfs.f_namemax);
  if (flags) *flags = 0;
  return TRUE;
}
