// The silence generator: digital silence of the set length in the track's format.
#pragma once

#include "effects/generator/generator_filter.h"
#include "effects/interfaces/silence_generator_params.h"

class SilenceSynth final : public GeneratorSynth {
 public:
  using GeneratorSynth::GeneratorSynth;

  // Silent frames (128 for 8 bits, else 0) to fill `size` bytes, up to the length; 0 at the end and
  // for any channel count but 1, 2 and 6.
  LONGLONG Fill(const WAVEFORMATEX& format, BYTE* buffer, int size) override;

 protected:
  void Generate(const WAVEFORMATEX&, int) override {}
};

class SilenceFilter final : public GeneratorFilterOf<ISilenceGeneratorParams> {
 public:
  SilenceFilter(IUnknown* outer, HRESULT* result);

  STDMETHODIMP SetChannelSelect(int select) override { return WriteSelect(select); }

  // 28 bytes: bits, channel select, layout, channels, rate, length.
  HRESULT WriteToStream(IStream* stream) override;
  // Applies every field, the format included.
  HRESULT ReadFromStream(IStream* stream) override;
  // Seeking reports the connected length: start 0, duration and stop at its end.
  void OnConnected(const WAVEFORMATEX& format) override;

  static const GeneratorInfo& Info();
};
