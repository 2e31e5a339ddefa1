// The synthesis side of the phase vocoder: each synthesis frame inverse-transformed, windowed
// again and added into the output accumulator at the quarter-frame hop.
#pragma once

#include <deque>
#include <vector>

#include "common/dsp/fft.h"

class OverlapAddSynthesizer {
 public:
  bool Init(size_t n);
  size_t Size() const { return n_; }
  size_t Hop() const { return n_ / 4; }

  // Frames a = 0, 1, ... while a * hop < count, frame a added at acc[a * hop ...]; the accumulator
  // must hold count + N - hop samples.
  void Synthesize(float* acc, size_t count, const std::deque<float*>& frames);

 private:
  size_t n_ = 0;
  std::vector<float> window_;
  std::vector<float> scratch_;
  RealFft<float> fft_;
};
