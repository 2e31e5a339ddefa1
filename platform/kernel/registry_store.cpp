/*
 * Keeps hive trees behind a common read and write interface, one kind backed by a file shared
 * between processes and one held in memory only. A file read brings the cached tree up to date
 * under the object's mutex and then runs the caller's function on it. A file write also takes a
 * lock between processes, refreshes under it, applies the function and replaces the file. The
 * tree, its stamp and the pinned descriptor belong to one file version; valid_ is cleared when a
 * failed save leaves them disagreeing.
 */
#include "kernel/registry_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "kernel/debug.h"
#include "kernel/errors.h"
#include "kernel/registry_file_lock.h"
#include "kernel/registry_hive_format.h"

namespace vs::kernel::registry {

namespace {

// SetAside's answer when the file was replaced meanwhile and must be read again.
constexpr DWORD kRetryLoad = 0xFFFFFFFFu;

// A bare name gives "." and "/x" gives "/". Both of these map to themselves, which is how the
// callers that climb upwards know to stop.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : path.substr(0, slash));
}

DWORD WriteError(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

// Creates the missing folders of `path` (mode 0700).
bool MakeFolders(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::string parent = FolderOf(path);
  if (parent != path && !MakeFolders(parent)) return false;
  return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// Whether a file could be created in `folder`, or in the nearest folder above it that exists.
bool FolderWritable(std::string folder, bool mayCreate) {
  while (true) {
    if (access(folder.c_str(), F_OK) == 0) return access(folder.c_str(), W_OK | X_OK) == 0;
    if (errno != ENOENT || !mayCreate) return false;
    const std::string parent = FolderOf(folder);
    if (parent == folder) return false;
    folder = parent;
  }
}

bool ReadAll(int fd, std::vector<BYTE>& out) {
  out.clear();
  BYTE buffer[65536];
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.insert(out.end(), buffer, buffer + n);
  }
}

bool WriteAll(int fd, const std::vector<BYTE>& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string UtcStamp() {
  const time_t now = time(nullptr);
  struct tm tm;
  gmtime_r(&now, &tm);
  char text[32];
  strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
  return text;
}

}  // namespace

void RegistryDebugLine(const std::string& text) { OutputDebugString(("registry: " + text + "\n").c_str()); }

HiveFile::HiveFile(std::string path, int mode, bool createFolder)
    : path_(std::move(path)), folder_(FolderOf(path_)), mode_(mode), createFolder_(createFolder) {}

HiveFile::~HiveFile() {
  if (pinnedFd_ >= 0) close(pinnedFd_);
}

// Takes ownership of fd, or of nothing when it is -1, and closes the descriptor of the version it
// replaces.
void HiveFile::Pin(int fd, const Stamp& stamp) {
  if (pinnedFd_ >= 0) close(pinnedFd_);
  pinnedFd_ = fd;
  stamp_ = stamp;
}

// Brings tree_ in line with the file or returns an error. A pass compares stamps, opens and
// parses, and starts again when the file was swapped in between. Eight passes at most, so constant
// replacement ends in an I/O error and not in an endless loop.
DWORD HiveFile::Refresh(bool haveFileLock) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    struct stat st;
    if (stat(path_.c_str(), &st) != 0) {
      if (errno != ENOENT && errno != ENOTDIR) return ErrorFromErrno(errno);
      // A missing file is an empty hive. valid_ is tested too because a failed first save leaves
      // an unsaved change in tree_ while stamp_ still says absent.
      if (!valid_ || stamp_.present) {
        tree_ = KeyTree();
        Pin(-1, Stamp{});
        valid_ = true;
      }
      return ERROR_SUCCESS;
    }
    if (valid_ && stamp_.present && st.st_dev == stamp_.dev && st.st_ino == stamp_.ino && st.st_size == stamp_.size &&
        st.st_mtim.tv_sec == stamp_.mtimeSec && st.st_mtim.tv_nsec == stamp_.mtimeNsec) {
      return ERROR_SUCCESS;
    }
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // replaced or removed between the stat and the open
      return errno == EACCES ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno);
    }
    std::vector<BYTE> bytes;
    // fstat describes the file actually opened, which may be newer than the one stat saw, so the
    // stamp belongs to the bytes read.
    if (fstat(fd, &st) != 0 || !ReadAll(fd, bytes)) {
      close(fd);
      return ERROR_REGISTRY_IO_FAILED;
    }
    const Stamp stamp{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    KeyTree tree;
    if (ParseHive(bytes, tree)) {
      tree_ = std::move(tree);
      Pin(fd, stamp);
      valid_ = true;
      return ERROR_SUCCESS;
    }
    // SetAside takes over fd whatever it returns, so it must not be closed here.
    const DWORD result = SetAside(fd, stamp, haveFileLock);
    if (result != kRetryLoad) return result;
  }
  return ERROR_REGISTRY_IO_FAILED;
}

