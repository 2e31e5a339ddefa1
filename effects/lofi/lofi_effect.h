// The lo-fi effect's parameter object and filter: an in-place effect with four presets and the
// direct-processing interface, which runs on plain 32-bit float.
#pragma once

#include "effects/framework/effect_filter.h"
#include "effects/interfaces/lofi_params.h"
#include "effects/lofi/lofi_core.h"

class LoFiParams final : public EffectParams<ILoFiParams, LoFiParamBlock, LoFiProcessor> {
 public:
  using Interface = ILoFiParams;
  static const EffectInfo& Info();

  LoFiParams();

  STDMETHODIMP GetMediaFormat(WAVEFORMATEX* format) override { return EffectParamsBase::GetMediaFormat(0, format); }
  STDMETHODIMP GetType(int* type) override { return Read(&LoFiParamBlock::type, type); }
  STDMETHODIMP SetType(int type) override;
  STDMETHODIMP GetReduceFrequency(int* on) override { return Read(&LoFiParamBlock::reduceFrequency, on); }
  STDMETHODIMP SetReduceFrequency(int on) override;
  STDMETHODIMP GetReduceBits(int* on) override { return Read(&LoFiParamBlock::reduceBits, on); }
  STDMETHODIMP SetReduceBits(int on) override;
  STDMETHODIMP GetAmount(int* amount) override { return Read(&LoFiParamBlock::amount, amount); }
  STDMETHODIMP SetAmount(int amount) override;

  // 16-bit samples go through the core's float buffer as v / 32768 and back truncated and limited.
  HRESULT Process(int flag, BYTE* buffer, int* frames) override;
  HRESULT StopProcessing() override;

 protected:
  HRESULT Limit(LoFiParamBlock& block) const override;
  void Encode(const LoFiParamBlock& block, effect_record::FieldWriter& out) const override;
  void Decode(effect_record::FieldReader& in, LoFiParamBlock* block) const override;
  HRESULT OnStartProcessing() override;

 private:
  HRESULT Read(int32_t LoFiParamBlock::*field, int* out) const;
  void PassToCore();
};

class LoFiFilter final : public EffectInPlaceFilter<LoFiParams> {
 public:
  using EffectInPlaceFilter::EffectInPlaceFilter;
  // The format becomes plain IEEE float of that layout before the core starts.
  STDMETHODIMP Begin(int channels, int sampleRate) override;
};
