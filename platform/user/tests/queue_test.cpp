/*
 * Checks posted and sent messages across threads: order, quota, filters, error codes, nested and
 * abandoned sends, and windows that end with their thread. A window's procedure runs on the thread
 * that created it, so handlers of windows made on the test's thread can use plain locals, while
 * values written by other threads are atomic or read after a join. Posted messages wait until the
 * owner takes and dispatches them; sent ones run inside the owner's queue calls, or while it waits
 * for a reply of its own. Failure checks clear the last error first, so an old code cannot pass
 * for a new one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "kernel/modules.h"
#include "testing/test_support.h"
#include "user/tests/window_thread.h"

namespace {

using vs::user::testing::CreateRecordingWindow;
using vs::user::testing::PumpWaiting;
using vs::user::testing::Recorder;
using vs::user::testing::WindowThread;

TEST(PostedMessages, KeepTheirOrderPerSenderAcrossThreads) {
  constexpr int kSenders = 4;
  // 4 senders with 2000 messages each make 8000, which stays under the 10000 the queue holds even
  // if nothing is taken meanwhile.
  constexpr int kEach = 2000;
  std::map<WPARAM, LPARAM> last;
  int received = 0;
  bool inOrder = true;
  Recorder recorder;
  recorder.handler = [&](HWND hwnd, UINT message, WPARAM sender, LPARAM sequence) -> LRESULT {
    if (message != WM_APP) return DefWindowProc(hwnd, message, sender, sequence);
    // Order is promised per sender only, so each sender's numbers must run 0, 1, 2 and so on while
    // senders may interleave. For one sender, 3 straight after 1 clears the flag, as does a first
    // number other than 0.
    auto it = last.find(sender);
    if (it != last.end() && sequence != it->second + 1) inOrder = false;
    if (it == last.end() && sequence != 0) inOrder = false;
    last[sender] = sequence;
    // The last expected message asks for the quit that ends the loop below; 7 is the exit code
    // checked in wParam.
    if (++received == kSenders * kEach) PostQuitMessage(7);
    return 0;
  };
  HWND hwnd = CreateRecordingWindow(&recorder);
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([hwnd, s] {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(PostMessage(hwnd, WM_APP, static_cast<WPARAM>(s), i));
    });
  }
  MSG msg;
  // A BOOL that can also be -1 on error, so the loop tests for > 0 and the result is checked to be
  // FALSE, meaning WM_QUIT.
  BOOL got;
  while ((got = GetMessage(&msg, nullptr, 0, 0)) > 0) DispatchMessage(&msg);
  for (auto& t : senders) t.join();
  EXPECT_EQ(got, FALSE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_EQ(received, kSenders * kEach);
  EXPECT_TRUE(inOrder);
  DestroyWindow(hwnd);
}

TEST(PostedMessages, QuitComesAfterWhatWasPostedBefore) {
  Recorder recorder;
  HWND hwnd = CreateRecordingWindow(&recorder);
  PostMessage(hwnd, WM_USER, 1, 0);
  // The quit is held back until no posted message is left, so the message posted after it still
  // comes out first.
  PostQuitMessage(3);
  PostMessage(nullptr, WM_USER, 2, 0);
  std::vector<std::pair<UINT, WPARAM>> order;
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0)) order.emplace_back(msg.message, msg.wParam);
  // GetMessage returns 0 for WM_QUIT but has filled msg, so the quit is added here, outside the
  // loop.
  order.emplace_back(msg.message, msg.wParam);
  EXPECT_EQ(order, (std::vector<std::pair<UINT, WPARAM>>{{WM_USER, 1}, {WM_USER, 2}, {WM_QUIT, 3}}));
  MSG none;
  // The quit is handed out once; a second one would end a later test's loop.
  EXPECT_FALSE(PeekMessage(&none, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(hwnd);
}

TEST(PostedMessages, DestroyedWindowOrUnknownThreadIsRefused) {
  Recorder recorder;
  HWND hwnd = CreateRecordingWindow(&recorder);
  ASSERT_TRUE(PostMessage(hwnd, WM_USER, 0, 0));
  ASSERT_TRUE(DestroyWindow(hwnd));
  // The destroyed window's waiting message went with it.
  MSG msg;
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  // A handle that was valid, one that was not given out, and HWND_MESSAGE, which serves as a
  // parent value and is not itself a window.
  for (HWND bad : {hwnd, reinterpret_cast<HWND>(0x7654), HWND_MESSAGE}) {
    SetLastError(0);
    EXPECT_FALSE(PostMessage(bad, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    SetLastError(0);
    // 0 is also a legal answer to a send, so only the last error shows the failure.
    EXPECT_EQ(SendMessage(bad, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  }
  // A thread that ended, and one that never existed.
  DWORD ended = 0;
  std::thread([&] {
    // Posting to itself gives the thread a queue, so the refusal below comes from its having ended
    // and not from its never having had one.
    PostMessage(nullptr, WM_NULL, 0, 0);
    ended = GetCurrentThreadId();
  }).join();
  for (DWORD tid : {ended, 0xFFFFFFF0u}) {
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessage(tid, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
  }
}

TEST(PostedMessages, AFullQueueRefusesUntilTaken) {
  Recorder recorder;
  HWND hwnd = CreateRecordingWindow(&recorder);
  constexpr int kLimit = 10000;
  // lParam numbers the messages 0 to 9999, so the checks below can tell the oldest from the
  // newest.
  for (int i = 0; i < kLimit; ++i) ASSERT_TRUE(PostMessage(hwnd, WM_USER, 0, i)) << i;
  // Window messages and thread messages count against the same limit.
  for (HWND target : {hwnd, static_cast<HWND>(nullptr)}) {
    SetLastError(0);
    EXPECT_FALSE(PostMessage(target, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
  }
  MSG msg;
  // Takes the oldest message, number 0, and so frees exactly one place.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.lParam, 0);
  EXPECT_TRUE(PostMessage(hwnd, WM_USER, 0, kLimit));
  // 9999 old messages and the new one make 10000 again, and the one let in late comes last.
  EXPECT_EQ(vs::user::testing::PumpWaiting(), kLimit);
  EXPECT_EQ(recorder.received.back().lParam, kLimit);
  DestroyWindow(hwnd);
}

TEST(PostedMessages, WindowsOfAnEndedThreadStopExisting) {
  HWND hwnd = nullptr;
  // Declared outside the thread, so it outlives the window, whose procedure may still record
  // messages while the ending thread destroys it.
  Recorder recorder;
  // The join makes the handle written by the thread readable here and ensures that the thread has
  // ended before the checks.
  std::thread([&] { hwnd = CreateRecordingWindow(&recorder); }).join();
  ASSERT_NE(hwnd, nullptr);
  EXPECT_FALSE(IsWindow(hwnd));
  SetLastError(0);
  EXPECT_FALSE(PostMessage(hwnd, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(PostedMessages, PeekFiltersByWindowAndRange) {
  Recorder ra, rb, rc;
  HWND a = CreateRecordingWindow(&ra);
  HWND b = CreateRecordingWindow(&rb);
  // A real child of a, so a filter on a must also let this window's messages through.
  HWND child = CreateRecordingWindow(&rc, a);
  PostMessage(a, WM_USER + 1, 0, 0);
  PostMessage(b, WM_USER + 2, 0, 0);
  PostMessage(nullptr, WM_USER + 3, 0, 0);
  PostMessage(child, WM_USER + 4, 0, 0);
  PostMessage(a, WM_APP, 0, 0);

  struct Case {
    const char* what;
    HWND hwnd;
    UINT min, max;
    std::vector<UINT> expected;
  };
  // The filter value -1 selects only messages posted without a window.
  const HWND threadOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
  // A range of 0 to 0 means no range filter. Expected lists follow posting order, so the child's
  // WM_USER + 4 stands between the two messages of a.
  for (const Case& c : {Case{"window and its children", a, 0, 0, {WM_USER + 1, WM_USER + 4, WM_APP}},
                        Case{"other window", b, 0, 0, {WM_USER + 2}},
                        Case{"thread messages", threadOnly, 0, 0, {WM_USER + 3}},
                        Case{"range", nullptr, WM_USER + 2, WM_USER + 3, {WM_USER + 2, WM_USER + 3}},
                        Case{"window and range", a, WM_APP, WM_APP, {WM_APP}},
                        Case{"everything", nullptr, 0, 0,
                             {WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_USER + 4, WM_APP}}}) {
    std::vector<UINT> seen;
    MSG msg;
    // PM_NOREMOVE looks without taking: the same message comes again.
    ASSERT_EQ(PeekMessage(&msg, c.hwnd, c.min, c.max, PM_NOREMOVE), c.expected.empty() ? FALSE : TRUE) << c.what;
    EXPECT_EQ(msg.message, c.expected.front()) << c.what;
    while (PeekMessage(&msg, c.hwnd, c.min, c.max, PM_REMOVE | PM_NOYIELD)) seen.push_back(msg.message);
    EXPECT_EQ(seen, c.expected) << c.what;
    // Put them back for the next case, in their order.
    for (UINT m : seen) {
      HWND target = m == WM_USER + 2 ? b : m == WM_USER + 3 ? nullptr : m == WM_USER + 4 ? child : a;
      PostMessage(target, m, 0, 0);
    }
    // The messages put back now stand behind those the filter left: after the first case the order
    // is +2, +3, +1, +4, WM_APP. Emptying the queue and posting all five again restores the
    // starting order for the next case.
    PumpWaiting();
    for (UINT m : {WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_USER + 4, WM_APP}) {
      HWND target = m == WM_USER + 2 ? b : m == WM_USER + 3 ? nullptr : m == WM_USER + 4 ? child : a;
      PostMessage(target, m, 0, 0);
    }
  }

  MSG msg;
  SetLastError(0);
  EXPECT_FALSE(PeekMessage(&msg, reinterpret_cast<HWND>(0x5555), 0, 0, PM_REMOVE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  SetLastError(0);
  // GetMessage reports errors as -1, since 0 already means WM_QUIT.
  EXPECT_EQ(GetMessage(&msg, reinterpret_cast<HWND>(0x5555), 0, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(GetMessage(nullptr, nullptr, 0, 0), -1);
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, 0x80));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
  EXPECT_FALSE(TranslateMessage(&msg));
  DestroyWindow(a);
  DestroyWindow(b);
  // Messages for a destroyed window go with it, but the thread message WM_USER + 3 belongs to no
  // window and has to be taken out here.
  PumpWaiting();
}

TEST(SentMessages, CrossThreadSendReturnsTheReceiversResult) {
  WindowThread receiver([](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_USER) return static_cast<LRESULT>(wParam * 2 + GetCurrentThreadId() * 0);
    return DefWindowProc(hwnd, message, wParam, lParam);
  });
  // Each answer depends on its own wParam, so a reply matched to the wrong send would show.
  for (WPARAM i = 1; i <= 50; ++i) EXPECT_EQ(SendMessage(receiver.Window(), WM_USER, i, 0), static_cast<LRESULT>(i * 2));
  // Ends the thread; the handle that Window() still returns is then used as a dead one.
  receiver.Stop();
  // The window died with its thread.
  SetLastError(0);
  EXPECT_EQ(SendMessage(receiver.Window(), WM_USER, 1, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(SentMessages, ReceiverSendingBackDuringTheSendDoesNotDeadlock) {
  // The sender's own window, answered while the sender waits for its reply.
  Recorder mine;
  DWORD answeredOn = 0;
  mine.handler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_USER + 1) {
      answeredOn = GetCurrentThreadId();
      return 100 + static_cast<LRESULT>(wParam);
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
  };
  // Owned by the test's thread, which will be blocked in SendMessage when the receiver sends to
  // it.
  HWND back = CreateRecordingWindow(&mine);
  WindowThread receiver([back](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_USER) return SendMessage(back, WM_USER + 1, wParam, 0) + 1;
    return DefWindowProc(hwnd, message, wParam, lParam);
  });
  // 5 travels to the receiver and back to this thread, which answers 105 from within its own
  // blocked send; the receiver adds 1 and returns 106.
  EXPECT_EQ(SendMessage(receiver.Window(), WM_USER, 5, 0), 106);
  EXPECT_EQ(answeredOn, GetCurrentThreadId());
  receiver.Stop();
  DestroyWindow(back);
}

TEST(SentMessages, SenderIsReleasedWhenTheReceiverEndsWithoutAnswering) {
  std::promise<HWND> ready;
  std::thread receiver([&ready] {
    Recorder recorder;
    ready.set_value(CreateRecordingWindow(&recorder));
    // Wait until the send is queued, then end without looking at the queue.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5000, QS_SENDMESSAGE);
  });
  // Blocks until the receiver has created its window, so the send has a live target.
  HWND hwnd = ready.get_future().get();
  SetLastError(0);
  // The send is accepted while the window lives and fails later, when its thread ends; without
  // that release this call would block forever.
  EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  receiver.join();
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST(SentMessages, AreDeliveredBeforePostedOnes) {
  std::vector<UINT> order;
  Recorder recorder;
  recorder.handler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    // Leaves out the system messages sent during creation, which lie below WM_USER.
    if (message >= WM_USER) order.push_back(message);
    return DefWindowProc(hwnd, message, wParam, lParam);
  };
  HWND hwnd = CreateRecordingWindow(&recorder);
  // -1 means not answered yet. The handler's answer comes from DefWindowProc and is 0, so the two
  // cannot be confused.
  std::atomic<LRESULT> sendResult{-1};
  std::thread other([&] {
    PostMessage(hwnd, WM_USER + 1, 0, 0);
    sendResult = SendMessage(hwnd, WM_USER + 2, 0, 0);
  });
  // The send is queued after the post.
  ASSERT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 5000, QS_SENDMESSAGE), WAIT_OBJECT_0);
  MSG msg;
  // The waiting send is run inside this call, before it returns the posted message. So WM_USER + 2
  // is recorded here and WM_USER + 1 by the dispatch that follows.
  ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
  DispatchMessage(&msg);
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 2, WM_USER + 1}));
  // Answer the send in any case, so a failure does not leave the sender blocked.
  while (sendResult.load() == -1) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    vs::user::testing::PumpWaiting();
  }
  other.join();
  EXPECT_EQ(sendResult.load(), 0);
  DestroyWindow(hwnd);
}

TEST(Windows, OnlyTheOwningThreadDestroys) {
  WindowThread owner;
  // Starts at the opposite of the expected value, so the check also proves that the thread ran.
  std::atomic<BOOL> result{TRUE};
  std::atomic<DWORD> error{0};
  std::thread([&] {
    result = DestroyWindow(owner.Window());
    // The last error is kept per thread, so it must be read on the thread that made the call.
    error = GetLastError();
  }).join();
  EXPECT_FALSE(result.load());
  EXPECT_EQ(error.load(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(IsWindow(owner.Window()));
}

TEST(PostedMessages, PostFromALoadedLibraryReachesTheWindow) {
  HMODULE library = LoadLibrary(vs::testing::TestBinary("VsUserPostLibrary.so").c_str());
  ASSERT_NE(library, nullptr) << GetLastError();
  using PostFn = BOOL (*)(HWND, UINT, WPARAM, LPARAM);
  // The cast is not checked by the compiler, so PostFn has to match the exported function's
  // signature.
  auto post = reinterpret_cast<PostFn>(reinterpret_cast<void*>(GetProcAddress(library, "PostFromLibrary")));
  ASSERT_NE(post, nullptr);
  Recorder recorder;
  HWND hwnd = CreateRecordingWindow(&recorder);
  std::thread([&] { EXPECT_TRUE(post(hwnd, WM_APP + 5, 11, 22)); }).join();
  // Drops what was recorded during creation. The post is still waiting in the queue, since nothing
  // has been dispatched yet.
  recorder.received.clear();
  EXPECT_EQ(PumpWaiting(), 1);
  ASSERT_EQ(recorder.received.size(), 1u);
  EXPECT_EQ(recorder.received[0].message, static_cast<UINT>(WM_APP + 5));
  EXPECT_EQ(recorder.received[0].lParam, 22);
  DestroyWindow(hwnd);
  // Comes after the posting thread was joined, so no thread is still running the library's code.
  FreeLibrary(library);
}

}  // namespace
