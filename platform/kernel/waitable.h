// The contract between the wait functions and the objects they wait on.
//
// Every waitable object of the process (events, mutexes, semaphores, threads, processes, message
// queues, named objects of other processes) derives from Waitable. Local objects keep their state
// under the one process-wide wait lock, so a wait on several of them, including "wait for all", is
// atomic. Objects whose state lives outside the process (named objects in shared memory, child
// processes) answer NeedsPolling(): the wait then re-checks them at a short interval, and for "wait
// for all" acquires them one by one, rolling back with Unacquire when a later one is not ready.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "kernel/handles.h"

namespace vs::kernel {

class Waitable;

// One thread's wait in progress, registered on each object it waits on. Notifiers set `notified` and
// wake `wake`, both under Waitable::Lock().
class WaitBlock {
 public:
  explicit WaitBlock(DWORD waiter) : tid(waiter) {}
  WaitBlock(const WaitBlock&) = delete;
  WaitBlock& operator=(const WaitBlock&) = delete;

  // Whether a pulse of `object` was granted to this wait since its last check.
  bool HasPulse(const Waitable* object) const {
    return std::find(pulses.begin(), pulses.end(), object) != pulses.end();
  }
  void GrantPulse(const Waitable* object) { pulses.push_back(object); }

  const DWORD tid;
  std::condition_variable wake;
  bool notified = false;
  // Pulses last only until the waiter's next look at its objects.
  std::vector<const Waitable*> pulses;
};

class VS_PLATFORM_API Waitable : public KernelObject {
 public:
  ~Waitable() override;

  // The process-wide lock under which every local waitable's state changes.
  static std::mutex& Lock();

  // All of these are called with Lock() held.
  // Whether a wait by thread `tid` would be satisfied now.
  virtual bool IsSignaledFor(DWORD tid) const = 0;
  // Takes what a satisfied wait takes: resets an auto-reset event, counts a semaphore down, gives a
  // mutex to `tid`. Called only after IsSignaledFor(tid) answered true under the same hold of Lock().
  virtual void Acquire(DWORD tid) = 0;
  // For NeedsPolling objects: checks and takes in one step.
  virtual bool TryAcquire(DWORD tid);
  // Gives back what Acquire took (only used for NeedsPolling objects in a wait for all).
  virtual void Unacquire(DWORD tid) {}
  // True once after the wait that acquired an abandoned mutex; clears the mark.
  virtual bool TakeAbandoned() { return false; }
  virtual bool NeedsPolling() const { return false; }

  // Wakes every thread waiting on this object. Call with Lock() held after the state changed.
  void NotifyWaiters();

  // Wait bookkeeping, used by the wait functions only.
  void AddWaiter(WaitBlock* block);
  void RemoveWaiter(WaitBlock* block);
  // Threads currently waiting on this object, in the order they started (call with Lock() held).
  size_t WaiterCount() const { return waiters_.size(); }

 protected:
  const std::vector<WaitBlock*>& Waiters() const { return waiters_; }

 private:
  std::vector<WaitBlock*> waiters_;
};

// Result of a wait, in the platform's numbering.
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_ABANDONED WAIT_ABANDONED_0
#define WAIT_IO_COMPLETION 0x000000C0u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64

// The single wait primitive behind WaitForSingleObject, WaitForMultipleObjects and
// MsgWaitForMultipleObjects: waits on `objects` (any or all) for `timeoutMs`. Returns WAIT_OBJECT_0+i,
// WAIT_ABANDONED_0+i, WAIT_TIMEOUT or WAIT_FAILED (with the last error set).
VS_PLATFORM_API DWORD WaitForObjects(const std::vector<std::shared_ptr<Waitable>>& objects, bool waitAll,
                                     DWORD timeoutMs);

// The object a handle names for a wait, the pseudo-handles of the current thread and process
// included; null with ERROR_INVALID_HANDLE when the handle names nothing that can be waited on.
VS_PLATFORM_API std::shared_ptr<Waitable> WaitableFromHandle(HANDLE handle);

// The current thread's id as the platform numbers it.
VS_PLATFORM_API DWORD CurrentThreadId();

}  // namespace vs::kernel
