#include "cd/discwriter/mutex_guard.h"

#include <string>

#include "kernel/debug.h"
#include "kernel/errors.h"
#include "kernel/handles.h"
#include "kernel/sync.h"
#include "kernel/waitable.h"
#include "kernel/waits.h"
#include "user/messages.h"

namespace discwriter {

namespace {

constexpr int kCreateAttempts = 3;

void DispatchPending() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// A wait that ends with the holder's death still gives us the mutex; the state it guarded may be
// half changed, which is worth a line.
void NoteAbandoned(const char* name) {
  OutputDebugStringA(("VsDiscWriter: mutex " + std::string(name) + " was abandoned by its holder\n").c_str());
}

}  // namespace

PumpedMutexGuard::PumpedMutexGuard(const char* name, LPSECURITY_ATTRIBUTES security, WaitMode mode) {
  int failures = 0;
  while (failures < kCreateAttempts) {
    HANDLE mutex = CreateMutexA(security, TRUE, name);
    if (!mutex) {
      ++failures;
      continue;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      mutex_ = mutex;
      return;
    }
    if (mode == WaitMode::Plain) {
      const DWORD wait = WaitForSingleObject(mutex, INFINITE);
      if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED_0) {
        if (wait == WAIT_ABANDONED_0) NoteAbandoned(name);
        mutex_ = mutex;
        return;
      }
      CloseHandle(mutex);
      ++failures;
      continue;
    }
    const DWORD wait = MsgWaitForMultipleObjects(1, &mutex, FALSE, INFINITE, QS_ALLINPUT);
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED_0) {
      if (wait == WAIT_ABANDONED_0) NoteAbandoned(name);
      mutex_ = mutex;
      return;
    }
    CloseHandle(mutex);
    if (wait == WAIT_OBJECT_0 + 1) {
      DispatchPending();
    } else {
      ++failures;
    }
  }
  OutputDebugStringA(("VsDiscWriter: mutex " + std::string(name) + " cannot be created or opened\n").c_str());
}

PumpedMutexGuard::~PumpedMutexGuard() { Unlock(); }

void PumpedMutexGuard::Unlock() {
  if (!mutex_) return;
  ReleaseMutex(mutex_);
  CloseHandle(mutex_);
  mutex_ = nullptr;
}

}  // namespace discwriter
