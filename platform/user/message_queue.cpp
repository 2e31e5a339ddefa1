/*
 * Collects the input of one thread and lets that thread sleep until there is something to do.
 * Other threads add posts, sends and timers under mutex_, then wake the owner through DoWake once
 * the lock is released. The owner loops in Take, WaitForNewInput or AwaitReply: serve the sends,
 * look, sleep, look again. A reply travels back when the receiver calls Complete on the sender's
 * queue. Methods ending in Locked need mutex_ held, and those given the Lock may release it while
 * they run.
 */
#include "user/message_queue.h"

#include <time.h>

#include <algorithm>

#include "user/hook_slot.h"

namespace vs::user {

// The cast keeps the low 32 bits, so the value wraps after about 49.7 days; compare two times by
// unsigned subtraction.
DWORD MessageTimeNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<DWORD>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

bool MessageFilter::AcceptsWindow(HWND target) const {
  if (!hwnd) return true;
  if (hwnd == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) return target == nullptr;
  return std::find(windows.begin(), windows.end(), target) != windows.end();
}

MessageQueue::MessageQueue(DWORD threadId, SentMessageDelivery deliver) : threadId_(threadId), deliver_(deliver) {}

// Copies what DoWake needs while mutex_ is held; the shared_ptr copy keeps the waitable alive even
// if its wait ends before DoWake runs.
MessageQueue::Wake MessageQueue::WakeNeededLocked() {
  return Wake{sleepers_ > 0, inputWaitable_, gui_.load(std::memory_order_relaxed)};
}

void MessageQueue::DoWake(Wake&& wake) {
  if (wake.sleeper) wakeup_.notify_one();
  if (wake.waitable) {
    // mutex_ must be free here: a waiter's check goes through HasInput, which locks it.
    std::lock_guard guard(kernel::Waitable::Lock());
    wake.waitable->NotifyWaiters();
  }
  if (wake.gui) {
    if (auto hook = InstalledHook()) hook->QueueHasInput();
  }
}

MessageQueue::PostResult MessageQueue::Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                            const std::atomic<bool>* destroyed, bool ahead) {
  Wake wake;
  {
    std::lock_guard guard(mutex_);
    if (closed_ || (destroyed && destroyed->load(std::memory_order_relaxed))) return PostResult::Gone;
    if (posted_.size() >= kPostLimit) return PostResult::Full;
    MSG msg{hwnd, message, wParam, lParam, MessageTimeNow(), POINT{0, 0}};
    if (ahead) {
      // Two posts made with `ahead` come out in reverse: A, then B, gives B, A.
      posted_.push_front(msg);
    } else {
      posted_.push_back(msg);
    }
    newInput_ |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    wake = WakeNeededLocked();
  }
  DoWake(std::move(wake));
  return PostResult::Posted;
}

bool MessageQueue::Send(std::shared_ptr<SentMessage> sent) {
  Wake wake;
  {
    std::lock_guard guard(mutex_);
    if (closed_) return false;
    sent_.push_back(std::move(sent));
    newInput_ |= QS_SENDMESSAGE;
    wake = WakeNeededLocked();
  }
  DoWake(std::move(wake));
  return true;
}

void MessageQueue::PurgeWindow(HWND hwnd, std::atomic<bool>& destroyed) {
  std::lock_guard guard(mutex_);
  destroyed.store(true, std::memory_order_relaxed);
  // A waiting send stays in sent_, so its sender still gets an answer from ServeSentLocked.
  std::erase_if(posted_, [&](const MSG& m) { return m.hwnd == hwnd; });
  timers_.KillAllOf(hwnd);
}

void MessageQueue::PostQuit(int exitCode) {
  Wake wake;
  {
    std::lock_guard guard(mutex_);
    quit_ = true;
    quitCode_ = exitCode;
    newInput_ |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    wake = WakeNeededLocked();
  }
  DoWake(std::move(wake));
}

bool MessageQueue::ServeSentLocked(Lock& lock) {
  bool any = false;
  while (!sent_.empty()) {
    // Taken off the queue before the lock is released: the window procedure may pump messages and
    // enter this method again. The local pointer also keeps the message and its sender's queue
    // alive through Complete.
    auto sent = std::move(sent_.front());
    sent_.pop_front();
    any = true;
    lock.unlock();
    LRESULT result = 0;
    bool delivered = deliver_(*sent, &result);
    sent->sender->Complete(*sent, delivered, result);
    lock.lock();
  }
  return any;
}

