// The message queue of one thread: posted messages in order, messages sent from other threads, the
// quit request and the thread's timers.
//
// Posting and taking use the queue's own lock only; the process-wide wait lock is taken just when
// MsgWaitForMultipleObjects is pending on the queue, to wake it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "user/timer_list.h"

namespace vs::user {

class MessageQueue;

// Which messages a Get or Peek takes.
struct MessageFilter {
  // Null: every message; (HWND)-1: thread messages only; else the windows listed.
  HWND hwnd = nullptr;
  std::vector<HWND> windows;
  UINT min = 0;
  UINT max = 0;

  bool AcceptsNumber(UINT message) const { return (min == 0 && max == 0) || (message >= min && message <= max); }
  bool AcceptsWindow(HWND target) const;
};

// A message sent from one thread to a window of another, waiting for its reply.
struct SentMessage {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  std::shared_ptr<MessageQueue> sender;
  // Guarded by the sender's queue lock.
  bool done = false;
  bool delivered = false;
  LRESULT result = 0;
};

// Delivers a sent message to its window on the calling (owner) thread; false when the window is gone.
using SentMessageDelivery = bool (*)(const SentMessage& sent, LRESULT* result);

class MessageQueue {
 public:
  using Clock = std::chrono::steady_clock;

  MessageQueue(DWORD threadId, SentMessageDelivery deliver);
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  DWORD ThreadId() const { return threadId_; }

  // The platform's bound on waiting posted messages: a stalled receiver cannot exhaust memory, and
  // posters that retry on failure wait for it.
  static constexpr size_t kPostLimit = 10000;

  // ---- Any thread ----
  // Gone once the thread has ended, or when `destroyed` (the target window's flag) is set: checked
  // under the queue lock, so nothing lands after the window's messages were purged. Full when
  // kPostLimit messages are waiting.
  enum class PostResult { Posted, Gone, Full };
  // `ahead` puts the message before those already waiting.
  PostResult Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, const std::atomic<bool>* destroyed = nullptr,
                  bool ahead = false);
  bool Send(std::shared_ptr<SentMessage> sent);
  // Sets the flag of a window being destroyed and drops its posted messages and timers.
  void PurgeWindow(HWND hwnd, std::atomic<bool>& destroyed);

  // ---- Owner thread ----
  void PostQuit(int exitCode);
  // Serves the sent messages, then takes the first message the filter accepts (posted, then WM_QUIT,
  // then a due timer), waiting for one until `deadline`. False when nothing came.
  bool Take(MSG* out, const MessageFilter& filter, bool remove, Clock::time_point deadline);
  // Serves sent messages and waits until input the thread has not looked at arrives.
  void WaitForNewInput();
  // Waits until `sent` (sent by this thread) is answered, serving the messages sent to this thread.
  void AwaitReply(SentMessage& sent);
  // Serves the messages sent to this thread; true if there were any.
  bool ServeSent();

  // Called on the receiver with the reply of a message this queue's thread sent.
  void Complete(SentMessage& sent, bool delivered, LRESULT result);

  // Timers: any thread (a window's timers live in its owner's queue).
  // 0 once the thread has ended or `destroyed` is set.
  UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc, const std::atomic<bool>* destroyed);
  bool KillTimer(HWND hwnd, UINT_PTR id);
  bool IsLiveTimer(HWND hwnd, UINT_PTR id, TIMERPROC proc);
  UINT TimerPeriod(HWND hwnd, UINT_PTR id);
  // The next time a timer falls due, after now.
  Clock::time_point NextTimerDue();

  // Queue status for the wait functions: whether input of `mask` is present (or, with `newOnly`,
  // arrived since the thread last looked at its queue).
  bool HasInput(DWORD mask, bool newOnly);
  // Owner thread: waits until HasInput(mask, newOnly) or `deadline`; without serving anything.
  bool WaitForInput(DWORD mask, bool newOnly, Clock::time_point deadline);
  // The waitable a pending MsgWaitForMultipleObjects waits on; null when none is pending.
  void SetInputWaitable(std::shared_ptr<kernel::Waitable> waitable);

  // Marks the queue as the GUI thread's: waits then run in the event-loop hook.
  void SetGui(bool gui) { gui_.store(gui, std::memory_order_relaxed); }
  bool IsGui() const { return gui_.load(std::memory_order_relaxed); }

  // The thread ends: later posts and sends fail, pending sends are answered as undelivered.
  void Shutdown();

 private:
  using Lock = std::unique_lock<std::mutex>;

  bool ServeSentLocked(Lock& lock);
  bool FindLocked(MSG* out, const MessageFilter& filter, bool remove, Clock::time_point now);
  DWORD StatusLocked(Clock::time_point now) const;
  bool HasInputLocked(DWORD mask, bool newOnly, Clock::time_point now) const;
  // Sleeps until woken or `deadline` (capped at the next timer); the lock is released meanwhile.
  void SleepLocked(Lock& lock, Clock::time_point deadline);
  // Wakes the owner after input arrived; call without the lock, with what WakeNeededLocked gathered.
  struct Wake {
    bool sleeper = false;
    std::shared_ptr<kernel::Waitable> waitable;
    bool gui = false;
  };
  Wake WakeNeededLocked();
  void DoWake(Wake&& wake);
  void LookedAtLocked(Clock::time_point now);

  const DWORD threadId_;
  const SentMessageDelivery deliver_;
  std::atomic<bool> gui_{false};

  std::mutex mutex_;
  std::condition_variable wakeup_;
  std::deque<MSG> posted_;
  std::deque<std::shared_ptr<SentMessage>> sent_;
  TimerList timers_;
  bool quit_ = false;
  int quitCode_ = 0;
  bool closed_ = false;
  int sleepers_ = 0;
  // Input kinds (QS_*) that arrived since the thread last looked at its queue.
  DWORD newInput_ = 0;
  Clock::time_point lookedAt_{};
  std::shared_ptr<kernel::Waitable> inputWaitable_;
};

// The message time: milliseconds of the monotonic clock, as GetTickCount counts them.
DWORD MessageTimeNow();

}  // namespace vs::user
