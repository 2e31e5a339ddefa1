// The modulator's parameter object and in-place filter: tremolo, ring modulator or vibrato with
// four wave shapes, ten presets and the direct-processing interface. It has no tail.
#pragma once

#include "effects/framework/effect_filter.h"
#include "effects/interfaces/modulator_params.h"
#include "effects/modulator/modulator_processor.h"

inline constexpr size_t kModulatorBlockBytes = 16;

// The template name's Shift-JIS bytes, each widened to a character of its own, as hosts look it up.
inline constexpr char16_t kModulatorTemplateName[] = {0x83, 0x82, 0x83, 0x57, 0x83, 0x85, 0x83, 0x8C,
                                                      0x81, 0x5B, 0x83, 0x5E, 0x81, 0x5B, 0};

class ModulatorParams final : public EffectParams<IModulatorParams, ModulatorParamBlock, ModulatorProcessor> {
 public:
  using Interface = IModulatorParams;
  static const EffectInfo& Info();

  ModulatorParams();

  STDMETHODIMP GetMediaFormat(WAVEFORMATEX* format) override { return EffectParamsBase::GetMediaFormat(0, format); }
  STDMETHODIMP GetModulationFrequency(int* v) override { return Get(&ModulatorParamBlock::frequency, v); }
  STDMETHODIMP SetModulationFrequency(int v) override { return StoreField(&ModulatorParamBlock::frequency, Clamp(v, 10000)); }
  STDMETHODIMP GetModulationDepth(int* v) override { return Get(&ModulatorParamBlock::depth, v); }
  STDMETHODIMP SetModulationDepth(int v) override { return StoreField(&ModulatorParamBlock::depth, Clamp(v, 10000)); }
  STDMETHODIMP GetModulatorType(int* v) override { return Get(&ModulatorParamBlock::type, v); }
  STDMETHODIMP SetModulatorType(int v) override { return StoreField(&ModulatorParamBlock::type, Clamp(v, 2)); }
  STDMETHODIMP GetModulatorWave(int* v) override { return Get(&ModulatorParamBlock::wave, v); }
  STDMETHODIMP SetModulatorWave(int v) override { return StoreField(&ModulatorParamBlock::wave, Clamp(v, 3)); }

  HRESULT Process(int flag, BYTE* buffer, int* frames) override;
  // The cores live from the start of streaming to its stop.
  HRESULT StopProcessing() override;
  HRESULT ApplyChanges(bool force) override;

 protected:
  HRESULT OnStartProcessing() override;
  HRESULT Limit(ModulatorParamBlock& block) const override;
  void Encode(const ModulatorParamBlock& block, effect_record::FieldWriter& out) const override;
  void Decode(effect_record::FieldReader& in, ModulatorParamBlock* block) const override;

 private:
  static int32_t Clamp(int v, int high) { return v < 0 ? 0 : v > high ? high : v; }
  HRESULT Get(int32_t ModulatorParamBlock::*field, int* out) {
    if (!out) return E_POINTER;
    int32_t value = 0;
    ReadField(field, &value);
    *out = value;
    return S_OK;
  }
};

// Direct processing runs on plain 32-bit float frames (tag 3), not the extensible form.
class ModulatorFilter final : public EffectInPlaceFilter<ModulatorParams> {
 public:
  using EffectInPlaceFilter::EffectInPlaceFilter;
  STDMETHODIMP Begin(int channels, int sampleRate) override;
};
