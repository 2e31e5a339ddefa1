// A wait on one object by polling its TryAcquire, for the named-object tests and their children.
#pragma once

#include <chrono>
#include <thread>

#include "kernel/waitable.h"

namespace vs::testing {

inline DWORD PollWait(kernel::Waitable& object, DWORD timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const DWORD tid = kernel::CurrentThreadId();
  for (;;) {
    {
      std::lock_guard guard(kernel::Waitable::Lock());
      if (object.TryAcquire(tid)) return object.TakeAbandoned() ? WAIT_ABANDONED : WAIT_OBJECT_0;
    }
    if (std::chrono::steady_clock::now() >= until) return WAIT_TIMEOUT;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace vs::testing
