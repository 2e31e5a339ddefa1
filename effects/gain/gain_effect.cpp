/*
 * Keeps the gain as a display unit and a percentage, limits both on the way in and hands the
 * percentage to the core for each block. The setters store fields, and Process takes the
 * parameters over before it reads them, so a block is scaled by one factor throughout. The unit
 * has no effect on the sound.
 */
#include "effects/gain/gain_effect.h"

#include <cmath>

#include "effects/framework/effect_setup.h"

namespace {

// Unit and percentage of each preset: 70.79 is about -3 dB, and -100 keeps the level but inverts
// the signal.
constexpr GainParams::Preset kPresets[] = {
    {3, {0, 100.0f}}, {4, {0, 200.0f}}, {5, {0, 144.25f}}, {6, {0, 70.79f}}, {7, {0, 50.0f}}, {8, {0, -100.0f}},
};

constexpr AMOVIESETUP_FILTER kSetup = EffectSetup(&CLSID_GainFilter, u"レベル");

const EffectInfo kInfo = {"gain", &CLSID_GainFilter, &CLSID_GainPage, 1, &kSetup, true};

}  // namespace

const EffectInfo& GainParams::Info() { return kInfo; }
std::span<const GainParams::Preset> GainParams::Presets() { return kPresets; }

GainParams::GainParams() : EffectParams(kPresets, kGainBlockBytes) {}

HRESULT GainParams::LimitPercent(float& percent) {
  // Comparisons with NaN are false, so it would slip through the limits below.
  if (std::isnan(percent)) return E_INVALIDARG;
  percent = percent > kGainPercentLimit ? kGainPercentLimit : percent < -kGainPercentLimit ? -kGainPercentLimit : percent;
  return S_OK;
}

HRESULT GainParams::Limit(GainParamBlock& block) const {
  block.unit = LimitUnit(block.unit);
  return LimitPercent(block.percent);
}

// Decode reads the fields in this same order; change both together.
void GainParams::Encode(const GainParamBlock& block, effect_record::FieldWriter& out) const {
  out.I32(block.unit);
  out.Float(block.percent);
}

void GainParams::Decode(effect_record::FieldReader& in, GainParamBlock* block) const {
  block->unit = in.I32();
  block->percent = in.Float();
}

HRESULT GainParams::GetMediaFormat(WAVEFORMATEX* format) { return EffectParamsBase::GetMediaFormat(0, format); }

HRESULT GainParams::GetUnit(int* unit) {
  if (!unit) return E_POINTER;
  int32_t value = 0;
  ReadField(&GainParamBlock::unit, &value);
  *unit = value;
  return S_OK;
}

HRESULT GainParams::SetUnit(int unit) { return StoreField(&GainParamBlock::unit, static_cast<int32_t>(LimitUnit(unit))); }

HRESULT GainParams::GetGain(float* percent) { return ReadField(&GainParamBlock::percent, percent); }

HRESULT GainParams::SetGain(float percent) {
  const HRESULT hr = LimitPercent(percent);
  if (FAILED(hr)) return hr;
  return StoreField(&GainParamBlock::percent, percent);
}

HRESULT GainParams::Process(int, BYTE* buffer, int* frames) {
  if (!frames) return E_POINTER;
  TakeParams();
  GainCore* gain = core();
  if (!gain || !gain->InputFormat()) return E_UNEXPECTED;
  gain->SetPercent(CoreParams().percent);
  // A frame holds one sample per channel: 480 stereo frames are 960 samples.
  gain->Run(buffer, static_cast<size_t>(*frames) * gain->InputFormat()->Channels());
  return S_OK;
}
