/*
 * Implements the handle waits on top of one loop in WaitForObjects. Handles are first resolved to
 * shared objects; the loop then registers one wait block on all of them, tries to take what it
 * needs under Waitable::Lock(), and sleeps on the block's condition variable until it is notified,
 * the deadline passes or the next poll is due. The lock is held from the check to the sleep, so a
 * state change announced through NotifyWaiters cannot slip between them.
 */
#include "kernel/waits.h"

#include <algorithm>
#include <chrono>

#include "kernel/threads.h"

namespace vs::kernel {

namespace {

using Clock = std::chrono::steady_clock;
using Objects = std::vector<std::shared_ptr<Waitable>>;

// Objects whose state lives outside the process cannot notify us; they are looked at this often.
constexpr auto kPollInterval = std::chrono::milliseconds(1);
// Internal mark for "nothing taken yet". It differs from WAIT_FAILED and from the indexed results,
// and WaitForObjects never returns it.
constexpr DWORD kPending = 0xFFFFFFFEu;

// The running process as its own pseudo-handle names it: signalled only once it has ended.
class CurrentProcessObject : public Waitable {
 public:
  ObjectKind Kind() const override { return ObjectKind::Process; }
  bool IsSignaledFor(DWORD) const override { return false; }
  void Acquire(DWORD) override {}
};

std::shared_ptr<Waitable> CurrentProcessWaitable() {
  // The shared pointer is leaked on purpose of lifetime: the object stays valid for waits still
  // running while statics are destroyed.
  static const auto* process = new std::shared_ptr<Waitable>(std::make_shared<CurrentProcessObject>());
  return *process;
}

// Keeps a wait block on every object's waiter list for the wait's lifetime (Lock() held throughout).
class WaitRegistration {
 public:
  // Holds references only, so the object list and the block must outlive the registration.
  WaitRegistration(const Objects& objects, WaitBlock& block) : objects_(objects), block_(block) {
    for (const auto& object : objects_) object->AddWaiter(&block_);
  }
  ~WaitRegistration() {
    for (const auto& object : objects_) object->RemoveWaiter(&block_);
  }
  WaitRegistration(const WaitRegistration&) = delete;
  WaitRegistration& operator=(const WaitRegistration&) = delete;

 private:
  const Objects& objects_;
  WaitBlock& block_;
};

bool TakeIfSignaled(Waitable& object, DWORD tid) {
  // The state of a polled object can change outside this process, even under Lock(), so checking
  // and taking must be a single step.
  if (object.NeedsPolling()) return object.TryAcquire(tid);
  if (!object.IsSignaledFor(tid)) return false;
  object.Acquire(tid);
  return true;
}

DWORD TryWaitAny(const Objects& objects, DWORD tid) {
  // The lowest ready index wins and nothing after it is touched. An abandoned object at index 2
  // gives 0x80 + 2 = 0x82.
  for (size_t i = 0; i < objects.size(); ++i) {
    if (TakeIfSignaled(*objects[i], tid)) {
      return (objects[i]->TakeAbandoned() ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + static_cast<DWORD>(i);
    }
  }
  return kPending;
}

// Takes all or nothing: local objects cannot change while Lock() is held, so only the polled ones
// need taking one by one and giving back when a later one is not ready.
DWORD TryWaitAll(const Objects& objects, DWORD tid) {
  // This pass only looks. If a local object is not ready, the wait gives up before any polled
  // object has been taken.
  for (const auto& object : objects) {
    if (!object->NeedsPolling() && !object->IsSignaledFor(tid)) return kPending;
  }
  std::vector<Waitable*> polled;
  for (const auto& object : objects) {
    if (!object->NeedsPolling()) continue;
    if (!object->TryAcquire(tid)) {
      // Gives back what was taken so far, newest first, so a failed attempt leaves nothing held.
      for (auto it = polled.rbegin(); it != polled.rend(); ++it) (*it)->Unacquire(tid);
      return kPending;
    }
    polled.push_back(object.get());
  }
  // Local objects are taken last, once nothing can fail any more; their earlier check still holds
  // because Lock() was never released.
  for (const auto& object : objects) {
    if (!object->NeedsPolling()) object->Acquire(tid);
  }
  DWORD result = WAIT_OBJECT_0;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Every mark is cleared; the first abandoned object is the one reported.
    if (objects[i]->TakeAbandoned() && result == WAIT_OBJECT_0) result = WAIT_ABANDONED_0 + static_cast<DWORD>(i);
  }
  return result;
}

bool HasDuplicates(const Objects& objects) {
  for (size_t i = 0; i < objects.size(); ++i) {
    for (size_t j = i + 1; j < objects.size(); ++j) {
      if (objects[i] == objects[j]) return true;
    }
  }
  return false;
}

}  // namespace

DWORD WaitForObjects(const Objects& objects, bool waitAll, DWORD timeoutMs) {
  if (objects.empty() || objects.size() > MAXIMUM_WAIT_OBJECTS) return Fail(ERROR_INVALID_PARAMETER, WAIT_FAILED);
  if (std::any_of(objects.begin(), objects.end(), [](const auto& object) { return !object; })) {
    return Fail(ERROR_INVALID_HANDLE, WAIT_FAILED);
  }
  // Taking one object twice in one all-or-nothing step has no meaning.
  if (waitAll && HasDuplicates(objects)) return Fail(ERROR_INVALID_PARAMETER, WAIT_FAILED);

  const auto self = CurrentThreadObject();
  const DWORD tid = CurrentThreadId();
  const bool polling = std::any_of(objects.begin(), objects.end(), [](const auto& o) { return o->NeedsPolling(); });
  const bool infinite = timeoutMs == INFINITE;
  // Fixed before the lock is requested, so time spent getting the lock counts towards the timeout.
  const auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : timeoutMs);

