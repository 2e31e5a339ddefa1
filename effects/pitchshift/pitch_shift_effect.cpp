/*
 * Connects the pitch shift settings and the filter's streaming calls to the processor. Setters and
 * records go through the same limits, and Process picks up the current settings before each block.
 * SetOutputAllocator sizes the output and intermediate buffers, OnStartProcessing hands that size
 * to the processor, and StopProcessing keeps the engine's factor for the next start.
 */
#include "effects/pitchshift/pitch_shift_effect.h"

#include <algorithm>

#include "effects/framework/effect_setup.h"

namespace {

// All presets ask for the same length and none goes beyond 12 semitones either way, the range in
// which the processor can keep it.
constexpr PitchShiftParams::Preset kPresets[] = {
    {10, {0, 1}}, {11, {12, 1}}, {12, {7, 1}}, {13, {4, 1}}, {14, {-4, 1}}, {15, {-7, 1}}, {16, {-12, 1}},
};

constexpr AMOVIESETUP_FILTER kSetup = EffectSetup(&CLSID_PitchShiftFilter, kPitchShiftTemplateName);

const EffectInfo kInfo = {"pitch shift", &CLSID_PitchShiftFilter, &CLSID_PitchShiftPage, 1, &kSetup, false};

}  // namespace

const EffectInfo& PitchShiftParams::Info() { return kInfo; }

PitchShiftParams::PitchShiftParams() : EffectParams(kPresets, kPitchShiftBlockBytes) {}

int32_t PitchShiftParams::LimitSemitones(int32_t semitones) { return std::clamp(semitones, -36, 35); }
// Both -1 and 1 keep the length, as the processor only tests for 0.
int32_t PitchShiftParams::LimitSameLength(int32_t sameLength) { return std::clamp(sameLength, -1, 1); }

// Out-of-range values are pulled to the nearest limit instead of being refused.
HRESULT PitchShiftParams::Limit(PitchShiftSettings& s) const {
  s.semitones = LimitSemitones(s.semitones);
  s.sameLength = LimitSameLength(s.sameLength);
  return S_OK;
}

// Two 32-bit values make up the 8 bytes of kPitchShiftBlockBytes. Decode must read them in the
// same order.
void PitchShiftParams::Encode(const PitchShiftSettings& s, effect_record::FieldWriter& out) const {
  out.I32(s.semitones);
  out.I32(s.sameLength);
}

void PitchShiftParams::Decode(effect_record::FieldReader& in, PitchShiftSettings* s) const {
  s->semitones = in.I32();
  s->sameLength = in.I32();
}

HRESULT PitchShiftParams::SetPreviewMode(int preview) {
  previewMode_ = preview ? 1 : 0;
  return S_OK;
}

// The interface takes the format first and the base class takes it second, so the arguments are
// swapped here.
HRESULT PitchShiftParams::GetMediaFormat(WAVEFORMATEX* format, int which) { return EffectParamsBase::GetMediaFormat(which, format); }

HRESULT PitchShiftParams::GetSemitones(int* v) { return ReadField(&PitchShiftSettings::semitones, v); }
HRESULT PitchShiftParams::SetSemitones(int v) { return StoreField(&PitchShiftSettings::semitones, LimitSemitones(v)); }
HRESULT PitchShiftParams::GetSameLength(int* v) { return ReadField(&PitchShiftSettings::sameLength, v); }
HRESULT PitchShiftParams::SetSameLength(int v) { return StoreField(&PitchShiftSettings::sameLength, LimitSameLength(v)); }

HRESULT PitchShiftParams::SetOutputAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
  if (!allocator || !properties) return E_POINTER;
  // The longest output comes from -36 semitones without the same length: 2^(36/12) = 8 times the
  // input. The extra 0.1 is headroom.
  properties->cbBuffer = static_cast<LONG>(properties->cbBuffer * 8.1);
  const LONG requested = properties->cbBuffer;
  const HRESULT hr = GrantOutputBuffers(allocator, properties);
  // A refusal leaves the request in place, from which the intermediate buffer is sized all the same.
  intermediateBytes_ = static_cast<size_t>(std::max<LONG>(FAILED(hr) && properties->cbBuffer == 0 ? requested : properties->cbBuffer, 0) * 9.1);
  return hr;
}

HRESULT PitchShiftParams::OnStartProcessing() {
  core()->SetOutputFormat(core()->InputFormat());
  size_t bytes = intermediateBytes_;
  // If no allocator was set up, one second of input sizes the intermediate buffer.
  if (bytes == 0 && InputFormat()) bytes = static_cast<size_t>(InputFormat()->AvgBytesPerSec());
  return core()->Start(engineFactor_, CoreParams().semitones, bytes);
}

HRESULT PitchShiftParams::StopProcessing() {
  // The factor has to be read before the core is released on the next line.
  if (core()) engineFactor_ = core()->EngineFactor();
  core_.reset();
  return S_OK;
}

HRESULT PitchShiftParams::Process(int flag, const BYTE* in, int* inFrames, BYTE* out, int* outFrames) {
  if (!outFrames) return E_POINTER;
  PitchShiftProcessor* processor = core();
  if (!processor) return E_UNEXPECTED;
  // Settings are taken once per block, so the shift can't change in the middle of one.
  TakeParams();
  const PitchShiftSettings& s = CoreParams();
  return processor->Process(s.semitones, s.sameLength, flag == kProcessDrain, in, inFrames, out, outFrames);
}

HRESULT PitchShiftFilter::DeliverOutput(IMediaSample* out, int frames) {
  // A block may be taken in without giving any frames yet; that is success, with nothing to pass
  // on.
  if (frames <= 0) return S_OK;
  return EffectCopyShell::DeliverOutput(out, frames);
}
