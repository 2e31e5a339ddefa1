// The parametric equalizer's parameter object and copy filter: 33 stored values, 18 presets, a
// 152-byte record, 8 notified windows and the pages' sample rate.
#pragma once

#include "effects/framework/effect_filter.h"
#include "effects/interfaces/param_eq_params.h"
#include "effects/parameq/param_eq_processor.h"

// Frequency, gain and width for nine bands give 27 values; the output gain, two shelf frequencies,
// two shelf gains and the band mode bring them to 33. At four bytes each that is 33 * 4 = 132, so
// a stored value added or removed changes this number.
inline constexpr size_t kParamEqBlockBytes = 132;

// "パラメトリックEQ" in Shift-JIS bytes, each widened to a character of its own, as hosts look it up.
inline constexpr char16_t kParamEqTemplateName[] = {0x83, 0x70, 0x83, 0x89, 0x83, 0x81, 0x83, 0x67, 0x83,
                                                    0x8A, 0x83, 0x62, 0x83, 0x4E, 0x45, 0x51, 0};

class ParamEqParams final : public EffectParams<IParametricEqParams, ParamEqSettings, ParamEqProcessor> {
 public:
  using Interface = IParametricEqParams;
  static const EffectInfo& Info();

  ParamEqParams();

// The interface counts bands from 1 and the arrays from 0, hence k - 1: GetGain3 reads gain[2]. A
// setter limits its value before SetAt sees it, so a call outside the range asks for the nearest
// bound.
#define VS_PARAM_EQ_BAND(k)                                                                              \
  STDMETHODIMP GetFrequency##k(int* v) override { return GetAt(&ParamEqSettings::frequency, k - 1, v); } \
  STDMETHODIMP GetGain##k(int* v) override { return GetAt(&ParamEqSettings::gain, k - 1, v); }           \
  STDMETHODIMP GetWidth##k(int* v) override { return GetAt(&ParamEqSettings::width, k - 1, v); }         \
  STDMETHODIMP SetFrequency##k(int v) override { return SetAt(&ParamEqSettings::frequency, k - 1, LimitFrequency(v)); } \
  STDMETHODIMP SetGain##k(int v) override { return SetAt(&ParamEqSettings::gain, k - 1, LimitGain(v)); }  \
  STDMETHODIMP SetWidth##k(int v) override { return SetAt(&ParamEqSettings::width, k - 1, LimitWidth(v)); }
  VS_PARAM_EQ_BAND(1)
  VS_PARAM_EQ_BAND(2)
  VS_PARAM_EQ_BAND(3)
  VS_PARAM_EQ_BAND(4)
  VS_PARAM_EQ_BAND(5)
  VS_PARAM_EQ_BAND(6)
  VS_PARAM_EQ_BAND(7)
  VS_PARAM_EQ_BAND(8)
  VS_PARAM_EQ_BAND(9)
#undef VS_PARAM_EQ_BAND

