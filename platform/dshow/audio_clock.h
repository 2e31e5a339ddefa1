// The reference clock of an audio renderer: while the device plays, its time moves with the
// device's position; while it does not (stopped, paused, starved), with the system clock, so that
// the clock never stops and never goes back. Advise requests are served by a thread of the clock's
// own, started on the first one.
#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "dshow/interfaces.h"

namespace vs::dshow {

class VS_PLATFORM_API AudioClock {
 public:
  // `position` gives the time the device has played and whether it is playing now.
  using PositionSource = std::function<bool(REFERENCE_TIME* played)>;
  explicit AudioClock(PositionSource position);
  ~AudioClock();
  AudioClock(const AudioClock&) = delete;
  AudioClock& operator=(const AudioClock&) = delete;

  REFERENCE_TIME Now();
  HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HANDLE event, DWORD_PTR* cookie);
  HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME period, HANDLE semaphore, DWORD_PTR* cookie);
  HRESULT Unadvise(DWORD_PTR cookie);

 private:
  struct Advice {
    DWORD_PTR cookie;
    REFERENCE_TIME due;
    REFERENCE_TIME period;  // 0 for a single advice
    HANDLE handle;
  };
  HRESULT Add(REFERENCE_TIME due, REFERENCE_TIME period, HANDLE handle, DWORD_PTR* cookie);
  void Serve();

  PositionSource position_;
  std::mutex timeLock_;
  REFERENCE_TIME last_ = 0;
  REFERENCE_TIME lastSystem_ = 0;
  bool anchored_ = false;
  REFERENCE_TIME anchorTime_ = 0;
  REFERENCE_TIME anchorPlayed_ = 0;

  std::mutex adviseLock_;
  std::condition_variable adviseChanged_;
  std::list<Advice> advices_;
  DWORD_PTR nextCookie_ = 1;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace vs::dshow
