// The contract between the message queues and a UI event loop (the Qt layer installs one).
//
// The hook belongs to one thread, the GUI thread: the thread that installs it. While it is
// installed, the GUI thread's queue tells it about new input, every wait of the GUI thread for its
// queue runs inside the hook (so a modal loop keeps the UI alive), and windows that are not
// message-only are created through it. Without a hook everything works headless.
#pragma once

#include <memory>

#include "user/windows.h"

namespace vs::user {

class VS_PLATFORM_API EventLoopHook {
 public:
  virtual ~EventLoopHook();

  // Called from any thread, with no lock of the queue held, whenever the GUI thread's queue receives
  // a posted or sent message, a quit request, or its timers change. Must be cheap and thread-safe:
  // typically it wakes the UI loop, which then pumps with PeekMessage and DispatchMessage and asks
  // MillisecondsToNextTimer() when to pump again.
  virtual void QueueHasInput() = 0;

  // Called on the GUI thread when GetMessage, WaitMessage or MsgWaitForMultipleObjects(Ex) has to
  // block: runs the UI loop until QueueHasInput is called or `timeoutMs` passes (INFINITE: no
  // limit). A QueueHasInput that came since the last WaitForInput returned makes it return at once
  // (input may arrive between the caller's last look and the wait). May return early; the caller
  // looks again.
  virtual void WaitForInput(DWORD timeoutMs) = 0;

  // Called on the GUI thread by PeekMessage before it answers that nothing waits: the UI loop
  // handles what is pending without waiting, so that window-system input reaches the queue. A
  // PeekMessage inside that turn looks at the queue only.
  virtual void ProcessPendingEvents();

  // Called inside CreateWindowEx, before WM_NCCREATE, for a window that is not message-only. Returns
  // false with the last error set to refuse the creation.
  virtual bool CreatePeer(HWND hwnd, const CREATESTRUCT& create) = 0;
  // Called inside CreateWindowEx after WM_CREATE accepted a window CreatePeer accepted: the peer
  // completes its creation (its first size and move, showing it).
  virtual void PeerCreated(HWND hwnd);
  // Called inside DestroyWindow, after WM_NCDESTROY, for a window CreatePeer accepted.
  virtual void DestroyPeer(HWND hwnd) = 0;

  // Called by DefWindowProc on the window's thread: true with `*result` when the UI layer gives the
  // message its default handling (non-client areas, painting, cursors); false leaves it headless.
  virtual bool DefaultProcessing(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // Called by TranslateMessage: true when it posted the character messages of a key message.
  virtual bool TranslateKey(const MSG& msg);
  // Called by SetWindowLongPtr on the GUI thread after a window's procedure was replaced.
  virtual void ProcedureChanged(HWND hwnd);
};

// Installs `hook` for the calling thread, which becomes the GUI thread; null removes it. The layer
// keeps a reference until the hook is removed or replaced and no call into it is running.
VS_PLATFORM_API void SetEventLoopHook(std::shared_ptr<EventLoopHook> hook);

// Posts to a window of the calling thread ahead of the messages already waiting: the characters
// TranslateMessage makes of a key come before the input that followed the key.
VS_PLATFORM_API BOOL PostMessageAhead(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Milliseconds until the calling thread's next timer is due: 0 when one is due, INFINITE with none.
VS_PLATFORM_API DWORD MillisecondsToNextTimer();

}  // namespace vs::user
