/*
 * Runs each new thread as a detached pthread whose ThreadObject is shared by the thread's own
 * ThreadState and by its handles. CreateThread passes a StartInfo to ThreadMain and waits until
 * the thread has published its id; ThreadMain then stays at the suspension point while suspended,
 * and calls the start routine. The exit code is kept in ThreadState, whose destructor publishes it
 * through MarkExited. Waitable::Lock(), one lock for all objects, guards exit state, owned mutexes
 * and changes to the suspend count.
 */
#include "kernel/threads.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "kernel/sync.h"

namespace vs::kernel {

void ThreadObject::MarkExited(DWORD exitCode) {
  for (const auto& weak : owned_) {
    // A mutex that no longer exists has nothing to abandon. This comes before the waiters are
    // woken, so whoever sees the thread ended finds its mutexes already given up.
    if (auto mutex = weak.lock()) mutex->AbandonBy(Id());
  }
  owned_.clear();
  exited_ = true;
  exitCode_ = exitCode;
  NotifyWaiters();
}

DWORD ThreadObject::Suspend() {
  std::unique_lock lock(Lock());
  const DWORD previous = suspendCount_.load();
  // At the limit of 127 the count stays as it was.
  if (previous >= MAXIMUM_SUSPEND_COUNT) return Fail(ERROR_SIGNAL_REFUSED, static_cast<DWORD>(-1));
  suspendCount_.store(previous + 1);
  // A thread that suspends itself is at a wait point already.
  if (Id() == CurrentThreadId()) SuspensionPoint(lock);
  return previous;
}

DWORD ThreadObject::Resume() {
  std::lock_guard lock(Lock());
  const DWORD previous = suspendCount_.load();
  if (previous > 0) {
    suspendCount_.store(previous - 1);
    // Only the step from 1 to 0 wakes the thread; after two suspensions the first resume leaves it
    // blocked. A count of 0 stays 0.
    if (previous == 1) resumed_.notify_all();
  }
  return previous;
}

void ThreadObject::SuspensionPoint(std::unique_lock<std::mutex>& lock) {
  // Waiting releases the shared lock, without which no other thread could get in to resume this
  // one. The condition is tested again on waking, so a new suspension in between keeps it blocked.
  resumed_.wait(lock, [this] { return suspendCount_.load() == 0; });
}

// Held weakly, so that owning a mutex does not keep it alive.
void ThreadObject::AddOwned(const std::shared_ptr<LocalMutex>& mutex) { owned_.push_back(mutex); }

void ThreadObject::RemoveOwned(const LocalMutex* mutex) {
  std::erase_if(owned_, [mutex](const std::weak_ptr<LocalMutex>& weak) {
    auto held = weak.lock();
    // Entries whose mutex is gone are cleared out on the same pass.
    return !held || held.get() == mutex;
  });
}

namespace {

// The per-thread record. For threads started here it is made first thing in the thread, so its
// destructor runs after every other thread-local one: the thread counts as ended only then.
// Set once the record is gone, for thread-local destructors of others that still wait or lock.
thread_local bool t_stateGone = false;

// `thread` stays null until the thread's object is first asked for, and then there is nothing to
// signal at the end.
struct ThreadState {
  std::shared_ptr<ThreadObject> thread;
  DWORD exitCode = 0;

