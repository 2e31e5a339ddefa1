/*
 * Checks how threads start, suspend, resume, end and report their exit code, priority and id. The
 * tests steer a spawned thread with events, a semaphore or atomics, and wait for it before they
 * read its results. Waits of 30 or 50 ms show that something does not happen, while the 5000 ms
 * ones give up on something that should. Closing a handle does not stop its thread, so a body that
 * uses the test's locals has to be let go and finish before they are destroyed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kernel/errors.h"
#include "kernel/sync.h"
#include "kernel/tests/sync_test_support.h"
#include "kernel/time.h"
#include "kernel/waits.h"

using vs::testing::Eventually;
using vs::testing::Handle;
using vs::testing::Spawn;
using vs::testing::WaitersOn;

namespace {

TEST(Threads, CreatedSuspendedRunsOnlyAfterResume) {
  std::atomic<bool> ran{false};
  DWORD id = 0;
  Handle thread(Spawn([&]() -> DWORD {
    ran = true;
    return GetCurrentThreadId();
  }, CREATE_SUSPENDED, &id));
  ASSERT_TRUE(thread);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  EXPECT_EQ(WaitForSingleObject(thread.get(), 30), WAIT_TIMEOUT);
  EXPECT_FALSE(ran);
  // Counts nest: it runs once every suspension is undone.
  EXPECT_EQ(SuspendThread(thread.get()), 1u);
  // Both calls return the count from before the change. Creation set it to 1 and SuspendThread
  // raised it to 2, so this resume returns 2 and leaves 1, and the thread still may not run.
  EXPECT_EQ(ResumeThread(thread.get()), 2u);
  EXPECT_EQ(WaitForSingleObject(thread.get(), 30), WAIT_TIMEOUT);
  EXPECT_FALSE(ran);
  EXPECT_EQ(ResumeThread(thread.get()), 1u);
  ASSERT_EQ(WaitForSingleObject(thread.get(), 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(ran);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
  EXPECT_EQ(code, id);  // the id given at creation is the thread's own
  // The thread has ended and nothing is left to resume, so the count is 0.
  EXPECT_EQ(ResumeThread(thread.get()), 0u);
}

TEST(Threads, SuspendingAWaitingThreadKeepsItWaiting) {
  // Tick resets itself, so each SetEvent lets one wait through, and the semaphore counts the
  // rounds the thread completes. Quit stays set once signalled.
  Handle tick(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  Handle ack(CreateSemaphore(nullptr, 0, 100, nullptr));
  Handle quit(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  Handle thread(Spawn([&]() -> DWORD {
    // Quit comes first, so tick reports as WAIT_OBJECT_0 + 1 and any other result ends the loop.
    HANDLE handles[] = {quit.get(), tick.get()};
    while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
      ReleaseSemaphore(ack.get(), 1, nullptr);
    }
    return 0;
  }));
  SetEvent(tick.get());
  ASSERT_EQ(WaitForSingleObject(ack.get(), 5000), WAIT_OBJECT_0);

  // The acknowledgement comes before the thread waits again. Polling until it is counted as a
  // waiter makes sure the suspension meets a blocked thread.
  ASSERT_TRUE(Eventually([&] { return WaitersOn(tick.get()) == 1; }));
  EXPECT_EQ(SuspendThread(thread.get()), 0u);
  SetEvent(tick.get());
  // The signal arrives during the suspension and must not be acknowledged yet. After the resume
  // the same signal must still get through, with no second SetEvent.
  EXPECT_EQ(WaitForSingleObject(ack.get(), 50), WAIT_TIMEOUT);
  EXPECT_EQ(ResumeThread(thread.get()), 1u);
  EXPECT_EQ(WaitForSingleObject(ack.get(), 5000), WAIT_OBJECT_0);

  SetEvent(quit.get());
  EXPECT_EQ(WaitForSingleObject(thread.get(), 5000), WAIT_OBJECT_0);
}

TEST(Threads, SuspendingABusyThreadStopsItAtItsNextWait) {
  struct Case {
    const char* what;
    std::function<void(HANDLE)> wait;  // on an event that is already set
  };
  // None of these would block by itself, as the event stays set and the sleep is zero. Only the
  // suspension can hold the thread back.
  const Case cases[] = {
      {"WaitForSingleObject", [](HANDLE set) { WaitForSingleObject(set, 0); }},
      {"WaitForMultipleObjects", [](HANDLE set) { WaitForMultipleObjects(1, &set, TRUE, INFINITE); }},
      {"Sleep", [](HANDLE) { Sleep(0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Handle set(CreateEvent(nullptr, TRUE, TRUE, nullptr));
    std::atomic<bool> go{false};
    std::atomic<bool> passed{false};
    Handle thread(Spawn([&]() -> DWORD {
      while (!go) SwitchToThread();
      c.wait(set.get());
      passed = true;
      return 0;
    }));
    // The thread is still spinning on go, so it cannot have reached the wait when the suspension
    // is requested.
    EXPECT_EQ(SuspendThread(thread.get()), 0u);
    go = true;
    EXPECT_EQ(WaitForSingleObject(thread.get(), 30), WAIT_TIMEOUT);
    EXPECT_FALSE(passed);
    EXPECT_EQ(ResumeThread(thread.get()), 1u);
    EXPECT_EQ(WaitForSingleObject(thread.get(), 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(passed);
  }
}

TEST(Threads, SuspendCountHasALimit) {
  Handle thread(Spawn([]() -> DWORD { return 0; }, CREATE_SUSPENDED));
  // Creation already counts as 1, so the first call returns 1 and the last one brings the count to
  // the maximum.
  for (DWORD i = 1; i < MAXIMUM_SUSPEND_COUNT; ++i) ASSERT_EQ(SuspendThread(thread.get()), i);
  SetLastError(0);
  EXPECT_EQ(SuspendThread(thread.get()), static_cast<DWORD>(-1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SIGNAL_REFUSED));
  // The refused call must not change the count: the first resume returns the full maximum, and the
  // last returns 1 and lets the thread run.
  for (DWORD i = MAXIMUM_SUSPEND_COUNT; i > 0; --i) ASSERT_EQ(ResumeThread(thread.get()), i);
  EXPECT_EQ(WaitForSingleObject(thread.get(), 5000), WAIT_OBJECT_0);
}

// Sets the flag from its destructor, which shows that the thread's stack was unwound and not just
// dropped.
struct Unwound {
  std::atomic<bool>* flag;
  ~Unwound() { *flag = true; }
};

// Ends the thread from the middle of the function. The guard must still be destroyed, and the exit
// code must be 9, not the 1 after it.
unsigned RuntimeStart(void* flag) {
  Unwound guard{static_cast<std::atomic<bool>*>(flag)};
  _endthreadex(9);
  return 1;
}

TEST(Threads, ExitCodes) {
  struct Case {
    const char* what;
    std::function<HANDLE(std::atomic<bool>*)> start;
    DWORD code;
  };
  const Case cases[] = {
      {"returned", [](std::atomic<bool>* flag) { return Spawn([flag]() -> DWORD { *flag = true; return 42; }); }, 42},
      {"ExitThread unwinds",
       [](std::atomic<bool>* flag) {
         return Spawn([flag]() -> DWORD {
           Unwound guard{flag};
           ExitThread(7);
           return 1;
         });
       },
       7},
      {"C runtime thread",
       [](std::atomic<bool>* flag) {
         unsigned id = 0;
         return reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 256 * 1024, RuntimeStart, flag, 0, &id));
       },
       9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // In the first case the body sets the flag itself. In the other two only the guard's
    // destructor does, so a true flag proves the unwinding.
    std::atomic<bool> flag{false};
    Handle thread(c.start(&flag));
    ASSERT_TRUE(thread);
    ASSERT_EQ(WaitForSingleObject(thread.get(), 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
    EXPECT_EQ(code, c.code);
    EXPECT_TRUE(flag);
  }
  SetLastError(0);
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  errno = 0;
  // The C runtime call reports a missing start function through errno and a zero result, not
  // through the last error.
  EXPECT_EQ(_beginthreadex(nullptr, 0, nullptr, nullptr, 0, nullptr), 0u);
  EXPECT_EQ(errno, EINVAL);
}

TEST(Threads, ClosingTheHandleLeavesTheThreadRunning) {
  Handle go(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  Handle done(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  // A raw handle, because the test closes it itself. The thread waits for go, so it cannot have
  // finished when its handle is closed.
  HANDLE thread = Spawn([&]() -> DWORD {
    WaitForSingleObject(go.get(), 5000);
    SetEvent(done.get());
    return 0;
  });
  ASSERT_TRUE(CloseHandle(thread));
  SetEvent(go.get());
  EXPECT_EQ(WaitForSingleObject(done.get(), 5000), WAIT_OBJECT_0);
}

TEST(Threads, PrioritiesAreRecorded) {
  Handle go(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  // Waiting for go keeps the thread alive while its priority is changed and read.
  Handle thread(Spawn([&]() -> DWORD { return WaitForSingleObject(go.get(), 5000); }));
  EXPECT_EQ(GetThreadPriority(thread.get()), THREAD_PRIORITY_NORMAL);
  for (int priority : {THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_BELOW_NORMAL,
                       THREAD_PRIORITY_IDLE, THREAD_PRIORITY_NORMAL}) {
    EXPECT_TRUE(SetThreadPriority(thread.get(), priority));
    EXPECT_EQ(GetThreadPriority(thread.get()), priority);
  }
  // The named levels are -2 to 2, -15 and 15, so 3, -3, 16 and -16 lie just outside them. A
  // refused value must leave the recorded priority as it was.
  for (int priority : {3, -3, 16, -16, 100}) {
    SetLastError(0);
    EXPECT_FALSE(SetThreadPriority(thread.get(), priority));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  EXPECT_EQ(GetThreadPriority(thread.get()), THREAD_PRIORITY_NORMAL);
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_ABOVE_NORMAL);
  SetLastError(0);
  // The handle is valid but belongs to an event, so the call fails instead of returning a
  // priority.
  EXPECT_EQ(GetThreadPriority(go.get()), THREAD_PRIORITY_ERROR_RETURN);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetEvent(go.get());
  EXPECT_EQ(WaitForSingleObject(thread.get(), 5000), WAIT_OBJECT_0);
}

TEST(Threads, Ids) {
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
  DWORD other = 0;
  // This thread was not started through CreateThread, yet it must have a distinct id of its own.
  // The join makes the value ready to read.
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, GetCurrentThreadId());
}

}  // namespace
