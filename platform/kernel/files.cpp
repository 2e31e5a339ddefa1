/*
 * Carries out the platform's file calls on Linux descriptors. CreateFileA turns a name and a
 * disposition into an open, tests and records the share modes, and puts a FileObject in the handle
 * table; calls that take a handle find that object again through FileFor, or through WritableFile
 * when they need the write right. Deletes, moves and copies by name test the share modes on
 * short-lived descriptors of their own. Share modes are byte locks kept by the kernel, so they
 * hold between processes as well. An optional hook is told of certain operations before they run.
 */
#include "kernel/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>
#include <vector>

#include "kernel/errors.h"
#include "kernel/filetime.h"
#include "kernel/handles.h"
#include "kernel/paths.h"

namespace vs::kernel {

namespace {

constexpr DWORD kReadRights = GENERIC_READ | GENERIC_ALL;
constexpr DWORD kWriteRights = GENERIC_WRITE | GENERIC_ALL;

// Records of what each open does and refuses, as shared locks on single bytes past any real data.
// A byte held by another open file description is a fact of that open.
class ShareModes {
 public:
  // Each fact is also the distance of its lock byte from kBase, and kFacts is their number.
  // Processes find each other's records by these positions, so a different order would make
  // programs built before and after the change misread one another.
  enum Fact { kReads, kWrites, kDeletes, kDeniesRead, kDeniesWrite, kDeniesDelete, kFacts };

  // Whether an open with `access` and `share` would conflict with an open of the file behind `fd`.
  static bool Conflicts(int fd, DWORD access, DWORD share) {
    const bool reads = access & kReadRights, writes = access & kWriteRights, deletes = access & DELETE;
    if (!reads && !writes && !deletes) return false;
    // A conflict works both ways: what this open wants against what earlier ones refuse, and what
    // it refuses against what they do. An open that reads and shares only reading fails if another
    // open holds the kWrites or kDeletes byte.
    return (reads && Held(fd, kDeniesRead)) || (writes && Held(fd, kDeniesWrite)) ||
           (deletes && Held(fd, kDeniesDelete)) || (!(share & FILE_SHARE_READ) && Held(fd, kReads)) ||
           (!(share & FILE_SHARE_WRITE) && Held(fd, kWrites)) || (!(share & FILE_SHARE_DELETE) && Held(fd, kDeletes));
  }

  // Records the open; a descriptor that cannot hold shared locks (opened without read) records
  // nothing, which leaves that open unseen by others.
  static void Record(int fd, DWORD access, DWORD share) {
    const bool facts[kFacts] = {(access & kReadRights) != 0, (access & kWriteRights) != 0, (access & DELETE) != 0,
                                !(share & FILE_SHARE_READ),   !(share & FILE_SHARE_WRITE),  !(share & FILE_SHARE_DELETE)};
    if (!(facts[kReads] || facts[kWrites] || facts[kDeletes])) return;
    for (int i = 0; i < kFacts; ++i) {
      if (!facts[i]) continue;
      // An open that reads and shares only reading locks the bytes kReads, kDeniesWrite and
      // kDeniesDelete. Read locks don't exclude one another, so many opens can hold the same byte.
      struct flock lock = Byte(static_cast<Fact>(i), F_RDLCK);
      fcntl(fd, F_OFD_SETLK, &lock);
    }
  }

  // Serialises test-and-record within the process.
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }

 private:
  // The last 256 positions of a signed 64-bit offset begin here, so adding a fact of at most 5
  // can't overflow.
  static constexpr off_t kBase = 0x7FFFFFFFFFFFFF00LL;

  static struct flock Byte(Fact fact, short type) {
    struct flock lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kBase + fact;
    lock.l_len = 1;
    return lock;
  }

