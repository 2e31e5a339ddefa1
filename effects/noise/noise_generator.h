// The noise generator: a multiplicative congruential sequence (a = 16807, m = 2^31 - 1) scaled to
// the amplitude. Its state is seeded with the calendar second the filter is made in and runs on
// across buffers and runs.
#pragma once

#include <cstdint>

#include "effects/generator/generator_filter.h"
#include "effects/interfaces/noise_generator_params.h"

// One step of the sequence: the product in wrapped 32-bit arithmetic read as signed, and its
// remainder by m with the product's sign.
inline int32_t NextNoiseState(int32_t state) {
  const auto product = static_cast<int32_t>(static_cast<uint32_t>(state) * 16807u);
  return product % 2147483647;
}

class NoiseSynth final : public GeneratorSynth {
 public:
  explicit NoiseSynth(CCritSec* lock);

  // Guarded by Lock().
  double amplitude = 100.0;  // percent of full scale
  int32_t state;

 protected:
  void Generate(const WAVEFORMATEX& format, int count) override;
};

class NoiseFilter final : public GeneratorFilterOf<INoiseGeneratorParams> {
 public:
  NoiseFilter(IUnknown* outer, HRESULT* result);

  STDMETHODIMP SetChannelSelect(BYTE select) override { return WriteSelect(select); }
  STDMETHODIMP GetAmplitude(double* percent) override { return ReadOf(percent, &NoiseSynth::amplitude); }
  STDMETHODIMP SetAmplitude(double percent) override { return WriteOf(&NoiseSynth::amplitude, percent); }

  // 32 bytes: channel select, layout, channels, rate, length, amplitude.
  HRESULT WriteToStream(IStream* stream) override;
  // Applies all but channels and rate, which the host sets from the document.
  HRESULT ReadFromStream(IStream* stream) override;

  static const GeneratorInfo& Info();

 private:
  NoiseSynth& Noise() const { return *static_cast<NoiseSynth*>(Synth()); }
};
