/*
 * Joins the lo-fi core to the effect framework: parameters are limited as they are set, saved as
 * four integers and handed to the core's channels. OnStartProcessing builds fresh channels for the
 * input format, and Process then refreshes their settings at each block and runs the samples in
 * place. Float samples go straight to the core, the rest through its scratch buffer as 16-bit
 * values. Begin supplies a float format itself for direct processing.
 */
#include "effects/lofi/lofi_effect.h"

#include <algorithm>
#include <cmath>

#include "effects/framework/effect_setup.h"

namespace {

constexpr LoFiParams::Preset kPresets[] = {
    {10, {0, 1, 0, 2}},
    {11, {2, 1, 0, 2}},
    {12, {0, 1, 0, 8}},
    {13, {1, 1, 1, 15}},
};

constexpr AMOVIESETUP_FILTER kSetup = EffectSetup(&CLSID_LoFiFilter, u"Lo-Fi");

const EffectInfo kInfo = {"lo-fi", &CLSID_LoFiFilter, &CLSID_LoFiPage, 1, &kSetup, true};

int32_t Clamp(int v, int lo, int hi) { return static_cast<int32_t>(std::clamp(v, lo, hi)); }

}  // namespace

const EffectInfo& LoFiParams::Info() { return kInfo; }

LoFiParams::LoFiParams() : EffectParams(kPresets, sizeof(LoFiParamBlock)) {}

// Out-of-range values are corrected, not rejected: an amount of 40 becomes 16, and a flag of -3
// becomes 0.
HRESULT LoFiParams::Limit(LoFiParamBlock& block) const {
  block.type = Clamp(block.type, 0, 2);
  block.reduceFrequency = block.reduceFrequency > 0 ? 1 : 0;
  block.reduceBits = Clamp(block.reduceBits, 0, 1);
  block.amount = Clamp(block.amount, 1, 16);
  return S_OK;
}

// The order of these writes is the stored layout, so Decode has to read the fields in the same
// order.
void LoFiParams::Encode(const LoFiParamBlock& block, effect_record::FieldWriter& out) const {
  out.I32(block.type);
  out.I32(block.reduceFrequency);
  out.I32(block.reduceBits);
  out.I32(block.amount);
}

void LoFiParams::Decode(effect_record::FieldReader& in, LoFiParamBlock* block) const {
  block->type = in.I32();
  block->reduceFrequency = in.I32();
  block->reduceBits = in.I32();
  block->amount = in.I32();
}

// Reading into a local first lets a caller pass null and still get the result code.
HRESULT LoFiParams::Read(int32_t LoFiParamBlock::*field, int* out) const {
  int32_t v = 0;
  const HRESULT hr = ReadField(field, &v);
  if (out) *out = v;
  return hr;
}

HRESULT LoFiParams::SetType(int type) { return StoreField(&LoFiParamBlock::type, Clamp(type, 0, 2)); }
HRESULT LoFiParams::SetReduceFrequency(int on) { return StoreField(&LoFiParamBlock::reduceFrequency, Clamp(on, 0, 1)); }
HRESULT LoFiParams::SetReduceBits(int on) { return StoreField(&LoFiParamBlock::reduceBits, Clamp(on, 0, 1)); }
HRESULT LoFiParams::SetAmount(int amount) { return StoreField(&LoFiParamBlock::amount, Clamp(amount, 1, 16)); }

// Needs a core whose channels already exist, since Set reaches only those present. The small
// integers survive the trip through float exactly.
void LoFiParams::PassToCore() {
  LoFiProcessor* core = this->core();
  const LoFiParamBlock& p = CoreParams();
  core->Set(kLoFiAmount, static_cast<float>(p.amount));
  core->Set(kLoFiType, static_cast<float>(p.type));
  core->Set(kLoFiReduceFrequency, static_cast<float>(p.reduceFrequency));
  core->Set(kLoFiReduceBits, static_cast<float>(p.reduceBits));
}

HRESULT LoFiParams::OnStartProcessing() {
  LoFiProcessor* core = this->core();
  if (!core || !core->InputFormat()) return E_UNEXPECTED;
  // Reset replaces the channels with default ones, so the parameters must be passed after it.
  core->Reset(core->InputFormat()->Channels());
  PassToCore();
  return S_OK;
}

HRESULT LoFiParams::StopProcessing() {
  core_.reset();
  return S_OK;
}

HRESULT LoFiParams::Process(int, BYTE* buffer, int* frames) {
  if (!frames) return E_POINTER;
  LoFiProcessor* core = this->core();
  if (!core || !core->InputFormat()) return E_UNEXPECTED;
  // The channels latch what they use at their group boundaries, so handing them the parameters at
  // every block is the same as handing them over when they change.
  TakeParams();
  PassToCore();
  if (core->InputFormat()->IsFloat()) {
    core->Process(reinterpret_cast<float*>(buffer), *frames);
    return S_OK;
  }
  const size_t count = static_cast<size_t>(*frames) * core->InputFormat()->Channels();
  std::vector<float>& scratch = core->Scratch();
  try {
    // The buffer only grows, so a shorter block reuses it without allocating.
    if (scratch.size() < count) scratch.resize(count);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  auto* samples = reinterpret_cast<int16_t*>(buffer);
  for (size_t i = 0; i < count; ++i) scratch[i] = static_cast<float>(samples[i]) / 32768.0f;
  core->Process(scratch.data(), *frames);
  for (size_t i = 0; i < count; ++i) {
    // Limiting comes before the cast because 1.0 scales to 32768, one more than int16_t holds.
    // Truncation is toward zero: 1.5 gives 1 and -1.5 gives -1.
    const double v = std::clamp(std::trunc(static_cast<double>(scratch[i]) * 32768.0), -32768.0, 32767.0);
    samples[i] = static_cast<int16_t>(v);
  }
  return S_OK;
}

HRESULT LoFiFilter::Begin(int channels, int sampleRate) {
  // The channel count is narrowed to a WORD below, where 65536 would turn into 0.
  if (channels <= 0 || channels > 0xFFFF || sampleRate <= 0) return E_INVALIDARG;
  WaveFormat format;
  format.SetFloat32(static_cast<DWORD>(sampleRate), static_cast<WORD>(channels));
  format_.Assign(format);
  // The format has to be in place before streaming starts, because OnStartProcessing takes the
  // channel count from it.
  params().SetInputFormat(&format_);
  return StartStreaming();
}
