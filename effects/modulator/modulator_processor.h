// The modulator's per-stream processor: the amplitude and vibrato cores over the stream's frames in
// place, with the 16-bit conversion around them (s x 2^-15 in, trunc(x x 32768) limited out) in a
// buffer kept across blocks.
#pragma once

#include <vector>

#include "common/dsp/sample_engine.h"
#include "effects/interfaces/modulator_params.h"
#include "effects/modulator/modulation_cores.h"
#include "kernel/errors.h"

class ModulatorProcessor : public SampleEngine {
 public:
  // Both cores for the input's channels and rate; E_FAIL when they refuse it.
  HRESULT Prepare();
  // The record onto both cores.
  void Apply(const ModulatorParamBlock& block);
  // Types above 1 run the vibrato, the others the amplitude core. E_OUTOFMEMORY, with the data as
  // it was, when a 16-bit block's float buffer cannot be had.
  HRESULT Process(BYTE* data, int frames);

  AmplitudeModulationCore& Amplitude() { return amplitude_; }
  VibratoCore& Vibrato() { return vibrato_; }

 private:
  template <typename Core>
  void Run(Core& core, float* samples, int frames);

  AmplitudeModulationCore amplitude_;
  VibratoCore vibrato_;
  int32_t type_ = 0;
  std::vector<float> buffer_;
};
