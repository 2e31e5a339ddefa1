/*
 * Pumps messages during a mouse drag until one decides the next step; other messages are
 * dispatched as usual.
 */
#include "editor/view/modal_drag.h"

DragEvent NextDragEvent(HWND capture) {
  for (;;) {
    if (::GetCapture() != capture) return DragEvent::kCaptureLost;
    MSG msg{};
    // The 20 ms limit lets the capture be tested again even when no message arrives.
    if (!::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      continue;
    }
    if (msg.message == WM_LBUTTONUP) return DragEvent::kReleased;
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) return DragEvent::kEscaped;
    if (msg.message == WM_MOUSEMOVE) return DragEvent::kMoved;
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
  }
}
