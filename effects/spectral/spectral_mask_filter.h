// Turns each frame's gain mask into a linear-phase FIR filter (frequency sampling, Hann-tapered
// taps) and runs the block through it by fast convolution; the output is delayed by half a block.
// Each output block fades from the previous block's filter to its own, both run on the continuous
// input: switching filters at a block edge would leave the two halves' ringing uncancelled, an
// artefact at the block rate around every strong component. A mask that stays the same gives
// exactly the plain convolution.
#pragma once

#include <vector>

#include "effects/spectral/fft_holders.h"
#include "effects/spectral/sample_ring.h"

class SpectralMaskFilter {
 public:
  // Block length N; clears the tail. false when N is not a power of two of at least 2.
  bool Init(int n);
  int BlockLength() const { return blockLength_; }

  // Filters N samples in place with the N/2 + 1 gains of `mask`; the output holds the input that
  // came in N/2 samples earlier.
  void ProcessBlock(float* block, const float* mask);
  // T taps of the mask's filter (Lg gains): zero phase moved to the middle of T taps, Hann-tapered.
  void DesignFilter(const float* mask, int gains, int taps, float* out);

 private:
  void PrepareDesign(int gains, int taps);
  // The block transforms and the design for the block length.
  void Prepare();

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
  std::vector<float> previous_;        // the last block's input
  std::vector<float> previousFilter_;  // the last block's filter spectrum
  std::vector<float> ramp_;
  bool havePrevious_ = false;
  ForwardRealFft forward_;
  InverseRealFft inverse_;
  bool prepared_ = false;
};