  STDMETHODIMP GetOutputGain(int* v) override { return Get(&ParamEqSettings::outputGain, v); }
  STDMETHODIMP GetLowShelfFrequency(int* v) override { return Get(&ParamEqSettings::lowShelfFrequency, v); }
  STDMETHODIMP GetLowShelfGain(int* v) override { return Get(&ParamEqSettings::lowShelfGain, v); }
  STDMETHODIMP GetHighShelfFrequency(int* v) override { return Get(&ParamEqSettings::highShelfFrequency, v); }
  STDMETHODIMP GetHighShelfGain(int* v) override { return Get(&ParamEqSettings::highShelfGain, v); }
  STDMETHODIMP GetBandMode(int* v) override { return Get(&ParamEqSettings::bandMode, v); }
  STDMETHODIMP GetSampleRate(int* rate) override;
  STDMETHODIMP SetOutputGain(int v) override { return StoreField(&ParamEqSettings::outputGain, LimitGain(v)); }
  STDMETHODIMP SetLowShelfFrequency(int v) override { return StoreField(&ParamEqSettings::lowShelfFrequency, LimitFrequency(v)); }
  STDMETHODIMP SetLowShelfGain(int v) override { return StoreField(&ParamEqSettings::lowShelfGain, LimitGain(v)); }
  STDMETHODIMP SetHighShelfFrequency(int v) override { return StoreField(&ParamEqSettings::highShelfFrequency, LimitFrequency(v)); }
  STDMETHODIMP SetHighShelfGain(int v) override { return StoreField(&ParamEqSettings::highShelfGain, LimitGain(v)); }
  STDMETHODIMP SetBandMode(int v) override { return StoreField(&ParamEqSettings::bandMode, LimitMode(v)); }
  STDMETHODIMP SetSampleRate(int rate) override;
  // The qualified name selects the base class's version. An unqualified call would find this
  // override again and recurse without end.
  STDMETHODIMP GetParams(ParamEqSettings* out) override { return EffectParams::GetParams(out); }
  STDMETHODIMP SetParams(const ParamEqSettings* in) override { return EffectParams::SetParams(in); }
  // The interface puts the format first and the base class puts `which` first, so the arguments
  // change places here.
  STDMETHODIMP GetMediaFormat(WAVEFORMATEX* format, int which) override {
    return EffectParamsBase::GetMediaFormat(which, format);
  }
  STDMETHODIMP RegisterNotify(HWND window, int id) override { return EffectParamsBase::RegisterNotify(window, id); }

  HRESULT Process(int flag, const BYTE* in, int* inFrames, BYTE* out, int* outFrames) override;
  int OutputBufferFactor() const override { return 2; }

  // These bounds are fixed and know nothing of the sample rate. The page lowers frequencies to
  // half its rate and the processor to about 0.9 of Nyquist, so a stored frequency can be higher
  // than the one filtered.
  static int32_t LimitFrequency(int v) { return v < kParamEqMinFrequency ? kParamEqMinFrequency : v > kParamEqMaxFrequency ? kParamEqMaxFrequency : v; }
  // Works in tenths of a dB, so 35 stands for 3.5 dB. Band, shelf and output gains share this one
  // range.
  static int32_t LimitGain(int v) { return v < kParamEqMinGain ? kParamEqMinGain : v > kParamEqMaxGain ? kParamEqMaxGain : v; }
  // Works in thousandths of an octave: 1500 is 1.5 octaves.
  static int32_t LimitWidth(int v) { return v < kParamEqMinWidth ? kParamEqMinWidth : v > kParamEqMaxWidth ? kParamEqMaxWidth : v; }
  // The mode is a page's index, not a count of bands: 0 to 3 stand for 3, 5, 7 and 9 bands. A
  // caller passing 7 for seven bands would get mode 3, which is nine.
  static int32_t LimitMode(int v) { return v < 0 ? 0 : v > 3 ? 3 : v; }
  // The processor's settings from a block: dB and octaves from tenths and thousandths.
  static void Configure(ParamEqProcessor& processor, const ParamEqSettings& block);

 protected:
  HRESULT OnStartProcessing() override;
  HRESULT Limit(ParamEqSettings& block) const override;
  void Encode(const ParamEqSettings& block, effect_record::FieldWriter& out) const override;
  void Decode(effect_record::FieldReader& in, ParamEqSettings* block) const override;

 private:
  using Bands = int32_t[kParamEqBands];
  HRESULT Get(int32_t ParamEqSettings::*field, int* out) const;
  // The member pointer names a whole array and `band` the element in it, counted from 0, so one
  // function serves frequency, gain and width alike.
  HRESULT GetAt(Bands ParamEqSettings::*field, int band, int* out) const;
  HRESULT SetAt(Bands ParamEqSettings::*field, int band, int32_t value);

  // Kept beside the settings block, not inside it, so a block passed through GetParams or
  // SetParams does not carry the rate. The page falls back to the same 44100 when it has no
  // parameter object.
  int32_t pageRate_ = 44100;
};

using ParamEqFilter = EffectCopyFilter<ParamEqParams>;
