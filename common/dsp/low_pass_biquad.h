// The second-order low-pass that shapes the low-frequency feed of a 5.1 mix: Butterworth, from the
// bilinear transform with tangent pre-warping, cut-off 60 to 120 Hz. It filters interleaved
// samples in place with one state per channel, up to six channels.
//
// Samples are read and written at the format's real container width (block align / channels):
// 8-bit unsigned (scaled by 1/127), 16-, 24- and 32-bit signed integers as raw values, 32- and
// 64-bit floats for float formats.
#pragma once

#include "common/wave/wave_format.h"
#include "kernel/errors.h"

class LowPassBiquad {
 public:
  static constexpr int kMaxChannels = 6;
  static constexpr double kMinCutoff = 60;
  static constexpr double kMaxCutoff = 120;
  static constexpr double kMinRate = 2000;
  static constexpr double kMaxRate = 192000;

  LowPassBiquad();
  virtual ~LowPassBiquad() = default;

  // Filters `frames` frames of the format last set; does nothing without one.
  virtual void Process(void* buffer, DWORD frames);

  // Takes the format's rate (clamped to 2000..192000 Hz), channels and sample form and recomputes
  // the coefficients. E_INVALIDARG, leaving the filter without a format, for a null format, no or
  // more than six channels, or a sample form it cannot filter. The state is kept.
  HRESULT SetFormat(const WaveFormat* format);
  // Clamps to 60..120 Hz (not a number gives 60); recomputes only when the result differs.
  void SetCutoff(double hz);
  // Clears every channel's history.
  void ResetChannelPairs();

  double Cutoff() const { return cutoff_; }
  double Rate() const { return rate_; }
  WORD SampleBytes() const { return sampleBytes_; }
  double B0() const { return b0_; }
  double C1() const { return c1_; }
  double C2() const { return c2_; }

 private:
  struct State {
    double x2 = 0;  // b0 x[n-2]
    double x1 = 0;  // b0 x[n-1]
    double y2 = 0;
    double y1 = 0;
  };

  void Recompute();
  template <int C>
  void ProcessFloat(float* data, DWORD frames);
  void ProcessMono(float* data, DWORD frames);
  double ReadSample(const BYTE* at) const;
  void WriteSample(BYTE* at, double y) const;

  WORD channels_ = 0;  // 0: no format
  WORD sampleBytes_ = 0;
  bool float_ = false;
  double rate_ = 0;
  double cutoff_ = kMinCutoff;
  double b0_ = 0;
  double c1_ = 0;
  double c2_ = 0;
  State state_[kMaxChannels];
};
