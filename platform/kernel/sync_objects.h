// The synchronisation objects behind event, mutex and semaphore handles. Unnamed objects are local to
// the process; named ones (kernel/named.h) live in shared memory and implement the same interfaces,
// so SetEvent, ReleaseMutex and ReleaseSemaphore work on either.
#pragma once

#include "kernel/waitable.h"

namespace vs::kernel {

class VS_PLATFORM_API EventObject : public Waitable {
 public:
  ObjectKind Kind() const override { return ObjectKind::Event; }
  virtual bool Set() = 0;
  virtual bool Reset() = 0;
  // Releases the current waiters (all for manual reset, one for auto reset) and leaves it reset.
  virtual bool Pulse() = 0;
};

class VS_PLATFORM_API MutexObject : public Waitable {
 public:
  ObjectKind Kind() const override { return ObjectKind::Mutex; }
  // Fails with ERROR_NOT_OWNER when `tid` does not own it.
  virtual bool Release(DWORD tid) = 0;
};

class VS_PLATFORM_API SemaphoreObject : public Waitable {
 public:
  ObjectKind Kind() const override { return ObjectKind::Semaphore; }
  // Fails with ERROR_TOO_MANY_POSTS when the count would pass the maximum.
  virtual bool Release(LONG count, LONG* previous) = 0;
};

}  // namespace vs::kernel
