// Small helpers for the thread and wait tests.
#pragma once

#include <functional>
#include <memory>

#include "kernel/handles.h"
#include "kernel/time.h"
#include "kernel/threads.h"
#include "kernel/waitable.h"

namespace vs::testing {

struct HandleCloser {
  void operator()(void* handle) const { CloseHandle(handle); }
};
// Owns a handle for the length of a test.
using Handle = std::unique_ptr<void, HandleCloser>;

// Starts a layer thread running `body`; its result is the exit code.
inline HANDLE Spawn(std::function<DWORD()> body, DWORD flags = 0, DWORD* id = nullptr) {
  auto owned = std::make_unique<std::function<DWORD()>>(std::move(body));
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        std::unique_ptr<std::function<DWORD()>> f(static_cast<std::function<DWORD()>*>(p));
        return (*f)();
      },
      owned.get(), flags, id);
  if (thread) owned.release();
  return thread;
}

// Threads now blocked in a wait on `handle`.
inline size_t WaitersOn(HANDLE handle) {
  auto object = vs::kernel::HandleTable::Instance().Get<vs::kernel::Waitable>(handle);
  std::lock_guard lock(vs::kernel::Waitable::Lock());
  return object ? object->WaiterCount() : 0;
}

// Polls `done` every millisecond for up to `ms`.
inline bool Eventually(const std::function<bool()>& done, DWORD ms = 5000) {
  for (DWORD waited = 0; waited < ms; ++waited) {
    if (done()) return true;
    Sleep(1);
  }
  return done();
}

}  // namespace vs::testing
