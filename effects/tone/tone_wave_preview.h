// The tone page's picture: two periods of the filter's waveform at its amplitude, the frequency
// not shown.
#pragma once

#include <functional>

#include "effects/generator/generator_preview.h"

class ToneWavePreview final : public GeneratorPreview {
 public:
  // Reads the waveform and the amplitude in percent.
  explicit ToneWavePreview(std::function<void(int*, double*)> settings) : settings_(std::move(settings)) {}

 protected:
  void Curve(const std::vector<LONG>& xs, std::vector<LONG>& ys) override;

 private:
  std::function<void(int*, double*)> settings_;
};

