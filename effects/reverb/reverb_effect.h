// The reverb's parameter object and filter: a copy effect over the reverberation network whose
// tail leaves at the end of the stream, with seven presets and four notification entries.
#pragma once

#include "effects/framework/effect_filter.h"
#include "effects/interfaces/reverb_params.h"
#include "effects/reverb/reverb_processor.h"

inline constexpr size_t kReverbBlockBytes = 36;

// The template name's Shift-JIS bytes, each widened to a character of its own, as hosts look it up.
inline constexpr char16_t kReverbTemplateName[] = {0x83, 0x8A, 0x83, 0x6F, 0x81, 0x5B, 0x83, 0x75, 0};

class ReverbParams final : public EffectParams<IReverbParams, ReverbParamBlock, ReverbProcessor> {
 public:
  using Interface = IReverbParams;
  static const EffectInfo& Info();

  ReverbParams();

  STDMETHODIMP GetMediaFormat(WAVEFORMATEX* format, int which) override;
  STDMETHODIMP GetReflectionType(int* v) override { return Get(&ReverbParamBlock::reflectionType, v); }
  STDMETHODIMP SetReflectionType(int v) override { return Set(&ReverbParamBlock::reflectionType, v, 3); }
  STDMETHODIMP GetReverbLength(int* v) override { return Get(&ReverbParamBlock::reverbLength, v); }
  STDMETHODIMP SetReverbLength(int v) override { return Set(&ReverbParamBlock::reverbLength, v, 3000); }
  STDMETHODIMP GetEarlyReflectionTime(int* v) override { return Get(&ReverbParamBlock::earlyReflectionTime, v); }
  STDMETHODIMP SetEarlyReflectionTime(int v) override { return Set(&ReverbParamBlock::earlyReflectionTime, v, 500); }
  STDMETHODIMP GetSpread(int* v) override { return Get(&ReverbParamBlock::spread, v); }
  STDMETHODIMP SetSpread(int v) override { return Set(&ReverbParamBlock::spread, v, 10); }
  STDMETHODIMP GetDryLevel(int* v) override { return Get(&ReverbParamBlock::dryLevel, v); }
  STDMETHODIMP SetDryLevel(int v) override { return Set(&ReverbParamBlock::dryLevel, v, 20000); }
  STDMETHODIMP GetOutputLevel(int* v) override { return Get(&ReverbParamBlock::outputLevel, v); }
  STDMETHODIMP SetOutputLevel(int v) override { return Set(&ReverbParamBlock::outputLevel, v, 20000); }
  STDMETHODIMP GetEqLow(int* v) override { return Get(&ReverbParamBlock::eqLow, v); }
  STDMETHODIMP SetEqLow(int v) override { return Set(&ReverbParamBlock::eqLow, v, 240); }
  STDMETHODIMP GetEqMiddle(int* v) override { return Get(&ReverbParamBlock::eqMiddle, v); }
  STDMETHODIMP SetEqMiddle(int v) override { return Set(&ReverbParamBlock::eqMiddle, v, 240); }
  STDMETHODIMP GetEqHigh(int* v) override { return Get(&ReverbParamBlock::eqHigh, v); }
  STDMETHODIMP SetEqHigh(int v) override { return Set(&ReverbParamBlock::eqHigh, v, 240); }

  HRESULT Process(int flag, const BYTE* in, int* inFrames, BYTE* out, int* outFrames) override;
  // Four seconds of the input a buffer.
  HRESULT SetOutputAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;

  // The record onto the core, in the order that ends with the reflection type, which recomputes
  // every delay and gain. E_OUTOFMEMORY when a delay line could not be grown.
  static HRESULT Apply(const ReverbParamBlock& block, ReverbCore& core);

 protected:
  HRESULT OnStartProcessing() override;
  HRESULT Limit(ReverbParamBlock& block) const override;
  void Encode(const ReverbParamBlock& block, effect_record::FieldWriter& out) const override;
  void Decode(effect_record::FieldReader& in, ReverbParamBlock* block) const override;

 private:
  static int32_t Clamp(int v, int high) { return v < 0 ? 0 : v > high ? high : v; }
  HRESULT Get(int32_t ReverbParamBlock::*field, int* out) {
    if (!out) return E_POINTER;
    int32_t value = 0;
    ReadField(field, &value);
    *out = value;
    return S_OK;
  }
  HRESULT Set(int32_t ReverbParamBlock::*field, int value, int high) { return StoreField(field, Clamp(value, high)); }
};

using ReverbFilter = EffectCopyFilter<ReverbParams>;
