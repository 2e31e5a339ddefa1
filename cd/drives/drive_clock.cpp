/*
 * Supplies the library's time and pauses through two replaceable function pointers, each atomic
 * and loaded once per call, so a swap cannot fall between test and use.
 */
#include "cd/drives/drive_clock.h"

#include <atomic>

#include "kernel/time.h"

namespace drivelib {

namespace {
std::atomic<ClockSource> g_clock{nullptr};
std::atomic<PauseSink> g_pause{nullptr};
}  // namespace

uint32_t Now() {
  ClockSource source = g_clock.load();
  return source ? source() : GetTickCount();
}

void SetClockForTest(ClockSource source) { g_clock.store(source); }

void Pause(uint32_t ms) {
  if (PauseSink sink = g_pause.load()) {
    sink(ms);
    return;
  }
  Sleep(ms);
}

void SetPauseForTest(PauseSink sink) { g_pause.store(sink); }

}  // namespace drivelib
