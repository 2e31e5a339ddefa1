/*
 * Tests a command queue between sender threads and a worker, and the posting of notifications to
 * windows. A posted command returns at once, while a sent one blocks until it is answered through
 * its reply, or until the queue is cleared or destroyed; a timed wait can also run out. Some tests
 * drain the queue on a worker thread, others leave commands untaken or take them on the test's own
 * thread to control what is queued. The window tests post to windows of their own thread and read
 * the messages back there.
 */
#include "common/worker/command_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "common/worker/window_notify.h"
#include "kernel/sync.h"
#include "kernel/waits.h"
#include "user/messages.h"
#include "user/windows.h"

namespace {

using namespace std::chrono;

// A worker loop over the queue: runs `handler` on every command and answers waited ones.
class TestWorker {
 public:
  template <typename Handler>
  TestWorker(CommandQueue& queue, Handler handler) : queue_(queue) {
    // Started in the constructor's body, when queue_ and stop_ are already initialized, because
    // the thread reads both at once.
    thread_ = std::thread([this, handler] {
      while (!stop_) {
        // The wait is limited to 20 ms so that the loop sees stop_ even when no command arrives;
        // the destructor does not signal the event.
        WaitForSingleObject(queue_.CommandEvent(), 20);
        WorkerCommand command;
        // Empties the queue on each wake, because the event resets itself and one signal may stand
        // for several commands.
        while (queue_.TakeNext(command)) {
          const LONG result = handler(command);
          if (command.reply) command.reply->Answer(result);
        }
      }
    });
  }
  // Joins before the members go away, and waits for a running handler to return. Declare the
  // worker after the queue and whatever its handler refers to, so that it is destroyed first.
  ~TestWorker() {
    stop_ = true;
    thread_.join();
  }

