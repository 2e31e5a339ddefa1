// The second-order sections of the equalizers: the shelf and peaking designs (both equalizers and
// the response view use them) and one direct-form-I cascade runner over interleaved blocks.
#pragma once

#include <cstdint>

#include "common/wave/wave_format.h"

// b0, b1, b2, a1, a2 normalised so that a0 = 1.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// Q of a band `octaves` wide: 2^(N/2) / (2^N - 1).
double WidthToQ(double octaves);

// Shelves of slope 1 at `frequency` Hz with a linear gain, for sample rate `rate`.
Biquad LowShelf(double rate, double frequency, double linearGain);
Biquad HighShelf(double rate, double frequency, double linearGain);
// A peaking band whose Q is pre-warped so that its band edges land where `q` puts them.
Biquad PeakingBand(double rate, double frequency, double q, double linearGain);

// The section's gain at `frequency` Hz, linear.
double BiquadMagnitude(const Biquad& section, double rate, double frequency);

// Per channel (up to 6) and section (up to 20) the states x[n-1], x[n-2], y[n-1], y[n-2]. Samples
// are read as numbers on their own scale (16-bit as integers, float unchanged) and written back
// clamped and truncated toward zero for 16-bit, unclipped for float.
class BiquadCascade {
 public:
  static constexpr int kChannels = 6;
  static constexpr int kSections = 20;

  void Reset();
  // Runs `frames` frames of `channels` from `in` (input sample width `inBytes`) through
  // sections[0 .. count-1], times `gain`, into `out` (width `outBytes`); 2 and 4 bytes are taken.
  // States below 1e-30 are flushed to 0 after the block.
  void Run(const BYTE* in, WORD inBytes, BYTE* out, WORD outBytes, int frames, int channels, const Biquad* sections,
           int count, double gain);

  const double* State(int channel, int section) const { return state_[channel][section]; }

 private:
  double state_[kChannels][kSections][4] = {};
};
