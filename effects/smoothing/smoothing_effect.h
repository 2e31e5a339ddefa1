// The smoothing effect's parameter object and filter: a copy-variant effect without a drain.
#pragma once

#include "effects/framework/effect_filter.h"
#include "effects/interfaces/smoothing_params.h"
#include "effects/smoothing/smoothing_core.h"

class SmoothingParams final : public EffectParams<ISmoothingParams, SmoothingParamBlock, SmoothingCore> {
 public:
  using Interface = ISmoothingParams;
  static const EffectInfo& Info();

  SmoothingParams();

  STDMETHODIMP GetMediaFormat(WAVEFORMATEX* format, int which) override { return EffectParamsBase::GetMediaFormat(which, format); }
  STDMETHODIMP GetStrength(int* strength) override;
  STDMETHODIMP SetStrength(int strength) override;

  // The strength when it changed, then every input frame whose output fits; the drain gives nothing.
  HRESULT Process(int flag, const BYTE* in, int* inFrames, BYTE* out, int* outFrames) override;

  static int32_t LimitStrength(int k) { return k > 10 ? 10 : k < 1 ? 1 : k; }

 protected:
  HRESULT Limit(SmoothingParamBlock& block) const override;
  void Encode(const SmoothingParamBlock& block, effect_record::FieldWriter& out) const override { out.I32(block.strength); }
  void Decode(effect_record::FieldReader& in, SmoothingParamBlock* block) const override { block->strength = in.I32(); }
};

using SmoothingFilter = EffectCopyFilter<SmoothingParams>;