  std::unique_lock lock(Waitable::Lock());
  WaitBlock block(tid);
  // Declared after the lock and the block, so it is destroyed first: the block leaves every waiter
  // list while the lock is still held and before the block itself goes away.
  WaitRegistration registration(objects, block);
  for (;;) {
    // Comes before the objects are examined, so a suspended thread takes nothing until it is
    // resumed.
    self->SuspensionPoint(lock);
    // Cleared before the check. A notification arriving once the wait releases the lock sets it
    // again and is seen by the predicate.
    block.notified = false;
    const DWORD result = waitAll ? TryWaitAll(objects, tid) : TryWaitAny(objects, tid);
    // A pulse counts for one look only, whether or not it completed the wait.
    block.pulses.clear();
    if (result != kPending) return result;
    const auto now = Clock::now();
    // Tested after an attempt, so a timeout of 0 still checks the objects once.
    if (!infinite && now >= deadline) return WAIT_TIMEOUT;
    const auto woken = [&block] { return block.notified; };
    if (polling) {
      // Sleeps to the next poll but never past the deadline: with 0.4 ms left, it wakes after 0.4
      // ms rather than 1 ms.
      block.wake.wait_until(lock, infinite ? now + kPollInterval : std::min(deadline, now + kPollInterval), woken);
    } else if (infinite) {
      block.wake.wait(lock, woken);
    } else {
      block.wake.wait_until(lock, deadline, woken);
    }
  }
}

std::shared_ptr<Waitable> WaitableFromHandle(HANDLE handle) {
  // The pseudo-handles are handled before the general handle lookup.
  if (handle == VS_CURRENT_THREAD_HANDLE) return CurrentThreadObject();
  if (handle == VS_CURRENT_PROCESS_HANDLE) return CurrentProcessWaitable();
  return HandleAs<Waitable>(handle);
}

}  // namespace vs::kernel

using namespace vs::kernel;

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto object = WaitableFromHandle(handle);
  if (!object) return WAIT_FAILED;
  return WaitForObjects({std::move(object)}, false, milliseconds);
}

DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL) {
  return WaitForSingleObject(handle, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) return Fail(ERROR_INVALID_PARAMETER, WAIT_FAILED);
  std::vector<std::shared_ptr<Waitable>> objects;
  objects.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    // The shared pointers keep the objects alive for the whole wait, even if another thread closes
    // a handle meanwhile.
    auto object = WaitableFromHandle(handles[i]);
    if (!object) return WAIT_FAILED;
    objects.push_back(std::move(object));
  }
  return WaitForObjects(objects, waitAll != FALSE, milliseconds);
}

DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, BOOL) {
  return WaitForMultipleObjects(count, handles, waitAll, milliseconds);
}
