// Named objects and child processes through the flat calls and the wait functions.
#include <gtest/gtest.h>
#include <signal.h>

#include "kernel/errors.h"
#include "kernel/process.h"
#include "kernel/sync.h"
#include "kernel/waits.h"
#include "testing/test_support.h"

namespace {

std::string Child() { return vs::testing::TestBinary("VsNamedChild"); }

// Creating a name that exists still returns a usable handle; only the last error tells the two
// outcomes apart.
TEST(NamedFlat, SecondCreationReportsTheExistingObject) {
  for (const char* name : {"NamedFlat.MutexBlock", "Global\\NamedFlat.MutexBlockGlobal"}) {
    HANDLE first = CreateMutexA(nullptr, FALSE, name);
    ASSERT_TRUE(first);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE second = CreateMutexA(nullptr, FALSE, name);
    ASSERT_TRUE(second);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(second);
    CloseHandle(first);
    // Gone with its last handle: the next start creates it anew.
    HANDLE again = CreateMutexA(nullptr, FALSE, name);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(again);
  }
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, "NamedFlat.Kind");
  ASSERT_TRUE(event);
  SetLastError(0);
  // Mutexes and events share one set of names, so a mutex can't be created under a name that a
  // live event holds.
  EXPECT_EQ(CreateMutexA(nullptr, FALSE, "NamedFlat.Kind"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0);
  EXPECT_EQ(OpenSemaphoreA(0, FALSE, "NamedFlat.None"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  CloseHandle(event);
}

TEST(NamedFlat, KilledHolderIsReportedAbandoned) {
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "NamedFlat.Ready");
  const int holder = vs::testing::StartChild({Child(), "hold-mutex", "NamedFlat.Held", "NamedFlat.Ready"});
  // The child sets this event only after taking the mutex. Without this wait, the open could come
  // before the mutex exists, or the short wait below could find it free.
  ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);
  HANDLE mutex = OpenMutexA(0, FALSE, "NamedFlat.Held");
  ASSERT_TRUE(mutex);
  EXPECT_EQ(WaitForSingleObject(mutex, 10), static_cast<DWORD>(WAIT_TIMEOUT));
  kill(holder, SIGKILL);
  vs::testing::WaitChild(holder);
  // An abandoned wait still makes this thread the owner, which is why the release succeeds. The
  // state is reported once: the next wait gets the plain result.
  EXPECT_EQ(WaitForSingleObject(mutex, 5000), static_cast<DWORD>(WAIT_ABANDONED));
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
  CloseHandle(ready);
}

TEST(NamedFlat, ProcessHandleWakesItsWaiter) {
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, "NamedFlat.Go");
  // The child waits for the event "Go" for up to ten seconds, so its process handle stays
  // unsignaled until this test sets it.
  HANDLE child = vs::kernel::StartProcess({Child(), "wait", "event", "NamedFlat.Go", "10000"});
  ASSERT_TRUE(go && child);
  EXPECT_EQ(WaitForSingleObject(child, 20), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(SetEvent(go));
  // No polling: the reaper's wake-up must end this wait, with the local event in the same wait.
  HANDLE local = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  const HANDLE both[] = {local, child};
  // The local event is never set, so only the child's end, at index 1, can finish this endless
  // wait.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
  // Starts at a value the child doesn't return, so a zero below was really written by the call.
  DWORD code = 99;
  ASSERT_TRUE(GetExitCodeProcess(child, &code));
  EXPECT_EQ(code, 0u);
  CloseHandle(child);
  CloseHandle(local);
  CloseHandle(go);
}

TEST(NamedFlat, WaitForAllTakesNamedObjectsTogetherOrNotAtAll) {
  HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 2, "NamedFlat.Slots");
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, "NamedFlat.Turn");
  ASSERT_TRUE(semaphore && event);
  const HANDLE both[] = {semaphore, event};
  // The semaphore has a count to give but the event isn't set, so the wait for both must time out
  // and keep neither.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 30), static_cast<DWORD>(WAIT_TIMEOUT));
  LONG previous = -1;
  ASSERT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(previous, 1);  // the failed wait gave its count back
  ASSERT_TRUE(SetEvent(event));
  // The release raised the count to two; this wait takes one and resets the event.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 1000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // auto-reset taken
  // A child sees the count this process left: one of the two.
  EXPECT_EQ(vs::testing::RunChild({Child(), "wait", "semaphore", "NamedFlat.Slots", "1000"}), 0);
  // The first child took the last count and ended without returning it, so this one times out
  // after 20 ms and exits with 2.
  EXPECT_EQ(vs::testing::RunChild({Child(), "wait", "semaphore", "NamedFlat.Slots", "20"}), 2);
  CloseHandle(semaphore);
  CloseHandle(event);
}

}  // namespace
