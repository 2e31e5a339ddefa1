// The DC offset effect's parameter object and filter: an in-place effect that removes the measured
// mean in two runs (analysis, then processing) or adds a typed offset in one.
#pragma once

#include <atomic>

#include "effects/dcoffset/dc_offset_core.h"
#include "effects/framework/effect_filter.h"
#include "effects/framework/two_run_passes.h"
#include "effects/interfaces/dc_offset_params.h"

class DcOffsetParams final : public EffectParams<IDcOffsetParams, DcOffsetParamBlock, DcOffsetCore> {
 public:
  using Interface = IDcOffsetParams;
  static const EffectInfo& Info();

  DcOffsetParams();

  STDMETHODIMP GetMode(int* mode) override;
  STDMETHODIMP GetOffset(int* offset) override;
  STDMETHODIMP GetPass(int* pass) override;
  STDMETHODIMP GetBitsPerSample(short* bits) override;
  STDMETHODIMP GetRunId(int* id) override;
  STDMETHODIMP SetMode(int mode) override;
  STDMETHODIMP SetOffset(int offset) override;
  STDMETHODIMP SetPass(int pass) override;
  STDMETHODIMP SetBitsPerSample(short bits) override;
  STDMETHODIMP SetRunId(int id) override;
  STDMETHODIMP GetMeasuredOffset(int* offset) override;
  STDMETHODIMP GetMediaFormat(WAVEFORMATEX* format) override;

  HRESULT StopProcessing() override;
  HRESULT Process(int flag, BYTE* buffer, int* frames) override;

  // The offset a manual value adds, in the core's unit for 16-bit (steps) or float (percent) data.
  static float ManualOffset(int32_t value, int bits, bool floatData);
  static int LimitMode(int mode) { return mode > 1 ? 1 : mode < 0 ? 0 : mode; }

 protected:
  HRESULT Limit(DcOffsetParamBlock& block) const override;
  void Encode(const DcOffsetParamBlock& block, effect_record::FieldWriter& out) const override;
  void Decode(effect_record::FieldReader& in, DcOffsetParamBlock* block) const override;
  HRESULT OnStartProcessing() override;

 private:
  std::atomic<int32_t> measured_{0};
  std::atomic<int16_t> bits_{16};
  TwoRunPasses passes_;
};

using DcOffsetFilter = EffectInPlaceFilter<DcOffsetParams>;
