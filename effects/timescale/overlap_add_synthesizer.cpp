/*
 * Turns spectra back into samples: each frame is inverse-transformed in a scratch copy, windowed
 * and summed onto what the accumulator already holds. Init must succeed first.
 */
#include "effects/timescale/overlap_add_synthesizer.h"

#include <algorithm>

#include "effects/timescale/stft_analyzer.h"

bool OverlapAddSynthesizer::Init(size_t n) {
  if (!fft_.Init(n)) return false;
  n_ = n;
  window_ = PeriodicHann(n);
  scratch_.assign(n + 2, 0.0f);
  return true;
}

void OverlapAddSynthesizer::Synthesize(float* acc, size_t count, const std::deque<float*>& frames) {
  const size_t hop = Hop();
  // With n_ = 1024 the hop is 256, so count = 600 takes frames 0, 1 and 2.
  for (size_t a = 0; a * hop < count && a < frames.size(); ++a) {
    std::copy(frames[a], frames[a] + n_ + 2, scratch_.begin());
    fft_.Inverse(scratch_.data());
    float* at = acc + a * hop;
    for (size_t i = 0; i < n_; ++i) at[i] += scratch_[i] * window_[i];
  }
}
