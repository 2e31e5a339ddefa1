// The analysis side of the phase vocoder: a block of input cut into Hann-windowed frames at a
// quarter-frame hop, each transformed into a pooled spectrum frame (N + 2 floats, real parts of
// bins 0 .. N/2 first, then their imaginary parts).
#pragma once

#include <deque>
#include <vector>

#include "common/dsp/fft.h"
#include "effects/timescale/frame_pool.h"

// w[k] = 0.5 - 0.5 cos(2 pi k / n), computed in double and stored as float; w[0] = 0, w[n/2] = 1.
std::vector<float> PeriodicHann(size_t n);

class StftAnalyzer {
 public:
  // false for a length the transform can't take.
  bool Init(size_t n);
  size_t Size() const { return n_; }
  size_t Hop() const { return n_ / 4; }
  const std::vector<float>& Window() const { return window_; }

  // The frames already in `frames` go back to `pool`; then one frame per hop of `samples` that
  // fits whole, scaled by 2/3 so that the windowed overlap-add at this hop has unit gain.
  void Analyze(const float* samples, size_t count, FramePool& pool, std::deque<float*>& frames);

 private:
  size_t n_ = 0;
  std::vector<float> window_;
  RealFft<float> fft_;
};
