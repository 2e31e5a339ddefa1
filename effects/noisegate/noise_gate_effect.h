// The noise gate's parameter object and filter: a copy effect (its output lags its input) with
// five presets.
#pragma once

#include "effects/framework/effect_filter.h"
#include "effects/interfaces/noise_gate_params.h"
#include "effects/noisegate/noise_gate_core.h"

inline constexpr size_t kNoiseGateBlockBytes = 16;

// The template name's Shift-JIS bytes, each widened to a character of its own, as hosts look it up.
inline constexpr char16_t kNoiseGateTemplateName[] = {0x83, 0x6D, 0x83, 0x43, 0x83, 0x59, 0x83,
                                                      0x51, 0x81, 0x5B, 0x83, 0x67, 0};

class NoiseGateParams final : public EffectParams<INoiseGateParams, NoiseGateParamBlock, NoiseGateCore> {
 public:
  using Interface = INoiseGateParams;
  static const EffectInfo& Info();

  NoiseGateParams();

  STDMETHODIMP GetMediaFormat(int which, WAVEFORMATEX* format) override;
  STDMETHODIMP GetThreshold(double* dB) override;
  STDMETHODIMP SetThreshold(double dB) override;
  STDMETHODIMP GetAttack(int* ms) override;
  STDMETHODIMP SetAttack(int ms) override;
  STDMETHODIMP GetRelease(int* ms) override;
  STDMETHODIMP SetRelease(int ms) override;

  HRESULT Process(int flag, const BYTE* in, int* inFrames, BYTE* out, int* outFrames) override;

  // A threshold that is not a number counts as the lowest.
  static double LimitThreshold(double dB);
  static int32_t LimitAttack(int ms) { return ms < 1 ? 1 : ms > kNoiseGateMaxAttack ? kNoiseGateMaxAttack : ms; }
  static int32_t LimitRelease(int ms) { return ms < 1 ? 1 : ms > kNoiseGateMaxRelease ? kNoiseGateMaxRelease : ms; }

 protected:
  HRESULT Limit(NoiseGateParamBlock& block) const override;
  void Encode(const NoiseGateParamBlock& block, effect_record::FieldWriter& out) const override;
  void Decode(effect_record::FieldReader& in, NoiseGateParamBlock* block) const override;
};

using NoiseGateFilter = EffectCopyFilter<NoiseGateParams>;
