/*
 * Connects the parameter block to the filter core. OnStartProcessing gives the core its format and
 * rate; after that each Process call takes the current parameters, passes them to the core's
 * setters and filters the buffer in place. Limit, Encode and Decode cover the block's correction
 * and its stored form.
 */
#include "effects/filter/filter_effect.h"

#include "effects/framework/effect_setup.h"

namespace {

constexpr FilterParams::Preset kPresets[] = {{3, {1000, 0, 0}}, {4, {250, 0, 1}}, {5, {4000, 1, 1}}};

constexpr AMOVIESETUP_FILTER kSetup = EffectSetup(&CLSID_FilterEffect, kFilterTemplateName);

const EffectInfo kInfo = {"filter", &CLSID_FilterEffect, &CLSID_FilterPage, 1, &kSetup, true};

}  // namespace

const EffectInfo& FilterParams::Info() { return kInfo; }

FilterParams::FilterParams() : EffectParams(kPresets, kFilterBlockBytes) {}

HRESULT FilterParams::GetSampleRate(int* rate) {
  if (!rate) return E_POINTER;
  CAutoLock lock(&lock_);
  *rate = displayRate_;
  return S_OK;
}

HRESULT FilterParams::SetSampleRate(int rate) {
  // This rate is only kept for GetSampleRate; the core filters by the rate of its bound format.
  CAutoLock lock(&lock_);
  displayRate_ = rate;
  return S_OK;
}

// Values out of range are corrected, not refused, so this always succeeds.
HRESULT FilterParams::Limit(FilterParamBlock& b) const {
  b.cutoff = LimitCutoff(b.cutoff);
  b.type = LimitSwitch(b.type);
  b.slope = LimitSwitch(b.slope);
  return S_OK;
}

void FilterParams::Encode(const FilterParamBlock& b, effect_record::FieldWriter& out) const {
  out.I32(b.cutoff);
  out.I32(b.type);
  out.I32(b.slope);
}

// Must read in the order Encode writes, since the fields carry no names.
void FilterParams::Decode(effect_record::FieldReader& in, FilterParamBlock* b) const {
  b->cutoff = in.I32();
  b->type = in.I32();
  b->slope = in.I32();
}

HRESULT FilterParams::OnStartProcessing() {
  core()->SetFormat(core()->InputFormat());
  return S_OK;
}

HRESULT FilterParams::Process(int, BYTE* buffer, int* frames) {
  if (!frames) return E_POINTER;
  FilterCore* filter = core();
  if (!filter || !filter->InputFormat()) return E_UNEXPECTED;
  TakeParams();
  const FilterParamBlock& p = CoreParams();
  // Setting all three on each call redesigns the filter but keeps its histories.
  filter->SetCutoff(static_cast<float>(p.cutoff));
  filter->SetType(p.type);
  filter->SetSlope(p.slope);
  filter->Process(buffer, *frames);
  return S_OK;
}
