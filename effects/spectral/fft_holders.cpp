/*
 * Wraps the real transforms and collects samples into frames for the power spectrum. PushSamples
 * fills one buffer, and each full frame is transformed in that same buffer by CompleteFrame, which
 * replaces the previous power values.
 */
#include "effects/spectral/fft_holders.h"

bool ForwardRealFft::Prepare(int n) {
  // Cleared first, so a failed call leaves Length() at 0 rather than at the old length.
  length_ = 0;
  if (n < 2 || !fft_.Init(static_cast<size_t>(n))) return false;
  length_ = n;
  return true;
}

bool InverseRealFft::Prepare(int n) {
  length_ = 0;
  if (n < 2 || !fft_.Init(static_cast<size_t>(n))) return false;
  length_ = n;
  return true;
}

PowerSpectrumAnalyzer::PowerSpectrumAnalyzer() { Init(512); }

void PowerSpectrumAnalyzer::Init(int n) {
  frameLength_ = n;
  power_.resize(static_cast<size_t>(n / 2 + 1));
  // The spectrum needs n/2 + 1 real and as many imaginary parts, n + 2 floats in all.
  buffer_.assign(static_cast<size_t>(n + 2), 0.0f);
  fft_.Prepare(n);
}

int PowerSpectrumAnalyzer::PushSamples(const float* samples, int count, int stride) {
  if (count < 1 || stride < 1) return 0;
  int frames = 0;
  float* buffer = buffer_.data();
  if (stride == 1) {
    while (count > 0) {
      // With n = 512 and 500 collected, 100 new samples split into 12 that complete the frame and
      // 88 that start the next.
      const int run = std::min(count, frameLength_ - writePosition_);
      std::copy(samples, samples + run, buffer + writePosition_);
      samples += run;
      count -= run;
      writePosition_ += run;
      if (writePosition_ >= frameLength_) {
        writePosition_ = 0;
        CompleteFrame();
        ++frames;
      }
    }
    return frames;
  }
  for (int i = 0; i < count; ++i) {
    buffer[writePosition_++] = samples[static_cast<size_t>(i) * stride];
    if (writePosition_ >= frameLength_) {
      writePosition_ = 0;
      CompleteFrame();
      ++frames;
    }
  }
  return frames;
}

void PowerSpectrumAnalyzer::CompleteFrame() {
  const int n = frameLength_;
  float* buffer = buffer_.data();
  fft_.Forward(buffer);
  const float* re = buffer;
  const float* im = buffer + n / 2 + 1;
  for (int k = 0; k <= n / 2; ++k) power_[k] = re[k] * re[k] + im[k] * im[k];
  // These places hold the last two imaginary parts, so they are cleared only after the power is
  // computed; new samples overwrite just the first n.
  buffer[n] = 0.0f;
  buffer[n + 1] = 0.0f;
}
