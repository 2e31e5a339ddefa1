// A thread that owns a recording window and runs a message loop until WM_QUIT.
#pragma once

#include <future>
#include <thread>

#include "kernel/threads.h"
#include "user/tests/test_window.h"

namespace vs::user::testing {

class WindowThread {
 public:
  // `handler` runs on the thread for every message of its window.
  explicit WindowThread(std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> handler = {}) {
    std::promise<std::pair<HWND, DWORD>> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, handler = std::move(handler), &ready] {
      recorder_.handler = handler;
      HWND hwnd = CreateRecordingWindow(&recorder_);
      ready.set_value({hwnd, GetCurrentThreadId()});
      MSG msg;
      while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
      if (IsWindow(hwnd)) DestroyWindow(hwnd);
    });
    std::tie(hwnd_, threadId_) = started.get();
  }
  ~WindowThread() { Stop(); }
  WindowThread(const WindowThread&) = delete;
  WindowThread& operator=(const WindowThread&) = delete;

  HWND Window() const { return hwnd_; }
  DWORD ThreadId() const { return threadId_; }
  // Ends the loop and joins; the recorder may be read afterwards.
  void Stop() {
    if (!thread_.joinable()) return;
    PostThreadMessage(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }
  const Recorder& Received() const { return recorder_; }

 private:
  Recorder recorder_;
  HWND hwnd_ = nullptr;
  DWORD threadId_ = 0;
  std::thread thread_;
};

}  // namespace vs::user::testing
