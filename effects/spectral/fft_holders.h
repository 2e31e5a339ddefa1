// Real transforms of one length for the spectral core, and the power spectrum of whole frames.
#pragma once

#include <vector>

#include "common/dsp/fft.h"

// The forward real transform of one length, in place, in the split layout, unscaled.
class ForwardRealFft {
 public:
  // false for a length that is not a power of two of at least 2.
  bool Prepare(int n);
  int Length() const { return length_; }
  // data[0 .. n-1] in, the split spectrum at data[0 .. n+1] out.
  void Forward(float* data) { fft_.Forward(data); }

 private:
  int length_ = 0;
  RealFft<float> fft_;
};

// The inverse real transform of one length, in place, scaled by 1/n.
class InverseRealFft {
 public:
  bool Prepare(int n);
  int Length() const { return length_; }
  // The split spectrum at data[0 .. n+1] in, n samples at data[0 .. n-1] out.
  void Inverse(float* data) { fft_.Inverse(data); }

 private:
  int length_ = 0;
  RealFft<float> fft_;
};

// Collects samples into consecutive frames of n and, as each frame completes, holds its power
// spectrum |X_k|^2, k = 0 .. n/2: no window, no scaling (callers hand it windowed frames).
class PowerSpectrumAnalyzer {
 public:
  PowerSpectrumAnalyzer();

  // Frame length n; the buffer is cleared, a partly collected frame discarded. The write position
  // is the owner's to reset.
  void Init(int n);
  void SetWritePosition(int position) { writePosition_ = position; }
  int WritePosition() const { return writePosition_; }
  int FrameLength() const { return frameLength_; }

  void PushSample(float sample) { PushSamples(&sample, 1, 1); }
  // samples[0], samples[stride], ... count of them. Returns the number of frames completed; the
  // power then holds the last one's.
  int PushSamples(const float* samples, int count, int stride);

  const std::vector<float>& Power() const { return power_; }
  // The frame's samples while collecting; the last frame's split spectrum after it completed.
  const std::vector<float>& Buffer() const { return buffer_; }

 private:
  void CompleteFrame();

  std::vector<float> power_;
  std::vector<float> buffer_;
  int writePosition_ = 0;
  ForwardRealFft fft_;
  int frameLength_ = 0;
};
