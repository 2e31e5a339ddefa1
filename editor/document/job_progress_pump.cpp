/*
 * Keeps a thread's messages flowing until a job reports its end to a message-only window. Proc
 * records the closing message in closed_, which PumpUntilClosed checks between batches of
 * messages. The flag stays set, so without a Reset before the next job the pump would return at
 * once.
 */
#include "editor/document/job_progress_pump.h"

#include "user/messages.h"
#include "user/windows.h"

namespace {

constexpr UINT kProgressMessage = 0x0400 + 10;
constexpr char kClassName[] = "VsDocumentJobProgress";

}  // namespace

JobProgressPump::JobProgressPump() {
  WNDCLASS wc{};
  wc.lpfnWndProc = &Proc;
  wc.lpszClassName = kClassName;
  RegisterClass(&wc);
  hwnd_ = CreateWindowEx(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  // Messages sent during CreateWindowEx arrive before this pointer is stored; Proc then finds null
  // and leaves them to DefWindowProc.
  if (hwnd_) SetWindowLongPtr(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

JobProgressPump::~JobProgressPump() {
  if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

void JobProgressPump::PumpUntilClosed() {
  while (!closed_ && hwnd_ && IsWindow(hwnd_)) {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
    if (closed_) break;
    // Sleeps until input arrives, but at most 20 ms, so the loop also notices a window that has
    // vanished without a closing message.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

LRESULT CALLBACK JobProgressPump::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<JobProgressPump*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  if (self && message == kProgressMessage) {
    if (wParam >= 4 && wParam <= 6) self->closed_ = true;
    return 1;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

JobProgressPump& DefaultJobProgressPump() {
  // Made again when its window went with an earlier user-interface session; never destroyed at
  // exit, when no window may be touched any more.
  static JobProgressPump* pump = nullptr;
  if (!pump || !pump->Window() || !IsWindow(pump->Window())) pump = new JobProgressPump;
  return *pump;
}
