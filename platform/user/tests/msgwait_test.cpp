/*
 * Exercises waits that cover kernel handles and the calling thread's message queue together, and
 * the hook that lets a UI loop do a thread's sleeping. Results are read by position: with n
 * handles, WAIT_OBJECT_0 + n stands for the queue and a lower value for a handle. Helper threads
 * act after a short sleep so that the main thread is normally already blocked, and the long
 * timeouts only bound a failure. The tests use the queue of the thread they run on, so leftover
 * messages or timers would disturb the next test; hence the draining and KillTimer calls.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kernel/sync.h"
#include "kernel/threads.h"
#include "testing/test_support.h"
#include "user/event_loop_hook.h"
#include "user/tests/test_window.h"

namespace {

using vs::user::testing::CreateRecordingWindow;
using vs::user::testing::Recorder;
using Clock = std::chrono::steady_clock;

// A manual-reset event that starts unset. Once set it satisfies each later wait until it is reset,
// and its handle is closed when the test's scope ends.
class Event {
 public:
  Event() : handle_(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}
  ~Event() { CloseHandle(handle_); }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

TEST(MsgWait, WakesForAPostFromAnotherThreadAndForAnEvent) {
  Event event;
  HANDLE handles[] = {event.Get()};
  Recorder recorder;
  HWND hwnd = CreateRecordingWindow(&recorder);

  std::thread poster([hwnd] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    PostMessage(hwnd, WM_USER, 0, 0);
  });
  // One handle is passed, so index 0 is the event and index 1 the queue.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, handles, FALSE, 5000, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  poster.join();
  // Takes the WM_USER out, so that the next wait is ended by the event and not by this earlier
  // post.
  vs::user::testing::PumpWaiting();

  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SetEvent(event.Get());
  });
  EXPECT_EQ(MsgWaitForMultipleObjects(1, handles, FALSE, 5000, QS_ALLINPUT), WAIT_OBJECT_0);
  setter.join();
  DestroyWindow(hwnd);
}

TEST(MsgWait, WakesForANamedEventSetByAnotherProcess) {
  // The name is what lets the child process open the same event. It is manual-reset, so a set that
  // comes before the wait begins is not lost.
  HANDLE named = CreateEvent(nullptr, TRUE, FALSE, "VsUserMsgWaitEvent");
  ASSERT_NE(named, nullptr);
  HANDLE handles[] = {named};
  int pid = vs::testing::StartChild({vs::testing::TestBinary("VsUserChild"), "set-event", "VsUserMsgWaitEvent"});
  EXPECT_EQ(MsgWaitForMultipleObjects(1, handles, FALSE, 10000, QS_ALLINPUT), WAIT_OBJECT_0);
  // An exit code of 0 tells a child that did its work from one that failed after the event was
  // seen.
  EXPECT_EQ(vs::testing::WaitChild(pid), 0);
  // The queue still wakes the wait while it polls the named event.
  ResetEvent(named);
  // The init capture is evaluated on the test's thread, so tid names the waiting thread; calling
  // GetCurrentThreadId inside the lambda would post to the poster itself.
  std::thread poster([tid = GetCurrentThreadId()] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    PostThreadMessage(tid, WM_USER, 0, 0);
  });
  EXPECT_EQ(MsgWaitForMultipleObjects(1, handles, FALSE, 5000, QS_POSTMESSAGE), WAIT_OBJECT_0 + 1);
  poster.join();
  vs::user::testing::PumpWaiting();
  CloseHandle(named);
}

TEST(MsgWait, SeesOnlyNewInputOfTheMaskUnlessAskedForAnyInput) {
  Event event;
  HANDLE handles[] = {event.Get()};
  // With a null window the message goes to the calling thread's own queue, so input is waiting
  // before the first case.
  PostMessage(nullptr, WM_USER, 0, 0);
  struct Case {
    const char* what;
    DWORD count;
    DWORD mask;
    DWORD flags;
    DWORD expected;
  };
  // The cases share that one message, so a wait must not use up its newness: the second still sees
  // it after the first. With no handles the queue's index is 0, hence WAIT_OBJECT_0. The third
  // mask leaves posted messages out and runs into the 10 ms timeout.
  for (const Case& c : {Case{"new input, objects", 1, QS_ALLINPUT, 0, WAIT_OBJECT_0 + 1},
                        Case{"new input, no objects", 0, QS_POSTMESSAGE, 0, WAIT_OBJECT_0},
                        Case{"other kind only", 1, QS_TIMER | QS_SENDMESSAGE, 0, WAIT_TIMEOUT}}) {
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(c.count, handles, 10, c.mask, c.flags), c.expected) << c.what;
  }
  // Looking at the queue makes the waiting message old news.
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
  // The message is still queued but no longer new, so the wait times out unless
  // MWMO_INPUTAVAILABLE makes messages already looked at count too.
  for (const Case& c : {Case{"looked at, objects", 1, QS_ALLINPUT, 0, WAIT_TIMEOUT},
                        Case{"looked at, no objects", 0, QS_ALLINPUT, 0, WAIT_TIMEOUT},
                        Case{"any input", 1, QS_ALLINPUT, MWMO_INPUTAVAILABLE, WAIT_OBJECT_0 + 1},
                        Case{"any input, no objects", 0, QS_POSTMESSAGE, MWMO_INPUTAVAILABLE, WAIT_OBJECT_0}}) {
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(c.count, handles, 10, c.mask, c.flags), c.expected) << c.what;
  }
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));

  SetLastError(0);
  HANDLE bad[] = {reinterpret_cast<HANDLE>(0x4444)};
  EXPECT_EQ(MsgWaitForMultipleObjects(1, bad, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // 0x80 is not an accepted flag here, so the call fails at once even with no handles to check.
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, 0x80), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(MsgWait, WakesWhenATimerFallsDue) {
  Event event;
  HANDLE handles[] = {event.Get()};
  // Without a window the id argument is not used; the returned id is the one that arrives in
  // wParam.
  UINT_PTR id = SetTimer(nullptr, 0, 30, nullptr);
  auto start = Clock::now();
  EXPECT_EQ(MsgWaitForMultipleObjects(1, handles, FALSE, 5000, QS_TIMER), WAIT_OBJECT_0 + 1);
  // The bound is 5 ms under the 30 ms period, to allow for rounding between the timer and this
  // clock.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(25));
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(msg.wParam, id);
  KillTimer(nullptr, id);
}

TEST(MsgWait, WaitAllNeedsTheObjectsAndInput) {
  Event first, second;
  HANDLE handles[] = {first.Get(), second.Get()};
  SetEvent(first.Get());
  SetEvent(second.Get());
  // Both events are set, yet wait-all also wants input, so the empty queue alone causes the
  // timeout.
  EXPECT_EQ(MsgWaitForMultipleObjects(2, handles, TRUE, 10, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));
  PostMessage(nullptr, WM_USER, 0, 0);
  EXPECT_EQ(MsgWaitForMultipleObjects(2, handles, TRUE, 10, QS_ALLINPUT), WAIT_OBJECT_0);
  vs::user::testing::PumpWaiting();
}

// A UI loop stand-in: counts the calls and sleeps on a condition variable.
class FakeLoop : public vs::user::EventLoopHook {
 public:
  // May run on a posting thread while the window's thread sleeps in WaitForInput, so the state is
  // changed under the mutex.
  void QueueHasInput() override {
    std::lock_guard guard(mutex_);
    ++inputs_;
    woken_ = true;
    wake_.notify_all();
  }
  void WaitForInput(DWORD timeoutMs) override {
    std::unique_lock lock(mutex_);
    ++waits_;
    // An infinite wait is cut to 5 seconds, so that a missed wake cannot block the sleep forever.
    auto limit = timeoutMs == INFINITE ? std::chrono::milliseconds(5000) : std::chrono::milliseconds(timeoutMs);
    // The flag outlasts the notification: input that arrives before the sleep starts makes this
    // return at once.
    wake_.wait_for(lock, limit, [this] { return woken_; });
    woken_ = false;
  }
  bool CreatePeer(HWND hwnd, const CREATESTRUCT& create) override {
    std::lock_guard guard(mutex_);
    // A refused window is recorded too, since this comes before the name check.
    peers_.push_back(hwnd);
    if (create.lpszName && std::string(create.lpszName) == "refuse") {
      // The error set here has to survive the failed creation, because the test reads it after
      // CreateWindowEx returns null.
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    return true;
  }
  void DestroyPeer(HWND hwnd) override {
    std::lock_guard guard(mutex_);
    destroyed_.push_back(hwnd);
  }
  int Inputs() {
    std::lock_guard guard(mutex_);
    return inputs_;
  }
  int Waits() {
    std::lock_guard guard(mutex_);
    return waits_;
  }
  // Returns a copy made under the lock, so the caller can compare it while other threads still
  // call the hook.
  std::vector<HWND> Peers() {
    std::lock_guard guard(mutex_);
    return peers_;
  }
  std::vector<HWND> Destroyed() {
    std::lock_guard guard(mutex_);
    return destroyed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
  int inputs_ = 0, waits_ = 0;
  std::vector<HWND> peers_, destroyed_;
};

// Removes the hook on leaving the scope, also when a failed ASSERT returns early, so later tests
// run without it.
class HookInstalled {
 public:
  explicit HookInstalled(std::shared_ptr<vs::user::EventLoopHook> hook) { vs::user::SetEventLoopHook(std::move(hook)); }
  ~HookInstalled() { vs::user::SetEventLoopHook(nullptr); }
};

TEST(EventLoopHook, GuiThreadWaitsInTheHookAndItLearnsOfInput) {
  auto loop = std::make_shared<FakeLoop>();
  HookInstalled installed(loop);
  Recorder recorder;
  HWND hwnd = CreateRecordingWindow(&recorder);
  std::thread poster([hwnd] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    PostMessage(hwnd, WM_USER, 0, 0);
  });
  MSG msg;
  // The queue is empty until the post 20 ms later, so GetMessage has to sleep, and that sleep must
  // go through the hook.
  ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
  poster.join();
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
  // Lower bounds, because the loop may be woken and put to sleep more than once for one message.
  EXPECT_GE(loop->Waits(), 1);
  EXPECT_GE(loop->Inputs(), 1);
  // Message-only windows never reach the hook; others are created through it.
  EXPECT_TRUE(loop->Peers().empty());
  HWND visible = CreateWindowEx(0, vs::user::testing::RecordingClass(), "shown", 0, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, &recorder);
  ASSERT_NE(visible, nullptr);
  EXPECT_EQ(loop->Peers(), std::vector<HWND>{visible});
  SetLastError(0);
  EXPECT_EQ(CreateWindowEx(0, vs::user::testing::RecordingClass(), "refuse", 0, 0, 0, 10, 10, nullptr, nullptr,
                           nullptr, &recorder),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  DestroyWindow(visible);
  // Being the first entry also shows that the refused window was not reported as destroyed before
  // this one.
  EXPECT_EQ(loop->Destroyed().front(), visible);
  DestroyWindow(hwnd);
}

TEST(EventLoopHook, NextTimerIsReported) {
  // Holds only while this thread has no timer, so a timer left by an earlier test would fail here.
  EXPECT_EQ(vs::user::MillisecondsToNextTimer(), INFINITE);
  UINT_PTR id = SetTimer(nullptr, 0, 10000, nullptr);
  DWORD left = vs::user::MillisecondsToNextTimer();
  // The wide margin under 10000 allows for a slow machine between the two calls.
  EXPECT_GT(left, 5000u);
  EXPECT_LE(left, 10000u);
  KillTimer(nullptr, id);
}

}  // namespace