 private:
  CommandQueue& queue_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Has no time limit, so use it only where nobody takes commands meanwhile; otherwise the count
// might never be seen.
void WaitForCount(const CommandQueue& queue, size_t count) {
  while (queue.Count() < count) std::this_thread::sleep_for(milliseconds(1));
}

TEST(CommandQueue, SendReturnsTheWorkersResult) {
  CommandQueue queue;
  ASSERT_TRUE(queue.IsValid());
  TestWorker worker(queue, [](const WorkerCommand& c) { return c.value * 10 + c.parameter; });
  // The arguments are code, value and parameter, so the handler computes 4 * 10 + 2 = 42.
  EXPECT_EQ(queue.Send(10001, 4, 2), 42);
  EXPECT_EQ(queue.Queue(10001, 5, 0, 1000), 50);
  EXPECT_EQ(queue.Queue(10001, 6, 0, 0), 0);  // posted: no wait, no result
}

TEST(CommandQueue, ConcurrentSendersEachGetTheirOwnAnswer) {
  CommandQueue queue;
  TestWorker worker(queue, [](const WorkerCommand& c) { return c.value + 1; });
  std::vector<std::future<bool>> senders;
  for (int t = 0; t < 4; ++t) {
    senders.push_back(std::async(std::launch::async, [&queue, t] {
      for (LONG i = 0; i < 200; ++i) {
        // Values never repeat across threads (0 to 199, 1000 to 1199 and so on), so an answer
        // given to the wrong sender is noticed.
        const LONG value = t * 1000 + i;
        if (queue.Send(20, value, 0) != value + 1) return false;
      }
      return true;
    }));
  }
  for (auto& sender : senders) EXPECT_TRUE(sender.get());
}

TEST(CommandQueue, TimedOutSenderGetsItsValueAndTheLateAnswerGoesNowhere) {
  CommandQueue queue;
  // Manual-reset, so it stays signaled once set. The inner block joins the worker, which waits on
  // this handle, before the handle is closed.
  HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> ran{0};
  {
    TestWorker worker(queue, [&](const WorkerCommand& c) {
      if (c.code == 7) WaitForSingleObject(release, INFINITE);
      ++ran;
      return c.value + 100;
    });
    const auto start = steady_clock::now();
    // The worker is held until SetEvent, so the wait must run out, and the sender gets back its
    // own 3 rather than the handler's 103.
    EXPECT_EQ(queue.Queue(7, 3, 0, 10), 3);
    EXPECT_LT(steady_clock::now() - start, seconds(2));
    // The sender's frame is gone; the worker still runs the command and answers into shared state.
    SetEvent(release);
    EXPECT_EQ(queue.Send(8, 1, 0), 101);  // its own answer, not the late one
    EXPECT_EQ(ran.load(), 2);
  }
  CloseHandle(release);
}

TEST(CommandQueue, PostedRepeatsMergeIntoTheNewest) {
  struct Step {
    WORD code;
    LONG value;
    bool waited;
  };
  struct Case {
    const char* what;
    std::vector<Step> queued;
    std::vector<std::pair<WORD, LONG>> run;  // (code, value) in the order they ran
  };
  const Case cases[] = {
      {"three repeats", {{5, 1, false}, {5, 2, false}, {5, 3, false}}, {{5, 3}}},
      {"two repeats", {{5, 1, false}, {5, 2, false}}, {{5, 2}}},
      {"other codes keep their place", {{5, 1, false}, {6, 1, false}, {5, 2, false}, {6, 2, false}}, {{5, 2}, {6, 2}}},
      {"waited commands stand alone", {{5, 1, true}, {5, 2, true}}, {{5, 1}, {5, 2}}},
      {"a waited command ends the run",
       {{5, 1, false}, {5, 2, false}, {5, 3, true}, {5, 4, false}},
       {{5, 2}, {5, 3}, {5, 4}}},
  };
  for (const Case& c : cases) {
    // No worker runs here, so nothing is taken until all steps are queued. In the last case posts
    // 1 and 2 merge into 2, the waited 3 runs by itself, and post 4 cannot merge across it.
    CommandQueue queue;
    std::vector<std::future<LONG>> senders;
    for (const Step& step : c.queued) {
      if (step.waited) {
        // Send blocks and needs a thread of its own. Waiting for the count to rise fixes its place
        // before the next step is queued.
        const size_t before = queue.Count();
        senders.push_back(std::async(std::launch::async, [&queue, step] { return queue.Send(step.code, step.value, 0); }));
        WaitForCount(queue, before + 1);
      } else {
        queue.Post(step.code, step.value, 0);
      }
    }
    std::vector<std::pair<WORD, LONG>> run;
    WorkerCommand command;
    while (queue.TakeNext(command)) {
      run.emplace_back(command.code, command.value);
      if (command.reply) command.reply->Answer(command.value * 2);
    }
    EXPECT_EQ(run, c.run) << c.what;
    // A future from std::async blocks in its destructor until the task ends, so this check reports
    // an unanswered sender before that happens.
    for (auto& sender : senders) EXPECT_EQ(sender.wait_for(seconds(5)), std::future_status::ready) << c.what;
  }
}

TEST(CommandQueue, ClearingAbandonsWaitingSenders) {
  auto queue = std::make_unique<CommandQueue>();
  auto sender = std::async(std::launch::async, [&] { return queue->Send(9, 77, 0); });
  // The command must be queued before Clear; sent afterwards, it would wait with no worker to
  // answer it.
  WaitForCount(*queue, 1);
  queue->Clear();
  EXPECT_EQ(sender.get(), 77);
  EXPECT_EQ(queue->Count(), 0u);

  auto late = std::async(std::launch::async, [&] { return queue->Send(9, 78, 0); });
  WaitForCount(*queue, 1);
  queue.reset();  // a queue that goes away answers too
  EXPECT_EQ(late.get(), 78);
}

TEST(CommandQueue, CommandEventWakesTheWorker) {
  CommandQueue queue;
  EXPECT_EQ(WaitForSingleObject(queue.CommandEvent(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  queue.Post(3, 0, 0);
  EXPECT_EQ(WaitForSingleObject(queue.CommandEvent(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(queue.CommandEvent(), 0), static_cast<DWORD>(WAIT_TIMEOUT));  // auto-reset
}

HWND CreateTarget() {
  // A static initializer runs once per process; registering the same class name a second time
  // would fail.
  static const bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = "VsNotifyTarget";
    return RegisterClass(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  // HWND_MESSAGE makes a message-only window, which is never shown but has messages posted to it
  // like any other.
  return CreateWindowEx(0, "VsNotifyTarget", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

TEST(WindowNotification, ReachesALiveWindow) {
  HWND window = CreateTarget();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(PostNotification(window, WM_USER + 5, 0x03EA00CB, 9));
  MSG msg{};
  ASSERT_TRUE(PeekMessage(&msg, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 5));
  EXPECT_EQ(msg.wParam, 0x03EA00CBu);
  EXPECT_EQ(msg.lParam, 9);
  DestroyWindow(window);
}

TEST(WindowNotification, GivesUpAtOnceOnAWindowThatIsGone) {
  HWND window = CreateTarget();
  DestroyWindow(window);
  const auto start = steady_clock::now();
  EXPECT_FALSE(PostNotification(window, WM_USER, 1, 0));
  // PostMessage with a null window posts to the calling thread's own queue, so a null handle has
  // to be turned down before it gets there.
  EXPECT_FALSE(PostNotification(nullptr, WM_USER, 1, 0));
  EXPECT_LT(steady_clock::now() - start, milliseconds(100));
  MSG msg{};
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));  // nothing landed on this thread
}

TEST(WindowNotification, RetriesAFullQueueForABoundedTime) {
  HWND window = CreateTarget();
  // Nothing reads the queue, so posting goes on until the system refuses. The error code checked
  // next shows that the limit was the cause.
  while (PostMessage(window, WM_USER, 0, 0)) {
  }
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
  const auto start = steady_clock::now();
  // The only thread that could drain the queue is the one inside this call, so the retries must
  // end by themselves.
  EXPECT_FALSE(PostNotification(window, WM_USER + 1, 2, 0));
  EXPECT_LT(steady_clock::now() - start, seconds(5));
  // Once there is room again it goes through.
  MSG msg{};
  // Taking one message out makes room for the one posted next.
  ASSERT_TRUE(PeekMessage(&msg, window, 0, 0, PM_REMOVE));
  EXPECT_TRUE(PostNotification(window, WM_USER + 1, 3, 0));
  DestroyWindow(window);
}

}  // namespace
