// The lo-fi core: per channel, groups of samples replaced by one held value (their mean, a random
// value within their range, or a smeared block of 20), and optionally fewer bits. One amount sets
// both the group length and the bits removed plus one. Samples are floats of full scale 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/dsp/sample_engine.h"

// The numbered settings that reach the channels.
inline constexpr int kLoFiAmount = 10001;
inline constexpr int kLoFiType = 10002;
inline constexpr int kLoFiReduceFrequency = 10003;
inline constexpr int kLoFiReduceBits = 10004;

class LoFiChannel {
 public:
  // The value is truncated; amount is limited to 1..16 and type to 0..2.
  void Set(int setting, float value);
  float ProcessSample(float x);
  // ProcessSample over `frames` samples `stride` apart, in place.
  void Process(float* samples, size_t stride, int frames);
  // Keeps 17 - N bits of a 16-bit scale, rounding toward minus infinity; N = 1 leaves y.
  float ReduceBits(float y) const;

  // The pseudo-random value 0..32767 a group with `seed` takes.
  static int Random(uint32_t seed);

 private:
  float Average();
  float RandomInRange();
  float Smear();
  // ReduceBits(y), skipped for the value it last gave at the same N: a held value comes back at
  // every sample of its group.
  float Reduced(float y);

  float group_[21] = {};     // positions 1..20
  float sequence_[21] = {};  // positions 1..20
  int running_ = 0;
  int reduceFrequency_ = 0;
  int reduceBits_ = 0;
  int type_ = 0;
  int amount_ = 1;
  int k_ = 1;
  int n_ = 1;
  float y_ = 0;
  uint32_t reducedBits_ = 0;  // the bits of ReduceBits' last result
  int reducedN_ = 0;          // its N; 0 before the first
};

class LoFiProcessor : public SampleEngine {
 public:
  // One channel per channel of `channels`, all fresh.
  void Reset(int channels);
  void Set(int setting, float value);
  // `frames` interleaved frames in place.
  void Process(float* samples, int frames);
  int Channels() const { return static_cast<int>(channels_.size()); }
  // The float buffer a 16-bit block is processed in, reused across blocks.
  std::vector<float>& Scratch() { return scratch_; }

 private:
  std::vector<LoFiChannel> channels_;
  std::vector<float> scratch_;
};
