// The tone generator: a sine, square or triangle of a set frequency and amplitude.
#pragma once

#include "effects/generator/generator_filter.h"
#include "effects/interfaces/tone_generator_params.h"

class ToneSynth final : public GeneratorSynth {
 public:
  using GeneratorSynth::GeneratorSynth;

  // Guarded by Lock().
  int waveform = 0;  // 0 sine, 1 square, 2 triangle
  double frequency = 440.0;
  double amplitude = 100.0;  // percent of full scale

 protected:
  void Generate(const WAVEFORMATEX& format, int count) override;
};

class ToneFilter final : public GeneratorFilterOf<IToneGeneratorParams> {
 public:
  ToneFilter(IUnknown* outer, HRESULT* result);

  STDMETHODIMP GetWaveform(int* waveform) override { return ReadOf(waveform, &ToneSynth::waveform); }
  // Any other value than 0, 1 and 2 would compute nothing and never end the stream.
  STDMETHODIMP SetWaveform(int waveform) override {
    return waveform < 0 || waveform > 2 ? E_INVALIDARG : WriteOf(&ToneSynth::waveform, waveform);
  }
  STDMETHODIMP GetFrequency(double* hz) override { return ReadOf(hz, &ToneSynth::frequency); }
  STDMETHODIMP SetFrequency(double hz) override { return WriteOf(&ToneSynth::frequency, hz); }
  STDMETHODIMP SetChannelSelect(BYTE select) override { return WriteSelect(select); }
  STDMETHODIMP GetAmplitude(double* percent) override { return ReadOf(percent, &ToneSynth::amplitude); }
  STDMETHODIMP SetAmplitude(double percent) override { return WriteOf(&ToneSynth::amplitude, percent); }

  // 44 bytes: waveform, frequency, channel select, layout, channels, rate, length, amplitude.
  HRESULT WriteToStream(IStream* stream) override;
  // Applies all but channels and rate, which the host sets from the document.
  HRESULT ReadFromStream(IStream* stream) override;

  static const GeneratorInfo& Info();

 private:
  ToneSynth& Tone() const { return *static_cast<ToneSynth*>(Synth()); }
};
