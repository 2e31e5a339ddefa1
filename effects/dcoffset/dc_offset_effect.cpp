/*
 * Keeps the effect's mode and offset and runs each block in place through the core. In mode 0 an
 * analysis block is only measured, and the resulting offset is kept for the blocks of the other
 * pass to add; in mode 1 the stored manual offset is added instead. The bit depth, the measured
 * offset and the pass state live outside the parameter block, so Encode does not write them.
 */
#include "effects/dcoffset/dc_offset_effect.h"

#include "effects/framework/effect_setup.h"

namespace {

constexpr DcOffsetParams::Preset kPresets[] = {{7, {0, 0}}};

constexpr AMOVIESETUP_FILTER kSetup = EffectSetup(&CLSID_DcOffsetFilter, u"DC Offset");

const EffectInfo kInfo = {"dc offset", &CLSID_DcOffsetFilter, &CLSID_DcOffsetPage, 1, &kSetup, false};

}  // namespace

const EffectInfo& DcOffsetParams::Info() { return kInfo; }

DcOffsetParams::DcOffsetParams() : EffectParams(kPresets, sizeof(DcOffsetParamBlock)) {}

// Only the mode is limited. The valid range of the offset depends on the bit depth, which the
// block does not hold.
HRESULT DcOffsetParams::Limit(DcOffsetParamBlock& block) const {
  block.mode = LimitMode(block.mode);
  return S_OK;
}

void DcOffsetParams::Encode(const DcOffsetParamBlock& block, effect_record::FieldWriter& out) const {
  out.I32(block.mode);
  out.I32(block.offset);
}

// Must read the fields in the order Encode writes them, or mode and offset change places.
void DcOffsetParams::Decode(effect_record::FieldReader& in, DcOffsetParamBlock* block) const {
  block->mode = in.I32();
  block->offset = in.I32();
}

HRESULT DcOffsetParams::GetMode(int* mode) {
  int32_t v = 0;
  const HRESULT hr = ReadField(&DcOffsetParamBlock::mode, &v);
  if (mode) *mode = v;
  return hr;
}

HRESULT DcOffsetParams::GetOffset(int* offset) {
  int32_t v = 0;
  const HRESULT hr = ReadField(&DcOffsetParamBlock::offset, &v);
  if (offset) *offset = v;
  return hr;
}

// Returns the pass itself, even for a null pointer, so the result is not a status code. GetRunId
// and GetMeasuredOffset work the same way.
HRESULT DcOffsetParams::GetPass(int* pass) {
  const int32_t p = passes_.Pass();
  if (pass) *pass = p;
  return p;
}

HRESULT DcOffsetParams::GetBitsPerSample(short* bits) {
  if (!bits) return E_POINTER;
  *bits = bits_.load();
  return S_OK;
}

HRESULT DcOffsetParams::GetRunId(int* id) {
  const int32_t v = passes_.RunId();
  if (id) *id = v;
  return v;
}

HRESULT DcOffsetParams::SetMode(int mode) { return StoreField(&DcOffsetParamBlock::mode, static_cast<int32_t>(LimitMode(mode))); }

// Under the lock like every setter, and flagged only when it differs: the page calls it with the
// shown value at every refresh.
HRESULT DcOffsetParams::SetOffset(int offset) { return StoreField(&DcOffsetParamBlock::offset, static_cast<int32_t>(offset)); }

HRESULT DcOffsetParams::SetPass(int pass) {
  passes_.SetPass(pass);
  return S_OK;
}

HRESULT DcOffsetParams::SetBitsPerSample(short bits) {
  bits_ = bits;
  return S_OK;
}

HRESULT DcOffsetParams::SetRunId(int id) {
  passes_.SetRunId(id);
  return S_OK;
}

HRESULT DcOffsetParams::GetMeasuredOffset(int* offset) {
  const int32_t v = measured_.load();
  if (offset) *offset = v;
  return v;
}

HRESULT DcOffsetParams::GetMediaFormat(WAVEFORMATEX* format) { return EffectParamsBase::GetMediaFormat(0, format); }

HRESULT DcOffsetParams::OnStartProcessing() {
  passes_.Start();
  return S_OK;
}

HRESULT DcOffsetParams::StopProcessing() {
  passes_.Stop();
  return S_OK;
}

// The bit depth gives the unit of the value, and floatData the unit of the result. A value of 3 at
// 8 bits becomes 768 steps of 16-bit data; 5000 at 24 bits becomes about 16384 steps, or 50
// percent for float data.
float DcOffsetParams::ManualOffset(int32_t value, int bits, bool floatData) {
  const float v = static_cast<float>(value);
  if (floatData) {
    if (bits == 8) return v * (1.0f / 127.0f) * 100.0f;
    if (bits == 16) return v * (1.0f / 32767.0f) * 100.0f;
    return v * 0.01f;
  }
  if (bits == 8) return v * 256.0f;
  if (bits == 16) return v;
  return v * 0.0001f * 32768.0f;
}

HRESULT DcOffsetParams::Process(int, BYTE* buffer, int* frames) {
  if (!frames) return E_POINTER;
  TakeParams();
  DcOffsetCore* core = this->core();
  if (!core || !core->InputFormat()) return E_UNEXPECTED;
  const bool floatData = core->InputFormat()->IsFloat();
  // Samples are interleaved: 100 stereo frames are 200 samples.
  const size_t count = static_cast<size_t>(*frames) * core->InputFormat()->Channels();
  const int32_t pass = passes_.BlockPass();
  if (CoreParams().mode == 0) {
    if (pass == TwoRunPasses::kAnalysis) {
      core->Measure(buffer, count);
      // Refreshed after each analysis block, so the last one leaves the offset of the whole run.
      if (core->Measured()) measured_ = core->RemovingOffset();
      return S_OK;
    }
    const float measured = static_cast<float>(measured_.load());
    // The measured value counts 0.01 % for float data while Apply takes percent: -2500 becomes
    // -25.
    core->Apply(buffer, count, floatData ? measured * 0.01f : measured);
    return S_OK;
  }
  core->Apply(buffer, count, ManualOffset(CoreParams().offset, bits_.load(), floatData));
  return S_OK;
}
