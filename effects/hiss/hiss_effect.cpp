/*
 * Reduces hiss by running the shared filter over each buffer in place, at a level equal to the
 * stored strength. Setters and whole blocks are both limited before they are stored; Process then
 * takes the newest parameters and sets the level before it filters, so a change counts from the
 * next block. OnStartProcessing has to give the filter its input format first, or Process answers
 * E_UNEXPECTED.
 */
#include "effects/hiss/hiss_effect.h"

#include "effects/framework/effect_setup.h"

namespace {

constexpr HissReductionParams::Preset kPresets[] = {{3, {1}}, {4, {1}}, {5, {50}}, {6, {100}}};

constexpr AMOVIESETUP_FILTER kSetup = EffectSetup(&CLSID_HissReductionFilter, kHissTemplateName);

const EffectInfo kInfo = {"hiss reduction", &CLSID_HissReductionFilter, &CLSID_HissReductionPage, 1, &kSetup, true};

}  // namespace

const EffectInfo& HissReductionParams::Info() { return kInfo; }

HissReductionParams::HissReductionParams() : EffectParams(kPresets, kHissBlockBytes) {}

// Limits a whole block, so a strength of 500 is stored as 100 and not refused.
HRESULT HissReductionParams::Limit(HissReductionParamBlock& block) const {
  block.strength = LimitStrength(block.strength);
  return S_OK;
}

// Encode and Decode must keep the same field order and fill kHissBlockBytes, here one 32-bit
// value.
void HissReductionParams::Encode(const HissReductionParamBlock& block, effect_record::FieldWriter& out) const {
  out.I32(block.strength);
}

void HissReductionParams::Decode(effect_record::FieldReader& in, HissReductionParamBlock* block) const {
  block->strength = in.I32();
}

HRESULT HissReductionParams::GetMediaFormat(WAVEFORMATEX* format) { return EffectParamsBase::GetMediaFormat(0, format); }

HRESULT HissReductionParams::GetStrength(int* strength) {
  if (!strength) return E_POINTER;
  int32_t value = 0;
  ReadField(&HissReductionParamBlock::strength, &value);
  *strength = value;
  return S_OK;
}

HRESULT HissReductionParams::SetStrength(int strength) {
  return StoreField(&HissReductionParamBlock::strength, LimitStrength(strength));
}

// The filter is designed for the connected format; its level follows the strength block by block.
HRESULT HissReductionParams::OnStartProcessing() {
  core()->SetFormat(core()->InputFormat());
  return S_OK;
}

HRESULT HissReductionParams::Process(int, BYTE* buffer, int* frames) {
  if (!frames) return E_POINTER;
  TakeParams();
  HissFilter* filter = core();
  if (!filter || !filter->InputFormat()) return E_UNEXPECTED;
  filter->SetLevel(CoreParams().strength);
  filter->Process(buffer, static_cast<DWORD>(*frames));
  return S_OK;
}
