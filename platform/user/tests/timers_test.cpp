/*
 * Checks window and thread timers: firing, killing, priority, dispatch to a procedure, and the
 * quota per thread. A timer becomes visible only when its thread looks at the queue, so the tests
 * either pump until a condition holds or sleep and then inspect what came due. Each test should
 * end with its timers gone, by KillTimer or with their window, because timers left running would
 * feed WM_TIMER to later tests and take up quota.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "user/tests/test_window.h"
#include "user/timer_list.h"

namespace {

using vs::user::testing::CreateRecordingWindow;
using vs::user::testing::Recorder;
using Clock = std::chrono::steady_clock;

// Globals, because a timer procedure gets no user pointer; they are used on the thread that pumps.
int g_threadTimerCalls = 0;
UINT_PTR g_threadTimerId = 0;

void CALLBACK CountingTimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD) {
  EXPECT_EQ(hwnd, nullptr);
  EXPECT_EQ(message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(id, g_threadTimerId);
  ++g_threadTimerCalls;
}

// Runs the loop until `done` or the time limit.
template <typename Done>
bool PumpUntil(Done done, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
  auto end = Clock::now() + limit;
  MSG msg;
  while (!done()) {
    if (Clock::now() > end) return false;
    // Waits at most 20 ms a round, so the condition and the time limit are checked even when no
    // input comes.
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT) == WAIT_OBJECT_0) {
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    }
  }
  return true;
}

TEST(Timers, WindowTimerFiresUntilKilled) {
  Recorder recorder;
  HWND hwnd = CreateRecordingWindow(&recorder);
  EXPECT_EQ(SetTimer(hwnd, 450, 10, nullptr), 450u);
  auto ticks = [&] {
    int n = 0;
    for (const auto& r : recorder.received) n += r.message == WM_TIMER && r.wParam == 450;
    return n;
  };
  ASSERT_TRUE(PumpUntil([&] { return ticks() >= 3; }));
  ASSERT_TRUE(KillTimer(hwnd, 450));
  int after = ticks();
  // Three periods long, so a timer that was still alive would have come due.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  vs::user::testing::PumpWaiting();
  EXPECT_EQ(ticks(), after);
  SetLastError(0);
  EXPECT_FALSE(KillTimer(hwnd, 450));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  DestroyWindow(hwnd);
  SetLastError(0);
  EXPECT_EQ(SetTimer(hwnd, 1, 10, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(Timers, ThreadTimerCallsItsProcedure) {
  g_threadTimerCalls = 0;
  g_threadTimerId = SetTimer(nullptr, 0, 10, &CountingTimerProc);
  ASSERT_NE(g_threadTimerId, 0u);
  // The ids must differ while both timers live. This one shares the procedure, which expects the
  // first id, so it is killed long before its 1000 ms are up.
  UINT_PTR second = SetTimer(nullptr, 0, 1000, &CountingTimerProc);
  EXPECT_NE(second, g_threadTimerId);
  KillTimer(nullptr, second);
  ASSERT_TRUE(PumpUntil([] { return g_threadTimerCalls >= 2; }));
  EXPECT_TRUE(KillTimer(nullptr, g_threadTimerId));
}

TEST(Timers, AreLowPriorityAndCoalesced) {
  Recorder recorder;
  HWND hwnd = CreateRecordingWindow(&recorder);
  SetTimer(hwnd, 1, 10, nullptr);
  PostMessage(hwnd, WM_USER, 0, 0);
  // Six periods of 10 ms pass with nobody looking at the queue.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  // Several periods passed: the posted message first, then one WM_TIMER only.
  MSG msg;
  std::vector<UINT> seen;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) seen.push_back(msg.message);
  EXPECT_EQ(seen, (std::vector<UINT>{WM_USER, WM_TIMER}));
  // A filter that leaves WM_TIMER out does not see it.
  std::this_thread::sleep_for(std::chrono::milliseconds(15));
  // WM_TIMER lies below WM_USER, so this range excludes it; the next call shows that the timer
  // message was still to be had.
  EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_USER, WM_APP, PM_REMOVE));
  EXPECT_TRUE(PeekMessage(&msg, hwnd, WM_TIMER, WM_TIMER, PM_REMOVE));
  DestroyWindow(hwnd);
}

bool g_forgedCalled = false;
void CALLBACK ForgedProc(HWND, UINT, UINT_PTR, DWORD) { g_forgedCalled = true; }

TEST(Timers, DispatchCallsOnlyTheProcedureOfALiveTimer) {
  Recorder recorder;
  HWND hwnd = CreateRecordingWindow(&recorder);
  recorder.received.clear();
  // lParam carries a procedure address as a real timer message would, but no timer 9 was set.
  // Dispatch must therefore ignore the address and give the message to the window.
  MSG forged{hwnd, WM_TIMER, 9, reinterpret_cast<LPARAM>(&ForgedProc), 0, {0, 0}};
  DispatchMessage(&forged);
  EXPECT_FALSE(g_forgedCalled);
  ASSERT_EQ(recorder.received.size(), 1u);
  EXPECT_EQ(recorder.received[0].message, static_cast<UINT>(WM_TIMER));
  DestroyWindow(hwnd);
}

TEST(Timers, ANewTimerPastTheThreadsQuotaIsRefused) {
  Recorder recorder;
  HWND hwnd = CreateRecordingWindow(&recorder);
  ASSERT_EQ(SetTimer(hwnd, 7, 1000, nullptr), 7u);
  std::vector<UINT_PTR> filler;
  // The limit of twice the quota ends the loop should no refusal come. The id is stored in the
  // loop's step, which the break skips, so the failing 0 is not kept.
  for (UINT_PTR id = 0; filler.size() < 2 * vs::user::TimerList::kQuota; filler.push_back(id)) {
    id = SetTimer(nullptr, 0, USER_TIMER_MAXIMUM, nullptr);
    if (!id) break;
  }
  // Timer 7 of the window counts too, so one less than the quota fits here.
  EXPECT_EQ(filler.size() + 1, vs::user::TimerList::kQuota);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
  SetLastError(0);
  // Window timers and thread timers draw on the same quota.
  EXPECT_EQ(SetTimer(hwnd, 8, 1000, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
  // A timer that exists is only changed, and a killed one makes room.
  EXPECT_EQ(SetTimer(hwnd, 7, 500, nullptr), 7u);
  ASSERT_TRUE(KillTimer(nullptr, filler.back()));
  filler.pop_back();
  EXPECT_EQ(SetTimer(hwnd, 8, 1000, nullptr), 8u);
  // These belong to the thread and not to the window, so DestroyWindow would leave them running.
  for (UINT_PTR id : filler) KillTimer(nullptr, id);
  DestroyWindow(hwnd);
}

}  // namespace
