// Events, mutexes and semaphores whose state lives in a shared segment, so that every process that
// opens the same name shares one object. Their state is guarded by robust process-shared pthread
// mutexes: a process dying inside never wedges the others.
//
// Waits poll them (NeedsPolling): TryAcquire checks and takes in one step, and must run on the thread
// `tid` that waits, because a named mutex is owned by that thread.
#pragma once

#include <atomic>
#include <memory>

#include "kernel/named_segment.h"
#include "kernel/sync_objects.h"

namespace vs::kernel {

struct SharedEventState;
struct SharedMutexState;
struct SharedSemaphoreState;

class SharedEvent : public EventObject {
 public:
  static std::shared_ptr<SharedEvent> Open(const SharedObjectName& name, bool manualReset, bool initialState,
                                           bool openOnly, bool& existed);
  explicit SharedEvent(std::shared_ptr<SharedSegment> segment);

  bool IsSignaledFor(DWORD tid) const override;
  void Acquire(DWORD tid) override;
  bool TryAcquire(DWORD tid) override;
  void Unacquire(DWORD tid) override;
  bool NeedsPolling() const override { return true; }
  bool Set() override;
  bool Reset() override;
  // Waiters in other processes poll, so a pulse leaves the event set for one polling period (the
  // first taker resets an auto-reset event), then resets it.
  bool Pulse() override;

 private:
  std::shared_ptr<SharedSegment> segment_;
  SharedEventState* state_;
};

class SharedMutex : public MutexObject {
 public:
  // With `initialOwner`, a mutex created now is owned by the calling thread.
  static std::shared_ptr<SharedMutex> Open(const SharedObjectName& name, bool initialOwner, bool openOnly,
                                           bool& existed);
  explicit SharedMutex(std::shared_ptr<SharedSegment> segment);
  // Closing the last handle while a thread still owns it leaves it owned until that thread ends, when
  // the next waiter gets it abandoned.
  ~SharedMutex() override;

  bool IsSignaledFor(DWORD tid) const override;
  void Acquire(DWORD tid) override;
  bool TryAcquire(DWORD tid) override;
  void Unacquire(DWORD tid) override;
  bool TakeAbandoned() override;
  bool NeedsPolling() const override { return true; }
  bool Release(DWORD tid) override;

 private:
  std::shared_ptr<SharedSegment> segment_;
  SharedMutexState* state_;
  // Set by the wait that took it abandoned, for that wait's TakeAbandoned.
  std::atomic<bool> abandoned_{false};
};

class SharedSemaphore : public SemaphoreObject {
 public:
  static std::shared_ptr<SharedSemaphore> Open(const SharedObjectName& name, LONG initialCount, LONG maximumCount,
                                               bool openOnly, bool& existed);
  explicit SharedSemaphore(std::shared_ptr<SharedSegment> segment);

  bool IsSignaledFor(DWORD tid) const override;
  void Acquire(DWORD tid) override;
  bool TryAcquire(DWORD tid) override;
  void Unacquire(DWORD tid) override;
  bool NeedsPolling() const override { return true; }
  bool Release(LONG count, LONG* previous) override;

 private:
  std::shared_ptr<SharedSegment> segment_;
  SharedSemaphoreState* state_;
};

}  // namespace vs::kernel
