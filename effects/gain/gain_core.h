// The gain core: multiplies every sample by factor / 100. 16-bit results saturate and truncate
// toward zero; float results are not limited.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/dsp/sample_engine.h"

class GainCore : public SampleEngine {
 public:
  // The factor in percent, taken once per block.
  void SetPercent(float percent) { gain_ = static_cast<double>(percent) / 100.0; }
  double Gain() const { return gain_; }

  // `count` interleaved samples in place, in the input format's sample type.
  void Run(BYTE* samples, size_t count) const;

  static void Run16(int16_t* samples, size_t count, double gain);
  static void RunFloat(float* samples, size_t count, double gain);

 private:
  double gain_ = 1.0;
};
