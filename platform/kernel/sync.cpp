/*
 * Implements process-local events, mutexes and semaphores, and the flat functions that create,
 * open and signal them. Creation picks a local object when there is no name and a named one
 * otherwise, and Issue turns either into a handle. State is guarded by the static
 * Waitable::Lock(): Set, Reset, Pulse and Release take it themselves, while IsSignaledFor,
 * Acquire, TakeAbandoned and AbandonBy expect the caller to hold it. A change that can satisfy a
 * wait is made first and followed by NotifyWaiters under the same lock.
 */
#include "kernel/sync.h"

#include "kernel/named.h"
#include "kernel/threads.h"

namespace vs::kernel {

// Finds a wait of thread `tid` that holds a pulse grant from this event. It walks the waiter list,
// so the lock must be held.
WaitBlock* LocalEvent::PulsedWaiter(DWORD tid) const {
  for (WaitBlock* block : Waiters()) {
    if (block->tid == tid && block->HasPulse(this)) return block;
  }
  return nullptr;
}

// A grant counts only for the thread it was given to; other threads see just signaled_.
bool LocalEvent::IsSignaledFor(DWORD tid) const { return signaled_ || PulsedWaiter(tid) != nullptr; }

void LocalEvent::Acquire(DWORD) {
  // An auto reset event is used up by the wait that takes it, so one Set releases one wait. A
  // manual reset event stays signaled until Reset or Pulse.
  if (!manualReset_) signaled_ = false;
}

bool LocalEvent::Set() {
  std::lock_guard lock(Lock());
  // Stays set if nobody is waiting, so a later wait succeeds at once. Pulse leaves nothing behind
  // in that case.
  signaled_ = true;
  NotifyWaiters();
  return true;
}

bool LocalEvent::Reset() {
  std::lock_guard lock(Lock());
  signaled_ = false;
  return true;
}

bool LocalEvent::Pulse() {
  std::lock_guard lock(Lock());
  // The threads waiting now are released (one of them for auto reset) even though the event is
  // left reset; each grant lasts until that waiter's next look at its objects.
  for (WaitBlock* block : Waiters()) {
    block->GrantPulse(this);
    // For auto reset only the first block in Waiters() order gets the grant.
    if (!manualReset_) break;
  }
  signaled_ = false;
  NotifyWaiters();
  return true;
}

// Call only after IsSignaledFor(tid) has answered true, since another owner would be overwritten
// without a check.
void LocalMutex::Acquire(DWORD tid) {
  if (owner_ == tid) {
    // Each nested take needs its own Release: after three takes recursion_ is 3 and the third
    // Release frees the mutex.
    ++recursion_;
    return;
  }
  owner_ = tid;
  recursion_ = 1;
  // Recorded once per ownership, on the first take, and undone by the last Release. It goes to the
  // calling thread's object, so `tid` must be the calling thread. shared_from_this needs the mutex
  // to be held by a shared_ptr already.
  CurrentThreadObject()->AddOwned(std::static_pointer_cast<LocalMutex>(shared_from_this()));
}

bool LocalMutex::TakeAbandoned() {
  // Reads and clears in one step, so the abandonment is reported to one wait only.
  const bool abandoned = abandoned_;
  abandoned_ = false;
  return abandoned;
}

bool LocalMutex::Release(DWORD tid) {
  std::lock_guard lock(Lock());
  // The recursion_ check keeps the unsigned counter from wrapping below 0.
  if (owner_ != tid || recursion_ == 0) return Fail(ERROR_NOT_OWNER, false);
  // Waiters are notified only when the last level is released; until then the mutex still belongs
  // to `tid`.
  if (--recursion_ == 0) {
    owner_ = 0;
    CurrentThreadObject()->RemoveOwned(this);
    NotifyWaiters();
  }
  return true;
}

// Drops all recursion levels at once, since the owner will not release them. If `tid` is not the
// owner nothing changes. abandoned_ stays set until TakeAbandoned reads it.
void LocalMutex::AbandonBy(DWORD tid) {
  if (owner_ != tid) return;
  owner_ = 0;
  recursion_ = 0;
  abandoned_ = true;
  NotifyWaiters();
}

bool LocalSemaphore::Release(LONG count, LONG* previous) {
  std::lock_guard lock(Lock());
  if (count <= 0) return Fail(ERROR_INVALID_PARAMETER, false);
  // Written as a subtraction so that count_ + count cannot overflow. With maximum 5 and count_ 3,
  // releasing 3 fails because 3 > 2, and neither count_ nor *previous is touched.
  if (count > maximum_ - count_) return Fail(ERROR_TOO_MANY_POSTS, false);
  if (previous) *previous = count_;
  count_ += count;
  NotifyWaiters();
  return true;
}

namespace {

// Null and "" both mean unnamed: creating then gives a local object, and opening fails.
bool HasName(LPCSTR name) { return name && *name; }

// Issues the handle of a newly made or opened object and sets the last error as creation does.
HANDLE Issue(std::shared_ptr<KernelObject> object, bool existed) {
  // The last error is left alone here, so the one set by the failed creation reaches the caller.
  if (!object) return nullptr;
  HANDLE handle = HandleTable::Instance().Insert(std::move(object));
  // Set after Insert so that nothing done there replaces it. An existing object still gives a
  // usable handle; ERROR_ALREADY_EXISTS is how the caller tells.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

}  // namespace

}  // namespace vs::kernel

using namespace vs::kernel;

HANDLE CreateEvent(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
  if (!HasName(name)) return Issue(std::make_shared<LocalEvent>(manualReset != FALSE, initialState != FALSE), false);
  bool existed = false;
  // The fourth argument is false to create and true in OpenEvent, which may only open.
  auto event = CreateNamedEvent(name, manualReset != FALSE, initialState != FALSE, false, existed);
  return Issue(std::move(event), existed);
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCSTR name) {
  return CreateEvent(security, manualReset, initialState, name);
}

HANDLE OpenEvent(DWORD, BOOL, LPCSTR name) {
  if (!HasName(name)) return Fail(ERROR_INVALID_PARAMETER, static_cast<HANDLE>(nullptr));
  bool existed = false;
  auto event = CreateNamedEvent(name, false, false, true, existed);
  // Passes false rather than `existed`, because finding the object is the normal result of opening
  // and should leave ERROR_SUCCESS. OpenMutex and OpenSemaphore do the same.
  return Issue(std::move(event), false);
}

HANDLE OpenEventA(DWORD access, BOOL inherit, LPCSTR name) { return OpenEvent(access, inherit, name); }

BOOL SetEvent(HANDLE handle) {
  auto event = HandleAs<EventObject>(handle);
  return event && event->Set() ? TRUE : FALSE;
}

BOOL ResetEvent(HANDLE handle) {
  auto event = HandleAs<EventObject>(handle);
  return event && event->Reset() ? TRUE : FALSE;
}

BOOL PulseEvent(HANDLE handle) {
  auto event = HandleAs<EventObject>(handle);
  return event && event->Pulse() ? TRUE : FALSE;
}

HANDLE CreateMutex(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
  if (!HasName(name)) {
    auto mutex = std::make_shared<LocalMutex>();
    if (initialOwner) {
      // Acquire does not lock by itself. The inner scope releases the lock before Issue inserts
      // the handle.
      std::lock_guard lock(Waitable::Lock());
      mutex->Acquire(CurrentThreadId());
    }
    return Issue(std::move(mutex), false);
  }
  bool existed = false;
  auto mutex = CreateNamedMutex(name, initialOwner != FALSE, false, existed);
  return Issue(std::move(mutex), existed);
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name) {
  return CreateMutex(security, initialOwner, name);
}

HANDLE OpenMutex(DWORD, BOOL, LPCSTR name) {
  if (!HasName(name)) return Fail(ERROR_INVALID_PARAMETER, static_cast<HANDLE>(nullptr));
  bool existed = false;
  auto mutex = CreateNamedMutex(name, false, true, existed);
  return Issue(std::move(mutex), false);
}

HANDLE OpenMutexA(DWORD access, BOOL inherit, LPCSTR name) { return OpenMutex(access, inherit, name); }

BOOL ReleaseMutex(HANDLE handle) {
  auto mutex = HandleAs<MutexObject>(handle);
  return mutex && mutex->Release(CurrentThreadId()) ? TRUE : FALSE;
}

HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCSTR name) {
  // Checked for local and named semaphores alike. The LocalSemaphore constructor checks nothing,
  // and its Release relies on 0 <= count_ <= maximum_.
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    return Fail(ERROR_INVALID_PARAMETER, static_cast<HANDLE>(nullptr));
  }
  if (!HasName(name)) return Issue(std::make_shared<LocalSemaphore>(initialCount, maximumCount), false);
  bool existed = false;
  auto semaphore = CreateNamedSemaphore(name, initialCount, maximumCount, false, existed);
  return Issue(std::move(semaphore), existed);
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES security, LONG initialCount, LONG maximumCount, LPCSTR name) {
  return CreateSemaphore(security, initialCount, maximumCount, name);
}

HANDLE OpenSemaphore(DWORD, BOOL, LPCSTR name) {
  if (!HasName(name)) return Fail(ERROR_INVALID_PARAMETER, static_cast<HANDLE>(nullptr));
  bool existed = false;
  auto semaphore = CreateNamedSemaphore(name, 0, 1, true, existed);
  return Issue(std::move(semaphore), false);
}

HANDLE OpenSemaphoreA(DWORD access, BOOL inherit, LPCSTR name) { return OpenSemaphore(access, inherit, name); }

BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LPLONG previousCount) {
  auto semaphore = HandleAs<SemaphoreObject>(handle);
  // For a local semaphore previousCount may be null, and it is written only when the release
  // succeeds.
  return semaphore && semaphore->Release(releaseCount, previousCount) ? TRUE : FALSE;
}
