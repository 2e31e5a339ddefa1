/*
 * Measure raises a running peak block by block, and Apply turns a level and a peak into one factor
 * and scales the block in place. Apply takes the peak as an argument instead of reading `peak_`,
 * so the caller chooses which run's peak counts. Without an input format both leave everything as
 * it is.
 */
#include "effects/normalize/normalize_core.h"

#include <cmath>

void NormalizeCore::Measure(const BYTE* samples, size_t count) {
  if (!input_) return;
  if (input_->IsFloat()) {
    const auto* s = reinterpret_cast<const float*>(samples);
    float peak = peak_;
    // fmax returns the other operand when one is NaN, so a NaN sample does not spoil the peak.
    for (size_t i = 0; i < count; ++i) peak = std::fmax(peak, std::fabs(s[i]));
    peak_ = peak;
  } else {
    const auto* s = reinterpret_cast<const int16_t*>(samples);
    int32_t largest = 0;
    for (size_t i = 0; i < count; ++i) {
      // Widened before negation, because 32768 does not fit in 16 bits.
      const int32_t v = s[i] < 0 ? -static_cast<int32_t>(s[i]) : s[i];
      largest = v > largest ? v : largest;
    }
    peak_ = std::fmax(peak_, static_cast<float>(largest) * (1.0f / 32767.0f));
  }
}

void NormalizeCore::Apply(BYTE* samples, size_t count, double level, float peak) const {
  if (!input_ || !(peak > 0)) return;
  // The factor in extended precision, once per block.
  const long double factor = static_cast<long double>(level) * 0.01L / static_cast<long double>(peak);
  if (input_->IsFloat()) {
    ApplyFloat(reinterpret_cast<float*>(samples), count, factor);
  } else {
    // On the 16-bit scale the peak is a fraction of 32767.
    Apply16(reinterpret_cast<int16_t*>(samples), count, factor);
  }
}

void NormalizeCore::Apply16(int16_t* samples, size_t count, long double factor) {
  const double f = static_cast<double>(factor);
  for (size_t i = 0; i < count; ++i) {
    double v = samples[i] * f;
    // Limited before the cast, since an out-of-range value would not survive the narrowing.
    v = v > 32767.0 ? 32767.0 : v;
    v = v < -32768.0 ? -32768.0 : v;
    samples[i] = static_cast<int16_t>(static_cast<int32_t>(v));
  }
}

void NormalizeCore::ApplyFloat(float* samples, size_t count, long double factor) {
  const double f = static_cast<double>(factor);
  for (size_t i = 0; i < count; ++i) samples[i] = static_cast<float>(samples[i] * f);
}
