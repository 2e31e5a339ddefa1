/*
 * Sets up the reverberation blocks, whose per-sample work runs inline in the header. Lengths end
 * up in the delay line, which places its read position behind the write position; the all-pass and
 * the feedback section hand theirs down to it. The two filters share one pole design and add their
 * own zeros, and they output silence until Design has run.
 */
#include "effects/dspcore/dsp_blocks.h"

#include <cmath>
#include <new>

#include "kernel/debug.h"

namespace {

constexpr float kRoot2 = 1.4142135f;
constexpr double kHalfPi = 1.5707963267948966;

}  // namespace

Z::Z() : buffer_(kDefaultLength + 1, 0.0f) {}

bool Z::Resize(int n) {
  try {
    buffer_.assign(static_cast<size_t>(n) + 1, 0.0f);
  } catch (const std::bad_alloc&) {
    // An empty buffer marks the failure: HasBuffer turns false, and the next SetParameter tries
    // the allocation again.
    buffer_.clear();
    OutputDebugStringA("Z: the delay line's buffer can't be created\n");
    return false;
  }
  max_ = n;
  size_ = n + 1;
  return true;
}

bool Z::SetParameter(int type, float value) {
  int n = static_cast<int>(std::trunc(value));
  if (!(n >= 0)) {
    OutputDebugStringA("Z: a negative length counts as 0\n");
    n = 0;
  }
  if (type == 0) {
    if (n != max_ || buffer_.empty()) {
      if (!Resize(n)) return false;
    }
    delay_ = max_;
    w_ %= size_;
    // One slot more than the maximum keeps a full delay apart from a delay of 0: with n = 4 and w_
    // = 0, r_ is 1 of 5.
    r_ = (w_ - delay_ + size_) % size_;
  } else if (type == 1) {
    if (n > max_ || buffer_.empty()) {
      if (!SetParameter(0, static_cast<float>(n))) return false;
    }
    delay_ = n;
    r_ = (w_ - n + size_) % size_;
  }
  return HasBuffer();
}

void Biquad::DesignPoles(float x) {
  k = static_cast<float>(std::tan(x * kHalfPi));
  kk = k * k;
  c = 1.0f / (k * kRoot2 + kk + 1.0f);
  fa1 = -2.0f * (kk - 1.0f) * c;
  fa2 = -(1.0f - k * kRoot2 + kk) * c;
}

void ButterworthLowPass::Design(float x) {
  DesignPoles(x);
  b0 = kk * c;
  b1 = 2.0f * kk * c;
  b2 = kk * c;
}

void ButterworthHighPass::Design(float x) {
  DesignPoles(x);
  b0 = c;
  b1 = -2.0f * c;
  b2 = c;
}

bool AllPass::SetParameter(int type, float value) {
  if (type == 0) return line.SetParameter(0, value);
  if (type == 1) g = value;
  return true;
}

bool AllPassComb::SetParameter(int type, float value) {
  bool ok = true;
  if (type == 0) {
    length = static_cast<int32_t>(std::trunc(value));
    ok = allPass.SetParameter(0, value);
    Recompute();
  } else if (type == 1) {
    time = static_cast<int32_t>(std::trunc(value));
    Recompute();
  } else if (type == 2) {
    allPass.SetParameter(1, value);
  }
  return ok;
}

// A loop that truncated to no samples (rates under 25 Hz) counts as one sample long.
void AllPassComb::Recompute() {
  // Whole passes only: 44100 over 441 gives 100, and gf = 10^-0.12, about 0.76.
  passes = time / (length > 0 ? length : 1);
  gf = passes != 0 ? static_cast<float>(std::pow(10.0, -12.0 / passes)) : 0.0f;
}
