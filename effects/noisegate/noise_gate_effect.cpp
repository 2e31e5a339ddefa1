/*
 * Connects the noise gate's stored parameters to NoiseGateCore. The setters clamp a value and
 * store it in the parameter block, and Limit puts a whole block through the same clamps. Process
 * takes the current block, passes its three values to the core and then runs the core on the
 * audio. It does so on each call, which relies on the core ignoring values that have not changed.
 */
#include "effects/noisegate/noise_gate_effect.h"

#include <cmath>

#include "effects/framework/effect_setup.h"

namespace {

constexpr NoiseGateParams::Preset kPresets[] = {
    {3, {-20.0, 1, 1}}, {4, {-37.0, 200, 500}}, {5, {-37.0, 1, 30}}, {6, {-60.0, 200, 500}}, {7, {-60.0, 1, 30}},
};

constexpr AMOVIESETUP_FILTER kSetup = EffectSetup(&CLSID_NoiseGateFilter, kNoiseGateTemplateName);

const EffectInfo kInfo = {"noise gate", &CLSID_NoiseGateFilter, &CLSID_NoiseGatePage, 1, &kSetup, false};

}  // namespace


const EffectInfo& NoiseGateParams::Info() { return kInfo; }

NoiseGateParams::NoiseGateParams() : EffectParams(kPresets, kNoiseGateBlockBytes) {}

double NoiseGateParams::LimitThreshold(double dB) {
  // NaN fails both comparisons below and would otherwise pass through unclamped.
  if (std::isnan(dB)) return kNoiseGateMinThreshold;
  return dB < kNoiseGateMinThreshold ? kNoiseGateMinThreshold : dB > 0.0 ? 0.0 : dB;
}

// Out-of-range values are pulled into range rather than refused, so this always succeeds.
HRESULT NoiseGateParams::Limit(NoiseGateParamBlock& block) const {
  block.threshold = LimitThreshold(block.threshold);
  block.attack = LimitAttack(block.attack);
  block.release = LimitRelease(block.release);
  return S_OK;
}

// One double and two 32-bit integers, 16 bytes in all, matching kNoiseGateBlockBytes. Decode has
// to read them in this same order.
void NoiseGateParams::Encode(const NoiseGateParamBlock& block, effect_record::FieldWriter& out) const {
  out.Double(block.threshold);
  out.I32(block.attack);
  out.I32(block.release);
}

void NoiseGateParams::Decode(effect_record::FieldReader& in, NoiseGateParamBlock* block) const {
  block->threshold = in.Double();
  block->attack = in.I32();
  block->release = in.I32();
}

HRESULT NoiseGateParams::GetMediaFormat(int which, WAVEFORMATEX* format) {
  return EffectParamsBase::GetMediaFormat(which, format);
}

HRESULT NoiseGateParams::GetThreshold(double* dB) { return ReadField(&NoiseGateParamBlock::threshold, dB); }
HRESULT NoiseGateParams::SetThreshold(double dB) { return StoreField(&NoiseGateParamBlock::threshold, LimitThreshold(dB)); }

HRESULT NoiseGateParams::GetAttack(int* ms) {
  if (!ms) return E_POINTER;
  int32_t value = 0;
  ReadField(&NoiseGateParamBlock::attack, &value);
  *ms = value;
  return S_OK;
}
HRESULT NoiseGateParams::SetAttack(int ms) { return StoreField(&NoiseGateParamBlock::attack, LimitAttack(ms)); }

HRESULT NoiseGateParams::GetRelease(int* ms) {
  if (!ms) return E_POINTER;
  int32_t value = 0;
  ReadField(&NoiseGateParamBlock::release, &value);
  *ms = value;
  return S_OK;
}
HRESULT NoiseGateParams::SetRelease(int ms) { return StoreField(&NoiseGateParamBlock::release, LimitRelease(ms)); }

HRESULT NoiseGateParams::Process(int flag, const BYTE* in, int* inFrames, BYTE* out, int* outFrames) {
  if (!outFrames) return E_POINTER;
  // Comes before CoreParams is read, so that the values passed on below are the ones just taken.
  TakeParams();
  NoiseGateCore* gate = core();
  if (!gate) return E_UNEXPECTED;
  const NoiseGateParamBlock& p = CoreParams();
  gate->SetThreshold(p.threshold);
  gate->SetAttack(p.attack);
  gate->SetRelease(p.release);
  const bool drain = flag == kProcessDrain;
  gate->SetDrain(drain);
  // A drain offers no input, even if the caller passes a frame count.
  const int offered = drain || !inFrames ? 0 : *inFrames;
  int written = 0;
  // *outFrames is the capacity on entry and is replaced by the number of frames written.
  const HRESULT hr = gate->Process(in, offered, out, *outFrames, &written);
  *outFrames = written;
  // A failed call reports no input as taken. S_FALSE, the end of a drain, counts as success here.
  if (inFrames) *inFrames = SUCCEEDED(hr) ? offered : 0;
  return hr;
}
