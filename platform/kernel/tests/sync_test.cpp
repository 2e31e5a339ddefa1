/*
 * Exercises events, mutexes, semaphores and thread handles through the wait calls: what a wait
 * returns, what it takes from the object and which error a refused call leaves. Tests that need a
 * thread to be blocked first poll WaitersOn through Eventually and signal only then, so they do
 * not depend on how threads are scheduled. Most waits that should succeed have a limit of five
 * seconds, so a lost wake-up fails the test instead of hanging it. Take looks at an object's state
 * by waiting on it, which also uses up an auto-reset event or a semaphore count.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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

// Whether a zero-time wait on the object succeeds (and so takes it).
bool Take(HANDLE h) { return WaitForSingleObject(h, 0) == WAIT_OBJECT_0; }

// One object of each kind, all starting unsignalled. The array only borrows the handles and must
// stay the last member, because members are initialised in the order they are declared.
struct ThreeObjects {
  Handle autoEvent{CreateEvent(nullptr, FALSE, FALSE, nullptr)};
  Handle manualEvent{CreateEvent(nullptr, TRUE, FALSE, nullptr)};
  Handle semaphore{CreateSemaphore(nullptr, 0, 5, nullptr)};
  HANDLE all[3] = {autoEvent.get(), manualEvent.get(), semaphore.get()};
};

TEST(Waits, AnyAndAllWithTimeouts) {
  // The index in expected follows ThreeObjects::all: 0 is the auto event, 1 the manual event, 2
  // the semaphore. The last three fields show what the wait took. A manual event stays signalled
  // after a successful wait, while a wait for all that times out must leave everything as it was.
  struct Case {
    const char* what;
    bool signalAuto, signalManual, signalSemaphore;
    BOOL waitAll;
    DWORD timeout;
    DWORD expected;
    // What is left signalled afterwards: auto event, manual event, semaphore.
    bool autoLeft, manualLeft, semaphoreLeft;
  };
  const Case cases[] = {
      {"nothing signalled, zero time-out", false, false, false, FALSE, 0, WAIT_TIMEOUT, false, false, false},
      {"nothing signalled, short time-out", false, false, false, FALSE, 20, WAIT_TIMEOUT, false, false, false},
      {"any: the one signalled", false, true, false, FALSE, 0, WAIT_OBJECT_0 + 1, false, true, false},
      {"any: the lowest index wins", true, false, true, FALSE, 0, WAIT_OBJECT_0, false, false, true},
      {"all: one missing takes nothing", true, true, false, TRUE, 20, WAIT_TIMEOUT, true, true, false},
      {"all: takes every one", true, true, true, TRUE, 0, WAIT_OBJECT_0, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh objects for each row, since both the wait and the checks after it change them.
    ThreeObjects o;
    if (c.signalAuto) SetEvent(o.autoEvent.get());
    if (c.signalManual) SetEvent(o.manualEvent.get());
    if (c.signalSemaphore) ReleaseSemaphore(o.semaphore.get(), 1, nullptr);
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(WaitForMultipleObjects(3, o.all, c.waitAll, c.timeout), c.expected);
    if (c.expected == WAIT_TIMEOUT) {
      // Only a lower bound: a busy machine may return late, but a wait must not end early.
      EXPECT_GE(GetTickCount64() - start, c.timeout);
    }
    EXPECT_EQ(Take(o.autoEvent.get()), c.autoLeft);
    EXPECT_EQ(Take(o.manualEvent.get()), c.manualLeft);
    EXPECT_EQ(Take(o.semaphore.get()), c.semaphoreLeft);
  }
}

TEST(Waits, WakesWhenAnotherThreadSignals) {
  ThreeObjects o;
  std::thread signaller([&] {
    // Releases only after the main thread is waiting, so the wait has to be woken and cannot find
    // the semaphore ready.
    Eventually([&] { return WaitersOn(o.manualEvent.get()) == 1; });
    ReleaseSemaphore(o.semaphore.get(), 1, nullptr);
  });
  EXPECT_EQ(WaitForMultipleObjects(3, o.all, FALSE, INFINITE), WAIT_OBJECT_0 + 2);
  signaller.join();
}

TEST(Waits, AbandonedMutexIsReportedOnceToTheNextWaiter) {
  struct Case {
    const char* what;
    bool layerThread;
  };
  // The mutex must be noticed as abandoned both for threads started through Spawn and for a plain
  // std::thread.
  for (const Case c : {Case{"thread of the layer", true}, Case{"std::thread", false}}) {
    SCOPED_TRACE(c.what);
    Handle mutex(CreateMutex(nullptr, FALSE, nullptr));
    Handle event(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    auto body = [&]() -> DWORD {
      EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
      return 0;  // ends owning it
    };
    if (c.layerThread) {
      Handle thread(Spawn(body));
      ASSERT_EQ(WaitForSingleObject(thread.get(), 5000), WAIT_OBJECT_0);
    } else {
      std::thread(body).join();
    }
    HANDLE both[] = {event.get(), mutex.get()};
    // The mutex has index 1 in the array, hence WAIT_ABANDONED_0 + 1. An abandoned mutex is still
    // handed to the waiter, which is why it can be released on the next line.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 5000), WAIT_ABANDONED_0 + 1);
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
    // The second wait gives the ordinary result: the abandonment has been reported and is
    // forgotten.
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
  }
}

TEST(Waits, ThreadHandleIsSignalledAtExit) {
  Handle go(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  // The exit code tells whether the thread was let go (42) or gave up waiting (1).
  Handle thread(Spawn([&]() -> DWORD { return WaitForSingleObject(go.get(), 5000) == WAIT_OBJECT_0 ? 42 : 1; }));
  ASSERT_TRUE(thread);
  DWORD code = 0;
  // Nobody has set go yet, so the thread is still running and its handle is unsignalled.
  EXPECT_EQ(WaitForSingleObject(thread.get(), 10), WAIT_TIMEOUT);
  ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  Handle other(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  HANDLE both[] = {other.get(), thread.get()};
  SetEvent(go.get());
  // The other event is never set, so the wait can only end through the thread handle at index 1.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 5000), WAIT_OBJECT_0 + 1);
  ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
  EXPECT_EQ(code, 42u);
}

// Two threads wait for all of overlapping sets that share one auto-reset event: each setting of the
// shared event must be taken by exactly one of them.
TEST(Waits, WaitForAllIsAtomic) {
  constexpr int kRounds = 300;
  Handle shared(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  // Both private events are manual and always set, so the shared event alone decides which
  // thread's wait succeeds.
  Handle left(CreateEvent(nullptr, TRUE, TRUE, nullptr));
  Handle right(CreateEvent(nullptr, TRUE, TRUE, nullptr));
  // Room for twice the rounds, so that surplus takes would be counted and not refused at the
  // maximum.
  Handle taken(CreateSemaphore(nullptr, 0, kRounds * 2, nullptr));
  std::atomic<bool> stop{false};
  std::atomic<int> takes{0};
  auto waiter = [&](HANDLE own) {
    HANDLE set[] = {shared.get(), own};
    while (!stop) {
      // The short time-out lets the loop look at stop regularly.
      if (WaitForMultipleObjects(2, set, TRUE, 5) == WAIT_OBJECT_0) {
        ++takes;
        ReleaseSemaphore(taken.get(), 1, nullptr);
      }
    }
  };
  std::thread a(waiter, left.get());
  std::thread b(waiter, right.get());
  for (int i = 0; i < kRounds; ++i) {
    SetEvent(shared.get());
    // Each round waits until its signal has been taken. Setting an auto-reset event that is
    // already set leaves just one signal, and the count would fall short.
    ASSERT_EQ(WaitForSingleObject(taken.get(), 5000), WAIT_OBJECT_0) << "round " << i;
  }
  stop = true;
  a.join();
  b.join();
  EXPECT_EQ(takes.load(), kRounds);
  // No take is left over beyond one for each round.
  EXPECT_EQ(WaitForSingleObject(taken.get(), 0), WAIT_TIMEOUT);
}

TEST(Waits, BadHandlesAndCounts) {
  // Created signalled and then closed, so a wait that still reached the object would succeed
  // instead of failing.
  HANDLE closed = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  Handle good(CreateEvent(nullptr, TRUE, TRUE, nullptr));
  Handle mutex(CreateMutex(nullptr, FALSE, nullptr));
  HANDLE withClosed[] = {good.get(), closed};
  HANDLE sameTwice[] = {good.get(), good.get()};
  // One more than a wait accepts. With the full count it is too many, and with one less it serves
  // the duplicate check at the end.
  HANDLE many[MAXIMUM_WAIT_OBJECTS + 1];
  for (auto& h : many) h = good.get();
  LONG previous = 0;
  DWORD code = 0;
  // Three kinds of refusal: handles that are closed or null, handles of the wrong kind of object,
  // and bad counts or arrays. Naming one object twice is an error only when waiting for all.
  struct Case {
    const char* what;
    std::function<bool()> call;  // true when the call reported failure
    DWORD error;
  };
  const Case cases[] = {
      {"wait on closed", [&] { return WaitForSingleObject(closed, 0) == WAIT_FAILED; }, ERROR_INVALID_HANDLE},
      {"wait on null", [&] { return WaitForSingleObject(nullptr, 0) == WAIT_FAILED; }, ERROR_INVALID_HANDLE},
      {"wait any with a closed one", [&] { return WaitForMultipleObjects(2, withClosed, FALSE, 0) == WAIT_FAILED; },
       ERROR_INVALID_HANDLE},
      {"zero count", [&] { return WaitForMultipleObjects(0, withClosed, FALSE, 0) == WAIT_FAILED; },
       ERROR_INVALID_PARAMETER},
      {"too many", [&] { return WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, many, FALSE, 0) == WAIT_FAILED; },
       ERROR_INVALID_PARAMETER},
      {"null array", [&] { return WaitForMultipleObjects(1, nullptr, FALSE, 0) == WAIT_FAILED; },
       ERROR_INVALID_PARAMETER},
      {"all with one twice", [&] { return WaitForMultipleObjects(2, sameTwice, TRUE, 0) == WAIT_FAILED; },
       ERROR_INVALID_PARAMETER},
      {"set closed", [&] { return !SetEvent(closed); }, ERROR_INVALID_HANDLE},
      {"reset closed", [&] { return !ResetEvent(closed); }, ERROR_INVALID_HANDLE},
      {"pulse closed", [&] { return !PulseEvent(closed); }, ERROR_INVALID_HANDLE},
      {"set a mutex", [&] { return !SetEvent(mutex.get()); }, ERROR_INVALID_HANDLE},
      {"release an event as mutex", [&] { return !ReleaseMutex(good.get()); }, ERROR_INVALID_HANDLE},
      {"release closed semaphore", [&] { return !ReleaseSemaphore(closed, 1, &previous); }, ERROR_INVALID_HANDLE},
      {"exit code of an event", [&] { return !GetExitCodeThread(good.get(), &code); }, ERROR_INVALID_HANDLE},
      {"suspend closed", [&] { return SuspendThread(closed) == static_cast<DWORD>(-1); }, ERROR_INVALID_HANDLE},
      {"resume closed", [&] { return ResumeThread(closed) == static_cast<DWORD>(-1); }, ERROR_INVALID_HANDLE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    EXPECT_TRUE(c.call());
    EXPECT_EQ(GetLastError(), c.error);
  }
  // Waiting for any may name one object twice.
  EXPECT_EQ(WaitForMultipleObjects(2, sameTwice, FALSE, 0), WAIT_OBJECT_0);
  // The count is allowed here, but every slot names the same event, which a wait for all refuses.
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many, TRUE, 0), WAIT_FAILED);
}

TEST(Waits, PseudoHandlesOfTheCurrentThreadAndProcess) {
  // Neither has ended while we ask.
  EXPECT_EQ(WaitForSingleObject(GetCurrentThread(), 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(GetCurrentProcess(), 0), WAIT_TIMEOUT);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(GetCurrentThread(), &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));

  // A thread that the layer did not start can hand out a real handle to itself.
  HANDLE real = nullptr;
  Handle release(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  Handle ready(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  std::thread worker([&] {
    // GetCurrentThread gives a pseudo handle that means whichever thread uses it. Only the
    // duplicated handle still means this worker when the main thread waits on it.
    EXPECT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &real, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    // Set after real has been written. The main thread waits for this before it reads the
    // variable.
    SetEvent(ready.get());
    WaitForSingleObject(release.get(), 5000);
  });
  EXPECT_EQ(WaitForSingleObject(ready.get(), 5000), WAIT_OBJECT_0);
  Handle thread(real);
  EXPECT_NE(real, GetCurrentThread());
  EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_TIMEOUT);
  SetEvent(release.get());
  // The handle is signalled by the end of the thread itself, before anyone joins it.
  EXPECT_EQ(WaitForSingleObject(thread.get(), 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(thread.get(), &code));
  // A std::thread returns no value, so its exit code reads as 0.
  EXPECT_EQ(code, 0u);
  worker.join();
}

TEST(Events, ManualAndAutoReset) {
  for (BOOL manual : {TRUE, FALSE}) {
    SCOPED_TRACE(manual ? "manual" : "auto");
    Handle event(CreateEvent(nullptr, manual, TRUE, nullptr));
    EXPECT_TRUE(Take(event.get()));
    // A manual event can be taken again and again until it is reset.
    EXPECT_EQ(Take(event.get()), manual != FALSE);  // an auto event is reset by the first wait
    ASSERT_TRUE(SetEvent(event.get()));
    ASSERT_TRUE(ResetEvent(event.get()));
    EXPECT_FALSE(Take(event.get()));
    // Pulsing with nobody waiting leaves it reset.
    ASSERT_TRUE(PulseEvent(event.get()));
    EXPECT_FALSE(Take(event.get()));
  }
}

TEST(Events, PulseReleasesTheCurrentWaiters) {
  // A pulse frees all current waiters of a manual event but just one of an auto-reset event.
  struct Case {
    BOOL manual;
    int released;
  };
  for (const Case c : {Case{TRUE, 2}, Case{FALSE, 1}}) {
    SCOPED_TRACE(c.manual ? "manual" : "auto");
    Handle event(CreateEvent(nullptr, c.manual, FALSE, nullptr));
    std::atomic<int> released{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
      waiters.emplace_back([&] {
        if (WaitForSingleObject(event.get(), 5000) == WAIT_OBJECT_0) ++released;
        ++finished;
      });
    }
    // Both threads must already be waiting, since a pulse is not kept for those that come later.
    ASSERT_TRUE(Eventually([&] { return WaitersOn(event.get()) == 2; }));
    ASSERT_TRUE(PulseEvent(event.get()));
    ASSERT_TRUE(Eventually([&] { return released.load() == c.released; }));
    Sleep(30);  // a wrongly released second waiter would show up by now
    EXPECT_EQ(released.load(), c.released);
    // The event is unsignalled again after the pulse, whichever kind it is.
    EXPECT_FALSE(Take(event.get()));
    // With the auto-reset event one thread is still blocked and would otherwise hold up the join
    // until its time-out.
    if (finished < 2) {
      ASSERT_TRUE(SetEvent(event.get()));  // lets the waiter the pulse left go
    }
    for (auto& t : waiters) t.join();
  }
}

TEST(Mutexes, RecursiveOwnershipAndNotOwner) {
  // Created already owned by this thread. The wait below makes it two, so two releases are needed
  // before another thread can have it.
  Handle mutex(CreateMutex(nullptr, TRUE, nullptr));
  ASSERT_TRUE(mutex);
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);  // owned twice now
  std::thread([&] {
    SetLastError(0);
    // Only the owner may release. The failed attempt must not lower the count, as the time-out
    // after it shows.
    EXPECT_FALSE(ReleaseMutex(mutex.get()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_TIMEOUT);
  }).join();
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  std::thread([&] { EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_TIMEOUT); }).join();
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  SetLastError(0);
  // One release too many is refused even for the thread that owned it before.
  EXPECT_FALSE(ReleaseMutex(mutex.get()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  std::thread([&] {
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
  }).join();
}

TEST(Mutexes, WaiterGetsTheMutexWhenReleased) {
  Handle mutex(CreateMutex(nullptr, TRUE, nullptr));
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    got = WaitForSingleObject(mutex.get(), 5000) == WAIT_OBJECT_0;
    ReleaseMutex(mutex.get());
  });
  ASSERT_TRUE(Eventually([&] { return WaitersOn(mutex.get()) == 1; }));
  // The waiter is blocked and cannot have the mutex while this thread owns it.
  EXPECT_FALSE(got);
  ASSERT_TRUE(ReleaseMutex(mutex.get()));
  waiter.join();
  EXPECT_TRUE(got);
}

TEST(Semaphores, CountsAndMaximum) {
  Handle semaphore(CreateSemaphore(nullptr, 2, 3, nullptr));
  ASSERT_TRUE(semaphore);
  EXPECT_TRUE(Take(semaphore.get()));
  EXPECT_TRUE(Take(semaphore.get()));
  EXPECT_FALSE(Take(semaphore.get()));
  // Set to -1 so that it shows whether a call wrote the earlier count. The refused release must
  // leave it alone.
  LONG previous = -1;
  ASSERT_TRUE(ReleaseSemaphore(semaphore.get(), 2, &previous));
  EXPECT_EQ(previous, 0);
  previous = -1;
  SetLastError(0);
  EXPECT_FALSE(ReleaseSemaphore(semaphore.get(), 2, &previous));  // 2 + 2 > 3
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  EXPECT_EQ(previous, -1);
  SetLastError(0);
  // Releasing nothing is an invalid parameter, not a success without effect.
  EXPECT_FALSE(ReleaseSemaphore(semaphore.get(), 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The refused calls changed nothing: the count is still 2, and this release brings it to the
  // maximum of 3, which the loop below takes.
  ASSERT_TRUE(ReleaseSemaphore(semaphore.get(), 1, &previous));
  EXPECT_EQ(previous, 2);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Take(semaphore.get()));
  EXPECT_FALSE(Take(semaphore.get()));
}

TEST(Semaphores, InvalidCountsAreRefused) {
  struct Case {
    LONG initial, maximum;
  };
  // The maximum must be at least 1 and the initial count between 0 and the maximum. The rows break
  // this with a zero maximum, a negative start, a start above the maximum and a negative maximum.
  for (const Case c : {Case{0, 0}, Case{-1, 1}, Case{2, 1}, Case{0, -5}}) {
    SCOPED_TRACE(testing::Message() << c.initial << "/" << c.maximum);
    SetLastError(0);
    EXPECT_EQ(CreateSemaphore(nullptr, c.initial, c.maximum, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

TEST(Names, OpeningWithoutANameIsRefused) {
  // The cast gives both list elements one type, which the loop needs to deduce the list.
  for (LPCSTR name : {static_cast<LPCSTR>(nullptr), ""}) {
    SetLastError(0);
    EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, name), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(OpenMutex(MUTEX_ALL_ACCESS, FALSE, name), nullptr);
    EXPECT_EQ(OpenSemaphore(SEMAPHORE_ALL_ACCESS, FALSE, name), nullptr);
  }
}

}  // namespace