  static bool Held(int fd, Fact fact) {
    // Asks whether a write lock could be placed, without placing one. A write lock conflicts with
    // the read locks of others, and the kernel then reports one of them in l_type. Locks of the
    // same open file description don't conflict, so an open does not see its own records. A query
    // that fails counts as not held.
    struct flock lock = Byte(fact, F_WRLCK);
    if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
    return lock.l_type != F_UNLCK;
  }
};

// Tests a share conflict on a file by name (for calls that delete, rename or read it).
bool NamedFileConflicts(const std::string& native, DWORD access, DWORD share) {
  // O_NONBLOCK keeps a FIFO or device from stalling the test, and O_NOFOLLOW means that a link is
  // not tested through to its target.
  UniqueFd fd(open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  // A file that can't be opened for reading can't be tested and counts as free of conflicts; the
  // caller's own operation then meets whatever error there is.
  if (fd.Get() < 0) return false;
  std::lock_guard guard(ShareModes::Lock());
  return ShareModes::Conflicts(fd.Get(), access, share);
}

// Judged by the owner's write bit alone, whoever runs the process. Folders don't count, so one
// with mode 0555 is not read-only here, although StatFile gives it the read-only attribute.
bool IsReadOnly(const struct stat& st) { return S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR); }

// Owns the descriptor, and with it the share locks, for as long as the object lives. The rights
// kept here are the ones asked of CreateFileA and can be narrower than the descriptor's, which may
// be readable just to hold those locks. Check CanRead or CanWrite before using Fd.
class FileObject : public KernelObject {
 public:
  FileObject(int fd, DWORD access, std::string deletePath) : fd_(fd), access_(access), deletePath_(std::move(deletePath)) {}
  ObjectKind Kind() const override { return ObjectKind::File; }
  void OnLastHandleClosed() override {
    // Removes whatever bears the name at this moment. The file itself is still open, since fd_
    // closes with the object.
    if (!deletePath_.empty()) unlink(deletePath_.c_str());
  }
  int Fd() const { return fd_.Get(); }
  bool CanRead() const { return access_ & kReadRights; }
  bool CanWrite() const { return access_ & kWriteRights; }
  DWORD Access() const { return access_; }

 private:
  UniqueFd fd_;
  DWORD access_;
  std::string deletePath_;
};

std::shared_ptr<FileObject> FileFor(HANDLE handle) { return HandleAs<FileObject>(handle); }

std::atomic<VsFileEventHook> gFileEventHook{nullptr};

void FileEvent(const char* operation, const std::string& path, const std::string& other = {}) {
  if (VsFileEventHook hook = gFileEventHook.load(std::memory_order_acquire)) hook(operation, path.c_str(), other.c_str());
}

// The seam names a handle by its path; only looked up while the seam is set.
void FileEvent(const char* operation, int fd) {
  VsFileEventHook hook = gFileEventHook.load(std::memory_order_acquire);
  if (!hook) return;
  char link[64];
  char target[PATH_MAX] = {};
  std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof(target) - 1);
  if (n > 0) target[n] = 0;
  hook(operation, target, "");
}

// fsync of a folder, so that the names in it last.
bool FlushFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "a" gives ".", "/a" gives "/" and "/d/a" gives "/d"; without the middle case a file in the
  // root would yield an empty path.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  FileEvent("flushdir", folder);
  UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() < 0) return false;
  return fsync(fd.Get()) == 0;
}

bool FlushByName(const std::string& path) {
  FileEvent("flush", path);
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  return fd.Get() >= 0 && fsync(fd.Get()) == 0;
}

std::shared_ptr<FileObject> WritableFile(HANDLE handle) {
  auto file = FileFor(handle);
  if (file && !file->CanWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return file;
}

// Opens `native` as the disposition asks, without truncating; `existed` tells whether it was there.
int OpenForDisposition(const std::string& native, int mode, DWORD disposition, mode_t createMode, bool& existed) {
  const int base = mode | O_CLOEXEC | O_NOCTTY;
  existed = true;
  switch (disposition) {
    // O_EXCL makes the test and the creation one step, so of two racing callers one creates the
    // file and the other gets EEXIST.
    case CREATE_NEW:
      existed = false;
      return open(native.c_str(), base | O_CREAT | O_EXCL, createMode);
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING:
      return open(native.c_str(), base);
    default:
      // Open the existing file or create a new one; retry if it appears or vanishes in between.
      for (int attempt = 0; attempt < 16; ++attempt) {
        int fd = open(native.c_str(), base);
        if (fd >= 0 || errno != ENOENT) return fd;
        // O_EXCL tells for certain whether this call made the file, which a plain O_CREAT would
        // hide. Callers rely on `existed` when they truncate, report an existing file or remove a
        // new one after a failure.
        fd = open(native.c_str(), base | O_CREAT | O_EXCL, createMode);
        if (fd >= 0) {
          existed = false;
          return fd;
        }
        if (errno != EEXIST) return -1;
      }
      errno = EBUSY;
      return -1;
  }
}

// Opens with read and write where the permissions allow, so the share records (shared locks, which
// need a readable descriptor) can be kept; the handle's own rights are enforced by the layer.
int OpenFile(const std::string& native, DWORD access, DWORD disposition, mode_t createMode, bool& existed) {
  const bool writes = access & kWriteRights;
  int fd = OpenForDisposition(native, writes ? O_RDWR : O_RDONLY, disposition, createMode, existed);
  // A file that may be written but not read refuses O_RDWR. If the caller didn't ask to read,
  // write-only will do, at the price that such a descriptor can't hold the share locks.
  if (fd < 0 && writes && errno == EACCES && !(access & kReadRights)) {
    fd = OpenForDisposition(native, O_WRONLY, disposition, createMode, existed);
  }
  return fd;
}

bool CopyData(int from, int to) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t n = read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    // write may take fewer bytes than offered, so the loop goes on from `done`: if 40000 of 65536
    // are taken, the next call offers the other 25536.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(to, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return false;
      done += w;
    }
  }
}

