// The FM tone generator: a sine carrier whose frequency a sine modulator swings over carrier +-
// deviation.
#pragma once

#include "effects/generator/generator_filter.h"
#include "effects/interfaces/fm_tone_params.h"

class FmToneSynth final : public GeneratorSynth {
 public:
  using GeneratorSynth::GeneratorSynth;

  // Guarded by Lock().
  double carrier = 440.0;   // Hz
  double modulator = 5.0;   // Hz
  double deviation = 40.0;  // Hz, the peak frequency deviation
  double amplitude = 100.0;  // percent of full scale

 protected:
  void Generate(const WAVEFORMATEX& format, int count) override;
};

class FmToneFilter final : public GeneratorFilterOf<IFmToneParams> {
 public:
  FmToneFilter(IUnknown* outer, HRESULT* result);

  STDMETHODIMP GetCarrierFrequency(double* hz) override { return ReadOf(hz, &FmToneSynth::carrier); }
  STDMETHODIMP SetCarrierFrequency(double hz) override { return WriteOf(&FmToneSynth::carrier, hz); }
  STDMETHODIMP GetModulatorFrequency(double* hz) override { return ReadOf(hz, &FmToneSynth::modulator); }
  STDMETHODIMP SetModulatorFrequency(double hz) override { return WriteOf(&FmToneSynth::modulator, hz); }
  STDMETHODIMP GetDeviation(double* hz) override { return ReadOf(hz, &FmToneSynth::deviation); }
  STDMETHODIMP SetDeviation(double hz) override { return WriteOf(&FmToneSynth::deviation, hz); }
  STDMETHODIMP SetChannelSelect(BYTE select) override { return WriteSelect(select); }
  STDMETHODIMP GetAmplitude(double* percent) override { return ReadOf(percent, &FmToneSynth::amplitude); }
  STDMETHODIMP SetAmplitude(double percent) override { return WriteOf(&FmToneSynth::amplitude, percent); }

  // 56 bytes: carrier, modulator, deviation, channel select, layout, channels, rate, length,
  // amplitude.
  HRESULT WriteToStream(IStream* stream) override;
  // Applies all but channels and rate, which the host sets from the document.
  HRESULT ReadFromStream(IStream* stream) override;

  static const GeneratorInfo& Info();

 private:
  FmToneSynth& Fm() const { return *static_cast<FmToneSynth*>(Synth()); }
};
