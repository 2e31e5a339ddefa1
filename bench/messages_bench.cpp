// Message throughput: posts taken from one queue, and SendMessage round trips between two threads.
#include <benchmark/benchmark.h>

#include <future>
#include <thread>

#include "kernel/threads.h"
#include "user/windows.h"

namespace {

LRESULT CALLBACK EchoProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) return static_cast<LRESULT>(wParam) + 1;
  return DefWindowProc(hwnd, message, wParam, lParam);
}

HWND CreateEchoWindow() {
  static const bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = &EchoProc;
    wc.lpszClassName = "VsBenchEcho";
    return RegisterClass(&wc) != 0;
  }();
  if (!registered) return nullptr;
  return CreateWindowEx(0, "VsBenchEcho", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// Post and take on one thread, in batches, so the queue holds some messages as under load.
void BM_PostThenGet_OneThread(benchmark::State& state) {
  HWND hwnd = CreateEchoWindow();
  const int batch = static_cast<int>(state.range(0));
  MSG msg;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) PostMessage(hwnd, WM_APP, static_cast<WPARAM>(i), 0);
    for (int i = 0; i < batch; ++i) GetMessage(&msg, nullptr, 0, 0);
  }
  state.SetItemsProcessed(state.iterations() * batch);
  DestroyWindow(hwnd);
}
BENCHMARK(BM_PostThenGet_OneThread)->Arg(1)->Arg(64);

// A worker posts, the window's thread takes them with GetMessage, sleeping when the queue is empty.
void BM_PostFromWorker_GetOnOwner(benchmark::State& state) {
  HWND hwnd = CreateEchoWindow();
  constexpr int kPerIteration = 1000;
  MSG msg;
  for (auto _ : state) {
    std::thread worker([hwnd] {
      for (int i = 0; i < kPerIteration; ++i) PostMessage(hwnd, WM_APP, static_cast<WPARAM>(i), 0);
    });
    for (int i = 0; i < kPerIteration; ++i) GetMessage(&msg, nullptr, 0, 0);
    worker.join();
  }
  state.SetItemsProcessed(state.iterations() * kPerIteration);
  DestroyWindow(hwnd);
}
BENCHMARK(BM_PostFromWorker_GetOnOwner)->UseRealTime();

// SendMessage from this thread to a window whose thread runs a message loop.
void BM_SendMessage_CrossThread(benchmark::State& state) {
  std::promise<std::pair<HWND, DWORD>> ready;
  std::thread owner([&ready] {
    HWND hwnd = CreateEchoWindow();
    ready.set_value({hwnd, GetCurrentThreadId()});
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
    DestroyWindow(hwnd);
  });
  auto [hwnd, tid] = ready.get_future().get();
  WPARAM i = 0;
  for (auto _ : state) {
    LRESULT r = SendMessage(hwnd, WM_USER, i, 0);
    if (r != static_cast<LRESULT>(i) + 1) state.SkipWithError("wrong result");
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
  PostThreadMessage(tid, WM_QUIT, 0, 0);
  owner.join();
}
BENCHMARK(BM_SendMessage_CrossThread)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
