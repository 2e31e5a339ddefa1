// The normalize core: finds the peak of an analysis run and scales a processing run by
// level / peak. Peaks are fractions of full scale (16-bit samples times 1/32767); 16-bit results
// saturate and truncate toward zero, float results are not limited.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/dsp/sample_engine.h"

class NormalizeCore : public SampleEngine {
 public:
  // The run's peak grows by the largest magnitude of `count` interleaved samples.
  void Measure(const BYTE* samples, size_t count);
  float Peak() const { return peak_; }

  // Every sample times level x 0.01 / peak; nothing when the peak is not above 0.
  void Apply(BYTE* samples, size_t count, double level, float peak) const;

  static void Apply16(int16_t* samples, size_t count, long double factor);
  static void ApplyFloat(float* samples, size_t count, long double factor);

 private:
  float peak_ = 0;
};
