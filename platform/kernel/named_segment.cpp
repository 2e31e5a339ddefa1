#include "kernel/named_segment.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "kernel/errors.h"

namespace vs::kernel {
namespace {

constexpr uint32_t kMagic = 0x4F4E5356;  // "VSNO"
// The mark of a segment whose last handle closed (an idle segment, below): no object any more.
constexpr uint32_t kIdleMagic = 0x444C4449;  // "IDLD"
// Changes whenever a kind's state layout changes, so mismatched builds refuse each other's segments.
constexpr uint32_t kLayout = 1;
constexpr size_t kPage = 4096;
constexpr int kMaxAttempts = 100;

}  // namespace

// The first bytes of every segment.
struct SegmentHeader {
  uint32_t magic;
  uint32_t layout;
  uint32_t kind;
  uint32_t flags;
  uint64_t payloadSize;
};
static_assert(sizeof(SegmentHeader) == 24);

namespace {

bool SetLock(int fd, short type, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool NamesFile(const std::string& path, int fd) {
  struct stat byName {}, byFd {};
  if (lstat(path.c_str(), &byName) != 0 || fstat(fd, &byFd) != 0) return false;
  return byName.st_dev == byFd.st_dev && byName.st_ino == byFd.st_ino;
}

DWORD FailErrno() { return SetLastErrorFromErrno(); }

// An exclusive lock needs a writable descriptor: a read-only holder opens the same file again for
// writing when it may. -1 when it may not.
int WritableTwin(const std::string& path) {
  const int twin = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (twin >= 0 && !NamesFile(path, twin)) {
    close(twin);
    return -1;
  }
  return twin;
}

// A descriptor of the file holding it exclusively, when no process holds a reference to it: `fd`
// itself when writable, else a writable twin the caller closes. -1 when it is referenced (or may not be
// written).
int LockExclusively(const std::string& path, int fd, bool writable) {
  if (writable) return SetLock(fd, F_WRLCK, false) ? fd : -1;
  const int twin = WritableTwin(path);
  if (twin >= 0 && !SetLock(twin, F_WRLCK, false)) {
    close(twin);
    return -1;
  }
  return twin;
}

// Whether no process holds a reference to the file; works on a read-only descriptor too.
bool Unheld(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type == F_UNLCK;
}

bool IsIdle(int fd) {
  uint32_t magic = 0;
  return pread(fd, &magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic) && magic == kIdleMagic;
}

}  // namespace

// A segment of this process whose last handle closed while no other process held it. It stays
// named, mapped and unlocked, marked idle, so that making the name again reuses it: creating,
// linking, mapping, unmapping and removing the file is most of what a named object costs. Any other
// process takes an unlocked segment for a leftover and removes it before making the name anew, and
// an opener that finds the idle mark starts over, so to every caller the object is gone.
struct IdleSegment {
  std::string path;
  SharedKind kind;
  int fd;
  void* base;
  size_t mapped;
  uint64_t payloadOffset, payloadSize;
};

namespace {

// Lets the idle segment go: its name is removed when it is still this segment's and nobody holds it.
void Discard(const IdleSegment& idle, bool removeName) {
  if (removeName && SetLock(idle.fd, F_WRLCK, false)) {
    struct stat st {};
    if (fstat(idle.fd, &st) == 0 && st.st_nlink > 0 && NamesFile(idle.path, idle.fd)) unlink(idle.path.c_str());
  }
  munmap(idle.base, idle.mapped);
  close(idle.fd);
}

class IdleSegments {
 public:
  static IdleSegments& Instance() {
    static IdleSegments* segments = [] {
      auto* made = new IdleSegments();  // never destroyed: handles outlive statics
      std::atexit([] { Instance().DiscardAll(true); });
      // A forked child shares the parent's open files and their locks: it must neither reuse nor
      // remove them. The list is held across the fork so that the child finds it whole.
      pthread_atfork([] { Instance().lock_.lock(); }, [] { Instance().lock_.unlock(); },
                     [] {
                       IdleSegments& idle = Instance();
                       for (const IdleSegment& segment : idle.segments_) Discard(segment, false);
                       idle.segments_.clear();
                       idle.lock_.unlock();
                     });
      return made;
    }();
    return *segments;
  }

