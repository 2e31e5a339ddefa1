// The ten-band graphic equalizer: peaking biquads at octave centres from 31.5 Hz to 16 kHz,
// quality 3, the gain in the numerator only (so the response at a centre is exactly its gain), then
// an output level. Bands at or above half the sample rate are left out. The filters run in doubles:
// in 32-bit floats the low bands' poles, close to the unit circle, let rounding build up to several
// steps of 16-bit audio even with every band flat.
#pragma once

#include <array>
#include <vector>

#include "common/dsp/sample_engine.h"

class EqualizerEngine : public SampleEngine {
 public:
  static constexpr int kBands = 10;
  static constexpr std::array<double, kBands> kCentres = {31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
  static constexpr double kQuality = 3;
  static constexpr double kMaxLevelDb = 20;
  static constexpr double kMinLevelDb = -60;

  EqualizerEngine();

  // Takes the format for input and output, counts the active bands and clears the filter memory.
  void SetFormat(const WaveFormat* format);
  // Linear band gain and output level, read at the start of each Process.
  void SetBandGain(int band, float gain) { gains_[band] = gain; }
  void SetLevel(float level) { level_ = level; }
  int ActiveBands() const { return activeBands_; }
  float BandGain(int band) const { return gains_[band]; }
  float Level() const { return level_; }

  // Filters `frames` frames in place; the memory of each channel carries over.
  void Process(void* data, DWORD frames);

  struct Coefficients {
    double a1, a2, b0, b1, b2;
  };
  // The band's coefficients for the rate and gain, as Process computes them.
  static Coefficients Design(double rate, double centre, double gain);

 private:
  struct Memory {
    double x1, x2, y1, y2;
  };
  std::array<float, kBands> gains_;
  float level_ = 1.0f;
  int activeBands_ = kBands;
  std::vector<Memory> memory_;  // channels x bands
};
