// The base classes' locks and events: a recursive critical section, its scoped lock and an event
// that is a kernel event handle, so that it can be waited on with other handles.
#pragma once

#include <mutex>

#include "kernel/types.h"

class VS_PLATFORM_API CCritSec {
 public:
  CCritSec() = default;
  CCritSec(const CCritSec&) = delete;
  CCritSec& operator=(const CCritSec&) = delete;
  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }
  bool TryLock() { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;
};

class CAutoLock {
 public:
  explicit CAutoLock(CCritSec* lock) : lock_(lock) { lock_->Lock(); }
  ~CAutoLock() { lock_->Unlock(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CCritSec* lock_;
};

class VS_PLATFORM_API CAMEvent {
 public:
  explicit CAMEvent(BOOL manualReset = FALSE, HRESULT* result = nullptr);
  ~CAMEvent();
  CAMEvent(const CAMEvent&) = delete;
  CAMEvent& operator=(const CAMEvent&) = delete;

  operator HANDLE() const { return handle_; }
  void Set();
  void Reset();
  // TRUE when signalled within `timeoutMs`.
  BOOL Wait(DWORD timeoutMs = INFINITE);
  BOOL Check() { return Wait(0); }

 private:
  HANDLE handle_;
};

class CAMManualResetEvent : public CAMEvent {
 public:
  explicit CAMManualResetEvent(HRESULT* result = nullptr) : CAMEvent(TRUE, result) {}
};