  std::optional<IdleSegment> Take(const std::string& path) {
    std::lock_guard guard(lock_);
    for (auto it = segments_.begin(); it != segments_.end(); ++it) {
      if (it->path != path) continue;
      IdleSegment idle = std::move(*it);
      segments_.erase(it);
      return idle;
    }
    return std::nullopt;
  }

  void Put(IdleSegment idle) {
    std::optional<IdleSegment> oldest;
    {
      std::lock_guard guard(lock_);
      segments_.push_back(std::move(idle));
      if (segments_.size() > kKept) {
        oldest = std::move(segments_.front());
        segments_.pop_front();
      }
    }
    if (oldest) Discard(*oldest, true);
  }

 private:
  static constexpr size_t kKept = 16;

  void DiscardAll(bool removeNames) {
    std::deque<IdleSegment> all;
    {
      std::lock_guard guard(lock_);
      all.swap(segments_);
    }
    for (const IdleSegment& idle : all) Discard(idle, removeNames);
  }

  std::mutex lock_;
  std::deque<IdleSegment> segments_;
};

}  // namespace

uint64_t SharedSegment::PayloadOffsetFor(SharedKind kind) {
  // File mapping data is mapped at page offsets; the small states follow the header.
  return kind == SharedKind::FileMapping ? kPage : 64;
}

SharedSegment::SharedSegment(std::string path, SharedKind kind, int fd, void* base, size_t mapped,
                             uint64_t payloadOffset, uint64_t payloadSize, uint32_t flags, bool payloadMapped)
    : path_(std::move(path)),
      kind_(kind),
      fd_(fd),
      base_(base),
      mapped_(mapped),
      payload_(payloadMapped ? static_cast<char*>(base) + payloadOffset : nullptr),
      payloadSize_(payloadSize),
      payloadOffset_(payloadOffset),
      flags_(flags) {}

SharedSegment::~SharedSegment() {
  if (keep_) return;
  // Drop our reference first, then see whether anyone else still holds one: of several processes
  // closing at once, the last to drop finds the file unlocked.
  SetLock(fd_, F_UNLCK, false);
  const int writable = fcntl(fd_, F_GETFL) & O_ACCMODE;
  if (kind_ != SharedKind::FileMapping && payload_ && writable == O_RDWR) {
    if (SetLock(fd_, F_WRLCK, false)) {
      // The last reference anywhere: the segment goes idle instead of away.
      __atomic_store_n(&static_cast<SegmentHeader*>(base_)->magic, kIdleMagic, __ATOMIC_RELEASE);
      SetLock(fd_, F_UNLCK, false);
      IdleSegments::Instance().Put({path_, kind_, fd_, base_, mapped_, payloadOffset_, payloadSize_});
    } else {
      munmap(base_, mapped_);
      close(fd_);
    }
    return;
  }
  munmap(base_, mapped_);
  const int lockFd = writable == O_RDWR ? fd_ : WritableTwin(path_);
  if (lockFd >= 0 && SetLock(lockFd, F_WRLCK, false)) {
    struct stat st {};
    if (fstat(lockFd, &st) == 0 && st.st_nlink > 0 && NamesFile(path_, lockFd)) unlink(path_.c_str());
  }
  if (lockFd >= 0 && lockFd != fd_) close(lockFd);
  close(fd_);
}

// Lays out a new segment in `fd` (an unnamed file, or an abandoned one this process holds exclusively).
std::unique_ptr<SharedSegment> SharedSegment::Build(const std::string& path, int fd, const Spec& spec) {
  const uint64_t offset = PayloadOffsetFor(spec.kind);
  const uint64_t total = offset + spec.payloadSize;
  if (total < spec.payloadSize || static_cast<off_t>(total) < 0) return Fail(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(total)) != 0) {
    FailErrno();
    return nullptr;
  }
  const size_t mapped = spec.mapPayload ? static_cast<size_t>(total) : static_cast<size_t>(offset);
  void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) {
    FailErrno();
    return nullptr;
  }
  if (spec.initialise && spec.mapPayload) spec.initialise(static_cast<char*>(base) + offset);
  auto* header = static_cast<SegmentHeader*>(base);
  header->layout = kLayout;
  header->kind = static_cast<uint32_t>(spec.kind);
  header->flags = spec.flags;
  header->payloadSize = spec.payloadSize;
  __atomic_store_n(&header->magic, kMagic, __ATOMIC_RELEASE);
  return std::unique_ptr<SharedSegment>(
      new SharedSegment(path, spec.kind, fd, base, mapped, offset, spec.payloadSize, spec.flags, spec.mapPayload));
}

