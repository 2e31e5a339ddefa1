/*
 * Imitates a sound device by counting frames against a steady clock; no samples are queued. The
 * clock's position is base_ plus the time since startedAt_. For playback, written_ less the
 * consumed part of that position is the queue; for capture, the position less written_ is what is
 * ready to read. Write and Read release the lock while they sleep, so that other threads can ask
 * the delay, pause or drop. In fast mode output counts as consumed at once and input is ready at
 * once.
 */
#include "audio/null_pcm.h"

#include <algorithm>
#include <thread>

#include "audio/null_signal.h"

namespace vs::audio {

NullPcm::NullPcm(PcmDirection direction, const PcmFormat& format, const PcmBuffering& buffering, bool fast)
    : direction_(direction), format_(format), buffering_(buffering), fast_(fast) {}

// At 44100 Hz, 500000 microseconds add 22050 frames to base_. While stopped or paused the position
// stands at base_.
ULONGLONG NullPcm::ElapsedLocked() const {
  if (!running_ || paused_) return base_;
  auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - startedAt_).count();
  return base_ + static_cast<ULONGLONG>(elapsed) * format_.rate / 1000000;
}

ULONGLONG NullPcm::ConsumedLocked() const {
  if (fast_) return written_;
  // The clock runs on after the queue is empty, so the position is held to what was written.
  return std::min(ElapsedLocked(), written_);
}

MMRESULT NullPcm::Write(const void* data, UINT frames, UINT* written) {
  if (direction_ != PcmDirection::Playback || (!data && frames)) return MMSYSERR_INVALPARAM;
  for (;;) {
    std::unique_lock lock(mutex_);
    ULONGLONG consumed = ConsumedLocked();
    if (!running_ || consumed == written_) {
      // Starved or new: the clock restarts with the data, as a device that underran.
      running_ = true;
      base_ = consumed;
      startedAt_ = Clock::now();
    }
    ULONGLONG queued = written_ - consumed;
    if (fast_ || queued < buffering_.bufferFrames) {
      // With a buffer of 8820 frames and 8000 queued, a write of 1000 takes 820; the caller must
      // offer the rest again.
      UINT take = fast_ ? frames : static_cast<UINT>(std::min<ULONGLONG>(frames, buffering_.bufferFrames - queued));
      written_ += take;
      *written = take;
      return MMSYSERR_NOERROR;
    }
    // Full: wait for about one period to be consumed.
    lock.unlock();
    // Sleeps a quarter of a period and looks again, but at least 1 ms: 2205 frames at 44100 Hz
    // give 12.5 ms. While paused nothing is consumed, so a full stream keeps waiting here.
    std::this_thread::sleep_for(std::chrono::microseconds(
        std::max<ULONGLONG>(1000, ULONGLONG{buffering_.periodFrames} * 1000000 / format_.rate / 4)));
  }
}

MMRESULT NullPcm::Read(void* data, UINT frames, UINT* read) {
  if (direction_ != PcmDirection::Capture || (!data && frames)) return MMSYSERR_INVALPARAM;
  for (;;) {
    std::unique_lock lock(mutex_);
    // Before Start the clock stands still and nothing becomes available, so outside fast mode a
    // read of one or more frames waits.
    ULONGLONG available = fast_ ? frames : ElapsedLocked() - written_;
    if (available > 0 || frames == 0) {
      UINT take = static_cast<UINT>(std::min<ULONGLONG>(frames, available));
      auto* out = static_cast<BYTE*>(data);
      // signalFrame_ is not reset by Drop, so the signal carries on where the last read ended.
      for (UINT i = 0; i < take; ++i) NullSignalFrame(format_, signalFrame_++, out + i * format_.blockAlign);
      written_ += take;
      *read = take;
      return MMSYSERR_NOERROR;
    }
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

MMRESULT NullPcm::Delay(ULONGLONG* frames) {
  std::lock_guard lock(mutex_);
  if (direction_ == PcmDirection::Playback) {
    *frames = written_ - ConsumedLocked();
  } else {
    *frames = fast_ ? 0 : ElapsedLocked() - written_;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT NullPcm::Pause(bool pause) {
  std::lock_guard lock(mutex_);
  if (pause == paused_) return MMSYSERR_NOERROR;
  if (pause) {
    // The position must be taken before paused_ is set: afterwards ElapsedLocked returns the old
    // base_ and the time since the last start would be lost.
    base_ = direction_ == PcmDirection::Playback ? ConsumedLocked() : ElapsedLocked();
    paused_ = true;
  } else {
    paused_ = false;
    // Restarting the clock here keeps the paused time out of the position.
    startedAt_ = Clock::now();
  }
  return MMSYSERR_NOERROR;
}

MMRESULT NullPcm::Drop() {
  std::lock_guard lock(mutex_);
  running_ = false;
  base_ = 0;
  written_ = 0;
  return MMSYSERR_NOERROR;
}

MMRESULT NullPcm::Start() {
  std::lock_guard lock(mutex_);
  if (!running_) {
    running_ = true;
    // Capture begins at what was already delivered, so nothing is ready at the moment of starting.
    base_ = direction_ == PcmDirection::Playback ? std::min(base_, written_) : written_;
    startedAt_ = Clock::now();
  }
  return MMSYSERR_NOERROR;
}

}  // namespace vs::audio
