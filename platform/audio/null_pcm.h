// The null device: output consumed at the real-time rate (or at once), input that delivers the
// null test signal at the real-time rate (or at once).
#pragma once

#include <chrono>
#include <mutex>

#include "audio/pcm_stream.h"

namespace vs::audio {

class NullPcm : public PcmStream {
 public:
  NullPcm(PcmDirection direction, const PcmFormat& format, const PcmBuffering& buffering, bool fast);

  MMRESULT Write(const void* data, UINT frames, UINT* written) override;
  MMRESULT Read(void* data, UINT frames, UINT* read) override;
  MMRESULT Delay(ULONGLONG* frames) override;
  MMRESULT Pause(bool pause) override;
  MMRESULT Drop() override;
  MMRESULT Start() override;
  UINT XrunCount() const override { return 0; }

 private:
  using Clock = std::chrono::steady_clock;
  // Frames the clock has moved since it started; caller holds the lock.
  ULONGLONG ElapsedLocked() const;
  // Playback: frames consumed so far (never more than written).
  ULONGLONG ConsumedLocked() const;

  const PcmDirection direction_;
  const PcmFormat format_;
  const PcmBuffering buffering_;
  const bool fast_;
  mutable std::mutex mutex_;
  bool running_ = false;
  bool paused_ = false;
  Clock::time_point startedAt_{};
  ULONGLONG base_ = 0;     // frames counted before the clock last started
  ULONGLONG written_ = 0;  // playback: frames taken; capture: frames delivered
  ULONGLONG signalFrame_ = 0;
};

}  // namespace vs::audio
