// The normalize effect's parameter object and filter: an in-place effect in two runs, an analysis
// that finds the peak and a processing run that scales by level / that peak.
#pragma once

#include <atomic>

#include "effects/framework/effect_filter.h"
#include "effects/framework/two_run_passes.h"
#include "effects/interfaces/normalize_params.h"
#include "effects/normalize/normalize_core.h"

class NormalizeParams final : public EffectParams<INormalizeParams, NormalizeParamBlock, NormalizeCore> {
 public:
  using Interface = INormalizeParams;
  static const EffectInfo& Info();

  NormalizeParams();

  STDMETHODIMP GetLevel(double* level) override;
  STDMETHODIMP GetPass(int* pass) override;
  STDMETHODIMP GetRunId(int* id) override;
  STDMETHODIMP SetLevel(double level) override;
  STDMETHODIMP SetPass(int pass) override;
  STDMETHODIMP SetRunId(int id) override;
  STDMETHODIMP GetMediaFormat(WAVEFORMATEX* format) override;

  HRESULT StopProcessing() override;
  HRESULT Process(int flag, BYTE* buffer, int* frames) override;

  // 0..100; a level that is not a number becomes 0.
  static double LimitLevel(double level);
  // The peak the last analysis found, as a fraction of full scale.
  float MeasuredPeak() const { return measured_.load(); }

 protected:
  HRESULT Limit(NormalizeParamBlock& block) const override;
  void Encode(const NormalizeParamBlock& block, effect_record::FieldWriter& out) const override;
  void Decode(effect_record::FieldReader& in, NormalizeParamBlock* block) const override;
  HRESULT OnStartProcessing() override;

 private:
  std::atomic<float> measured_{0};
  TwoRunPasses passes_;
};

using NormalizeFilter = EffectInPlaceFilter<NormalizeParams>;
