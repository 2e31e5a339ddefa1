#include "kernel/named_objects.h"

#include <pthread.h>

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

SharedEvent::SharedEvent(std::unique_ptr<SharedSegment> segment)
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
    if (initialOwner) owned = pthread_mutex_lock(&state->mutex) == 0;
  };
  // A locked robust mutex must not be unmapped: the thread's list of held robust mutexes runs through it.
  spec.discard = [&](void* payload) {
    if (owned) pthread_mutex_unlock(&static_cast<SharedMutexState*>(payload)->mutex);
    owned = false;
  };
  auto segment = SharedSegment::Open(name, spec, existed);
  if (!segment) return nullptr;
  return std::make_shared<SharedMutex>(std::move(segment), owned && !existed);
}

SharedMutex::SharedMutex(std::unique_ptr<SharedSegment> segment, bool ownedByCaller)
    : segment_(std::move(segment)), state_(static_cast<SharedMutexState*>(segment_->Payload())) {
  if (ownedByCaller) {
    owner_ = CurrentThreadId();
    depth_ = 1;
  }
}

SharedMutex::~SharedMutex() {
  if (depth_ > 0) segment_->KeepUntilExit();
}

bool SharedMutex::IsSignaledFor(DWORD tid) const {
  if (depth_ > 0 && owner_ == tid) return true;
  const int rc = pthread_mutex_trylock(&state_->mutex);
  if (rc == EOWNERDEAD) {
    pthread_mutex_consistent(&state_->mutex);
    state_->abandoned = 1;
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
    state_->abandoned = 0;
    owner_ = tid;
    depth_ = 1;
    abandoned_ = true;
    return true;
  }
  if (rc != 0) return false;
  if (depth_ > 0 && owner_ == tid) {
    ++depth_;
    return true;
  }
  owner_ = tid;
  depth_ = 1;
  if (state_->abandoned) {
    state_->abandoned = 0;
    abandoned_ = true;
  }
  return true;
}

void SharedMutex::Unacquire(DWORD tid) { Release(tid); }

bool SharedMutex::TakeAbandoned() { return abandoned_.exchange(false); }

bool SharedMutex::Release(DWORD tid) {
  if (depth_ <= 0 || owner_ != tid) return Fail(ERROR_NOT_OWNER, false);
  if (--depth_ == 0) owner_ = 0;
  if (pthread_mutex_unlock(&state_->mutex) != 0) {
    // Not the calling thread's: pthread knows the real owner.
    if (depth_++ == 0) owner_ = tid;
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

SharedSemaphore::SharedSemaphore(std::unique_ptr<SharedSegment> segment)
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