  ~ThreadState() {
    // Set first, so that CurrentThreadObject no longer reaches for this record while it is being
    // destroyed.
    t_stateGone = true;
    if (!thread) return;
    std::lock_guard lock(Waitable::Lock());
    thread->MarkExited(exitCode);
  }
};

ThreadState& State() {
  thread_local ThreadState state;
  return state;
}

struct StartInfo {
  std::shared_ptr<ThreadObject> thread;
  LPTHREAD_START_ROUTINE start;
  LPVOID parameter;
  // Lives on the stack of CreateThread, so it may be used only until that call stops waiting.
  std::condition_variable* started;
};

void* ThreadMain(void* arg) {
  std::unique_ptr<StartInfo> info(static_cast<StartInfo*>(arg));
  // Must come before any user code: thread-locals are destroyed in reverse order of construction,
  // and this one has to go last.
  ThreadState& state = State();
  state.thread = info->thread;
  {
    std::unique_lock lock(Waitable::Lock());
    state.thread->SetId(CurrentThreadId());
    // Notified with the lock held: the creator cannot return from its wait, and so destroy the
    // condition variable, until the lock is released.
    info->started->notify_one();
    info->started = nullptr;
    // A thread created suspended blocks here; the wait gives up the lock, so CreateThread can
    // still finish.
    state.thread->SuspensionPoint(lock);
  }
  // Only stored here; waiters see it once the thread-local destructors have run.
  state.exitCode = info->start(info->parameter);
  return nullptr;
}

class ThreadAttributes {
 public:
  ThreadAttributes() { pthread_attr_init(&attr_); }
  ~ThreadAttributes() { pthread_attr_destroy(&attr_); }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;
  pthread_attr_t* Get() { return &attr_; }

 private:
  pthread_attr_t attr_;
};

std::shared_ptr<ThreadObject> ThreadFromHandle(HANDLE handle) {
  // The current-thread pseudo handle has to be caught before the handle lookup.
  if (handle == VS_CURRENT_THREAD_HANDLE) return CurrentThreadObject();
  return HandleAs<ThreadObject>(handle);
}

bool IsValidPriority(int priority) {
  switch (priority) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
      return true;
    default:
      return false;
  }
}

// Linux schedules normal threads by their nice value, which is per thread.
int NiceFor(int priority) {
  // A lower nice value means more processor time; the scale runs from -20 to 19, and normal
  // priority falls to the default of 0.
  switch (priority) {
    case THREAD_PRIORITY_IDLE: return 19;
    case THREAD_PRIORITY_LOWEST: return 10;
    case THREAD_PRIORITY_BELOW_NORMAL: return 5;
    case THREAD_PRIORITY_ABOVE_NORMAL: return -5;
    case THREAD_PRIORITY_HIGHEST: return -10;
    case THREAD_PRIORITY_TIME_CRITICAL: return -20;
    default: return 0;
  }
}

}  // namespace

std::shared_ptr<ThreadObject> CurrentThreadObject() {
  if (t_stateGone) {
    // The thread is ending: a stand-in lets late waits work.
    auto standIn = std::make_shared<ThreadObject>(0);
    standIn->SetId(CurrentThreadId());
    return standIn;
  }
  ThreadState& state = State();
  // A thread not started by CreateThread gets its object here, with suspend count 0 and its id
  // already set.
  if (!state.thread) {
    state.thread = std::make_shared<ThreadObject>(0);
    state.thread->SetId(CurrentThreadId());
  }
  return state.thread;
}

void CurrentThreadSuspensionPoint() {
  auto self = CurrentThreadObject();
  // Keeps the usual case free of the lock. A suspension arriving just after this check takes
  // effect at the next wait.
  if (!self->MaybeSuspended()) return;
  std::unique_lock lock(Waitable::Lock());
  self->SuspensionPoint(lock);
}

}  // namespace vs::kernel

