// The hum reduction's parameter object and filter: an in-place effect over the shared hum filter
// with nine notches, whose mains frequency is fixed or detected from the first block of each run,
// with ten presets and the direct-processing interface.
#pragma once

#include "common/dsp/hum_filter.h"
#include "effects/framework/effect_filter.h"
#include "effects/interfaces/hum_params.h"

inline constexpr size_t kHumBlockBytes = 8;
inline constexpr int kHumNotches = 9;

inline constexpr char16_t kHumTemplateName[] = u"VelnorSound Noise Reduction (Hum)";

class HumReductionParams final : public EffectParams<IHumReductionParams, HumReductionParamBlock, HumFilter> {
 public:
  using Interface = IHumReductionParams;
  static const EffectInfo& Info();

  HumReductionParams();

  STDMETHODIMP GetMediaFormat(WAVEFORMATEX* format) override;
  STDMETHODIMP GetMode(int* mode) override;
  STDMETHODIMP SetMode(int mode) override;
  STDMETHODIMP GetStrength(int* strength) override;
  STDMETHODIMP SetStrength(int strength) override;

  HRESULT Process(int flag, BYTE* buffer, int* frames) override;

  static int32_t LimitMode(int m) { return m < kHumModeDetect ? kHumModeDetect : m > kHumMode60 ? kHumMode60 : m; }
  static int32_t LimitStrength(int s) { return s < 5 ? 5 : s > 1000 ? 1000 : s; }

  // Streaming side: the mains frequency the last detection found (50 or 60).
  int DetectedMains() const { return detected_ == kHumMode50 ? 50 : 60; }

 protected:
  HRESULT OnStartProcessing() override;
  HRESULT Limit(HumReductionParamBlock& block) const override;
  void Encode(const HumReductionParamBlock& block, effect_record::FieldWriter& out) const override;
  void Decode(effect_record::FieldReader& in, HumReductionParamBlock* block) const override;

 private:
  bool detect_ = false;
  int32_t detected_ = kHumMode60;
};

using HumReductionFilter = EffectInPlaceFilter<HumReductionParams>;
