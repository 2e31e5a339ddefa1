// The parametric equalizer's signal path: low shelf, high shelf, 3 to 9 peaking bands and an
// output gain, run from the input block into the output block (the input is never written).
#pragma once

#include "common/dsp/sample_engine.h"
#include "effects/parameq/eq_sections.h"

class ParamEqProcessor : public SampleEngine {
 public:
  static constexpr int kMaxBands = 9;
  static constexpr float kOutputGainLimit = 18.0f;

  virtual ~ParamEqProcessor() = default;

  // Keeps the input format (also as the output until another is set) and zeroes every state.
  void SetFormat(const WaveFormat* input);
  void SetBandCount(int bands);
  // Band frequencies are limited to 0.9 x Nyquist, shelf frequencies to its whole hertz.
  void SetBandFrequencies(const int* hz);
  void SetBandGains(const float* dB);
  void SetBandWidths(const float* octaves);
  void SetLowShelfFrequency(int hz);
  void SetLowShelfGain(float dB);
  void SetHighShelfFrequency(int hz);
  void SetHighShelfGain(float dB);
  void SetOutputGain(float dB);

  // Filters `frames` frames into `out`, which holds as many; reports them in `outFrames`.
  virtual void Process(const BYTE* in, int frames, BYTE* out, int* outFrames);

  // The sections as the next block computes them.
  int SectionCount() const { return sections_; }
  void Design(Biquad* sections) const;
  double Nyquist() const { return nyquist_; }
  double Frequency(int section) const { return frequency_[section]; }
  double OutputGain() const { return outputGain_; }
  const BiquadCascade& Cascade() const { return cascade_; }

 private:
  double nyquist_ = 22050.0;
  int sections_ = 5;
  double frequency_[kMaxBands + 2] = {};
  double gain_[kMaxBands + 2] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  double q_[kMaxBands] = {};
  double outputGain_ = 1.0;
  Biquad coefficients_[kMaxBands + 2];
  BiquadCascade cascade_;
};
