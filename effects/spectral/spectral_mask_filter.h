// Turns each frame's gain mask into a linear-phase FIR filter (frequency sampling, Hann-tapered
// taps) and runs the next block through it by fast convolution with overlap-add. Blocks never
// overlap and need no synthesis window; the output is delayed by half a block.
#pragma once

#include <vector>

#include "effects/spectral/fft_holders.h"
#include "effects/spectral/sample_ring.h"

class SpectralMaskFilter {
 public:
  // Block length N; clears the tail. false when N is not a power of two of at least 2.
  bool Init(int n);
  int BlockLength() const { return blockLength_; }

  // Filters N samples in place with the N/2 + 1 gains of `mask`.
  void ProcessBlock(float* block, const float* mask);
  // T taps of the mask's filter (Lg gains): zero phase moved to the middle of T taps, Hann-tapered.
  void DesignFilter(const float* mask, int gains, int taps, float* out);

 private:
  void PrepareDesign(int gains, int taps);

  // Design state, kept while the design length and the tap count stay the same.
  std::vector<float> design_;
  std::vector<float> phaseCos_;
  std::vector<float> phaseSin_;
  int designLength_ = 0;
  int designTaps_ = 0;
  InverseRealFft designTransform_;
  WindowBank tapWindow_;

  int blockLength_ = 0;
  std::vector<float> block_;
  std::vector<float> product_;
  std::vector<float> filter_;
  std::vector<float> tail_;
  ForwardRealFft forward_;
  InverseRealFft inverse_;
};
