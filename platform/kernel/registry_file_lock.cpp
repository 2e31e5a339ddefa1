/*
 * Takes an exclusive flock on a lock file and keeps its descriptor open for as long as the lock is
 * held.
 */
#include "kernel/registry_file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "kernel/errors.h"

namespace vs::kernel::registry {

FileLock::~FileLock() { Release(); }

DWORD FileLock::Acquire(const std::string& path, int mode) {
  Release();
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
  // flock needs no write access, so a lock file this process may only read still serves.
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return ErrorFromErrno(errno);
  while (flock(fd, LOCK_EX) != 0) {
    // A signal only interrupts the wait, so the loop asks again.
    if (errno != EINTR) {
      const DWORD error = ErrorFromErrno(errno);
      close(fd);
      return error;
    }
  }
  fd_ = fd;
  return ERROR_SUCCESS;
}

void FileLock::Release() {
  if (fd_ < 0) return;
  close(fd_);  // closing the only descriptor of the lock releases it
  fd_ = -1;
}

}  // namespace vs::kernel::registry
