/*
 * Keeps a reference time in 100 ns units that follows an audio device while it plays and the
 * system clock otherwise, and signals events and semaphores when their time comes. Now computes
 * the time under timeLock_; Add queues requests under adviseLock_ and starts the thread that runs
 * Serve, which calls Now to find what is due.
 */
#include "dshow/audio_clock.h"

#include <algorithm>
#include <chrono>

#include "kernel/sync.h"

namespace vs::dshow {
namespace {

REFERENCE_TIME SystemTime() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
}

// The longest the advise thread sleeps between looks: the device's time may run at its own rate.
constexpr REFERENCE_TIME kMaxSleep = 5 * 10000;

}  // namespace

AudioClock::AudioClock(PositionSource position) : position_(std::move(position)) {
  lastSystem_ = SystemTime();
  last_ = lastSystem_;
}

AudioClock::~AudioClock() {
  {
    // quit_ is set under the lock so that Serve cannot miss it between its test and its wait.
    std::lock_guard guard(adviseLock_);
    quit_ = true;
  }
  adviseChanged_.notify_all();
  if (thread_.joinable()) thread_.join();
}

REFERENCE_TIME AudioClock::Now() {
  REFERENCE_TIME played = 0;
  // Asked before timeLock_ is taken, so a slow device does not hold the lock.
  const bool playing = position_ && position_(&played);
  std::lock_guard guard(timeLock_);
  const REFERENCE_TIME system = SystemTime();
  const REFERENCE_TIME free = last_ + (system - lastSystem_);
  REFERENCE_TIME t = free;
  if (playing) {
    // A device that started again (or went back) is anchored where the clock stands.
    if (!anchored_ || played < anchorPlayed_) {
      anchored_ = true;
      anchorTime_ = free;
      anchorPlayed_ = played;
    }
    // Anchored at time 1000 with 200 played, a device that has now played 700 gives 1500.
    t = anchorTime_ + (played - anchorPlayed_);
  } else {
    anchored_ = false;
  }
  // Holds the clock still when the device lags behind the time already given out, so that it does
  // not go back.
  last_ = std::max(t, last_);
  lastSystem_ = system;
  return last_;
}

HRESULT AudioClock::Add(REFERENCE_TIME due, REFERENCE_TIME period, HANDLE handle, DWORD_PTR* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!handle) return E_INVALIDARG;
  {
    std::lock_guard guard(adviseLock_);
    *cookie = nextCookie_++;
    advices_.push_back({*cookie, due, period, handle});
    if (!thread_.joinable()) thread_ = std::thread([this] { Serve(); });
  }
  adviseChanged_.notify_all();
  return S_OK;
}

HRESULT AudioClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HANDLE event, DWORD_PTR* cookie) {
  if (baseTime < 0 || streamTime < 0) return E_INVALIDARG;
  return Add(baseTime + streamTime, 0, event, cookie);
}

HRESULT AudioClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME period, HANDLE semaphore, DWORD_PTR* cookie) {
  if (startTime < 0 || period <= 0) return E_INVALIDARG;
  return Add(startTime, period, semaphore, cookie);
}

// S_FALSE also covers a single advice that has already fired, since Serve removes it.
HRESULT AudioClock::Unadvise(DWORD_PTR cookie) {
  std::lock_guard guard(adviseLock_);
  auto it = std::find_if(advices_.begin(), advices_.end(), [cookie](const Advice& a) { return a.cookie == cookie; });
  if (it == advices_.end()) return S_FALSE;
  advices_.erase(it);
  return S_OK;
}

void AudioClock::Serve() {
  std::unique_lock guard(adviseLock_);
  while (!quit_) {
    if (advices_.empty()) {
      adviseChanged_.wait(guard);
      continue;
    }
    // Now calls the position source while adviseLock_ is held, so the source must not add or
    // remove advices.
    const REFERENCE_TIME now = Now();
    REFERENCE_TIME next = now + kMaxSleep;
    for (auto it = advices_.begin(); it != advices_.end();) {
      if (it->due <= now) {
        if (it->period == 0) {
          SetEvent(it->handle);
          it = advices_.erase(it);
          continue;
        }
        ReleaseSemaphore(it->handle, 1, nullptr);
        // A periodic advice that fell behind fires once and goes on from now.
        it->due += it->period;
        // With due 100, period 10 and now 135, the next due time would be 110, so it becomes 145.
        if (it->due <= now) it->due = now + it->period;
      }
      next = std::min(next, it->due);
      ++it;
    }
    const REFERENCE_TIME wait = std::max<REFERENCE_TIME>(next - now, 0);
    // An Add cuts the sleep short, so an earlier advice is not served late.
    adviseChanged_.wait_for(guard, std::chrono::microseconds(wait / 10));
  }
}

}  // namespace vs::dshow
