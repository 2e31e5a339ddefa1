/*
 * Keeps the modulator's settings within range, stores them and hands them to the processor.
 * Starting a stream prepares the processor before applying the settings; after that, Process
 * checks for changes ahead of each buffer, and stopping drops the processor. Direct processing
 * enters through Begin, which sets a float format and takes the same streaming path.
 */
#include "effects/modulator/modulator_effect.h"

#include "effects/framework/effect_setup.h"

namespace {

constexpr ModulatorParams::Preset kPresets[] = {
    {10, {5000, 10000, 1, 0}}, {11, {344, 588, 0, 0}},   {12, {1428, 3333, 0, 3}}, {13, {6666, 10000, 0, 2}},
    {14, {344, 588, 1, 0}},    {15, {1428, 3333, 1, 0}}, {16, {6666, 10000, 1, 0}}, {17, {344, 588, 2, 0}},
    {18, {1428, 3333, 2, 0}},  {19, {6666, 10000, 2, 3}},
};

constexpr AMOVIESETUP_FILTER kSetup = EffectSetup(&CLSID_ModulatorFilter, kModulatorTemplateName);

const EffectInfo kInfo = {"modulator", &CLSID_ModulatorFilter, &CLSID_ModulatorPage, 1, &kSetup, true};

}  // namespace

const EffectInfo& ModulatorParams::Info() { return kInfo; }

ModulatorParams::ModulatorParams() : EffectParams(kPresets, kModulatorBlockBytes) {}

// Out-of-range fields are pulled to the nearest limit and the block is still accepted.
HRESULT ModulatorParams::Limit(ModulatorParamBlock& b) const {
  b.frequency = Clamp(b.frequency, 10000);
  b.depth = Clamp(b.depth, 10000);
  b.type = Clamp(b.type, 2);
  b.wave = Clamp(b.wave, 3);
  return S_OK;
}

// Decode must read the fields in this same order. Four 32-bit values make the 16 bytes of
// kModulatorBlockBytes.
void ModulatorParams::Encode(const ModulatorParamBlock& b, effect_record::FieldWriter& out) const {
  out.I32(b.frequency);
  out.I32(b.depth);
  out.I32(b.type);
  out.I32(b.wave);
}

void ModulatorParams::Decode(effect_record::FieldReader& in, ModulatorParamBlock* b) const {
  b->frequency = in.I32();
  b->depth = in.I32();
  b->type = in.I32();
  b->wave = in.I32();
}

HRESULT ModulatorParams::OnStartProcessing() {
  ModulatorProcessor* processor = core();
  processor->SetOutputFormat(processor->InputFormat());
  const HRESULT hr = processor->Prepare();
  if (FAILED(hr)) {
    // With the processor gone, a later Process call returns E_UNEXPECTED instead of running on a
    // half-prepared one.
    core_.reset();
    return hr;
  }
  processor->Apply(CoreParams());
  return S_OK;
}

HRESULT ModulatorParams::StopProcessing() {
  core_.reset();
  return S_OK;
}

HRESULT ModulatorParams::ApplyChanges(bool force) {
  const HRESULT hr = EffectParams::ApplyChanges(force);
  // Only an exact S_OK passes the settings on; other success codes leave the processor as it is.
  if (hr == S_OK && core()) core()->Apply(CoreParams());
  return hr;
}

HRESULT ModulatorParams::Process(int, BYTE* buffer, int* frames) {
  if (!frames) return E_POINTER;
  ModulatorProcessor* processor = core();
  if (!processor) return E_UNEXPECTED;
  ModulatorParamBlock block;
  if (GetParamsIfChanged(&block) || !Applied()) {
    ApplyToCore(block);
    processor->Apply(block);
  }
  return processor->Process(buffer, *frames);
}

HRESULT ModulatorFilter::Begin(int channels, int sampleRate) {
  // The channel count is narrowed to 16 bits below, where 65536 would turn into 0.
  if (channels <= 0 || channels > 0xFFFF || sampleRate <= 0) return E_INVALIDARG;
  format_.SetFloat32(static_cast<DWORD>(sampleRate), static_cast<WORD>(channels));
  params().SetInputFormat(&format_);
  return StartStreaming();
}
