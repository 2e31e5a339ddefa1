/*
 * Scales a block of samples in place, picking the 16-bit or the float loop from the input format
 * and leaving the block untouched while no format is set.
 */
#include "effects/gain/gain_core.h"

void GainCore::Run(BYTE* samples, size_t count) const {
  if (!input_) return;
  if (input_->IsFloat()) {
    RunFloat(reinterpret_cast<float*>(samples), count, gain_);
  } else {
    Run16(reinterpret_cast<int16_t*>(samples), count, gain_);
  }
}

void GainCore::Run16(int16_t* samples, size_t count, double gain) {
  for (size_t i = 0; i < count; ++i) {
    double v = samples[i] * gain;
    // Limited before the cast: 30000 at gain 2.0 becomes 32767 instead of wrapping.
    v = v > 32767.0 ? 32767.0 : v;
    v = v < -32768.0 ? -32768.0 : v;
    samples[i] = static_cast<int16_t>(static_cast<int32_t>(v));
  }
}

void GainCore::RunFloat(float* samples, size_t count, double gain) {
  for (size_t i = 0; i < count; ++i) samples[i] = static_cast<float>(samples[i] * gain);
}
