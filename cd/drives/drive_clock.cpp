#include "cd/drives/drive_clock.h"

#include <atomic>

#include "kernel/time.h"

namespace drivelib {

namespace {
std::atomic<ClockSource> g_clock{nullptr};
}  // namespace

uint32_t Now() {
  ClockSource source = g_clock.load();
  return source ? source() : GetTickCount();
}

void SetClockForTest(ClockSource source) { g_clock.store(source); }

}  // namespace drivelib
