/*
 * Sums the samples of an analysis run, turns that sum into the offset that cancels the mean, and
 * adds an offset to samples in place. The sum and count grow with each measured block, so the
 * offset covers everything this object has measured so far. The input format picks the 16-bit or
 * the float path; without one, nothing is measured or changed.
 */
#include "effects/dcoffset/dc_offset_core.h"

#include <algorithm>
#include <cmath>

void DcOffsetCore::Measure(const BYTE* samples, size_t count) {
  if (!input_ || count == 0) return;
  double sum = 0;
  if (input_->IsFloat()) {
    const auto* s = reinterpret_cast<const float*>(samples);
    for (size_t i = 0; i < count; ++i) sum += s[i];
  } else {
    const auto* s = reinterpret_cast<const int16_t*>(samples);
    // Integer sums are exact; a block never holds 2^47 samples.
    int64_t whole = 0;
    for (size_t i = 0; i < count; ++i) whole += s[i];
    sum = static_cast<double>(whole);
  }
  sum_ += sum;
  count_ += static_cast<double>(count);
}

int32_t DcOffsetCore::RemovingOffset() const {
  if (count_ == 0) return 0;
  const double mean = sum_ / count_;
  // A float mean of 0.25 gives -2500, which is -25 %; a 16-bit mean of 3.7 gives -3.
  const double offset = input_ && input_->IsFloat() ? -mean * 100.0 * 100.0 : -mean;
  return static_cast<int32_t>(std::trunc(offset));
}

void DcOffsetCore::Apply(BYTE* samples, size_t count, float offset) const {
  if (!input_) return;
  if (input_->IsFloat()) {
    ApplyFloat(reinterpret_cast<float*>(samples), count, offset);
  } else {
    Apply16(reinterpret_cast<int16_t*>(samples), count, offset);
  }
}

void DcOffsetCore::Apply16(int16_t* samples, size_t count, float offset) {
  const float o = std::clamp(offset, -32768.0f, 32767.0f);
  for (size_t i = 0; i < count; ++i) {
    float v = static_cast<float>(samples[i]) + o;
    // Limited before the narrowing cast, which would otherwise wrap: 30000 + 5000 becomes 32767.
    v = v > 32767.0f ? 32767.0f : v;
    v = v < -32768.0f ? -32768.0f : v;
    samples[i] = static_cast<int16_t>(static_cast<int32_t>(v));
  }
}

void DcOffsetCore::ApplyFloat(float* samples, size_t count, float percent) {
  const float o = std::clamp(percent, -100.0f, 100.0f) * 0.01f;
  for (size_t i = 0; i < count; ++i) samples[i] += o;
}
