// Events, mutexes and semaphores: the process-local objects and the flat functions that create and
// signal them. A name hands creation to kernel/named.h; signalling goes through the interfaces of
// kernel/sync_objects.h, so it works on local and named objects alike.
#pragma once

#include "kernel/sync_objects.h"

#define SYNCHRONIZE 0x00100000
#define EVENT_MODIFY_STATE 0x0002
#define EVENT_ALL_ACCESS 0x001F0003
#define MUTEX_MODIFY_STATE 0x0001
#define MUTEX_ALL_ACCESS 0x001F0001
#define SEMAPHORE_MODIFY_STATE 0x0002
#define SEMAPHORE_ALL_ACCESS 0x001F0003

namespace vs::kernel {

class LocalEvent : public EventObject {
 public:
  LocalEvent(bool manualReset, bool initialState) : manualReset_(manualReset), signaled_(initialState) {}

  bool IsSignaledFor(DWORD tid) const override;
  void Acquire(DWORD tid) override;
  bool Set() override;
  bool Reset() override;
  bool Pulse() override;

 private:
  WaitBlock* PulsedWaiter(DWORD tid) const;

  const bool manualReset_;
  bool signaled_;
};

// Recursive ownership by thread id; a thread that ends while owning it leaves it abandoned, which the
// next wait to take it reports once.
class LocalMutex : public MutexObject {
 public:
  LocalMutex() = default;

  bool IsSignaledFor(DWORD tid) const override { return owner_ == 0 || owner_ == tid; }
  // Only ever called for the calling thread.
  void Acquire(DWORD tid) override;
  bool TakeAbandoned() override;
  bool Release(DWORD tid) override;
  // With Lock() held, from the owner's exit.
  void AbandonBy(DWORD tid);

 private:
  DWORD owner_ = 0;
  DWORD recursion_ = 0;
  bool abandoned_ = false;
};

class LocalSemaphore : public SemaphoreObject {
 public:
  LocalSemaphore(LONG initialCount, LONG maximumCount) : count_(initialCount), maximum_(maximumCount) {}

  bool IsSignaledFor(DWORD) const override { return count_ > 0; }
  void Acquire(DWORD) override { --count_; }
  bool Release(LONG count, LONG* previous) override;

 private:
  LONG count_;
  const LONG maximum_;
};

}  // namespace vs::kernel

VS_API HANDLE CreateEvent(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCSTR name);
VS_API HANDLE CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCSTR name);
VS_API HANDLE OpenEvent(DWORD access, BOOL inherit, LPCSTR name);
VS_API HANDLE OpenEventA(DWORD access, BOOL inherit, LPCSTR name);
VS_API BOOL SetEvent(HANDLE event);
VS_API BOOL ResetEvent(HANDLE event);
VS_API BOOL PulseEvent(HANDLE event);

VS_API HANDLE CreateMutex(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name);
VS_API HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name);
VS_API HANDLE OpenMutex(DWORD access, BOOL inherit, LPCSTR name);
VS_API HANDLE OpenMutexA(DWORD access, BOOL inherit, LPCSTR name);
VS_API BOOL ReleaseMutex(HANDLE mutex);

VS_API HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES security, LONG initialCount, LONG maximumCount, LPCSTR name);
VS_API HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES security, LONG initialCount, LONG maximumCount, LPCSTR name);
VS_API HANDLE OpenSemaphore(DWORD access, BOOL inherit, LPCSTR name);
VS_API HANDLE OpenSemaphoreA(DWORD access, BOOL inherit, LPCSTR name);
VS_API BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount);
