// The timers of one thread's queue. Not thread-safe: the queue guards it with its own lock.
#pragma once

#include <chrono>
#include <vector>

#include "user/messages.h"

namespace vs::user {

class TimerList {
 public:
  using Clock = std::chrono::steady_clock;

  struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapseMs;
    TIMERPROC proc;
    Clock::time_point due;
  };

  // Timers one thread may hold at once, as a process's window-object quota bounds them on the
  // platform; a timer beyond it is refused.
  static constexpr size_t kQuota = 10000;

  // Sets or replaces a timer; returns its id (a new one for a thread timer that does not exist yet),
  // or 0 when a new timer would pass the quota.
  UINT_PTR Set(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc, Clock::time_point now);
  bool Kill(HWND hwnd, UINT_PTR id);
  void KillAllOf(HWND hwnd);
  void Clear() { timers_.clear(); }

  // The earliest due timer that `accepts`, or null.
  template <typename Accepts>
  Timer* FirstDue(Clock::time_point now, Accepts accepts) {
    Timer* best = nullptr;
    for (auto& t : timers_) {
      if (t.due <= now && accepts(t) && (!best || t.due < best->due)) best = &t;
    }
    return best;
  }
  static void Restart(Timer& timer, Clock::time_point now);

  bool IsLive(HWND hwnd, UINT_PTR id, TIMERPROC proc) const;
  // The period of a timer, 0 when there is none.
  UINT PeriodOf(HWND hwnd, UINT_PTR id) const;
  bool AnyDue(Clock::time_point now) const;
  // Whether a timer fell due in (since, now]: input the thread has not looked at yet.
  bool AnyDueSince(Clock::time_point since, Clock::time_point now) const;
  // The first due time after `now`: timers already due do not shorten a sleep.
  Clock::time_point NextDueAfter(Clock::time_point now) const;

 private:
  Timer* Find(HWND hwnd, UINT_PTR id);
  std::vector<Timer> timers_;
  UINT_PTR lastThreadTimerId_ = 0;
};

}  // namespace vs::user