DWORD HiveFile::SetAside(int fd, const Stamp& damaged, bool haveFileLock) {
  // Under the writers' lock, so that only the damaged file is moved and only one process moves it.
  FileLock lock;
  if (!haveFileLock) lock.Acquire(path_ + ".lock", mode_);
  struct stat st;
  // fd is still open, so its inode number cannot have been reused: equal numbers mean the damaged
  // file is still at path_.
  if (stat(path_.c_str(), &st) != 0 || st.st_dev != damaged.dev || st.st_ino != damaged.ino) {
    close(fd);
    return kRetryLoad;  // already replaced: read the new file
  }
  const std::string aside = path_ + ".damaged-" + UtcStamp();
  tree_ = KeyTree();
  valid_ = true;
  if (rename(path_.c_str(), aside.c_str()) == 0) {
    close(fd);
    Pin(-1, Stamp{});
    RegistryDebugLine("the hive " + path_ + " is damaged; kept as " + aside + " and started empty");
  } else {
    // Cannot move it (a read-only folder): leave it in place and show it empty, without reporting again.
    Pin(fd, damaged);
    RegistryDebugLine("the hive " + path_ + " is damaged and cannot be moved aside; it reads as empty");
  }
  return ERROR_REGISTRY_CORRUPT;
}

// fn runs with mutex_ held, so it must not call back into this object, and references into the
// tree must not outlive the call.
DWORD HiveFile::Read(ReadFn fn) {
  std::lock_guard guard(mutex_);
  const DWORD error = Refresh(false);
  return error ? error : fn(tree_);
}

bool HiveFile::Writable() {
  if (access(path_.c_str(), F_OK) == 0) {
    // A save replaces the file through a rename, which depends on the folder's permissions. The
    // file's own write permission is checked as well because the rename would ignore it.
    return access(path_.c_str(), W_OK) == 0 && access(folder_.c_str(), W_OK | X_OK) == 0;
  }
  return errno == ENOENT && FolderWritable(folder_, createFolder_);
}

DWORD HiveFile::Write(WriteFn fn) {
  std::lock_guard guard(mutex_);
  if (!Writable()) return ERROR_ACCESS_DENIED;
  if (createFolder_ && !MakeFolders(folder_)) return WriteError(errno);
  FileLock lock;
  DWORD error = lock.Acquire(path_ + ".lock", mode_);
  if (error) return error == ERROR_ACCESS_DENIED ? error : ERROR_REGISTRY_IO_FAILED;
  // Refreshing after the lock is taken makes fn work on the last stored version. Done earlier, a
  // write by another process in between would be lost.
  error = Refresh(true);
  if (error) return error;
  bool changed = false;
  error = fn(tree_, changed);
  if (error || !changed) return error;
  error = Save();
  if (error) valid_ = false;  // the cached tree holds the change that was not stored: re-read it
  return error;
}

DWORD HiveFile::Save() {
  const std::vector<BYTE> bytes = SerializeHive(tree_);
  // Only the holder of the lock writes the temporary file, so one left behind is a dead writer's.
  const std::string temp = path_ + ".tmp";
  unlink(temp.c_str());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode_);
  if (fd < 0) return WriteError(errno);
  struct stat st;
  // The data is synced before the rename so that a crash leaves either the old file or the
  // complete new one. The rename changes neither inode, size nor modification time, so the fstat
  // taken before it stays right for the stamp.
  if (!WriteAll(fd, bytes) || fsync(fd) != 0 || fstat(fd, &st) != 0 || rename(temp.c_str(), path_.c_str()) != 0) {
    // Taken first because close and unlink can overwrite errno.
    const DWORD error = WriteError(errno);
    close(fd);
    unlink(temp.c_str());
    return error;
  }
  const int folder = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);  // makes the rename itself durable
    close(folder);
  }
  Pin(fd, Stamp{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec});
  return ERROR_SUCCESS;
}

DWORD BuiltinStore::Read(ReadFn fn) {
  std::shared_lock guard(mutex_);
  return fn(tree_);
}

DWORD BuiltinStore::Write(WriteFn) { return ERROR_ACCESS_DENIED; }

// Adds or replaces one built-in value and creates the keys on the way to it. A null or empty name
// together with null data creates only the key.
DWORD BuiltinStore::Add(const std::vector<std::string>& path, const char* valueName, DWORD type, const void* data,
                        DWORD size) {
  const std::string name = valueName ? valueName : "";
  if (name.size() > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
  std::vector<BYTE> bytes;
  const bool keyOnly = name.empty() && !data;
  if (!keyOnly) {
    // Checked before the tree is touched, so refused data leaves no new key behind.
    const DWORD error = MakeValueData(type, static_cast<const BYTE*>(data), size, bytes);
    if (error) return error;
  }
  std::unique_lock guard(mutex_);
  bool created = false;
  KeyNode* node = tree_.FindOrCreate(path, created);
  if (keyOnly) return ERROR_SUCCESS;
  if (RegValue* existing = node->FindValue(name)) {
    existing->type = type;
    existing->data = std::move(bytes);
  } else {
    node->values.push_back(RegValue{name, type, std::move(bytes)});
  }
  return ERROR_SUCCESS;
}

}  // namespace vs::kernel::registry
