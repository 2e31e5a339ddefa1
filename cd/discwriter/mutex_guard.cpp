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
  // Created without initial ownership and then waited for: the layer builds a new named object
  // under a lock of its own, and taking the mutex there would nest that lock inside ours.
  HANDLE mutex = nullptr;
  for (int attempt = 0; attempt < kCreateAttempts && !mutex; ++attempt) mutex = CreateMutexA(security, FALSE, name);
  if (!mutex) {
    OutputDebugStringA(("VsDiscWriter: mutex " + std::string(name) + " cannot be created or opened\n").c_str());
    return;
  }
  for (;;) {
    const DWORD wait = mode == WaitMode::Plain ? WaitForSingleObject(mutex, INFINITE)
                                               : MsgWaitForMultipleObjects(1, &mutex, FALSE, INFINITE, QS_ALLINPUT);
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED_0) {
      if (wait == WAIT_ABANDONED_0) NoteAbandoned(name);
      mutex_ = mutex;
      return;
    }
    if (mode == WaitMode::Pumping && wait == WAIT_OBJECT_0 + 1) {
      DispatchPending();
      continue;
    }
    CloseHandle(mutex);
    OutputDebugStringA(("VsDiscWriter: the wait for mutex " + std::string(name) + " failed\n").c_str());
    return;
  }
}

PumpedMutexGuard::~PumpedMutexGuard() { Unlock(); }

void PumpedMutexGuard::Unlock() {
  if (!mutex_) return;
  ReleaseMutex(mutex_);
  CloseHandle(mutex_);
  mutex_ = nullptr;
}

}  // namespace discwriter
