// The gain effect's parameter object and filter: an in-place effect with six presets and the
// direct-processing interface.
#pragma once

#include "effects/framework/effect_filter.h"
#include "effects/gain/gain_core.h"
#include "effects/interfaces/gain_params.h"

inline constexpr size_t kGainBlockBytes = 8;

class GainParams final : public EffectParams<IGainParams, GainParamBlock, GainCore> {
 public:
  using Interface = IGainParams;
  static const EffectInfo& Info();
  static std::span<const Preset> Presets();

  GainParams();

  STDMETHODIMP GetMediaFormat(WAVEFORMATEX* format) override;
  STDMETHODIMP GetUnit(int* unit) override;
  STDMETHODIMP SetUnit(int unit) override;
  STDMETHODIMP GetGain(float* percent) override;
  STDMETHODIMP SetGain(float percent) override;

  // The in-place block: the parameters when changed, then the factor over every sample.
  HRESULT Process(int flag, BYTE* buffer, int* frames) override;

  static int LimitUnit(int unit) { return unit > 1 ? 1 : unit < 0 ? 0 : unit; }
  // E_INVALIDARG for a value that is not a number.
  static HRESULT LimitPercent(float& percent);

 protected:
  HRESULT Limit(GainParamBlock& block) const override;
  void Encode(const GainParamBlock& block, effect_record::FieldWriter& out) const override;
  void Decode(effect_record::FieldReader& in, GainParamBlock* block) const override;
};

using GainFilter = EffectInPlaceFilter<GainParams>;
