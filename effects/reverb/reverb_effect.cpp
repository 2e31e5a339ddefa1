/*
 * Connects the reverb's integer parameter record to the reverberation core and drives the stream's
 * processor. Limit, Encode and Decode keep the record in range and in a fixed field order, while
 * Apply converts its units into the core's. OnStartProcessing prepares the processor and applies
 * the record once; afterwards Process applies a changed record before it runs the next block.
 */
#include "effects/reverb/reverb_effect.h"

#include "effects/framework/effect_setup.h"

namespace {

// The inner values follow the record's field order. In the last row, type 3 has a 3000 ms length,
// 20 ms early time, spread 8, dry gain 0.5 and a low band at -1.5 dB.
constexpr ReverbParams::Preset kPresets[] = {
    {10, {0, 1500, 0, 2, 5000, 10000, 100, 120, 120}},   {11, {0, 500, 10, 2, 10000, 6000, 130, 120, 130}},
    {12, {1, 760, 10, 3, 10000, 7000, 130, 120, 130}},   {13, {1, 640, 10, 4, 10000, 8000, 110, 120, 125}},
    {14, {2, 820, 50, 4, 10000, 8000, 110, 120, 115}},   {15, {3, 1300, 120, 5, 10000, 9000, 110, 120, 113}},
    {16, {3, 3000, 200, 8, 10000, 14000, 105, 128, 123}},
};

constexpr AMOVIESETUP_FILTER kSetup = EffectSetup(&CLSID_ReverbFilter, kReverbTemplateName);

constexpr CLSID kPages[] = {CLSID_ReverbPage, CLSID_ReverbAdvancedPage};

const EffectInfo kInfo = {"reverb", &CLSID_ReverbFilter, kPages, 2, &kSetup, false};

}  // namespace

const EffectInfo& ReverbParams::Info() { return kInfo; }

ReverbParams::ReverbParams() : EffectParams(kPresets, kReverbBlockBytes, 4) {}

// Out-of-range values are pulled to the nearest bound, not refused: a length of 4000 becomes 3000.
// The bounds match those of the setters in the header and have to change with them.
HRESULT ReverbParams::Limit(ReverbParamBlock& b) const {
  b.reflectionType = Clamp(b.reflectionType, 3);
  b.reverbLength = Clamp(b.reverbLength, 3000);
  b.earlyReflectionTime = Clamp(b.earlyReflectionTime, 500);
  b.spread = Clamp(b.spread, 10);
  b.dryLevel = Clamp(b.dryLevel, 20000);
  b.outputLevel = Clamp(b.outputLevel, 20000);
  b.eqLow = Clamp(b.eqLow, 240);
  b.eqMiddle = Clamp(b.eqMiddle, 240);
  b.eqHigh = Clamp(b.eqHigh, 240);
  return S_OK;
}

// Nine 32-bit fields make up the 36 bytes of kReverbBlockBytes. Decode reads them in this same
// order, so the two lists must change together.
void ReverbParams::Encode(const ReverbParamBlock& b, effect_record::FieldWriter& out) const {
  for (int32_t v : {b.reflectionType, b.reverbLength, b.earlyReflectionTime, b.spread, b.dryLevel, b.outputLevel, b.eqLow,
                    b.eqMiddle, b.eqHigh})
    out.I32(v);
}

void ReverbParams::Decode(effect_record::FieldReader& in, ReverbParamBlock* b) const {
  for (int32_t* v : {&b->reflectionType, &b->reverbLength, &b->earlyReflectionTime, &b->spread, &b->dryLevel, &b->outputLevel,
                     &b->eqLow, &b->eqMiddle, &b->eqHigh})
    *v = in.I32();
}

HRESULT ReverbParams::GetMediaFormat(WAVEFORMATEX* format, int which) { return EffectParamsBase::GetMediaFormat(which, format); }

HRESULT ReverbParams::Apply(const ReverbParamBlock& b, ReverbCore& core) {
  core.SetParameter(2, static_cast<float>(b.earlyReflectionTime) * 0.1f);
  core.SetParameter(3, static_cast<float>(b.spread));
  core.SetParameter(1, static_cast<float>(b.reverbLength));
  core.SetParameter(4, static_cast<float>(b.dryLevel) / 20000.0f);
  // The added 10 keeps the wet gain above zero, where its decibel value would not be finite: level
  // 0 gives 0.0005, about -66 dB.
  core.SetParameter(5, static_cast<float>(b.outputLevel + 10) / 20000.0f);
  // The equaliser fields are tenths of a decibel around 120, so 0 to 240 spans -12 to +12 dB and
  // 100 means -2 dB.
  core.SetParameter(6, DbToLinear(static_cast<float>(b.eqLow - 120) / 10.0f));
  core.SetParameter(7, DbToLinear(static_cast<float>(b.eqMiddle - 120) / 10.0f));
  core.SetParameter(8, DbToLinear(static_cast<float>(b.eqHigh - 120) / 10.0f));
  return core.SetParameter(0, static_cast<float>(b.reflectionType)) ? S_OK : E_OUTOFMEMORY;
}

// Every stream starts from silent lines with the current record applied.
HRESULT ReverbParams::OnStartProcessing() {
  ReverbProcessor* processor = core();
  processor->SetOutputFormat(processor->InputFormat());
  // Prepare replaces the core's channels, so applying the record earlier would lose its delays.
  const HRESULT hr = processor->Prepare();
  if (FAILED(hr)) return hr;
  return Apply(CoreParams(), processor->Core());
}

HRESULT ReverbParams::SetOutputAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
  if (!allocator || !properties) return E_POINTER;
  if (const WaveFormat* in = InputFormat(); in && in->AvgBytesPerSec() > 0) {
    // For 16-bit stereo at 44100 Hz this is 4 * 176400 = 705600 bytes.
    properties->cbBuffer = static_cast<LONG>(4 * in->AvgBytesPerSec());
  } else {
    properties->cbBuffer *= OutputBufferFactor();
  }
  return GrantOutputBuffers(allocator, properties);
}

HRESULT ReverbParams::Process(int flag, const BYTE* in, int* inFrames, BYTE* out, int* outFrames) {
  if (!outFrames) return E_POINTER;
  ReverbProcessor* processor = core();
  if (!processor) return E_UNEXPECTED;
  ReverbParamBlock block;
  if (GetParamsIfChanged(&block) || !Applied()) {
    ApplyToCore(block);
    const HRESULT hr = Apply(block, processor->Core());
    if (FAILED(hr)) return hr;
  }
  const bool drain = flag == kProcessDrain;
  processor->SetDrain(drain);
  // One frame out for each frame in: with 5000 frames waiting and room for 1024, 1024 are taken.
  // This is worked out before the call because the processor overwrites *outFrames.
  const int offered = drain || !inFrames ? 0 : std::min(*inFrames, *outFrames);
  const HRESULT hr = processor->Process(in, offered, out, outFrames);
  if (inFrames) *inFrames = SUCCEEDED(hr) ? offered : 0;
  return hr;
}
