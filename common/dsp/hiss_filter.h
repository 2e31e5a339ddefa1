// The hiss filter: a second-order Butterworth low-pass per channel (bilinear transform with
// pre-warping), y[t] = b0 (x[t] + 2 x[t-1] + x[t-2]) + c1 y[t-1] + c2 y[t-2], whose cut-off one filter
// level sets: fc = ((102 - level) / 2) x fs / 200, from fs/4 at level 1 down to fs/200 at 100.
// 32-bit floats; the design clamps the rate to 2000 .. 192000 Hz; memory below 1e-30 is dropped
// after each block.
#pragma once

#include <vector>

#include "common/dsp/sample_engine.h"

class HissFilter : public SampleEngine {
 public:
  static constexpr float kPi = 3.1415927f;
  static constexpr float kDamping = 1.4142135f;

  // Input and output format, rate and coefficients; the memory is left as it is.
  void SetFormat(const WaveFormat* format);
  void Reset();
  // In place.
  void Process(void* data, DWORD frames);
  // Limited to 1 .. 100; the same level again changes nothing, a new one keeps the memory.
  void SetLevel(LONG level);

  LONG Level() const { return level_; }
  float Rate() const { return rate_; }
  float Cutoff() const { return cutoff_; }
  float B0() const { return b0_; }
  float C1() const { return c1_; }
  float C2() const { return c2_; }

 private:
  struct Memory {
    float s2, s1, y2, y1;
  };
  void Design();

  float rate_ = 44100.0f;
  float cutoff_ = 0;
  float b0_ = 0, c2_ = 0, c1_ = 0;
  std::vector<Memory> memory_;
  LONG level_ = 1;
};
