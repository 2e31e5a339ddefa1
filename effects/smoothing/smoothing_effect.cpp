/*
 * Connects the smoothing core to the effect framework: its presets, its one limited parameter and
 * the processing call. A strength is brought into 1..10 both when set alone and when a whole block
 * is limited. Process hands the current strength to the core once per call, so one strength holds
 * for all frames of that call.
 */
#include "effects/smoothing/smoothing_effect.h"

#include "effects/framework/effect_setup.h"

namespace {

// The order is the preset index: preset 2 sets strength 5.
constexpr SmoothingParams::Preset kPresets[] = {{10, {1}}, {11, {1}}, {12, {5}}, {13, {10}}};

constexpr AMOVIESETUP_FILTER kSetup = EffectSetup(&CLSID_SmoothingFilter, u"Smoothing");

const EffectInfo kInfo = {"smoothing", &CLSID_SmoothingFilter, &CLSID_SmoothingPage, 1, &kSetup, false};

}  // namespace

const EffectInfo& SmoothingParams::Info() { return kInfo; }

SmoothingParams::SmoothingParams() : EffectParams(kPresets, sizeof(SmoothingParamBlock)) {}

HRESULT SmoothingParams::Limit(SmoothingParamBlock& block) const {
  block.strength = LimitStrength(block.strength);
  return S_OK;
}

HRESULT SmoothingParams::GetStrength(int* strength) {
  int32_t v = 0;
  const HRESULT hr = ReadField(&SmoothingParamBlock::strength, &v);
  if (strength) *strength = v;
  return hr;
}

HRESULT SmoothingParams::SetStrength(int strength) { return StoreField(&SmoothingParamBlock::strength, LimitStrength(strength)); }

HRESULT SmoothingParams::Process(int flag, const BYTE* in, int* inFrames, BYTE* out, int* outFrames) {
  if (!outFrames) return E_POINTER;
  // The frames still in the core's window are not given out at the end, which is why a run comes
  // out 20 frames short.
  if (flag == kProcessDrain) {
    *outFrames = 0;
    return S_FALSE;
  }
  if (!inFrames) return E_POINTER;
  TakeParams();
  SmoothingCore* core = this->core();
  if (!core || !core->InputFormat()) return E_UNEXPECTED;
  // Cheap on every call, since the core keeps its sums when the strength is unchanged.
  core->SetStrength(CoreParams().strength);
  int consumed = 0, produced = 0;
  core->Process(in, *inFrames, out, *outFrames, &consumed, &produced);
  *inFrames = consumed;
  *outFrames = produced;
  return S_OK;
}
