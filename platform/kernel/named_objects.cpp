#include "kernel/named_objects.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <new>
#include <thread>

#include "kernel/errors.h"

namespace vs::kernel {

// The states as they lie in the segments; the segment header's layout number covers them.
struct SharedEventState {
  pthread_mutex_t lock;
  uint32_t manualReset;
  uint32_t signaled;
};

struct SharedMutexState {
  // The named mutex itself: robust, so the death of its owner (thread or process) is reported to the
  // next taker, and recursive, as the platform's mutexes are.
  pthread_mutex_t mutex;
  // Written by the owner only, so that every handle of every process sees one owner and one depth.
  uint32_t ownerTid;
  uint32_t ownerPid;
  int32_t depth;
  // Set by a check that found the owner dead without taking the mutex; the next taker reports it.
  uint32_t abandoned;
};

struct SharedSemaphoreState {
  pthread_mutex_t lock;
  int32_t count;
  int32_t maximum;
};

namespace {

// Polling waiters sleep at most this long between checks; a pulse stays visible for that period.
constexpr auto kPulseWindow = std::chrono::milliseconds(10);

void InitRobust(pthread_mutex_t* mutex, int type) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&attr, type);
  pthread_mutex_init(mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

// Holds a state lock; a holder that died left only plain fields behind, which are always consistent.
class StateLock {
 public:
  explicit StateLock(pthread_mutex_t* mutex) : mutex_(mutex) {
    if (pthread_mutex_lock(mutex_) == EOWNERDEAD) pthread_mutex_consistent(mutex_);
  }
  ~StateLock() { pthread_mutex_unlock(mutex_); }
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

 private:
  pthread_mutex_t* mutex_;
};

template <typename State>
SharedSegment::Spec SpecFor(SharedKind kind, bool openOnly) {
  SharedSegment::Spec spec;
  spec.kind = kind;
  spec.payloadSize = sizeof(State);
  spec.openOnly = openOnly;
  // Waiting on a synchronisation object writes its state, so other users need write access to it.
  spec.globalMode = 0666;
  return spec;
}

}  // namespace

// ---- Event ----

std::shared_ptr<SharedEvent> SharedEvent::Open(const SharedObjectName& name, bool manualReset, bool initialState,
                                               bool openOnly, bool& existed) {
  auto spec = SpecFor<SharedEventState>(SharedKind::Event, openOnly);
  spec.initialise = [&](void* payload) {
    auto* state = new (payload) SharedEventState{};
    InitRobust(&state->lock, PTHREAD_MUTEX_NORMAL);
    state->manualReset = manualReset ? 1 : 0;
    state->signaled = initialState ? 1 : 0;
  };
  auto segment = SharedSegment::Open(name, spec, existed);
  return segment ? std::make_shared<SharedEvent>(std::move(segment)) : nullptr;
}

SharedEvent::SharedEvent(std::shared_ptr<SharedSegment> segment)
    : segment_(std::move(segment)), state_(static_cast<SharedEventState*>(segment_->Payload())) {}

bool SharedEvent::IsSignaledFor(DWORD) const {
  StateLock lock(&state_->lock);
  return state_->signaled != 0;
}

void SharedEvent::Acquire(DWORD tid) { TryAcquire(tid); }

bool SharedEvent::TryAcquire(DWORD) {
  StateLock lock(&state_->lock);
  if (!state_->signaled) return false;
  if (!state_->manualReset) state_->signaled = 0;
  return true;
}

void SharedEvent::Unacquire(DWORD) {
  StateLock lock(&state_->lock);
  if (!state_->manualReset) state_->signaled = 1;
}

bool SharedEvent::Set() {
  StateLock lock(&state_->lock);
  state_->signaled = 1;
  return true;
}

bool SharedEvent::Reset() {
  StateLock lock(&state_->lock);
  state_->signaled = 0;
  return true;
}

bool SharedEvent::Pulse() {
  bool manual = false;
  {
    StateLock lock(&state_->lock);
    manual = state_->manualReset != 0;
    state_->signaled = 1;
  }
  const auto until = std::chrono::steady_clock::now() + kPulseWindow;
  while (std::chrono::steady_clock::now() < until) {
    if (!manual && !IsSignaledFor(0)) return true;  // one waiter took it
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return Reset();
}

// ---- Mutex ----

std::shared_ptr<SharedMutex> SharedMutex::Open(const SharedObjectName& name, bool initialOwner, bool openOnly,
                                               bool& existed) {
  auto spec = SpecFor<SharedMutexState>(SharedKind::Mutex, openOnly);
  bool owned = false;
  spec.initialise = [&](void* payload) {
    auto* state = new (payload) SharedMutexState{};
    InitRobust(&state->mutex, PTHREAD_MUTEX_RECURSIVE);
    // Taken before the segment is published, so no other process can get it first.
    if (initialOwner && pthread_mutex_lock(&state->mutex) == 0) {
      owned = true;
      state->ownerTid = CurrentThreadId();
      state->ownerPid = static_cast<uint32_t>(getpid());
      state->depth = 1;
    }
  };
  // A locked robust mutex must not be unmapped: the thread's list of held robust mutexes runs through it.
  spec.discard = [&](void* payload) {
    if (owned) pthread_mutex_unlock(&static_cast<SharedMutexState*>(payload)->mutex);
    owned = false;
  };
  auto segment = SharedSegment::Open(name, spec, existed);
  return segment ? std::make_shared<SharedMutex>(std::move(segment)) : nullptr;
}

namespace {

// Fields another thread may write while this one looks: an owner sees its own writes only.
uint32_t Peek(const uint32_t& field) { return __atomic_load_n(&field, __ATOMIC_RELAXED); }
void Poke(uint32_t& field, uint32_t value) { __atomic_store_n(&field, value, __ATOMIC_RELAXED); }

}  // namespace

SharedMutex::SharedMutex(std::shared_ptr<SharedSegment> segment)
    : segment_(std::move(segment)), state_(static_cast<SharedMutexState*>(segment_->Payload())) {}

SharedMutex::~SharedMutex() {
  // The last handle of this process to an owned mutex keeps the mapping the owner's lock lives in.
  if (segment_.use_count() == 1 && Peek(state_->ownerPid) == static_cast<uint32_t>(getpid()) &&
      Peek(state_->ownerTid) != 0) {
    segment_->KeepUntilExit();
  }
}

bool SharedMutex::IsSignaledFor(DWORD tid) const {
  if (Peek(state_->ownerTid) == tid) return true;
  const int rc = pthread_mutex_trylock(&state_->mutex);
  if (rc == EOWNERDEAD) {
    pthread_mutex_consistent(&state_->mutex);
    state_->abandoned = 1;
    Poke(state_->ownerTid, 0);
    state_->depth = 0;
  } else if (rc != 0) {
    return false;
  }
  pthread_mutex_unlock(&state_->mutex);
  return true;
}

void SharedMutex::Acquire(DWORD tid) { TryAcquire(tid); }

bool SharedMutex::TryAcquire(DWORD tid) {
  const int rc = pthread_mutex_trylock(&state_->mutex);
  if (rc == EOWNERDEAD) {
    // Its owner ended without releasing it: this taker owns it afresh and hears that it was abandoned.
    pthread_mutex_consistent(&state_->mutex);
    state_->abandoned = 1;
    state_->depth = 0;
  } else if (rc != 0) {
    return false;
  }
  if (state_->depth++ > 0) return true;
  Poke(state_->ownerTid, tid);
  Poke(state_->ownerPid, static_cast<uint32_t>(getpid()));
  if (state_->abandoned) {
    state_->abandoned = 0;
    abandoned_ = true;
  }
  return true;
}

void SharedMutex::Unacquire(DWORD tid) { Release(tid); }

bool SharedMutex::TakeAbandoned() { return abandoned_.exchange(false); }

bool SharedMutex::Release(DWORD tid) {
  if (Peek(state_->ownerTid) != tid) return Fail(ERROR_NOT_OWNER, false);
  const int32_t depth = state_->depth;
  const uint32_t pid = Peek(state_->ownerPid);
  state_->depth = depth - 1;
  if (depth == 1) {
    Poke(state_->ownerTid, 0);
    Poke(state_->ownerPid, 0);
  }
  if (pthread_mutex_unlock(&state_->mutex) != 0) {
    // A thread that ended owning it left its id to a new thread: pthread knows the difference.
    state_->depth = depth;
    Poke(state_->ownerTid, tid);
    Poke(state_->ownerPid, pid);
    return Fail(ERROR_NOT_OWNER, false);
  }
  return true;
}

// ---- Semaphore ----

std::shared_ptr<SharedSemaphore> SharedSemaphore::Open(const SharedObjectName& name, LONG initialCount,
                                                       LONG maximumCount, bool openOnly, bool& existed) {
  existed = false;
  if (!openOnly && (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount)) {
    return Fail(ERROR_INVALID_PARAMETER, nullptr);
  }
  auto spec = SpecFor<SharedSemaphoreState>(SharedKind::Semaphore, openOnly);
  spec.initialise = [&](void* payload) {
    auto* state = new (payload) SharedSemaphoreState{};
    InitRobust(&state->lock, PTHREAD_MUTEX_NORMAL);
    state->count = initialCount;
    state->maximum = maximumCount;
  };
  auto segment = SharedSegment::Open(name, spec, existed);
  return segment ? std::make_shared<SharedSemaphore>(std::move(segment)) : nullptr;
}

SharedSemaphore::SharedSemaphore(std::shared_ptr<SharedSegment> segment)
    : segment_(std::move(segment)), state_(static_cast<SharedSemaphoreState*>(segment_->Payload())) {}

bool SharedSemaphore::IsSignaledFor(DWORD) const {
  StateLock lock(&state_->lock);
  return state_->count > 0;
}

void SharedSemaphore::Acquire(DWORD tid) { TryAcquire(tid); }

bool SharedSemaphore::TryAcquire(DWORD) {
  StateLock lock(&state_->lock);
  if (state_->count <= 0) return false;
  --state_->count;
  return true;
}

void SharedSemaphore::Unacquire(DWORD) {
  StateLock lock(&state_->lock);
  ++state_->count;
}

bool SharedSemaphore::Release(LONG count, LONG* previous) {
  if (count <= 0) return Fail(ERROR_INVALID_PARAMETER, false);
  StateLock lock(&state_->lock);
  if (count > state_->maximum - state_->count) return Fail(ERROR_TOO_MANY_POSTS, false);
  if (previous) *previous = state_->count;
  state_->count += count;
  return true;
}

}  // namespace vs::kernel
