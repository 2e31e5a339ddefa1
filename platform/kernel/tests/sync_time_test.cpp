/*
 * Checks the clocks, sleeps, timer-period calls and the execution state kept for each thread. The
 * clock test takes its start readings before one 25 ms sleep and compares them with readings taken
 * after it, so the order of reads and sleep matters. Where an error code is checked, the last
 * error is cleared first, so a stale value cannot pass.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <thread>

#include "kernel/errors.h"
#include "kernel/power.h"
#include "kernel/time.h"

namespace {

TEST(Time, ClocksAreMonotonicAndAgree) {
  const DWORD tick = GetTickCount();
  const DWORD mm = timeGetTime();
  const ULONGLONG tick64 = GetTickCount64();
  LARGE_INTEGER frequency{}, before{}, after{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  ASSERT_GT(frequency.QuadPart, 0);
  ASSERT_TRUE(QueryPerformanceCounter(&before));
  Sleep(25);
  ASSERT_TRUE(QueryPerformanceCounter(&after));
  // Unsigned subtraction gives the right span even if the 32-bit count wraps during the sleep.
  EXPECT_GE(GetTickCount() - tick, 25u);
  EXPECT_GE(timeGetTime() - mm, 25u);
  EXPECT_GE(GetTickCount64() - tick64, 25u);
  // Multiplying before dividing keeps the milliseconds: 250,000 counts at 10,000,000 per second
  // give 25.
  EXPECT_GE((after.QuadPart - before.QuadPart) * 1000 / frequency.QuadPart, 25);
  // The second clock is read later, so a value behind the first would wrap to a huge number and
  // fail.
  EXPECT_LE(static_cast<DWORD>(mm - tick), 1u);  // one clock behind both

  SetLastError(0);
  EXPECT_FALSE(QueryPerformanceCounter(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(QueryPerformanceFrequency(nullptr));
}

TEST(Time, ZeroSleepsYield) {
  Sleep(0);
  EXPECT_EQ(SleepEx(0, TRUE), 0u);
  EXPECT_TRUE(SwitchToThread());
}

TEST(Time, TimerResolution) {
  TIMECAPS caps{};
  ASSERT_EQ(timeGetDevCaps(&caps, sizeof caps), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_GE(caps.wPeriodMin, 1u);
  EXPECT_GE(caps.wPeriodMax, caps.wPeriodMin);
  EXPECT_EQ(timeGetDevCaps(nullptr, sizeof caps), static_cast<MMRESULT>(TIMERR_NOCANDO));
  EXPECT_EQ(timeGetDevCaps(&caps, 4), static_cast<MMRESULT>(TIMERR_NOCANDO));
  EXPECT_EQ(timeBeginPeriod(caps.wPeriodMin), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeEndPeriod(caps.wPeriodMin), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeBeginPeriod(0), static_cast<MMRESULT>(TIMERR_NOCANDO));
}

TEST(Power, ExecutionStateIsFoundByNameAndRecordedPerThread) {
  using Proc = EXECUTION_STATE (*)(EXECUTION_STATE);
  auto set = reinterpret_cast<Proc>(dlsym(RTLD_DEFAULT, "SetThreadExecutionState"));
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set(ES_CONTINUOUS | ES_SYSTEM_REQUIRED), ES_CONTINUOUS);
  // A request without ES_CONTINUOUS does not replace the lasting one.
  EXPECT_EQ(set(ES_DISPLAY_REQUIRED), ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
  EXPECT_EQ(set(ES_CONTINUOUS), ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
  EXPECT_EQ(set(ES_CONTINUOUS), ES_CONTINUOUS);
  set(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
  // The calling thread still holds ES_SYSTEM_REQUIRED here, so a plain ES_CONTINUOUS shows that a
  // new thread starts with its own state.
  std::thread([&] { EXPECT_EQ(set(ES_CONTINUOUS), ES_CONTINUOUS); }).join();
  SetLastError(0);
  EXPECT_EQ(set(0x100), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
