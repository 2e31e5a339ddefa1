// The flat message functions: posting, sending, retrieving, dispatching and timers.
#include "kernel/handles.h"
#include "user/device_change.h"
#include "user/hook_slot.h"
#include "user/thread_queues.h"
#include "user/window_object.h"
#include "user/ui_forwarders.h"

using vs::kernel::Fail;
using vs::user::CurrentQueue;
using vs::user::MessageFilter;
using vs::user::MessageQueue;
using vs::user::WindowFromHandle;

namespace {

const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
constexpr UINT kPeekFlags = PM_REMOVE | PM_NOYIELD | 0xFFFF0000u;  // the high word selects kinds (all kinds here)

// False with ERROR_INVALID_WINDOW_HANDLE when the window filter names no window.
bool MakeFilter(HWND hwnd, UINT min, UINT max, MessageFilter* filter) {
  filter->hwnd = hwnd;
  filter->min = min;
  filter->max = max;
  // Neither a null filter nor the thread-messages value names a window, so there is nothing to
  // look up and the window list stays empty.
  if (!hwnd || hwnd == kThreadMessagesOnly) return true;
  if (!WindowFromHandle(hwnd)) return false;
  // A window filter covers the window's descendants too; the list is gathered once per call,
  // before the queue is searched.
  filter->windows = vs::user::WindowTree::Instance().Subtree(hwnd);
  return true;
}

// Posts to `queue`, failing with `goneError` when its window or thread no longer exists.
BOOL PostTo(MessageQueue& queue, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
            const std::atomic<bool>* destroyed, DWORD goneError) {
  switch (queue.Post(hwnd, message, wParam, lParam, destroyed)) {
    case MessageQueue::PostResult::Posted: return TRUE;
    case MessageQueue::PostResult::Full: return Fail<BOOL>(ERROR_NOT_ENOUGH_QUOTA, FALSE);
    case MessageQueue::PostResult::Gone: break;
  }
  return Fail<BOOL>(goneError, FALSE);
}

}  // namespace

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Without a window the message goes to the calling thread's own queue, and there is no destroyed
  // flag to pass.
  if (!hwnd) return PostTo(CurrentQueue(), nullptr, message, wParam, lParam, nullptr, ERROR_INVALID_THREAD_ID);
  auto window = WindowFromHandle(hwnd);
  if (!window) return FALSE;
  // The local reference keeps the window object, and with it the flag whose address is passed,
  // alive for the whole post. The flag lets a window destroyed after the lookup be reported as
  // gone.
  return PostTo(window->Queue(), hwnd, message, wParam, lParam, &window->DestroyedFlag(), ERROR_INVALID_WINDOW_HANDLE);
}
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return PostMessage(hwnd, message, wParam, lParam);
}

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  auto queue = vs::user::QueueOfThread(threadId);
  if (!queue) return Fail<BOOL>(ERROR_INVALID_THREAD_ID, FALSE);
  return PostTo(*queue, nullptr, message, wParam, lParam, nullptr, ERROR_INVALID_THREAD_ID);
}
BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  return PostThreadMessage(threadId, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) { CurrentQueue().PostQuit(exitCode); }

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto window = WindowFromHandle(hwnd);
  if (!window) return 0;
  // On the owner's thread this is a plain nested call of the procedure that bypasses the queue, so
  // it overtakes messages already posted.
  if (window->OwnedByCaller()) return window->Procedure()(hwnd, message, wParam, lParam);
  // Shared by the sending and receiving threads, so neither depends on the other's stack. It
  // carries the sender's queue, where the reply is awaited.
  auto sent = std::make_shared<vs::user::SentMessage>(
      vs::user::SentMessage{hwnd, message, wParam, lParam, vs::user::CurrentQueueShared()});
  if (!window->Queue().Send(sent)) return Fail<LRESULT>(ERROR_INVALID_WINDOW_HANDLE, 0);
  CurrentQueue().AwaitReply(*sent);
  // The wait can also end without the procedure having run. A result of 0 is then told apart from
  // a real 0 only by the last error.
  if (!sent->delivered) return Fail<LRESULT>(ERROR_INVALID_WINDOW_HANDLE, 0);
  return sent->result;
}
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessage(hwnd, message, wParam, lParam);
}

BOOL GetMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (!msg) return Fail<BOOL>(ERROR_INVALID_PARAMETER, -1);
  MessageFilter filter;
  // Errors give -1, which is non-zero: a loop that tests the result only for truth would carry on
  // with a message that was never filled in.
  if (!MakeFilter(hwnd, filterMin, filterMax, &filter)) return -1;
  // The latest possible deadline makes the call wait without limit, whereas PeekMessage passes the
  // earliest one so as not to wait.
  CurrentQueue().Take(msg, filter, true, MessageQueue::Clock::time_point::max());
  return msg->message == WM_QUIT ? FALSE : TRUE;
}
BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  return GetMessage(msg, hwnd, filterMin, filterMax);
}

BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (!msg) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  if (removeFlags & ~kPeekFlags) return Fail<BOOL>(ERROR_INVALID_FLAGS, FALSE);
  MessageFilter filter;
  if (!MakeFilter(hwnd, filterMin, filterMax, &filter)) return FALSE;
  auto& queue = CurrentQueue();
  const bool remove = (removeFlags & PM_REMOVE) != 0;
  if (queue.Take(msg, filter, remove, MessageQueue::Clock::time_point::min())) return TRUE;
  // Input the UI loop holds is not in the queue yet: a loop that polls would never see a click.
  if (!queue.IsGui()) return FALSE;
  auto hook = vs::user::InstalledHook();
  if (!hook) return FALSE;
  // Runs only after the first look found nothing, and is followed by a single second look, so the
  // call returns FALSE instead of waiting if the UI loop delivered nothing that matches the
  // filter.
  hook->ProcessPendingEvents();
  return queue.Take(msg, filter, remove, MessageQueue::Clock::time_point::min()) ? TRUE : FALSE;
}
BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  return PeekMessage(msg, hwnd, filterMin, filterMax, removeFlags);
}

BOOL WaitMessage() {
  CurrentQueue().WaitForNewInput();
  return TRUE;
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  auto hook = vs::user::InstalledHook();
  // Characters come from the hook alone; headless, no key message is translated and the answer is
  // FALSE.
  return hook && hook->TranslateKey(*msg) ? TRUE : FALSE;
}
BOOL TranslateMessageA(const MSG* msg) { return TranslateMessage(msg); }

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return Fail<LRESULT>(ERROR_INVALID_PARAMETER, 0);
  if (msg->message == WM_TIMER && msg->lParam) {
    // Only a procedure the thread's own timer carries is called: a posted WM_TIMER cannot make the
    // thread jump to an address of the poster's choosing.
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    // When the check fails, the message is not dropped here: with a window it goes on to the
    // window procedure as an ordinary WM_TIMER, and without one it ends at the next test.
    if (CurrentQueue().IsLiveTimer(msg->hwnd, msg->wParam, proc)) {
      proc(msg->hwnd, WM_TIMER, msg->wParam, vs::user::MessageTimeNow());
      return 0;
    }
  }
  // Thread messages have no window procedure to receive them.
  if (!msg->hwnd) return 0;
  LRESULT result = 0;
  // This must come before the ordinary call. The lParam of a posted device-change message is a
  // store token, not a pointer, and DispatchDeviceChange swaps it for a copy of the record.
  if (vs::user::DispatchDeviceChange(*msg, &result)) return result;
  return vs::user::CallWindowOnOwnerThread(msg->hwnd, msg->message, msg->wParam, msg->lParam, &result) ? result : 0;
}
LRESULT DispatchMessageA(const MSG* msg) { return DispatchMessage(msg); }

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  if (!hwnd) {
    // A timer without a window is known by the id the queue returns, which the caller has to keep
    // for KillTimer.
    UINT_PTR newId = CurrentQueue().SetTimer(nullptr, id, elapseMs, proc, nullptr);
    return newId ? newId : Fail<UINT_PTR>(ERROR_NOT_ENOUGH_QUOTA, 0);
  }
  auto window = WindowFromHandle(hwnd);
  if (!window) return 0;
  if (!window->Queue().SetTimer(hwnd, id, elapseMs, proc, &window->DestroyedFlag())) {
    // The queue reports only failure; the flag tells a window destroyed since the lookup from a
    // queue that would not take another timer.
    const bool gone = window->DestroyedFlag().load(std::memory_order_relaxed);
    return Fail<UINT_PTR>(gone ? ERROR_INVALID_WINDOW_HANDLE : ERROR_NOT_ENOUGH_QUOTA, 0);
  }
  // The platform answers a non-zero value for a window timer, whatever its id.
  return id ? id : 1;
}

namespace vs::user {
UINT TimerPeriod(HWND hwnd, UINT_PTR id) {
  auto window = WindowFromHandle(hwnd);
  // Gives 0 when the handle names no window.
  return window ? window->Queue().TimerPeriod(hwnd, id) : 0;
}
}  // namespace vs::user

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  MessageQueue* queue = &CurrentQueue();
  // Declared outside the branch so that the window object, through which the queue was reached, is
  // still referenced when KillTimer runs on it.
  std::shared_ptr<vs::user::WindowObject> window;
  if (hwnd) {
    window = WindowFromHandle(hwnd);
    if (!window) return FALSE;
    queue = &window->Queue();
  }
  return queue->KillTimer(hwnd, id) ? TRUE : Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
}
