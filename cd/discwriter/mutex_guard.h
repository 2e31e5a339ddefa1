// Scoped ownership of the named mutexes that serialise the library across threads and processes.
#pragma once

#include "kernel/types.h"

namespace discwriter {

enum class WaitMode {
  Pumping,  // dispatches the calling thread's window messages while it waits
  Plain,
};

// Owns the named mutex from construction to destruction. A mutex that can be neither created nor
// opened is tried three times; then Owned() is false and the caller's slot fails.
class PumpedMutexGuard {
 public:
  PumpedMutexGuard(const char* name, LPSECURITY_ATTRIBUTES security, WaitMode mode = WaitMode::Pumping);
  ~PumpedMutexGuard();
  PumpedMutexGuard(const PumpedMutexGuard&) = delete;
  PumpedMutexGuard& operator=(const PumpedMutexGuard&) = delete;

  bool Owned() const { return mutex_ != nullptr; }
  // Gives the mutex back early (a slot that waits for a job without holding the library).
  void Unlock();

 private:
  HANDLE mutex_ = nullptr;
};

inline constexpr char kApiMutexName[] = "PZSDKDLL_MUTEX_API";
inline constexpr char kKitMutexName[] = "PZSDKDLL_MUTEX";

// Held by every interface slot for its whole run.
class ApiMutexGuard : public PumpedMutexGuard {
 public:
  explicit ApiMutexGuard(WaitMode mode = WaitMode::Pumping) : PumpedMutexGuard(kApiMutexName, nullptr, mode) {}
};

// Held by job threads and slots while they read or change a context's job record.
class KitMutexGuard : public PumpedMutexGuard {
 public:
  explicit KitMutexGuard(WaitMode mode = WaitMode::Plain) : PumpedMutexGuard(kKitMutexName, nullptr, mode) {}
};

}  // namespace discwriter
