// The hum filter: per channel a cascade of notches at the first harmonics of the mains fundamental
// (nineteen unless told fewer), every notch f0 / ((1005 - width) / 10) wide, and a final
// second-order Butterworth low-pass at 0.35 fs that only trims the top of the band. 32-bit floats;
// the design clamps the rate to 2000 .. 192000 Hz. Notches at or above half the sample rate have no
// meaningful design and are left out of the cascade. Memory that decays below 1e-10 is set to 0
// after each block, so silence settles to exact zeros instead of lingering in denormals.
//
// The detector compares the power of channel 0 at 50 and 60 Hz in a radix-2 transform of the
// smallest size from 4096 to 65536 above a third of a second.
#pragma once

#include <array>
#include <vector>

#include "common/dsp/sample_engine.h"
#include "kernel/errors.h"

class HumFilter : public SampleEngine {
 public:
  static constexpr int kSections = 20;
  static constexpr int kMaxNotches = kSections - 1;
  static constexpr int kFinal = kSections - 1;
  static constexpr float kPi = 3.1415927f;

  HumFilter();

  // Format, rate, detector size and bins, coefficients; the memory is left as it is.
  void SetFormat(const WaveFormat* format);
  void Reset();
  void Process(void* data, DWORD frames);
  // Limited to 5 .. 1000; the same width again changes nothing, a new one clears the memory.
  void SetWidth(LONG width);
  // Any value; the memory is kept.
  void SetFundamental(float f0);
  // How many harmonics get a notch, limited to 1 .. 19; the memory is kept.
  void SetNotches(int count);
  int Notches() const { return notches_; }
  // 50 or 60 from the first channel of `frames` frames; E_OUTOFMEMORY when the transform's memory
  // can't be had.
  HRESULT Detect(const void* data, DWORD frames, LONG* mains) const;

  struct Section {
    double a1, a2, b0, b1, b2;
    bool active;
  };
  const Section& GetSection(int k) const { return sections_[k]; }
  float Rate() const { return rate_; }
  float Fundamental() const { return f0_; }
  float Frequency(int k) const { return frequencies_[k]; }
  float Quality(int k) const { return quality_[k]; }
  LONG Width() const { return width_; }
  LONG DetectorSize() const { return detectorSize_; }
  LONG Bin50() const { return bin50_; }
  LONG Bin60() const { return bin60_; }

 private:
  struct Memory {
    double x2, x1, y2, y1;
  };
  void Design();

  float rate_ = 44100.0f;
  std::array<float, kSections> frequencies_;
  std::array<Section, kSections> sections_;
  LONG width_ = 5;
  std::array<float, kSections> quality_;
  std::vector<Memory> memory_;  // channels x sections
  float f0_ = 60.0f;
  LONG detectorSize_ = 16384;
  LONG bin50_ = 19;
  LONG bin60_ = 22;
  int notches_ = kMaxNotches;
  bool designed_ = false;
};
