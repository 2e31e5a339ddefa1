/*
 * Keeps a flat list of timers known by window and id. It neither reads the clock nor runs a
 * callback: the caller passes the time, asks what is due and moves a timer on with Restart.
 */
#include "user/timer_list.h"

#include <algorithm>

namespace vs::user {

namespace {

TimerList::Clock::duration Period(UINT elapseMs) { return std::chrono::milliseconds(elapseMs); }

}  // namespace

TimerList::Timer* TimerList::Find(HWND hwnd, UINT_PTR id) {
  for (auto& t : timers_) {
    if (t.hwnd == hwnd && t.id == id) return &t;
  }
  return nullptr;
}

UINT_PTR TimerList::Set(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc, Clock::time_point now) {
  elapseMs = std::clamp(elapseMs, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  Timer* existing = (hwnd || id) ? Find(hwnd, id) : nullptr;
  if (existing) {
    existing->elapseMs = elapseMs;
    existing->proc = proc;
    existing->due = now + Period(elapseMs);
    return id;
  }
  // Reached only for new timers, so an existing one can still be changed when the list is full.
  if (timers_.size() >= kQuota) return 0;
  // A thread timer's requested id is dropped when it matches no timer, and the counter supplies
  // one.
  if (!hwnd) {
    // Thread timer ids are never 0 and never one in use.
    do {
      id = ++lastThreadTimerId_;
    } while (id == 0 || Find(nullptr, id));
  }
  timers_.push_back(Timer{hwnd, id, elapseMs, proc, now + Period(elapseMs)});
  return id;
}

bool TimerList::Kill(HWND hwnd, UINT_PTR id) {
  auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == timers_.end()) return false;
  timers_.erase(it);
  return true;
}

void TimerList::KillAllOf(HWND hwnd) {
  std::erase_if(timers_, [&](const Timer& t) { return t.hwnd == hwnd; });
}

// Counts from now, so missed periods are not made up: a 50 ms timer due at 100 and restarted at
// 180 is next due at 230.
void TimerList::Restart(Timer& timer, Clock::time_point now) { timer.due = now + Period(timer.elapseMs); }

// Comparing proc as well makes a timer set again with another callback differ from the earlier
// one.
bool TimerList::IsLive(HWND hwnd, UINT_PTR id, TIMERPROC proc) const {
  return std::any_of(timers_.begin(), timers_.end(),
                     [&](const Timer& t) { return t.hwnd == hwnd && t.id == id && t.proc == proc; });
}

UINT TimerList::PeriodOf(HWND hwnd, UINT_PTR id) const {
  for (const auto& t : timers_) {
    if (t.hwnd == hwnd && t.id == id) return t.elapseMs;
  }
  return 0;
}

bool TimerList::AnyDue(Clock::time_point now) const {
  return std::any_of(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.due <= now; });
}

bool TimerList::AnyDueSince(Clock::time_point since, Clock::time_point now) const {
  return std::any_of(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.due > since && t.due <= now; });
}

// Gives time_point::max() when no timer lies ahead.
TimerList::Clock::time_point TimerList::NextDueAfter(Clock::time_point now) const {
  auto next = Clock::time_point::max();
  for (const auto& t : timers_) {
    if (t.due > now) next = std::min(next, t.due);
  }
  return next;
}

}  // namespace vs::user
