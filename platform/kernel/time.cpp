/*
 * Offers sleeping, tick counts and a performance counter, with each reading taken from the
 * monotonic clock, so changes to the wall clock do not disturb them. Sleep is also a point where a
 * suspended thread stops.
 */
#include "kernel/time.h"

#include <sched.h>
#include <time.h>

#include <chrono>
#include <thread>

#include "kernel/errors.h"
#include "kernel/threads.h"

namespace {

constexpr UINT kPeriodMin = 1;
constexpr UINT kPeriodMax = 1000000;
// 100-ns units, the platform's usual rate, so callers' scaling arithmetic behaves as it does there.
constexpr LONGLONG kCounterFrequency = 10000000;

LONGLONG MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<LONGLONG>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

ULONGLONG MonotonicMilliseconds() { return static_cast<ULONGLONG>(MonotonicNanoseconds() / 1000000); }

}  // namespace

void Sleep(DWORD milliseconds) {
  // Comes first, so even Sleep(0) holds a suspended thread. A suspension that arrives during the
  // sleep waits for the next such point.
  vs::kernel::CurrentThreadSuspensionPoint();
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  if (milliseconds == INFINITE) {
    // Repeated because each single sleep ends.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD SleepEx(DWORD milliseconds, BOOL) {
  Sleep(milliseconds);
  return 0;
}

BOOL SwitchToThread() {
  sched_yield();
  return TRUE;
}

// Wraps to 0 after 2^32 ms, about 49.7 days; unsigned differences stay right across one wrap.
DWORD GetTickCount() { return static_cast<DWORD>(MonotonicMilliseconds()); }

ULONGLONG GetTickCount64() { return MonotonicMilliseconds(); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) return vs::kernel::Fail(ERROR_INVALID_PARAMETER, FALSE);
  // Divides by 100, rounding down: 1234567 ns gives 12345 ticks.
  count->QuadPart = MonotonicNanoseconds() / (1000000000 / kCounterFrequency);
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return vs::kernel::Fail(ERROR_INVALID_PARAMETER, FALSE);
  frequency->QuadPart = kCounterFrequency;
  return TRUE;
}

DWORD timeGetTime() { return static_cast<DWORD>(MonotonicMilliseconds()); }

MMRESULT timeGetDevCaps(LPTIMECAPS caps, UINT size) {
  if (!caps || size != sizeof(TIMECAPS)) return TIMERR_NOCANDO;
  caps->wPeriodMin = kPeriodMin;
  caps->wPeriodMax = kPeriodMax;
  return TIMERR_NOERROR;
}

MMRESULT timeBeginPeriod(UINT period) {
  // Only checks the range; no timer setting is changed, so begin and end calls need not be paired.
  return period >= kPeriodMin && period <= kPeriodMax ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

MMRESULT timeEndPeriod(UINT period) { return timeBeginPeriod(period); }
