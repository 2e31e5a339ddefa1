// The multi-tap delay core: up to five taps at equal intervals on a ten-second ring of past input,
// each with its own level, added to the input at the dry level; no feedback. A block with input
// yields exactly the frames it consumes; the tail, tap count x interval - 1 frames, is played only
// by the drain.
#pragma once

#include <array>
#include <vector>

#include "common/dsp/sample_engine.h"
#include "kernel/errors.h"

class DelayProcessor : public SampleEngine {
 public:
  static constexpr int kMaxTaps = 5;
  // Percent: 0 counts as this, so the dry signal is never quite gone.
  static constexpr float kDryFloor = 0.001f;

  void SetTapCount(int count) { tapCount_ = count < 1 ? 1 : count > kMaxTaps ? kMaxTaps : count; }
  void SetTapLevels(const float* levels);
  void SetInterval(int ms) { interval_ = ms < 0 ? 0 : ms > 2000 ? 2000 : ms; }
  void SetDryLevel(float percent) { dryLevel_ = percent < kDryFloor || !(percent == percent) ? kDryFloor : percent; }
  // Set for the drain; a block with input clears it, so that a later drain plays a whole tail.
  void SetDrain(bool drain);

  // Takes min(`frames`, capacity) input frames and writes as many; *outFrames holds the capacity
  // on entry and the frames written on return. Draining, writes up to the capacity of the tail and
  // answers S_FALSE once it has all left. E_OUTOFMEMORY when the ring cannot be had.
  HRESULT Process(const BYTE* in, int frames, BYTE* out, int* outFrames);

  // The spacing of the taps in frames, trunc(rate x interval / 1000).
  int IntervalFrames() const;
  int RingFrames() const { return ringFrames_; }

 private:
  HRESULT EnsureRing();
  void Run(const BYTE* in, int frames, BYTE* out);

  float dryLevel_ = 100.0f;
  std::array<float, kMaxTaps> tapLevels_{80.0f, 64.0f, 51.2f, 40.96f, 32.768f};
  int tapCount_ = kMaxTaps;
  int interval_ = 75;
  bool drain_ = false;
  bool tailStarted_ = false;
  int64_t tailLeft_ = 0;
  std::vector<float> ring_;  // interleaved frames
  int ringFrames_ = 0;
  int write_ = 0;            // next ring frame to write
};