// Maps an existing segment this process holds a shared lock on, after checking that it is one.
std::unique_ptr<SharedSegment> SharedSegment::Attach(const std::string& path, int fd, const Spec& spec) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    FailErrno();
    return nullptr;
  }
  if (static_cast<uint64_t>(st.st_size) < sizeof(SegmentHeader)) return Fail(ERROR_INVALID_HANDLE, nullptr);
  const int prot = spec.writable ? PROT_READ | PROT_WRITE : PROT_READ;
  SegmentHeader header {};
  if (pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
    FailErrno();
    return nullptr;
  }
  // Another kind under the same name is refused as the platform refuses it.
  if (header.magic != kMagic || header.layout != kLayout || header.kind != static_cast<uint32_t>(spec.kind)) {
    return Fail(ERROR_INVALID_HANDLE, nullptr);
  }
  const uint64_t offset = PayloadOffsetFor(spec.kind);
  if (static_cast<uint64_t>(st.st_size) != offset + header.payloadSize ||
      (spec.kind != SharedKind::FileMapping && header.payloadSize != spec.payloadSize)) {
    return Fail(ERROR_INVALID_HANDLE, nullptr);
  }
  const size_t mapped = spec.mapPayload ? static_cast<size_t>(st.st_size) : static_cast<size_t>(offset);
  void* base = mmap(nullptr, mapped, prot, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) {
    FailErrno();
    return nullptr;
  }
  return std::unique_ptr<SharedSegment>(
      new SharedSegment(path, spec.kind, fd, base, mapped, offset, header.payloadSize, header.flags, spec.mapPayload));
}

namespace {

// The segments this process has mapped, by path.
struct MappedSegments {
  std::mutex lock;
  std::unordered_map<std::string, std::weak_ptr<SharedSegment>> byPath;

  static MappedSegments& Instance() {
    static MappedSegments* segments = new MappedSegments();  // never destroyed: handles outlive statics
    return *segments;
  }
};

}  // namespace

std::shared_ptr<SharedSegment> SharedSegment::Open(const SharedObjectName& name, const Spec& spec, bool& existed) {
  existed = false;
  if (!spec.mapPayload) return OpenFile(name, spec, existed);
  auto& mapped = MappedSegments::Instance();
  // Held across the open, so two threads opening one name cannot map it twice.
  std::lock_guard guard(mapped.lock);
  auto& entry = mapped.byPath[name.path];
  if (auto segment = entry.lock()) {
    if (segment->kind_ != spec.kind) return Fail(ERROR_INVALID_HANDLE, nullptr);
    existed = true;
    return segment;
  }
  std::shared_ptr<SharedSegment> segment = OpenFile(name, spec, existed);
  if (segment) entry = segment;
  else mapped.byPath.erase(name.path);
  return segment;
}

// Makes the object anew in an idle segment of this process that still holds its name and that no
// other process holds; null (the idle segment let go) otherwise, and the caller goes the long way.
std::unique_ptr<SharedSegment> SharedSegment::Revive(const IdleSegment& idle, const Spec& spec) {
  const bool fits = !spec.openOnly && spec.writable && spec.mapPayload && idle.kind == spec.kind &&
                    idle.payloadSize == spec.payloadSize;
  if (!fits) {
    Discard(idle, true);
    return nullptr;
  }
  struct stat st {};
  if (!SetLock(idle.fd, F_WRLCK, false) || fstat(idle.fd, &st) != 0 || st.st_nlink == 0 ||
      !NamesFile(idle.path, idle.fd)) {
    Discard(idle, false);
    return nullptr;
  }
  void* payload = static_cast<char*>(idle.base) + idle.payloadOffset;
  std::memset(payload, 0, idle.payloadSize);
  if (spec.initialise) spec.initialise(payload);
  auto* header = static_cast<SegmentHeader*>(idle.base);
  header->flags = spec.flags;
  __atomic_store_n(&header->magic, kMagic, __ATOMIC_RELEASE);
  SetLock(idle.fd, F_RDLCK, false);  // converts atomically: no other process saw it unlocked
  return std::unique_ptr<SharedSegment>(new SharedSegment(idle.path, idle.kind, idle.fd, idle.base, idle.mapped,
                                                          idle.payloadOffset, idle.payloadSize, spec.flags, true));
}

