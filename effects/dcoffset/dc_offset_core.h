// The DC offset core: measures the mean of a whole analysis run and adds an offset to every sample.
// 16-bit results saturate and truncate toward zero; float results are not limited.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/dsp/sample_engine.h"

class DcOffsetCore : public SampleEngine {
 public:
  // Adds `count` interleaved samples to the run's sum; all channels count together.
  void Measure(const BYTE* samples, size_t count);
  bool Measured() const { return count_ > 0; }
  // The offset that removes the run's mean: in 16-bit steps for 16-bit data, in 0.01 % of full
  // scale for float data, truncated toward zero.
  int32_t RemovingOffset() const;

  // Adds `offset` to `count` samples: 16-bit steps (limited to the 16-bit range first) for 16-bit
  // data, percent of full scale (limited to +-100 first) for float data.
  void Apply(BYTE* samples, size_t count, float offset) const;

  static void Apply16(int16_t* samples, size_t count, float offset);
  static void ApplyFloat(float* samples, size_t count, float percent);

 private:
  double sum_ = 0;
  double count_ = 0;
};
