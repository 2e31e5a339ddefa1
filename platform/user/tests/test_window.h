// A message-only window for the tests that records what its procedure receives.
#pragma once

#include <functional>
#include <vector>

#include "user/windows.h"

namespace vs::user::testing {

struct Received {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Lives on the window's thread; `handler` answers messages (DefWindowProc when empty).
struct Recorder {
  std::vector<Received> received;
  std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> handler;

  std::vector<UINT> Messages() const {
    std::vector<UINT> out;
    for (const auto& r : received) out.push_back(r.message);
    return out;
  }
};

inline LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCT*>(lParam);
    SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* recorder = reinterpret_cast<Recorder*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  if (!recorder) return DefWindowProc(hwnd, message, wParam, lParam);
  recorder->received.push_back({message, wParam, lParam});
  if (recorder->handler) return recorder->handler(hwnd, message, wParam, lParam);
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// The recording class, registered on first use.
inline const char* RecordingClass() {
  static const char* name = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = &RecordingProc;
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.lpszClassName = "VsRecordingWindow";
    RegisterClass(&wc);
    return "VsRecordingWindow";
  }();
  return name;
}

inline HWND CreateRecordingWindow(Recorder* recorder, HWND parent = HWND_MESSAGE) {
  return CreateWindowEx(0, RecordingClass(), "recorder", parent == HWND_MESSAGE ? 0 : WS_CHILD, 0, 0, 0, 0, parent,
                        nullptr, nullptr, recorder);
}

// Takes every message waiting and dispatches it.
inline int PumpWaiting() {
  int n = 0;
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
    ++n;
  }
  return n;
}

}  // namespace vs::user::testing
