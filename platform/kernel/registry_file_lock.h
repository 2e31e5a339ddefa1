// An exclusive lock across processes, held on a lock file beside the file it guards.
#pragma once

#include <string>

#include "kernel/types.h"

namespace vs::kernel::registry {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens (creating with `mode`) and locks `path`, waiting for other holders. ERROR_SUCCESS or an
  // error number.
  DWORD Acquire(const std::string& path, int mode);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  // Opened for each acquisition: a descriptor shared with a forked child would share its lock.
  int fd_ = -1;
};

}  // namespace vs::kernel::registry