bool MessageQueue::ServeSent() {
  Lock lock(mutex_);
  return ServeSentLocked(lock);
}

void MessageQueue::Complete(SentMessage& sent, bool delivered, LRESULT result) {
  {
    std::lock_guard guard(mutex_);
    sent.done = true;
    sent.delivered = delivered;
    sent.result = result;
  }
  // The sender sleeps on its own queue in AwaitReply.
  wakeup_.notify_one();
}

// Counts everything as seen, even input the filter refused: after a Take for timers only, a posted
// message still waits but no longer ends WaitForNewInput.
void MessageQueue::LookedAtLocked(Clock::time_point now) {
  newInput_ = 0;
  lookedAt_ = now;
}

bool MessageQueue::FindLocked(MSG* out, const MessageFilter& filter, bool remove, Clock::time_point now) {
  for (auto it = posted_.begin(); it != posted_.end(); ++it) {
    if (filter.AcceptsNumber(it->message) && filter.AcceptsWindow(it->hwnd)) {
      *out = *it;
      if (remove) posted_.erase(it);
      return true;
    }
  }
  // Reached when no posted message passes the filter, even if refused ones still wait. The number
  // range applies here: 0x0100 to 0x0109 holds back WM_QUIT (0x0012).
  if (quit_ && filter.AcceptsNumber(WM_QUIT)) {
    *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(quitCode_), 0, MessageTimeNow(), POINT{0, 0}};
    if (remove) quit_ = false;
    return true;
  }
  if (!filter.AcceptsNumber(WM_TIMER)) return false;
  auto* timer = timers_.FirstDue(now, [&](const TimerList::Timer& t) { return filter.AcceptsWindow(t.hwnd); });
  if (!timer) return false;
  *out = MSG{timer->hwnd, WM_TIMER, timer->id, reinterpret_cast<LPARAM>(timer->proc), MessageTimeNow(), POINT{0, 0}};
  // WM_TIMER is built on the spot, not stored. A look without removal leaves the timer due, so the
  // next look can find it again.
  if (remove) TimerList::Restart(*timer, now);
  return true;
}

void MessageQueue::SleepLocked(Lock& lock, Clock::time_point deadline) {
  // A timer falling due notifies nobody, so the sleep must end by then. Times already past are
  // left out, so a due timer that the filter refuses does not make Take spin.
  deadline = std::min(deadline, timers_.NextDueAfter(Clock::now()));
  if (IsGui()) {
    if (auto hook = InstalledHook()) {
      DWORD ms = INFINITE;
      if (deadline != Clock::time_point::max()) {
        // Rounded up so the wait does not end just short of the deadline: 0.4 ms left gives 1, not
        // 0. The cap at INFINITE - 1 keeps a long finite wait from becoming endless.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        ms = static_cast<DWORD>(std::clamp<int64_t>(left, 0, INFINITE - 1));
      }
      lock.unlock();
      hook->WaitForInput(ms);
      lock.lock();
      return;
    }
  }
  ++sleepers_;
  if (deadline == Clock::time_point::max()) {
    wakeup_.wait(lock);
  } else {
    wakeup_.wait_until(lock, deadline);
  }
  --sleepers_;
}

bool MessageQueue::Take(MSG* out, const MessageFilter& filter, bool remove, Clock::time_point deadline) {
  Lock lock(mutex_);
  for (;;) {
    ServeSentLocked(lock);
    auto now = Clock::now();
    bool found = FindLocked(out, filter, remove, now);
    LookedAtLocked(now);
    if (found) return true;
    // Checked after the look, so a deadline already past still gives one full pass without
    // sleeping.
    if (now >= deadline) return false;
    SleepLocked(lock, deadline);
  }
}

void MessageQueue::WaitForNewInput() {
  Lock lock(mutex_);
  for (;;) {
    ServeSentLocked(lock);
    auto now = Clock::now();
    // ServeSentLocked empties sent_ but leaves the send bit set, so it is masked out; otherwise a
    // send already served would end the wait.
    if ((newInput_ & ~QS_SENDMESSAGE) || timers_.AnyDueSince(lookedAt_, now)) return;
    SleepLocked(lock, Clock::time_point::max());
  }
}

