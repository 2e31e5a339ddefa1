/*
 * Turns hertz, decibels and octaves into biquad sections and runs sample blocks through them.
 * Sections 0 and 1 are the low and high shelf; bands start at 2. Setters only store converted
 * values, and Process designs the sections anew for each block, so a change takes effect with the
 * next one. SetFormat belongs before the frequency setters, which limit against the Nyquist
 * frequency it stores.
 */
#include "effects/parameq/param_eq_processor.h"

#include <algorithm>
#include <cmath>

namespace {
double DbToGain(float dB) { return std::pow(10.0, 0.05 * static_cast<double>(dB)); }
}  // namespace

void ParamEqProcessor::SetFormat(const WaveFormat* input) {
  SetInputFormat(input);
  if (!OutputFormat()) SetOutputFormat(input);
  cascade_.Reset();
  nyquist_ = input ? input->SamplesPerSec() * 0.5 : 22050.0;
}

// The two shelves always count: 7 bands make 9 sections.
void ParamEqProcessor::SetBandCount(int bands) { sections_ = std::clamp(bands, 0, kMaxBands) + 2; }

void ParamEqProcessor::SetBandFrequencies(const int* hz) {
  for (int k = 0; k < kMaxBands; ++k) frequency_[k + 2] = std::min(static_cast<double>(hz[k]), 0.9 * nyquist_);
}

void ParamEqProcessor::SetBandGains(const float* dB) {
  for (int k = 0; k < kMaxBands; ++k) gain_[k + 2] = DbToGain(dB[k]);
}

void ParamEqProcessor::SetBandWidths(const float* octaves) {
  for (int k = 0; k < kMaxBands; ++k) q_[k] = WidthToQ(octaves[k]);
}

void ParamEqProcessor::SetLowShelfFrequency(int hz) { frequency_[0] = std::min(static_cast<double>(hz), std::floor(0.9 * nyquist_)); }

void ParamEqProcessor::SetLowShelfGain(float dB) { gain_[0] = DbToGain(dB); }

void ParamEqProcessor::SetHighShelfFrequency(int hz) {
  // Nyquist is floored before scaling here, after it for the low shelf: at a rate of 11025 the
  // limits are 4960 and 4961.
  const double limit = 0.9 * std::floor(nyquist_);
  frequency_[1] = hz <= limit ? hz : std::floor(limit);
}

void ParamEqProcessor::SetHighShelfGain(float dB) { gain_[1] = DbToGain(dB); }

void ParamEqProcessor::SetOutputGain(float dB) { outputGain_ = DbToGain(std::clamp(dB, -kOutputGainLimit, kOutputGainLimit)); }

void ParamEqProcessor::Design(Biquad* s) const {
  const double rate = nyquist_ * 2;
  s[0] = LowShelf(rate, frequency_[0], gain_[0]);
  s[1] = HighShelf(rate, frequency_[1], gain_[1]);
  for (int k = 2; k < sections_; ++k) s[k] = PeakingBand(rate, frequency_[k], q_[k - 2], gain_[k]);
}

void ParamEqProcessor::Process(const BYTE* in, int frames, BYTE* out, int* outFrames) {
  if (outFrames) *outFrames = 0;
  if (frames <= 0 || !InputFormat()) return;
  Design(coefficients_);
  // Without an output sample size, the input's is used.
  cascade_.Run(in, InputBytes(), out, OutputBytes() ? OutputBytes() : InputBytes(), frames, InputFormat()->Channels(),
               coefficients_, sections_, outputGain_);
  if (outFrames) *outFrames = frames;
}
