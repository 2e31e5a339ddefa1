#include "effects/hum/hum_effect.h"

#include "effects/framework/effect_setup.h"

namespace {

constexpr HumReductionParams::Preset kPresets[] = {
    {3, {kHumModeDetect, 5}}, {4, {kHumModeDetect, 5}}, {5, {kHumModeDetect, 500}}, {6, {kHumModeDetect, 1000}},
    {7, {kHumMode50, 5}},     {8, {kHumMode50, 500}},   {9, {kHumMode50, 1000}},    {10, {kHumMode60, 5}},
    {11, {kHumMode60, 500}},  {12, {kHumMode60, 1000}},
};

constexpr AMOVIESETUP_FILTER kSetup = EffectSetup(&CLSID_HumReductionFilter, kHumTemplateName);

const EffectInfo kInfo = {"hum reduction", &CLSID_HumReductionFilter, &CLSID_HumReductionPage, 1, &kSetup, true};

}  // namespace

const EffectInfo& HumReductionParams::Info() { return kInfo; }

HumReductionParams::HumReductionParams() : EffectParams(kPresets, kHumBlockBytes) {}

HRESULT HumReductionParams::Limit(HumReductionParamBlock& block) const {
  block.mode = LimitMode(block.mode);
  block.strength = LimitStrength(block.strength);
  return S_OK;
}

void HumReductionParams::Encode(const HumReductionParamBlock& block, effect_record::FieldWriter& out) const {
  out.I32(block.mode);
  out.I32(block.strength);
}

void HumReductionParams::Decode(effect_record::FieldReader& in, HumReductionParamBlock* block) const {
  block->mode = in.I32();
  block->strength = in.I32();
}

HRESULT HumReductionParams::GetMediaFormat(WAVEFORMATEX* format) { return EffectParamsBase::GetMediaFormat(0, format); }

HRESULT HumReductionParams::GetMode(int* mode) {
  if (!mode) return E_POINTER;
  int32_t value = 0;
  ReadField(&HumReductionParamBlock::mode, &value);
  *mode = value;
  return S_OK;
}

HRESULT HumReductionParams::SetMode(int mode) { return StoreField(&HumReductionParamBlock::mode, LimitMode(mode)); }

HRESULT HumReductionParams::GetStrength(int* strength) {
  if (!strength) return E_POINTER;
  int32_t value = 0;
  ReadField(&HumReductionParamBlock::strength, &value);
  *strength = value;
  return S_OK;
}

HRESULT HumReductionParams::SetStrength(int strength) {
  return StoreField(&HumReductionParamBlock::strength, LimitStrength(strength));
}

// A fresh filter for the connected format; the first block of the run decides the mains frequency.
HRESULT HumReductionParams::OnStartProcessing() {
  core()->SetNotches(kHumNotches);
  core()->SetFormat(core()->InputFormat());
  detect_ = true;
  return S_OK;
}

HRESULT HumReductionParams::Process(int, BYTE* buffer, int* frames) {
  if (!frames) return E_POINTER;
  HumFilter* filter = core();
  if (!filter || !filter->InputFormat()) return E_UNEXPECTED;
  const DWORD count = *frames > 0 ? static_cast<DWORD>(*frames) : 0;
  if (detect_) {
    // A detection that can't run counts as 60 Hz, like every answer but 50.
    LONG mains = 60;
    if (FAILED(filter->Detect(buffer, count, &mains))) mains = 60;
    detected_ = mains == 50 ? kHumMode50 : kHumMode60;
    detect_ = false;
  }
  // The mains frequency follows the parameters the filter already had, so a new mode takes effect
  // one block after it arrives, while a new strength counts in the block it arrives in.
  const int32_t mode = CoreParams().mode;
  const float f0 = mode == kHumMode50 || (mode == kHumModeDetect && detected_ == kHumMode50) ? 50.0f : 60.0f;
  if (filter->Fundamental() != f0) filter->SetFundamental(f0);
  TakeParams();
  filter->SetWidth(CoreParams().strength);
  filter->Process(buffer, count);
  return S_OK;
}