void MessageQueue::AwaitReply(SentMessage& sent) {
  Lock lock(mutex_);
  for (;;) {
    // Serving first keeps two threads that send to each other from waiting forever. `done` is read
    // under the lock Complete takes, so the reply cannot slip in between the check and the wait.
    ServeSentLocked(lock);
    if (sent.done) return;
    // Posted input does not end this wait: only replies and sends, which always notify.
    ++sleepers_;
    wakeup_.wait(lock);
    --sleepers_;
  }
}

UINT_PTR MessageQueue::SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc,
                                const std::atomic<bool>* destroyed) {
  Wake wake;
  UINT_PTR result = 0;
  {
    std::lock_guard guard(mutex_);
    if (closed_ || (destroyed && destroyed->load(std::memory_order_relaxed))) return 0;
    result = timers_.Set(hwnd, id, elapseMs, proc, Clock::now());
    // A sleeping owner must recompute how long to sleep.
    wake = WakeNeededLocked();
  }
  DoWake(std::move(wake));
  return result;
}

bool MessageQueue::KillTimer(HWND hwnd, UINT_PTR id) {
  std::lock_guard guard(mutex_);
  return timers_.Kill(hwnd, id);
}

bool MessageQueue::IsLiveTimer(HWND hwnd, UINT_PTR id, TIMERPROC proc) {
  std::lock_guard guard(mutex_);
  return timers_.IsLive(hwnd, id, proc);
}

UINT MessageQueue::TimerPeriod(HWND hwnd, UINT_PTR id) {
  std::lock_guard guard(mutex_);
  return timers_.PeriodOf(hwnd, id);
}

MessageQueue::Clock::time_point MessageQueue::NextTimerDue() {
  std::lock_guard guard(mutex_);
  return timers_.NextDueAfter(Clock::now());
}

DWORD MessageQueue::StatusLocked(Clock::time_point now) const {
  DWORD status = 0;
  if (!posted_.empty() || quit_) status |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  if (!sent_.empty()) status |= QS_SENDMESSAGE;
  if (timers_.AnyDue(now)) status |= QS_TIMER;
  return status;
}

bool MessageQueue::HasInput(DWORD mask, bool newOnly) {
  std::lock_guard guard(mutex_);
  return HasInputLocked(mask, newOnly, Clock::now());
}

bool MessageQueue::WaitForInput(DWORD mask, bool newOnly, Clock::time_point deadline) {
  Lock lock(mutex_);
  for (;;) {
    auto now = Clock::now();
    if (HasInputLocked(mask, newOnly, now)) return true;
    if (now >= deadline) return false;
    SleepLocked(lock, deadline);
  }
}

bool MessageQueue::HasInputLocked(DWORD mask, bool newOnly, Clock::time_point now) const {
  DWORD status = StatusLocked(now);
  // newInput_ is masked with what is still there: a post sets 0x0108, but once PurgeWindow drops
  // that only message the status is 0 and nothing counts. Timers do not set newInput_, so theirs
  // is worked out from lookedAt_.
  if (newOnly) {
    // Pending sends always count: looking at the queue serves them.
    DWORD fresh = (newInput_ & status) | (status & QS_SENDMESSAGE);
    if (timers_.AnyDueSince(lookedAt_, now)) fresh |= QS_TIMER;
    status = fresh;
  }
  return (status & mask) != 0;
}

void MessageQueue::SetInputWaitable(std::shared_ptr<kernel::Waitable> waitable) {
  std::lock_guard guard(mutex_);
  inputWaitable_ = std::move(waitable);
}

void MessageQueue::Shutdown() {
  std::deque<std::shared_ptr<SentMessage>> pending;
  {
    std::lock_guard guard(mutex_);
    closed_ = true;
    pending.swap(sent_);
    posted_.clear();
    timers_.Clear();
    inputWaitable_.reset();
  }
  // Answered after mutex_ is released, since Complete locks the sender's queue; two threads ending
  // at once with sends to each other could otherwise deadlock.
  for (auto& sent : pending) sent->sender->Complete(*sent, false, 0);
}

}  // namespace vs::user
