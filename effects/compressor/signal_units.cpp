/*
 * Steps the envelope sample by sample and places the delay ring's read index behind its write
 * index, wrapping within the ring.
 */
#include "effects/compressor/signal_units.h"

#include <algorithm>
#include <cmath>

double EnvelopeFollower::Process(double x) {
  double e = std::fabs(x);
  // A coefficient of 0 jumps to the input; 1 holds the old state.
  e = e + (state_ - e) * (e > state_ ? attackCoefficient : releaseCoefficient);
  if (e < 1e-30) e = 0.0;
  state_ = e;
  return e;
}

SampleDelayLine::SampleDelayLine() { Clear(); }

void SampleDelayLine::Clear() { std::fill(ring_, ring_ + kSize, 0.0); }

double* SampleDelayLine::Tap(int n) {
  int at = (write_ - n) % kSize;
  if (at < 0) at += kSize;
  return &ring_[at];
}

void SampleDelayLine::SetDelay(int n) {
  if (n >= kSize) n = kSize - 1;
  if (n < 0) n = 0;
  delay_ = n;
  // With write_ 10 and n 44 the inner remainder is -34; adding 192 gives slot 158.
  read_ = ((write_ - n) % kSize + kSize) % kSize;
}

void SampleDelayLine::CopyHistory(double* out, int count) {
  const int last = std::min(count - 1, kSize - 1);
  for (int n = last; n >= 0; --n) out[last - n] = *Tap(n);
}
