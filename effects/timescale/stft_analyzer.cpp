/*
 * Windows overlapping stretches of input and transforms each one in place in a buffer taken from
 * the pool. Init has to succeed first: before it the hop is 0, and Analyze divides by the hop.
 */
#include "effects/timescale/stft_analyzer.h"

#include <cmath>

std::vector<float> PeriodicHann(size_t n) {
  std::vector<float> w(n);
  const double pi = std::acos(-1.0);
  const double half = static_cast<double>(n / 2);
  for (size_t k = 0; k < n; ++k) w[k] = static_cast<float>(1.0 + -0.5 * (1.0 + std::cos(static_cast<double>(k) * pi / half)));
  return w;
}

bool StftAnalyzer::Init(size_t n) {
  if (!fft_.Init(n)) return false;
  n_ = n;
  window_ = PeriodicHann(n);
  return true;
}

void StftAnalyzer::Analyze(const float* samples, size_t count, FramePool& pool, std::deque<float*>& frames) {
  for (float* frame : frames) pool.Give(frame);
  frames.clear();
  if (count < n_) return;
  const size_t hop = Hop();
  // The last frame must fit whole: with n_ = 2048 the hop is 512, so 3072 samples give 1024 / 512
  // + 1 = 3 frames.
  const size_t count_frames = (count - n_) / hop + 1;
  for (size_t f = 0; f < count_frames; ++f) {
    float* frame = pool.Take();
    const float* x = samples + f * hop;
    for (size_t k = 0; k < n_; ++k) {
      frame[k] = static_cast<float>(static_cast<long double>(window_[k]) * x[k] * (2.0 / 3.0));
    }
    frame[n_] = frame[n_ + 1] = 0.0f;
    fft_.Forward(frame);
    frames.push_back(frame);
  }
}
