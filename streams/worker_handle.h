// Closes a kernel handle when it goes.
#pragma once

#include "kernel/handles.h"

// Owns at most one handle: Reset closes the one held before it stores the next, and destruction
// takes the same path. Copying is deleted because two owners would close one handle twice.
class WorkerHandle {
 public:
  WorkerHandle() = default;
  explicit WorkerHandle(HANDLE handle) : handle_(handle) {}
  ~WorkerHandle() { Reset(); }
  WorkerHandle(const WorkerHandle&) = delete;
  WorkerHandle& operator=(const WorkerHandle&) = delete;

  HANDLE Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void Reset(HANDLE handle = nullptr) {
    if (handle_) {
      CloseHandle(handle_);
    }
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};