std::unique_ptr<SharedSegment> SharedSegment::OpenFile(const SharedObjectName& name, const Spec& spec,
                                                       bool& existed) {
  existed = false;
  const mode_t mode = name.global ? static_cast<mode_t>(spec.globalMode) : 0600;
  const std::string& path = name.path;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    if (auto idle = IdleSegments::Instance().Take(path)) {
      if (auto segment = Revive(*idle, spec)) return segment;
    }
    int fd = open(path.c_str(), (spec.writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) {
      FailErrno();
      return nullptr;
    }
    if (fd < 0) {
      if (spec.openOnly) return Fail(ERROR_FILE_NOT_FOUND, nullptr);
      int fresh = open("/dev/shm", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
      if (fresh < 0) {
        FailErrno();
        return nullptr;
      }
      fchmod(fresh, mode);  // past the umask: per-machine objects must be reachable by other users
      auto segment = Build(path, fresh, spec);
      if (!segment) {
        close(fresh);
        return nullptr;
      }
      SetLock(fresh, F_RDLCK, true);
      const std::string self = "/proc/self/fd/" + std::to_string(fresh);
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return segment;
      const int err = errno;
      if (spec.discard && segment->Payload()) spec.discard(segment->Payload());
      segment.reset();  // unnamed: removing it leaves nothing behind
      if (err != EEXIST) {
        SetLastErrorFromErrno(err);
        return nullptr;
      }
      continue;  // another process published it first: open theirs
    }

    // A per-user name belongs to this user alone; a file someone else placed there is not ours.
    struct stat st {};
    if (fstat(fd, &st) != 0 || (!name.global && (st.st_uid != geteuid() || (st.st_mode & 077) != 0))) {
      close(fd);
      return Fail(ERROR_ACCESS_DENIED, nullptr);
    }

    // Nobody holds a reference to a file we can lock exclusively: its last holder crashed.
    if (const int holder = LockExclusively(path, fd, spec.writable); holder >= 0) {
      const bool linked = fstat(fd, &st) == 0 && st.st_nlink > 0 && NamesFile(path, fd);
      if (linked && unlink(path.c_str()) != 0 && !spec.openOnly && spec.writable) {
        // Another user's leftover in the sticky folder: it cannot be removed, so it is reused.
        auto segment = Build(path, fd, spec);
        if (!segment) {
          close(fd);
          return nullptr;
        }
        SetLock(fd, F_RDLCK, false);  // converts atomically: no other process saw it unlocked
        return segment;
      }
      if (holder != fd) close(holder);
      close(fd);
      if (linked && spec.openOnly) return Fail(ERROR_FILE_NOT_FOUND, nullptr);
      continue;
    }
    // Its last holder let go meanwhile, or it is another user's leftover this user may neither
    // remove nor write: no object either way.
    if (Unheld(fd)) {
      close(fd);
      if (spec.writable) continue;
      return Fail(ERROR_FILE_NOT_FOUND, nullptr);
    }
    if (!SetLock(fd, F_RDLCK, true)) {
      FailErrno();
      close(fd);
      return nullptr;
    }
    if (fstat(fd, &st) != 0 || st.st_nlink == 0 || IsIdle(fd)) {
      close(fd);  // removed or left idle by its last holder while we waited: start over
      continue;
    }
    auto segment = Attach(path, fd, spec);
    if (!segment) {
      const DWORD error = GetLastError();
      close(fd);
      SetLastError(error);
      return nullptr;
    }
    existed = true;
    return segment;
  }
  return Fail(ERROR_BUSY, nullptr);
}

}  // namespace vs::kernel