// Copies contents, permissions and times of one file into another name.
BOOL CopyByName(const std::string& from, const std::string& to, bool failIfExists) {
  UniqueFd source(open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (source.Get() < 0) {
    SetLastPathError(errno, from);
    return FALSE;
  }
  struct stat st;
  if (fstat(source.Get(), &st) != 0) return Fail(SetLastErrorFromErrno(), FALSE);
  if (!S_ISREG(st.st_mode)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  {
    std::lock_guard guard(ShareModes::Lock());
    // The copy refuses nothing to others, so the conflict it can meet here is an open that denies
    // reading.
    if (ShareModes::Conflicts(source.Get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
      return Fail(ERROR_SHARING_VIOLATION, FALSE);
  }
  struct stat existing;
  bool existed = lstat(to.c_str(), &existing) == 0;
  if (existed) {
    if (failIfExists) return Fail(ERROR_FILE_EXISTS, FALSE);
    if (S_ISDIR(existing.st_mode) || IsReadOnly(existing)) return Fail(ERROR_ACCESS_DENIED, FALSE);
    // stat follows links, unlike the lstat above, so a target that leads to the source itself, by
    // a hard or symbolic link, is caught before the truncation below would empty the source.
    if (stat(to.c_str(), &existing) == 0 && existing.st_dev == st.st_dev && existing.st_ino == st.st_ino)
      return Fail(ERROR_SHARING_VIOLATION, FALSE);
  }
  bool created = false;
  // Mode 0600 keeps a new copy to its owner until fchmod gives it the source's mode, after the
  // data is in. `existed` is set anew here and replaces the lstat answer, so a file that appeared
  // in between is not mistaken for one this call made.
  UniqueFd target(OpenFile(to, GENERIC_WRITE, failIfExists ? CREATE_NEW : OPEN_ALWAYS, 0600, existed));
  if (target.Get() < 0) {
    if (errno == EEXIST) return Fail(ERROR_FILE_EXISTS, FALSE);
    SetLastPathError(errno, to);
    return FALSE;
  }
  created = !existed;
  {
    std::lock_guard guard(ShareModes::Lock());
    // Tested before ftruncate, so that a refused copy leaves the target's contents alone.
    if (existed && ShareModes::Conflicts(target.Get(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
      return Fail(ERROR_SHARING_VIOLATION, FALSE);
  }
  if (ftruncate(target.Get(), 0) != 0 || !CopyData(source.Get(), target.Get())) {
    // errno is read first because unlink may change it. A file this call made is removed; an
    // existing target stays, although it may already be cut or partly overwritten.
    SetLastErrorFromErrno();
    if (created) unlink(to.c_str());
    return FALSE;
  }
  fchmod(target.Get(), st.st_mode & 07777);
  // The times come after the data, since each write would move the modification time on again.
  const timespec times[2] = {st.st_atim, st.st_mtim};
  futimens(target.Get(), times);
  return TRUE;
}

// Renames without replacing an existing name. File systems without the atomic form get a hard link
// and an unlink for files, and a test before the rename for folders.
int RenameNoReplace(const std::string& from, const std::string& to, bool folder) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  // link fails if the name exists, so nothing can be replaced on this path. Between the two calls
  // the file has both names, and it keeps both if unlink fails.
  if (!folder && link(from.c_str(), to.c_str()) == 0) return unlink(from.c_str());
  if (!folder && errno == EEXIST) return -1;
  return rename(from.c_str(), to.c_str());
}

}  // namespace

// The new descriptor must not be the one already held, which would be closed and then kept.
void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

// The descriptor still belongs to the handle's object, so it may be used just while that object
// lives. A caller who needs it longer duplicates it, as FileSection does.
int FileDescriptor(HANDLE handle, DWORD* access) {
  auto file = FileFor(handle);
  if (!file) return -1;
  if (access) *access = file->Access();
  return file->Fd();
}

bool StatFile(int dirfd, const char* path, int flags, std::string_view name, FileFacts& facts) {
  struct statx sx;
  if (statx(dirfd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
  auto time = [](const struct statx_timestamp& t) {
    return FileTimeFromTimespec(timespec{static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)});
  };
  facts = FileFacts{};
  const bool dir = S_ISDIR(sx.stx_mode);
  if (dir) facts.attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (!(sx.stx_mode & S_IWUSR)) facts.attributes |= FILE_ATTRIBUTE_READONLY;
  // Hidden follows the dot convention: .profile is hidden, while "." and ".." are not. The empty
  // name that GetFileTime passes gives no hidden attribute either.
  if (name.size() > 1 && name[0] == '.' && name != "..") facts.attributes |= FILE_ATTRIBUTE_HIDDEN;
  if (facts.attributes == 0) facts.attributes = FILE_ATTRIBUTE_NORMAL;
  facts.lastAccess = time(sx.stx_atime);
  facts.lastWrite = time(sx.stx_mtime);
  // Not every file system records a birth time; the last write stands in for it then.
  facts.creation = (sx.stx_mask & STATX_BTIME) ? time(sx.stx_btime) : facts.lastWrite;
  facts.size = dir ? 0 : sx.stx_size;
  return true;
}

namespace {
std::atomic<DeviceOpener> g_deviceOpener{nullptr};
}  // namespace

void SetDeviceOpener(DeviceOpener opener) { g_deviceOpener.store(opener); }

bool IsDeviceName(const char* name) {
  if (!name || name[0] != '\\' || name[1] != '\\' || name[3] != '\\') return false;
  if (name[2] == '.') return name[4] != 0;
  // Takes a bare drive such as \\?\C: and nothing longer, so \\?\C:\dir is handled as an ordinary
  // path.
  return name[2] == '?' && std::isalpha(static_cast<unsigned char>(name[4])) && name[5] == ':' && name[6] == 0;
}

}  // namespace vs::kernel

using namespace vs::kernel;

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile) {
  if (IsDeviceName(name)) {
    DeviceOpener opener = g_deviceOpener.load();
    if (!opener) return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    return opener(name, access, share, disposition);
  }
  std::string native;
  if (!NativePath(name, native)) return INVALID_HANDLE_VALUE;
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
      (disposition == TRUNCATE_EXISTING && !(access & kWriteRights)) ||
      (share & ~(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))) {
    return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  }
  if (templateFile && templateFile != INVALID_HANDLE_VALUE && !FileFor(templateFile)) return INVALID_HANDLE_VALUE;
  if (!native.empty() && native.back() == '/') return Fail(ERROR_INVALID_NAME, INVALID_HANDLE_VALUE);

  const bool deleteOnClose = flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE;
  // Deleting on close is a delete right: later opens must share delete.
  const DWORD effective = access | (deleteOnClose ? DELETE : 0);
  const mode_t createMode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  bool existed = false;
  UniqueFd fd(OpenFile(native, effective, disposition, createMode, existed));
  if (fd.Get() < 0) {
    const int err = errno;
    if (err == EEXIST) return Fail(ERROR_FILE_EXISTS, INVALID_HANDLE_VALUE);
    SetLastPathError(err, native);
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  if (fstat(fd.Get(), &st) != 0) return Fail(SetLastErrorFromErrno(), INVALID_HANDLE_VALUE);
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
  // The open itself would not stop a privileged process such as root, so the mode is tested here
  // as well. A file made by this call is exempt: a new file created with mode 0444 can still be
  // filled through its first handle.
  if (existed && (effective & kWriteRights) && IsReadOnly(st)) return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
  {
    // Test and record stay under one lock; apart, two threads could both pass the test and then
    // record opens that exclude each other.
    std::lock_guard guard(ShareModes::Lock());
    if (ShareModes::Conflicts(fd.Get(), effective, share)) {
      if (!existed) unlink(native.c_str());
      return Fail(ERROR_SHARING_VIOLATION, INVALID_HANDLE_VALUE);
    }
    ShareModes::Record(fd.Get(), effective, share);
  }
  if (existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && S_ISREG(st.st_mode)) {
    // An empty file only takes the new modification time: truncating it changes nothing, yet
    // ext4 then writes the file back on its close (its guard for files replaced by truncation),
    // which makes every writer of a file made empty beforehand (a temporary name) wait for the disk.
    static const timespec kNow[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    const bool empty = st.st_size == 0 && (effective & kWriteRights);
    if (empty ? futimens(fd.Get(), kNow) != 0 : ftruncate(fd.Get(), 0) != 0) {
      return Fail(SetLastErrorFromErrno(), INVALID_HANDLE_VALUE);
    }
  }
  if (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH) fcntl(fd.Get(), F_SETFL, fcntl(fd.Get(), F_GETFL) | O_DSYNC);
  if (flagsAndAttributes & FILE_FLAG_SEQUENTIAL_SCAN) posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  if (flagsAndAttributes & FILE_FLAG_RANDOM_ACCESS) posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_RANDOM);

  // Passed through AbsolutePath now, because the unlink comes only at the last close, when a
  // relative name might lead elsewhere.
  std::string deletePath = deleteOnClose ? AbsolutePath(native) : std::string();
  // The object keeps the access asked for and not `effective`: the DELETE added for
  // delete-on-close matters to the share modes alone.
  HANDLE handle = HandleTable::Instance().Insert(std::make_shared<FileObject>(fd.Release(), access, std::move(deletePath)));
  const bool reportExisted = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
  // Finding the file there is still a success: the handle is valid, and the last error tells the
  // caller which case it was. The other dispositions leave ERROR_SUCCESS, since they settle that
  // question themselves.
  SetLastError(reportExisted ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

HANDLE CreateFile(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                  DWORD flagsAndAttributes, HANDLE templateFile) {
  return CreateFileA(name, access, share, security, disposition, flagsAndAttributes, templateFile);
}

namespace {

// Joins the two unsigned halves of the position: OffsetHigh 1 and Offset 0x10 give 0x100000010.
off_t OverlappedOffset(const OVERLAPPED* overlapped) {
  return static_cast<off_t>((static_cast<ULONGLONG>(overlapped->OffsetHigh) << 32) | overlapped->Offset);
}

void CompleteOverlapped(int fd, LPOVERLAPPED overlapped, size_t done) {
  if (!overlapped) return;
  overlapped->Internal = 0;
  overlapped->InternalHigh = done;
  // pread and pwrite leave the file pointer alone, so it is set here to the end of the transfer; a
  // following call without OVERLAPPED goes on from there.
  lseek(fd, OverlappedOffset(overlapped) + static_cast<off_t>(done), SEEK_SET);
}

}  // namespace

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped) {
  if (read) *read = 0;
  auto file = FileFor(handle);
  if (!file) return FALSE;
  if (!file->CanRead()) return Fail(ERROR_ACCESS_DENIED, FALSE);
  if (!buffer && toRead) return Fail(ERROR_NOACCESS, FALSE);
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < toRead) {
    // read may return less than asked, so the loop runs until the request is filled. A result of 0
    // is the end of the file and ends it as a success with a smaller count. pread takes absolute
    // positions, so `done` is added to the offset each time.
    ssize_t n = overlapped ? pread(file->Fd(), out + done, toRead - done, OverlappedOffset(overlapped) + static_cast<off_t>(done))
                           : ::read(file->Fd(), out + done, toRead - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(SetLastErrorFromErrno(), FALSE);
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  CompleteOverlapped(file->Fd(), overlapped, done);
  if (read) *read = static_cast<DWORD>(done);
  return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped) {
  if (written) *written = 0;
  auto file = WritableFile(handle);
  if (!file) return FALSE;
  if (!buffer && toWrite) return Fail(ERROR_NOACCESS, FALSE);
  FileEvent("write", file->Fd());
  const auto* in = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < toWrite) {
    ssize_t n = overlapped ? pwrite(file->Fd(), in + done, toWrite - done, OverlappedOffset(overlapped) + static_cast<off_t>(done))
                           : write(file->Fd(), in + done, toWrite - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastErrorFromErrno();
      // The bytes written before the error are in the file already, so the count tells the caller
      // how far the call got.
      if (written) *written = static_cast<DWORD>(done);
      return FALSE;
    }
    done += static_cast<size_t>(n);
  }
  CompleteOverlapped(file->Fd(), overlapped, done);
  if (written) *written = static_cast<DWORD>(done);
  return TRUE;
}

namespace {

// Moves the pointer of `fd`; on failure sets the last error and returns -1.
LONGLONG MovePointer(int fd, LONGLONG distance, DWORD method) {
  LONGLONG base = 0;
  switch (method) {
    case FILE_BEGIN:
      break;
    case FILE_CURRENT:
      base = lseek(fd, 0, SEEK_CUR);
      break;
    case FILE_END: {
      struct stat st;
      // The size comes from fstat and not from a seek to the end, so the pointer stays put until
      // the target has passed the checks below.
      base = fstat(fd, &st) == 0 ? st.st_size : -1;
      break;
    }
    default:
      return Fail(ERROR_INVALID_PARAMETER, -1LL);
  }
  if (base < 0) return Fail(SetLastErrorFromErrno(), -1LL);
  LONGLONG target;
  if (__builtin_add_overflow(base, distance, &target)) return Fail(ERROR_INVALID_PARAMETER, -1LL);
  if (target < 0) return Fail(ERROR_NEGATIVE_SEEK, -1LL);
  if (lseek(fd, target, SEEK_SET) < 0) return Fail(SetLastErrorFromErrno(), -1LL);
  return target;
}

}  // namespace

DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* distanceHigh, DWORD method) {
  auto file = FileFor(handle);
  if (!file) return INVALID_SET_FILE_POINTER;
  // Without the high part `distance` is signed, so -1 means one byte back. With it the low part is
  // unsigned: high 0 and low -1 give 4294967295 bytes forward, and high -1 with low -1 gives one
  // byte back.
  LONGLONG move = distanceHigh ? static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                                       static_cast<DWORD>(distance))
                               : distance;
  if (!distanceHigh) {
    // Without the high part the new position must fit in 32 bits; check before moving.
    const LONGLONG current = lseek(file->Fd(), 0, SEEK_CUR);
    const LONGLONG saved = current;
    LONGLONG target = MovePointer(file->Fd(), move, method);
    if (target < 0) return INVALID_SET_FILE_POINTER;
    if (target > 0xFFFFFFFFLL) {
      // MovePointer has already moved the pointer, so it is put back before the call fails.
      lseek(file->Fd(), saved, SEEK_SET);
      return Fail(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
    }
    // A position of 0xFFFFFFFF looks just like the failure value, so the last error is cleared to
    // let the caller tell them apart.
    if (static_cast<DWORD>(target) == INVALID_SET_FILE_POINTER) SetLastError(NO_ERROR);
    return static_cast<DWORD>(target);
  }
  LONGLONG target = MovePointer(file->Fd(), move, method);
  if (target < 0) return INVALID_SET_FILE_POINTER;
  *distanceHigh = static_cast<LONG>(static_cast<ULONGLONG>(target) >> 32);
  if (static_cast<DWORD>(target) == INVALID_SET_FILE_POINTER) SetLastError(NO_ERROR);
  return static_cast<DWORD>(target);
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method) {
  auto file = FileFor(handle);
  if (!file) return FALSE;
  LONGLONG target = MovePointer(file->Fd(), distance.QuadPart, method);
  if (target < 0) return FALSE;
  if (newPosition) newPosition->QuadPart = target;
  return TRUE;
}

DWORD GetFileSize(HANDLE handle, LPDWORD sizeHigh) {
  auto file = FileFor(handle);
  if (!file) return INVALID_FILE_SIZE;
  struct stat st;
  if (fstat(file->Fd(), &st) != 0) return Fail(SetLastErrorFromErrno(), INVALID_FILE_SIZE);
  const ULONGLONG size = static_cast<ULONGLONG>(st.st_size);
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
  // Callers tell a size whose low part is all ones from a failure by the last error.
  if (static_cast<DWORD>(size) == INVALID_FILE_SIZE) SetLastError(NO_ERROR);
  return static_cast<DWORD>(size);
}

BOOL GetFileSizeEx(HANDLE handle, PLARGE_INTEGER size) {
  auto file = FileFor(handle);
  if (!file) return FALSE;
  if (!size) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  struct stat st;
  if (fstat(file->Fd(), &st) != 0) return Fail(SetLastErrorFromErrno(), FALSE);
  size->QuadPart = st.st_size;
  return TRUE;
}

BOOL SetEndOfFile(HANDLE handle) {
  auto file = WritableFile(handle);
  if (!file) return FALSE;
  FileEvent("cut", file->Fd());
  const off_t position = lseek(file->Fd(), 0, SEEK_CUR);
  // The file ends where the pointer stands: a pointer before the end cuts the file, and one past
  // it extends the file with zeros.
  if (position < 0 || ftruncate(file->Fd(), position) != 0) return Fail(SetLastErrorFromErrno(), FALSE);
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle) {
  auto file = WritableFile(handle);
  if (!file) return FALSE;
  FileEvent("flush", file->Fd());
  if (fsync(file->Fd()) != 0) return Fail(SetLastErrorFromErrno(), FALSE);
  return TRUE;
}

BOOL VsStartWriteBack(HANDLE handle) {
  auto file = WritableFile(handle);
  if (!file) return FALSE;
  // Starts writing the dirty pages from offset 0 to the end of the file, which is what length 0
  // means, and doesn't wait for them to land. This alone makes nothing durable; FlushFileBuffers
  // or VsFlushFileData has to follow for that.
  if (sync_file_range(file->Fd(), 0, 0, SYNC_FILE_RANGE_WRITE) != 0) return Fail(SetLastErrorFromErrno(), FALSE);
  return TRUE;
}

BOOL VsFlushFileData(HANDLE handle) {
  auto file = WritableFile(handle);
  if (!file) return FALSE;
  // fdatasync leaves out metadata that reading the data back doesn't need, such as the times, but
  // it does write a changed size.
  if (fdatasync(file->Fd()) != 0) return Fail(SetLastErrorFromErrno(), FALSE);
  return TRUE;
}

BOOL GetFileTime(HANDLE handle, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite) {
  auto file = FileFor(handle);
  if (!file) return FALSE;
  FileFacts facts;
  // The empty path with AT_EMPTY_PATH asks about the open file itself, so the answer is right even
  // after a rename or delete.
  if (!StatFile(file->Fd(), "", AT_EMPTY_PATH, {}, facts)) return Fail(SetLastErrorFromErrno(), FALSE);
  if (creation) *creation = facts.creation;
  if (lastAccess) *lastAccess = facts.lastAccess;
  if (lastWrite) *lastWrite = facts.lastWrite;
  return TRUE;
}

BOOL SetFileTime(HANDLE handle, const FILETIME* /*creation*/, const FILETIME* lastAccess, const FILETIME* lastWrite) {
  auto file = WritableFile(handle);
  if (!file) return FALSE;
  timespec times[2];
  // UTIME_OMIT leaves a time unchanged when the caller passes null for it. The creation time is
  // ignored, as futimens has no place for it.
  times[0] = lastAccess ? TimespecFromFileTime(*lastAccess) : timespec{0, UTIME_OMIT};
  times[1] = lastWrite ? TimespecFromFileTime(*lastWrite) : timespec{0, UTIME_OMIT};
  if (futimens(file->Fd(), times) != 0) return Fail(SetLastErrorFromErrno(), FALSE);
  return TRUE;
}

BOOL DeleteFileA(LPCSTR name) {
  std::string native;
  if (!NativePath(name, native)) return FALSE;
  struct stat st;
  if (lstat(native.c_str(), &st) != 0) {
    SetLastPathError(errno, native);
    return FALSE;
  }
  // unlink goes by the folder's permissions and not the file's, so the read-only rule has to be
  // enforced here.
  if (S_ISDIR(st.st_mode) || IsReadOnly(st)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  if (S_ISREG(st.st_mode) && NamedFileConflicts(native, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
    return Fail(ERROR_SHARING_VIOLATION, FALSE);
  FileEvent("delete", native);
  if (unlink(native.c_str()) != 0) {
    SetLastPathError(errno, native);
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFile(LPCSTR name) { return DeleteFileA(name); }

BOOL MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags) {
  std::string from, to;
  if (!NativePath(existing, from)) return FALSE;
  if (flags & ~(MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (!NativePath(newName, to)) return FALSE;
  struct stat source;
  if (lstat(from.c_str(), &source) != 0) {
    SetLastPathError(errno, from);
    return FALSE;
  }
  const DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  if (S_ISREG(source.st_mode) && NamedFileConflicts(from, DELETE, shareAll)) return Fail(ERROR_SHARING_VIOLATION, FALSE);
  const bool replace = flags & MOVEFILE_REPLACE_EXISTING;
  struct stat target;
  if (lstat(to.c_str(), &target) == 0) {
    const bool same = target.st_dev == source.st_dev && target.st_ino == source.st_ino;
    if (!same) {
      if (!replace) return Fail(ERROR_ALREADY_EXISTS, FALSE);
      // rename would replace a read-only file, or an empty folder by another folder, without
      // complaint, so these cases are refused beforehand.
      if (S_ISDIR(target.st_mode) || S_ISDIR(source.st_mode) || IsReadOnly(target)) return Fail(ERROR_ACCESS_DENIED, FALSE);
      if (S_ISREG(target.st_mode) && NamedFileConflicts(to, DELETE, shareAll)) return Fail(ERROR_SHARING_VIOLATION, FALSE);
    }
  }
  const bool durable = flags & MOVEFILE_WRITE_THROUGH;
  // Both folders' entries changed; a failed folder flush fails a durable move.
  auto flushFolders = [&]() -> BOOL {
    if (!durable) return TRUE;
    if (!FlushFolderOf(to)) return Fail(SetLastErrorFromErrno(), FALSE);
    const std::string fromFolder = from.substr(0, from.rfind('/') == std::string::npos ? 0 : from.rfind('/'));
    const std::string toFolder = to.substr(0, to.rfind('/') == std::string::npos ? 0 : to.rfind('/'));
    if (fromFolder != toFolder && !FlushFolderOf(from)) return Fail(SetLastErrorFromErrno(), FALSE);
    return TRUE;
  };
  FileEvent("rename", from, to);
  const int result = replace ? rename(from.c_str(), to.c_str()) : RenameNoReplace(from, to, S_ISDIR(source.st_mode));
  if (result == 0) return flushFolders();
  const int err = errno;
  if (err == EEXIST || err == ENOTEMPTY) return Fail(ERROR_ALREADY_EXISTS, FALSE);
  if (err == EXDEV) {
    // rename can't cross file systems. A regular file may be copied and its old name removed
    // instead, if the caller allows it; folders and links are not copied.
    if (!(flags & MOVEFILE_COPY_ALLOWED) || !S_ISREG(source.st_mode)) return Fail(ERROR_NOT_SAME_DEVICE, FALSE);
    if (!CopyByName(from, to, !replace)) return FALSE;
    // The copy must last before the only other copy goes.
    if (durable && !FlushByName(to)) return Fail(SetLastErrorFromErrno(), FALSE);
    // If this fails, the move reports failure although the finished copy stays, so the file then
    // exists under both names.
    if (unlink(from.c_str()) != 0) {
      SetLastPathError(errno, from);
      return FALSE;
    }
    return flushFolders();
  }
  // The source was there at the lstat above, so ENOENT points to a missing folder in the target
  // path, and the error is worked out from that path.
  SetLastPathError(err, err == ENOENT ? to : from);
  return FALSE;
}

BOOL MoveFileEx(LPCSTR existing, LPCSTR newName, DWORD flags) { return MoveFileExA(existing, newName, flags); }

void VsSetFileEventHook(VsFileEventHook hook) { gFileEventHook.store(hook, std::memory_order_release); }
// A plain move may cross file systems, as the platform's does.
BOOL MoveFileA(LPCSTR existing, LPCSTR newName) { return MoveFileExA(existing, newName, MOVEFILE_COPY_ALLOWED); }
BOOL MoveFile(LPCSTR existing, LPCSTR newName) { return MoveFileExA(existing, newName, MOVEFILE_COPY_ALLOWED); }

BOOL CopyFileA(LPCSTR existing, LPCSTR newName, BOOL failIfExists) {
  std::string from, to;
  if (!NativePath(existing, from) || !NativePath(newName, to)) return FALSE;
  return CopyByName(from, to, failIfExists);
}

BOOL CopyFile(LPCSTR existing, LPCSTR newName, BOOL failIfExists) { return CopyFileA(existing, newName, failIfExists); }

DWORD GetFileAttributesA(LPCSTR name) {
  std::string native;
  if (!NativePath(name, native)) return INVALID_FILE_ATTRIBUTES;
  FileFacts facts;
  // Flags 0 follow links, so the attributes are those of the target, while the hidden attribute
  // goes by the name passed in.
  if (!StatFile(AT_FDCWD, native.c_str(), 0, FileNameOf(native), facts)) {
    SetLastPathError(errno, native);
    return INVALID_FILE_ATTRIBUTES;
  }
  return facts.attributes;
}

DWORD GetFileAttributes(LPCSTR name) { return GetFileAttributesA(name); }

BOOL GetFileAttributesExA(LPCSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
  std::string native;
  if (!NativePath(name, native)) return FALSE;
  if (level != GetFileExInfoStandard || !info) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  FileFacts facts;
  if (!StatFile(AT_FDCWD, native.c_str(), 0, FileNameOf(native), facts)) {
    SetLastPathError(errno, native);
    return FALSE;
  }
  auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info);
  data->dwFileAttributes = facts.attributes;
  data->ftCreationTime = facts.creation;
  data->ftLastAccessTime = facts.lastAccess;
  data->ftLastWriteTime = facts.lastWrite;
  data->nFileSizeHigh = static_cast<DWORD>(facts.size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(facts.size);
  return TRUE;
}

BOOL GetFileAttributesEx(LPCSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
  return GetFileAttributesExA(name, level, info);
}

BOOL SetFileAttributesA(LPCSTR name, DWORD attributes) {
  std::string native;
  if (!NativePath(name, native)) return FALSE;
  struct stat st;
  if (stat(native.c_str(), &st) != 0) {
    SetLastPathError(errno, native);
    return FALSE;
  }
  mode_t mode = st.st_mode & 07777;
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    // Of the attributes only read-only is stored, in the write bits; the others are accepted
    // without effect. Setting it clears the write bits of owner, group and others, and clearing it
    // gives back just the owner's, so 0666 becomes 0444 and then 0644.
    mode &= ~static_cast<mode_t>(0222);
  } else if (!(mode & S_IWUSR)) {
    mode |= S_IWUSR;
  }
  // chmod is skipped when the mode stays the same, so a process that doesn't own the file can
  // still make a call that changes nothing.
  if (mode != (st.st_mode & 07777) && chmod(native.c_str(), mode) != 0) {
    SetLastPathError(errno, native);
    return FALSE;
  }
  return TRUE;
}

BOOL SetFileAttributes(LPCSTR name, DWORD attributes) { return SetFileAttributesA(name, attributes); }
