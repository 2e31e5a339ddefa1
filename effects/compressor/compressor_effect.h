// The compressor's parameter object and filter: a copy effect over the dynamics processor, whose
// look-ahead makes its output lag the input until the drain, with seven presets.
#pragma once

#include "effects/compressor/dynamics_processor.h"
#include "effects/framework/effect_filter.h"
#include "effects/interfaces/compressor_params.h"

inline constexpr size_t kCompressorBlockBytes = 40;

// The template name's Shift-JIS bytes, each widened to a character of its own, as hosts look it up.
inline constexpr char16_t kCompressorTemplateName[] = {0x83, 0x52, 0x83, 0x93, 0x83, 0x76, 0x83, 0x8C,
                                                       0x83, 0x62, 0x83, 0x54, 0x81, 0x5B, 0};

class CompressorParams final : public EffectParams<ICompressorParams, CompressorParamBlock, DynamicsProcessor> {
 public:
  using Interface = ICompressorParams;
  static const EffectInfo& Info();

  CompressorParams();

  STDMETHODIMP GetMediaFormat(int which, WAVEFORMATEX* format) override;
  STDMETHODIMP GetThreshold(double* dB) override;
  STDMETHODIMP SetThreshold(double dB) override;
  STDMETHODIMP GetRatio(double* ratio) override;
  STDMETHODIMP SetRatio(double ratio) override;
  STDMETHODIMP GetGain(double* dB) override;
  STDMETHODIMP SetGain(double dB) override;
  STDMETHODIMP GetAttack(double* ms) override;
  STDMETHODIMP SetAttack(double ms) override;
  STDMETHODIMP GetRelease(double* ms) override;
  STDMETHODIMP SetRelease(double ms) override;

  HRESULT Process(int flag, const BYTE* in, int* inFrames, BYTE* out, int* outFrames) override;

  // Each range's nearest bound; NaN counts as the lower bound.
  static double Limit(double value, double low, double high);

 protected:
  HRESULT OnStartProcessing() override;
  HRESULT Limit(CompressorParamBlock& block) const override;
  void Encode(const CompressorParamBlock& block, effect_record::FieldWriter& out) const override;
  void Decode(effect_record::FieldReader& in, CompressorParamBlock* block) const override;
};

using CompressorFilter = EffectCopyFilter<CompressorParams>;
