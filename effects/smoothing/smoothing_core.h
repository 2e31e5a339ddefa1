// The smoothing core: every sample becomes the mean of the 2k + 1 samples of its channel centred
// on it. Latency is a constant 10 frames at every strength: output frame i is the mean centred on
// input frame 10 + i, across block boundaries, so a run gives 20 frames fewer than it takes. The
// ring holds the last 21 input frames of each channel, the window of the largest strength; a
// strength change re-primes the running sums from the ring around the same centre.
#pragma once

#include <cstdint>

#include "common/dsp/sample_engine.h"

class SmoothingCore : public SampleEngine {
 public:
  static constexpr int kRing = 21;
  static constexpr int kLatency = 10;
  static constexpr int kMaxChannels = 6;

  // Limited to 1..10; takes effect at the next output frame.
  void SetStrength(int k);
  int Strength() const { return k_; }

  // Takes input frames while their outputs fit in `capacity` output frames (the first 20 frames of
  // a run give none); *consumed and *produced get the counts.
  void Process(const BYTE* in, int inFrames, BYTE* out, int capacity, int* consumed, int* produced);

 private:
  template <typename Sample>
  void Run(const Sample* in, int inFrames, Sample* out, int capacity, int* consumed, int* produced);
  // The sum of the window around the centre frame, from the ring.
  double WindowSum(int channel) const;

  float ring_[kMaxChannels][kRing] = {};
  double sums_[kMaxChannels] = {};
  uint64_t seen_ = 0;  // input frames taken since the start
  int k_ = 1;
  bool primed_ = false;
};
