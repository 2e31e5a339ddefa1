// The delay's parameter object and filter: a copy effect over the multi-tap delay, whose tail
// leaves at the end of the stream, with six presets.
#pragma once

#include "effects/delay/delay_processor.h"
#include "effects/framework/effect_filter.h"
#include "effects/interfaces/delay_params.h"

inline constexpr size_t kDelayBlockBytes = 32;

// The template name's Shift-JIS bytes, each widened to a character of its own, as hosts look it up.
inline constexpr char16_t kDelayTemplateName[] = {0x83, 0x66, 0x83, 0x42, 0x83, 0x8C, 0x83, 0x43, 0};

class DelayParams final : public EffectParams<IDelayParams, DelayParamBlock, DelayProcessor> {
 public:
  using Interface = IDelayParams;
  static const EffectInfo& Info();
  static constexpr float kMaxLevels[kDelayMaxTaps] = {100.0f, 70.0f, 51.2f, 40.96f, 32.768f};

  DelayParams();

  STDMETHODIMP GetMediaFormat(WAVEFORMATEX* format, int which) override;
  STDMETHODIMP GetTapLevel1(float* v) override { return GetLevel(0, v); }
  STDMETHODIMP SetTapLevel1(float v) override { return SetLevel(0, v); }
  STDMETHODIMP GetTapLevel2(float* v) override { return GetLevel(1, v); }
  STDMETHODIMP SetTapLevel2(float v) override { return SetLevel(1, v); }
  STDMETHODIMP GetTapLevel3(float* v) override { return GetLevel(2, v); }
  STDMETHODIMP SetTapLevel3(float v) override { return SetLevel(2, v); }
  STDMETHODIMP GetTapLevel4(float* v) override { return GetLevel(3, v); }
  STDMETHODIMP SetTapLevel4(float v) override { return SetLevel(3, v); }
  STDMETHODIMP GetTapLevel5(float* v) override { return GetLevel(4, v); }
  STDMETHODIMP SetTapLevel5(float v) override { return SetLevel(4, v); }
  STDMETHODIMP GetDryLevel(float* v) override { return ReadField(&DelayParamBlock::dryLevel, v); }
  STDMETHODIMP SetDryLevel(float v) override;
  STDMETHODIMP GetTapCount(UINT* v) override { return ReadField(&DelayParamBlock::tapCount, v); }
  STDMETHODIMP SetTapCount(UINT v) override { return StoreField(&DelayParamBlock::tapCount, LimitCount(v)); }
  STDMETHODIMP GetTapInterval(int* v) override;
  STDMETHODIMP SetTapInterval(int v) override { return StoreField(&DelayParamBlock::tapInterval, LimitInterval(v)); }

  HRESULT Process(int flag, const BYTE* in, int* inFrames, BYTE* out, int* outFrames) override;
  // Output buffers as large as the input's.
  int OutputBufferFactor() const override { return 1; }

  // Out-of-range values go to the nearest bound; NaN to `nanValue`.
  static float LimitLevel(float v, float low, float high, float nanValue);
  static uint32_t LimitCount(uint32_t n) { return n <= 1 ? 1 : n >= kDelayMaxTaps ? kDelayMaxTaps : n; }
  static int32_t LimitInterval(int ms) { return ms < 1 ? 1 : ms > 2000 ? 2000 : ms; }

 protected:
  HRESULT Limit(DelayParamBlock& block) const override;
  void Encode(const DelayParamBlock& block, effect_record::FieldWriter& out) const override;
  void Decode(effect_record::FieldReader& in, DelayParamBlock* block) const override;

 private:
  HRESULT GetLevel(int tap, float* out);
  HRESULT SetLevel(int tap, float v);
};

using DelayFilter = EffectCopyFilter<DelayParams>;
