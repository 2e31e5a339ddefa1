// The FFT equalizer's parameter object and copy filter. In analysis mode the audio passes through
// unchanged while the filter's frequency analyzer measures it; in equalizer mode the processor
// applies the curve the page drew over that measurement.
#pragma once

#include <memory>
#include <vector>

#include "common/dsp/frequency_analyzer.h"
#include "effects/ffteq/fft_eq_processor.h"
#include "effects/framework/effect_filter.h"
#include "effects/interfaces/fft_eq_params.h"

inline constexpr size_t kFftEqBlockBytes = 36;

class FftEqParams final : public EffectParams<IFftEqParams, FftEqSettings, FftEqProcessor> {
 public:
  using Interface = IFftEqParams;
  static const EffectInfo& Info();

  FftEqParams();
  ~FftEqParams() override;

  STDMETHODIMP GetAnalyzer(FrequencyAnalyzer** analyzer) override;
  STDMETHODIMP GetCurve(double** curve) override;
  STDMETHODIMP SetAnalysisMode(int analysis) override;
  STDMETHODIMP SaveAnalyzer() override;
  STDMETHODIMP RestoreAnalyzer(int discard) override;

#define VS_FFT_EQ_FIELD(Name, field, low, high)                                            \
  STDMETHODIMP Get##Name(int* v) override { return ReadInt(&FftEqSettings::field, v); }    \
  STDMETHODIMP Set##Name(int v) override { return StoreField(&FftEqSettings::field, Clamp(v, low, high)); }
  VS_FFT_EQ_FIELD(Bits, bits, 8, 32)
  VS_FFT_EQ_FIELD(SampleRate, sampleRate, 2000, 192000)
  VS_FFT_EQ_FIELD(FftSize, fftSize, kFftEqMinSize, kFftEqMaxSize)
  VS_FFT_EQ_FIELD(OverlapSize, overlapSize, 0, 65535)
  VS_FFT_EQ_FIELD(WindowType, windowType, 0, 5)
  VS_FFT_EQ_FIELD(LevelMin, levelMin, -299, 100)
  VS_FFT_EQ_FIELD(LevelMax, levelMax, -299, 100)
  VS_FFT_EQ_FIELD(LinearScale, linearScale, 0, 1)
  VS_FFT_EQ_FIELD(Channel, channel, 0, 5)
#undef VS_FFT_EQ_FIELD

  STDMETHODIMP GetMediaFormat(int which, WAVEFORMATEX* format) override {
    return EffectParamsBase::GetMediaFormat(which, format);
  }

  HRESULT Process(int flag, const BYTE* in, int* inFrames, BYTE* out, int* outFrames) override;
  HRESULT StopProcessing() override;
  HRESULT SetOutputAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;

  static int32_t Clamp(int v, int low, int high) { return v < low ? low : v > high ? high : v; }
  bool AnalysisMode() const { return analysis_ != 0; }

 protected:
  HRESULT OnStartProcessing() override;
  HRESULT Limit(FftEqSettings& block) const override;
  void Encode(const FftEqSettings& block, effect_record::FieldWriter& out) const override;
  void Decode(effect_record::FieldReader& in, FftEqSettings* block) const override;

 private:
  HRESULT ReadInt(int32_t FftEqSettings::*field, int* out) const;
  HRESULT Analyse(const BYTE* in, int frames);
  void AnalyseStaged();

  std::vector<double> curve_;
  int32_t analysis_ = 0;
  std::unique_ptr<FrequencyAnalyzer> analyzer_;
  std::unique_ptr<FrequencyAnalyzer> saved_;
  // The analysis staging block: blocks of N frames go to the analyzer.
  std::vector<BYTE> staging_;
  int stagingFrames_ = 0;  // its size in frames (N of the run)
  int staged_ = 0;
  int frameBytes_ = 0;
};

using FftEqFilter = EffectCopyFilter<FftEqParams>;
