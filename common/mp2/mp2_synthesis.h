// Mp2Synthesis: the subband synthesis filterbank of one channel, a frame of sample sets per call.
// The 32-point matrixing of four sets runs side by side and the history is kept in one straight
// run, so that the window reads contiguous values.
#pragma once

#include <cstdint>

#include "common/mp2/mp2_lanes.h"

class Mp2Synthesis {
 public:
  static constexpr int kSets = 36;  // sample sets of one frame
  // Four consecutive sets' values of one subband side by side.
  using Lanes = Mp2Lanes;

  Mp2Synthesis();
  void Reset();
  // kSets sets of 32 subband samples, set 4 b + l of subband k at samples[b][k][l], into 32 x kSets
  // PCM samples, rounded halves away from zero and clipped to 16 bits; returns the count clipped.
  uint64_t Run(const Lanes samples[kSets / 4][32], int16_t pcm[kSets][32]);
  // The matrixing of one set: V[0..63] from its 32 subband samples.
  static void Matrix(const double s[32], double v[64]);

 private:
  // The window reaches back 15 sets of V before the newest.
  static constexpr int kHistory = 15;
  alignas(32) double v_[(kHistory + kSets) * 64];
};
