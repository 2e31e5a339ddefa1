// The filter's parameter object and in-place filter: a low-pass or high-pass of first or second
// order, with three presets, the direct-processing interface and the page's display sample rate.
#pragma once

#include "effects/filter/filter_core.h"
#include "effects/framework/effect_filter.h"
#include "effects/interfaces/filter_params.h"

inline constexpr size_t kFilterBlockBytes = 12;

// The template name's Shift-JIS bytes, each widened to a character of its own, as hosts look it up.
inline constexpr char16_t kFilterTemplateName[] = {0x83, 0x74, 0x83, 0x42, 0x83, 0x8B, 0x83, 0x5E, 0x81, 0x5B, 0};

class FilterParams final : public EffectParams<IFilterParams, FilterParamBlock, FilterCore> {
 public:
  using Interface = IFilterParams;
  static const EffectInfo& Info();

  FilterParams();

  STDMETHODIMP GetSampleRate(int* rate) override;
  STDMETHODIMP SetSampleRate(int rate) override;
  STDMETHODIMP GetMediaFormat(WAVEFORMATEX* format) override { return EffectParamsBase::GetMediaFormat(0, format); }
  STDMETHODIMP GetCutoff(int* v) override { return Get(&FilterParamBlock::cutoff, v); }
  STDMETHODIMP SetCutoff(int v) override { return StoreField(&FilterParamBlock::cutoff, LimitCutoff(v)); }
  STDMETHODIMP GetType(int* v) override { return Get(&FilterParamBlock::type, v); }
  STDMETHODIMP SetType(int v) override { return StoreField(&FilterParamBlock::type, LimitSwitch(v)); }
  STDMETHODIMP GetSlope(int* v) override { return Get(&FilterParamBlock::slope, v); }
  STDMETHODIMP SetSlope(int v) override { return StoreField(&FilterParamBlock::slope, LimitSwitch(v)); }

  HRESULT Process(int flag, BYTE* buffer, int* frames) override;

  static int32_t LimitCutoff(int hz) { return hz < kFilterMinCutoff ? kFilterMinCutoff : hz > kFilterMaxCutoff ? kFilterMaxCutoff : hz; }
  static int32_t LimitSwitch(int v) { return v > 0 ? 1 : 0; }

 protected:
  HRESULT OnStartProcessing() override;
  HRESULT Limit(FilterParamBlock& block) const override;
  void Encode(const FilterParamBlock& block, effect_record::FieldWriter& out) const override;
  void Decode(effect_record::FieldReader& in, FilterParamBlock* block) const override;

 private:
  HRESULT Get(int32_t FilterParamBlock::*field, int* out) {
    if (!out) return E_POINTER;
    int32_t value = 0;
    ReadField(field, &value);
    *out = value;
    return S_OK;
  }

  int32_t displayRate_ = 44100;
};

using FilterTransform = EffectInPlaceFilter<FilterParams>;
