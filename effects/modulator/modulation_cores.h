// The modulator's two per-sample cores, each with an oscillator per channel over wave tables of
// 1024 entries: amplitude modulation (tremolo and ring modulator) multiplies the signal by a
// periodic gain between 1 - depth and 1; the vibrato reads it through a 10 ms line whose delay
// follows the wave.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "effects/dspcore/dsp_core.h"

class AmplitudeModulationCore final : public DspCore {
 public:
  static constexpr int kTableSize = 1024;

  AmplitudeModulationCore();
  void Process(const float* in, float* out, int channel) override;
  // 0 for negative or zero values.
  int Init(int channels, int sampleRate) override;
  // 0 depth (0..1), 1 mode (0 tremolo, 1 ring modulator), 2 frequency value (0..10000), 3 wave.
  int SetParameter(int type, float value) override;
  int GetParameter(int, float*) override { return 1; }

  float Frequency() const { return frequency_; }
  int Period() const { return period_; }
  int Counter(int channel) const { return counters_[static_cast<std::size_t>(channel - 1)]; }
  float Table(int wave, int i) const { return tables_[static_cast<std::size_t>(wave)][static_cast<std::size_t>(i)]; }

 private:
  void Recompute();

  int32_t mode_ = 0;
  float depth_ = 0.0f;
  float frequencyValue_ = 0.0f;
  int32_t wave_ = 0;
  std::array<std::array<float, kTableSize>, 4> tables_{};
  std::array<float, 2> offsets_{1.0f, 10.0f};
  std::array<float, 2> scales_;
  std::vector<int32_t> counters_;
  float frequency_ = 1.0f;
  int32_t period_ = 1;
};

class VibratoCore final : public DspCore {
 public:
  static constexpr int kTableSize = 1024;

  VibratoCore();
  void Process(const float* in, float* out, int channel) override;
  // 0 for negative or zero values; the line is at least one sample.
  int Init(int channels, int sampleRate) override;
  // 0 depth (0..1 of the line), 1 ignored, 2 rate value (0..1: 1 to 40 cycles a second), 3 wave.
  int SetParameter(int type, float value) override;
  int GetParameter(int, float*) override { return 1; }

  int LineLength() const { return length_; }
  float Depth() const { return depth_; }
  double PhaseStep() const { return step_; }
  double Phase(int channel) const { return phases_[static_cast<std::size_t>(channel - 1)]; }

 private:
  float depth_ = 0.0f;
  int32_t wave_ = 0;
  std::vector<int32_t> writes_;
  int32_t length_ = 1;
  std::vector<float> lines_;
  std::vector<double> phases_;
  double step_ = 0.0;
  std::array<std::array<float, kTableSize>, 4> tables_{};
};
