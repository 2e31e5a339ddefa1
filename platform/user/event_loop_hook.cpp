/*
 * Keeps the installed UI hook together with the message queue of the thread that installed it, and
 * supplies the hook's default answers. Both change under one mutex, and callers receive a shared
 * reference, so a hook replaced during a call stays alive until that call ends. Posting ahead of
 * waiting messages and computing the next timer's delay serve the hook's event loop.
 */
#include "user/event_loop_hook.h"

#include <algorithm>
#include <mutex>

#include "user/hook_slot.h"
#include "user/thread_queues.h"
#include "user/window_object.h"

namespace vs::user {

namespace {

struct HookSlot {
  // Guards both members; gui is set only while hook is.
  std::mutex mutex;
  std::shared_ptr<EventLoopHook> hook;
  std::shared_ptr<MessageQueue> gui;
};

HookSlot& Slot() {
  // Never deleted, so threads still running during static destruction can ask for the hook.
  static HookSlot* slot = new HookSlot();
  return *slot;
}

}  // namespace

EventLoopHook::~EventLoopHook() = default;
void EventLoopHook::PeerCreated(HWND) {}
void EventLoopHook::ProcessPendingEvents() {}
bool EventLoopHook::DefaultProcessing(HWND, UINT, WPARAM, LPARAM, LRESULT*) { return false; }
bool EventLoopHook::TranslateKey(const MSG&) { return false; }
void EventLoopHook::ProcedureChanged(HWND) {}

std::shared_ptr<EventLoopHook> InstalledHook() {
  auto& slot = Slot();
  std::lock_guard guard(slot.mutex);
  return slot.hook;
}

void SetEventLoopHook(std::shared_ptr<EventLoopHook> hook) {
  auto& slot = Slot();
  // Declared before the guard and therefore destroyed after it: if this was the last reference,
  // the old hook's destructor runs with the mutex released and may itself call InstalledHook.
  std::shared_ptr<EventLoopHook> previous;
  std::lock_guard guard(slot.mutex);
  if (slot.gui) slot.gui->SetGui(false);
  previous = std::move(slot.hook);
  slot.hook = std::move(hook);
  slot.gui = slot.hook ? CurrentQueueShared() : nullptr;
  if (slot.gui) slot.gui->SetGui(true);
}

BOOL PostMessageAhead(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto window = WindowFromHandle(hwnd);
  if (!window) return FALSE;
  if (!window->OwnedByCaller()) return kernel::Fail<BOOL>(ERROR_WINDOW_OF_OTHER_THREAD, FALSE);
  switch (window->Queue().Post(hwnd, message, wParam, lParam, &window->DestroyedFlag(), true)) {
    case MessageQueue::PostResult::Posted: return TRUE;
    case MessageQueue::PostResult::Full: return kernel::Fail<BOOL>(ERROR_NOT_ENOUGH_QUOTA, FALSE);
    case MessageQueue::PostResult::Gone: break;
  }
  return kernel::Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
}

DWORD MillisecondsToNextTimer() {
  auto& queue = CurrentQueue();
  if (queue.HasInput(QS_TIMER, false)) return 0;
  auto next = queue.NextTimerDue();
  if (next == MessageQueue::Clock::time_point::max()) return INFINITE;
  // Rounded up, so 0.4 ms left gives 1 rather than 0 and the loop does not spin until the timer is
  // due.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(next - MessageQueue::Clock::now()).count();
  // An overdue timer gives 0, and a very distant one stops just short of INFINITE, which would
  // mean no timer at all.
  return static_cast<DWORD>(std::clamp<int64_t>(left, 0, INFINITE - 1));
}

}  // namespace vs::user
