// The filter core: a Butterworth low-pass or high-pass of first or second order, designed by the
// bilinear transform with pre-warping, run in place on interleaved 16-bit PCM or 32-bit float frames
// of up to six channels, each channel with its own histories. The histories survive every setter.
#pragma once

#include <array>

#include "common/dsp/sample_engine.h"

class FilterCore : public SampleEngine {
 public:
  static constexpr int kMaxChannels = 6;

  struct History {
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  };
  struct Coefficients {
    float a0 = 1, a1 = 1, a2 = 1, b0 = 1, b1 = 1, b2 = 1;
  };

  // Binds the format (the input's) and takes its rate, limited to 2000 .. 192000 Hz.
  void SetFormat(const WaveFormat* format);
  // Limited to 20 Hz .. 0.45 x the rate.
  void SetCutoff(float hz);
  void SetType(int type);    // 0 low-pass, 1 high-pass
  void SetSlope(int slope);  // 0 first order, 1 second order
  // Filters `frames` frames where they lie.
  void Process(BYTE* data, int frames);

  float Cutoff() const { return cutoff_; }
  float Rate() const { return rate_; }
  const Coefficients& Coefs() const { return k_; }
  const History& ChannelHistory(int c) const { return history_[static_cast<size_t>(c)]; }

 private:
  void Design();
  template <typename Sample>
  void Run(Sample* data, int frames, int channels);

  float cutoff_ = 1000.0f;
  int type_ = 0;
  int slope_ = 0;
  std::array<History, kMaxChannels> history_{};
  float rate_ = 44100.0f;
  Coefficients k_{};
  static constexpr float kDamping = 1.4142135f;
};
