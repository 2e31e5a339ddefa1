// The hiss reduction's parameter object and filter: an in-place effect over the shared hiss filter,
// whose level is the strength, with four presets and the direct-processing interface.
#pragma once

#include "common/dsp/hiss_filter.h"
#include "effects/framework/effect_filter.h"
#include "effects/interfaces/hiss_params.h"

inline constexpr size_t kHissBlockBytes = 4;

// The template name's Shift-JIS bytes, each widened to a character of its own, as hosts look it up.
inline constexpr char16_t kHissTemplateName[] = {0x83, 0x71, 0x83, 0x58, 0x83, 0x6D, 0x83, 0x43, 0x83, 0x59, 0};

class HissReductionParams final : public EffectParams<IHissReductionParams, HissReductionParamBlock, HissFilter> {
 public:
  using Interface = IHissReductionParams;
  static const EffectInfo& Info();

  HissReductionParams();

  STDMETHODIMP GetMediaFormat(WAVEFORMATEX* format) override;
  STDMETHODIMP GetStrength(int* strength) override;
  STDMETHODIMP SetStrength(int strength) override;

  HRESULT Process(int flag, BYTE* buffer, int* frames) override;

  static int32_t LimitStrength(int s) { return s < 1 ? 1 : s > 100 ? 100 : s; }

 protected:
  HRESULT OnStartProcessing() override;
  HRESULT Limit(HissReductionParamBlock& block) const override;
  void Encode(const HissReductionParamBlock& block, effect_record::FieldWriter& out) const override;
  void Decode(effect_record::FieldReader& in, HissReductionParamBlock* block) const override;
};

using HissReductionFilter = EffectInPlaceFilter<HissReductionParams>;