using namespace vs::kernel;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, LPDWORD threadId) {
  if (!start || (flags & ~static_cast<DWORD>(CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION))) {
    return Fail(ERROR_INVALID_PARAMETER, static_cast<HANDLE>(nullptr));
  }
  auto thread = std::make_shared<ThreadObject>((flags & CREATE_SUSPENDED) ? 1 : 0);
  ThreadAttributes attributes;
  // No one joins these threads; waiting for them goes through the ThreadObject instead.
  pthread_attr_setdetachstate(attributes.Get(), PTHREAD_CREATE_DETACHED);
  if (stackSize != 0) {
    const SIZE_T page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
    const SIZE_T size = std::max<SIZE_T>(stackSize, PTHREAD_STACK_MIN);
    if (size > SIZE_MAX - page) return Fail(ERROR_INVALID_PARAMETER, static_cast<HANDLE>(nullptr));
    // Rounds up to whole pages: with 4096-byte pages, 100000 becomes 25 * 4096 = 102400. The check
    // above keeps size + page - 1 from overflowing. A stack size of 0 leaves the system default.
    if (pthread_attr_setstacksize(attributes.Get(), (size + page - 1) / page * page) != 0) {
      return Fail(ERROR_INVALID_PARAMETER, static_cast<HANDLE>(nullptr));
    }
  }
  std::condition_variable started;
  auto info = std::make_unique<StartInfo>(StartInfo{thread, start, parameter, &started});
  pthread_t id;
  const int err = pthread_create(&id, attributes.Get(), ThreadMain, info.get());
  if (err != 0) {
    // pthread_create returns its error instead of setting errno. `info` is still owned here and is
    // freed on return.
    SetLastError(err == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ErrorFromErrno(err));
    return nullptr;
  }
  info.release();  // the thread owns it now
  {
    std::unique_lock lock(Waitable::Lock());
    // The id is 0 until the new thread sets it, so the caller gets a usable id even for a
    // suspended thread.
    started.wait(lock, [&] { return thread->Id() != 0; });
  }
  if (threadId) *threadId = thread->Id();
  return HandleTable::Instance().Insert(thread);
}

uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*start)(void*), void* parameter,
                         unsigned flags, unsigned* threadId) {
  DWORD id = 0;
  HANDLE handle = CreateThread(static_cast<LPSECURITY_ATTRIBUTES>(security), stackSize, start, parameter, flags, &id);
  if (!handle) {
    // A bad argument gives EINVAL, every other failure EAGAIN.
    errno = GetLastError() == ERROR_INVALID_PARAMETER ? EINVAL : EAGAIN;
    return 0;
  }
  if (threadId) *threadId = id;
  return reinterpret_cast<uintptr_t>(handle);
}

void ExitThread(DWORD exitCode) {
  // Makes sure the record has a thread object, so that its destructor has something to mark as
  // ended.
  CurrentThreadObject();
  // During thread-local destruction the record is already gone and must not be written.
  if (!t_stateGone) State().exitCode = exitCode;
  // Unwinds the thread's stack, so its destructors run.
  pthread_exit(nullptr);
}

void _endthreadex(unsigned exitCode) { ExitThread(exitCode); }

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
  auto thread = ThreadFromHandle(handle);
  if (!thread) return FALSE;
  if (!exitCode) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // MarkExited changes the exited flag and the code under this lock, so the two are read as a
  // matching pair. A thread that ends with 259 looks as if it were still running.
  std::lock_guard lock(Waitable::Lock());
  *exitCode = thread->ExitCode();
  return TRUE;
}

DWORD GetCurrentThreadId() { return CurrentThreadId(); }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

DWORD SuspendThread(HANDLE handle) {
  auto thread = ThreadFromHandle(handle);
  return thread ? thread->Suspend() : static_cast<DWORD>(-1);
}

DWORD ResumeThread(HANDLE handle) {
  auto thread = ThreadFromHandle(handle);
  return thread ? thread->Resume() : static_cast<DWORD>(-1);
}

BOOL SetThreadPriority(HANDLE handle, int priority) {
  auto thread = ThreadFromHandle(handle);
  if (!thread) return FALSE;
  if (!IsValidPriority(priority)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  thread->SetPriority(priority);
  // Held over both the check and the system call, so the thread cannot be marked as ended between
  // them.
  std::lock_guard lock(Waitable::Lock());
  // An ended thread's id may already name another thread. Raising needs a privilege most users
  // lack; the recorded priority stands either way.
  if (!thread->IsSignaledFor(0)) setpriority(PRIO_PROCESS, thread->Id(), NiceFor(priority));
  return TRUE;
}

int GetThreadPriority(HANDLE handle) {
  auto thread = ThreadFromHandle(handle);
  // The recorded value, not the nice value actually in force.
  return thread ? thread->Priority() : THREAD_PRIORITY_ERROR_RETURN;
}
