// MsgWaitForMultipleObjects(Ex): the wait on objects, with the calling thread's queue as one more
// object, signalled while it holds input of the wake mask.
#include <algorithm>

#include "user/hook_slot.h"
#include "user/thread_queues.h"

using vs::kernel::Waitable;
using vs::user::MessageQueue;

namespace {

// QS_ALLINPUT is 0x04FF and lacks QS_ALLPOSTMESSAGE (0x0100), so that bit is added; the result,
// 0x05FF, still refuses 0x0200.
constexpr DWORD kWakeMask = QS_ALLINPUT | QS_ALLPOSTMESSAGE;
constexpr DWORD kWaitFlags = MWMO_WAITALL | MWMO_ALERTABLE | MWMO_INPUTAVAILABLE;
// How often the GUI thread, whose sleep runs in the UI loop, looks at the objects again.
constexpr auto kGuiPoll = std::chrono::milliseconds(5);

class QueueInputWaitable : public Waitable {
 public:
  QueueInputWaitable(MessageQueue& queue, DWORD mask, bool newOnly) : queue_(queue), mask_(mask), newOnly_(newOnly) {}
  vs::kernel::ObjectKind Kind() const override { return vs::kernel::ObjectKind::Other; }
  // Asks the queue afresh and caches nothing, so input taken or purged meanwhile no longer
  // signals.
  bool IsSignaledFor(DWORD) const override { return queue_.HasInput(mask_, newOnly_); }
  // Input stays in the queue until the thread takes it.
  void Acquire(DWORD) override {}

 private:
  MessageQueue& queue_;
  const DWORD mask_;
  const bool newOnly_;
};

// Registers the waitable with the queue for the duration of one wait.
class PendingQueueWait {
 public:
  PendingQueueWait(MessageQueue& queue, std::shared_ptr<Waitable> waitable) : queue_(queue) {
    queue_.SetInputWaitable(std::move(waitable));
  }
  ~PendingQueueWait() { queue_.SetInputWaitable(nullptr); }
  PendingQueueWait(const PendingQueueWait&) = delete;
  PendingQueueWait& operator=(const PendingQueueWait&) = delete;

 private:
  MessageQueue& queue_;
};

// Rounds up, so 2.3 ms left gives 3 and the wait does not end early; a time already past gives 0.
DWORD MillisecondsUntil(MessageQueue::Clock::time_point when) {
  if (when == MessageQueue::Clock::time_point::max()) return INFINITE;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(when - MessageQueue::Clock::now()).count();
  return static_cast<DWORD>(std::clamp<int64_t>(left, 0, INFINITE - 1));
}

DWORD WaitWithObjects(MessageQueue& queue, std::vector<std::shared_ptr<Waitable>>& objects, bool waitAll,
                      MessageQueue::Clock::time_point deadline, DWORD mask, bool newOnly) {
  auto waitable = std::make_shared<QueueInputWaitable>(queue, mask, newOnly);
  // Last in the list, so its index equals the caller's count, which makes the result WAIT_OBJECT_0
  // + count. With waitAll, queue input is required as well as the objects.
  objects.push_back(waitable);
  // Registered before the first check, so input arriving between a check and the sleep still
  // notifies.
  PendingQueueWait pending(queue, waitable);
  for (;;) {
    auto now = MessageQueue::Clock::now();
    // A timer falling due notifies nobody, so wake at that time and ask the queue again.
    auto until = std::min(deadline, queue.NextTimerDue());
    auto hook = queue.IsGui() ? vs::user::InstalledHook() : nullptr;
    if (hook) until = now;  // look, then let the UI loop sleep
    DWORD result = vs::kernel::WaitForObjects(objects, waitAll, MillisecondsUntil(until));
    if (result != WAIT_TIMEOUT) return result;
    now = MessageQueue::Clock::now();
    // The timeout may only mean that a timer fell due or a GUI look found nothing, not that the
    // caller's time is up.
    if (now >= deadline) return WAIT_TIMEOUT;
    // Queue input wakes the UI loop but a signalled object does not, hence the short sleeps: with
    // 12 ms to go, it looks again after about 5, 10 and 12 ms.
    if (hook) hook->WaitForInput(MillisecondsUntil(std::min(deadline, now + kGuiPoll)));
  }
}

}  // namespace

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD timeoutMs, DWORD wakeMask, DWORD flags) {
  // count must stay below MAXIMUM_WAIT_OBJECTS because the queue takes one place itself.
  if ((flags & ~kWaitFlags) || (wakeMask & ~kWakeMask) || count >= MAXIMUM_WAIT_OBJECTS || (count && !handles)) {
    return vs::kernel::Fail<DWORD>(ERROR_INVALID_PARAMETER, WAIT_FAILED);
  }
  std::vector<std::shared_ptr<Waitable>> objects;
  objects.reserve(count + 1);
  for (DWORD i = 0; i < count; ++i) {
    auto object = vs::kernel::WaitableFromHandle(handles[i]);
    if (!object) return WAIT_FAILED;
    objects.push_back(std::move(object));
  }
  auto deadline = timeoutMs == INFINITE
                      ? MessageQueue::Clock::time_point::max()
                      : MessageQueue::Clock::now() + std::chrono::milliseconds(timeoutMs);
  bool newOnly = (flags & MWMO_INPUTAVAILABLE) == 0;
  auto& queue = vs::user::CurrentQueue();
  // With no objects the queue's own sleep is enough, and WAIT_OBJECT_0 already equals
  // WAIT_OBJECT_0 + count.
  if (count == 0) return queue.WaitForInput(wakeMask, newOnly, deadline) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
  return WaitWithObjects(queue, objects, (flags & MWMO_WAITALL) != 0, deadline, wakeMask, newOnly);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs, DWORD wakeMask) {
  // MWMO_INPUTAVAILABLE is not passed, so a message already peeked at but left in the queue does
  // not end this wait.
  return MsgWaitForMultipleObjectsEx(count, handles, timeoutMs, wakeMask, waitAll ? MWMO_WAITALL : 0);
}
