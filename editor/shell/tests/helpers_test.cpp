// Gain conversion, window subclassing and the worker-thread base.
#include <atomic>
#include <thread>

#include "editor/kit/helpers.h"
#include "kernel/sync.h"
#include "kernel/threads.h"
#include "kernel/time.h"
#include "kernel/waits.h"
#include "shell_test_support.h"
#include "ui/window_functions.h"

namespace {

TEST(Gain, ConvertsBetweenGainAndHundredthsOfADecibel) {
  // Gain 10000 is unity. 5000 gives 2000 * log10(0.5) = -602.06, so -602; 3 gives -7045.76 and
  // -7045, so the fraction is cut off, not rounded. Zero and negative gains have no logarithm and
  // give the floor of -8000.
  const std::pair<LONG, LONG> toLevel[] = {{10000, 0}, {5000, -602}, {20000, 602}, {3, -7045}, {0, -8000}, {-5, -8000}};
  for (auto [gain, level] : toLevel) EXPECT_EQ(GainToCentiDb(gain), level) << gain;
  // The formula gives 14962 for 350, yet 15000 is expected: the limit takes over there, while 349
  // still follows the curve with 14945.
  const std::pair<LONG, LONG> toGain[] = {{350, 15000}, {349, 14945}, {0, 10000}, {-600, 5011}};
  for (auto [level, gain] : toGain) EXPECT_EQ(CentiDbToGain(level), gain) << level;
  // The wide form follows the curve further, up to 602, where 20000 replaces the computed 19998.
  // Below 350 both forms agree.
  EXPECT_EQ(CentiDbToGainWide(601), 19975);
  EXPECT_EQ(CentiDbToGainWide(602), 20000);
  EXPECT_EQ(CentiDbToGainWide(349), 14945);
}

TEST(GlobalPointers, AllocateLockedAndFreeByAddress) {
  auto* block = static_cast<char*>(GlobalAllocPtr(0, 64));
  ASSERT_NE(block, nullptr);
  block[63] = 'x';
  GlobalFreePtr(block);
  GlobalFreePtr(nullptr);
}

class Recorder : public WindowSubclass {
 public:
  int seen = 0;
  LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_USER + 1) ++seen;
    // Each message is passed on after counting, so the window keeps its normal behaviour while
    // subclassed.
    return CallOldProc(hwnd, message, wParam, lParam);
  }
};

TEST(WindowSubclass, ASecondAttachFailsAndLeavesTheFirst) {
  WNDCLASS wc{};
  wc.lpfnWndProc = &DefWindowProc;
  wc.lpszClassName = "VsShellSubclassTest";
  RegisterClass(&wc);
  HWND window = CreateWindowEx(0, "VsShellSubclassTest", "x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  Recorder first, second;
  ASSERT_TRUE(first.Attach(window));
  EXPECT_FALSE(second.Attach(window));
  EXPECT_FALSE(second.Attach(nullptr));
  SendMessage(window, WM_USER + 1, 0, 0);
  EXPECT_EQ(first.seen, 1);
  EXPECT_EQ(second.seen, 0);
  first.Detach();
  // The window's user data is zero again after Detach, and the window is free for the second
  // recorder to attach.
  EXPECT_EQ(GetWindowLongPtr(window, GWLP_USERDATA), 0);
  SendMessage(window, WM_USER + 1, 0, 0);
  EXPECT_EQ(first.seen, 1);
  ASSERT_TRUE(second.Attach(window));
  second.Detach();
  DestroyWindow(window);
}

// Runs until asked to stop; `ignoreFirstRequests` keeps it running a while past the request.
class Worker : public ThreadWrapper {
 public:
  std::atomic<int> runs{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> ended{false};
  // Manual reset: once set it stays set, so it does not matter whether the thread is already
  // waiting.
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ~Worker() override { CloseHandle(release); }
  void Run() override {
    ++runs;
    WaitForSingleObject(release, INFINITE);
  }
  void AfterRun() override { ended = true; }
  // Deliberately ignores the request, so that only `release` can end Run and Stop is forced to
  // wait.
  void RequestStop() override {}
};

TEST(ThreadWrapper, StartsOneThreadAndStopReturnsOnlyOnceItEnded) {
  Worker worker;
  ASSERT_TRUE(worker.Start());
  HANDLE thread = worker.Thread();
  // Starting again succeeds but keeps the same thread, which the unchanged handle and the single
  // run confirm.
  ASSERT_TRUE(worker.Start());
  EXPECT_EQ(worker.Thread(), thread);
  ResumeThread(thread);
  // The first wait is cut short; Stop still waits for the thread, which ends a little later.
  worker.SetStopWaitForTest(10);
  HANDLE releaser = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::thread later([&] {
    Sleep(100);
    SetEvent(worker.release);
  });
  // The release comes after 100 ms, well past the 10 ms first wait. A Stop that gave up early
  // would find `ended` still false.
  worker.Stop();
  EXPECT_TRUE(worker.ended);
  EXPECT_EQ(worker.runs, 1);
  EXPECT_EQ(worker.Thread(), nullptr);
  EXPECT_EQ(worker.StopRequests(), 1);
  // The helper thread uses `worker` by reference, so it must be joined before the worker is
  // destroyed.
  later.join();
  CloseHandle(releaser);
}

}  // namespace
