// Threads: creation, exit codes, cooperative suspension and best-effort priorities.
//
// Every thread of the process, created here or not (the main thread, std::thread), has a thread
// object: a Waitable signalled when the thread ends. Suspension is cooperative: a thread created
// suspended starts only on resume, and a running thread that is suspended stops at its next wait
// (a wait function or Sleep) until it is resumed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <vector>

#include "kernel/waitable.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

#define CREATE_SUSPENDED 0x00000004
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000
#define STILL_ACTIVE 259
#define MAXIMUM_SUSPEND_COUNT 127

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

namespace vs::kernel {

class LocalMutex;

class ThreadObject : public Waitable {
 public:
  // `suspendCount` is 1 for a thread created suspended.
  explicit ThreadObject(DWORD suspendCount) : suspendCount_(suspendCount) {}

  ObjectKind Kind() const override { return ObjectKind::Thread; }
  bool IsSignaledFor(DWORD) const override { return exited_; }
  void Acquire(DWORD) override {}

  // The thread's kernel id; known from the moment CreateThread returns.
  DWORD Id() const { return tid_.load(std::memory_order_acquire); }
  void SetId(DWORD tid) { tid_.store(tid, std::memory_order_release); }

  // With Lock() held: exit code or STILL_ACTIVE.
  DWORD ExitCode() const { return exited_ ? exitCode_ : STILL_ACTIVE; }
  // With Lock() held: abandons the local mutexes the thread still owns, then signals its end.
  void MarkExited(DWORD exitCode);

  // Both return the previous suspend count, or (DWORD)-1 with the last error set.
  DWORD Suspend();
  DWORD Resume();
  // Called by this thread at each of its waits, with `lock` holding Lock(): blocks while suspended.
  void SuspensionPoint(std::unique_lock<std::mutex>& lock);
  // Quick check without the lock, for Sleep(0) loops.
  bool MaybeSuspended() const { return suspendCount_.load(std::memory_order_acquire) != 0; }

  int Priority() const { return priority_.load(); }
  void SetPriority(int priority) { priority_.store(priority); }

  // With Lock() held: the local mutexes this thread owns, abandoned when it ends.
  void AddOwned(const std::shared_ptr<LocalMutex>& mutex);
  void RemoveOwned(const LocalMutex* mutex);

 private:
  std::atomic<DWORD> tid_{0};
  std::atomic<DWORD> suspendCount_;
  std::atomic<int> priority_{THREAD_PRIORITY_NORMAL};
  std::condition_variable resumed_;
  bool exited_ = false;
  DWORD exitCode_ = STILL_ACTIVE;
  std::vector<std::weak_ptr<LocalMutex>> owned_;
};

// The calling thread's object, made on first use for threads the layer did not create.
std::shared_ptr<ThreadObject> CurrentThreadObject();
// A wait point of the calling thread outside the wait functions (Sleep).
void CurrentThreadSuspensionPoint();

}  // namespace vs::kernel

VS_API HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                           LPVOID parameter, DWORD flags, LPDWORD threadId);
// The C runtime's form: same thread, 0 with errno set on failure.
VS_API uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*start)(void*), void* parameter,
                                unsigned flags, unsigned* threadId);
VS_API void _endthreadex(unsigned exitCode);
VS_API void ExitThread(DWORD exitCode);
VS_API BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
VS_API DWORD GetCurrentThreadId();
VS_API DWORD GetCurrentProcessId();
VS_API DWORD SuspendThread(HANDLE thread);
VS_API DWORD ResumeThread(HANDLE thread);
VS_API BOOL SetThreadPriority(HANDLE thread, int priority);
VS_API int GetThreadPriority(HANDLE thread);
