/*
 * Keeps the delay's parameters within their ranges and hands them to the processor for each block
 * of audio. Single setters limit a value before it is stored, Limit does the same for a whole
 * block, and Encode and Decode turn a block into its record and back. Process takes the current
 * parameters, passes them all to the processor and then runs it, so a change is heard from the
 * next call on.
 */
#include "effects/delay/delay_effect.h"

#include <algorithm>
#include <cmath>

#include "effects/framework/effect_setup.h"

namespace {

constexpr DelayParams::Preset kPresets[] = {
    {4, {{70, 49, 34.3f, 0, 0}, 100, 3, 200}},
    {5, {{60, 0, 0, 0, 0}, 100, 1, 600}},
    {6, {{50, 25, 0, 0, 0}, 100, 2, 300}},
    {7, {{45, 20.25f, 9.1125f, 0, 0}, 100, 3, 300}},
    {8, {{45, 20.25f, 9.1125f, 4.100625f, 0}, 100, 4, 200}},
    {9, {{70, 54.44f, 42.34f, 32.94f, 25.62f}, 90, 5, 100}},
};

constexpr AMOVIESETUP_FILTER kSetup = EffectSetup(&CLSID_DelayFilter, kDelayTemplateName);

const EffectInfo kInfo = {"delay", &CLSID_DelayFilter, &CLSID_DelayPage, 1, &kSetup, false};

constexpr float kMinLevel = 0.1f;

}  // namespace

const EffectInfo& DelayParams::Info() { return kInfo; }

DelayParams::DelayParams() : EffectParams(kPresets, kDelayBlockBytes) {}

// The NaN test must come first: both comparisons are false for NaN, which would otherwise be
// returned as it is.
float DelayParams::LimitLevel(float v, float low, float high, float nanValue) {
  if (std::isnan(v)) return nanValue;
  return v < low ? low : v > high ? high : v;
}

// A block is corrected, not refused. NaN falls to the low bound here, but to the high bound in the
// single setters.
HRESULT DelayParams::Limit(DelayParamBlock& b) const {
  for (size_t k = 0; k < kDelayMaxTaps; ++k) b.tapLevel[k] = LimitLevel(b.tapLevel[k], kMinLevel, kMaxLevels[k], kMinLevel);
  b.dryLevel = LimitLevel(b.dryLevel, 0.0f, 100.0f, 0.0f);
  b.tapCount = LimitCount(b.tapCount);
  b.tapInterval = LimitInterval(b.tapInterval);
  return S_OK;
}

// Eight fields of four bytes make up the 32 of kDelayBlockBytes; Decode must read them in this
// order.
void DelayParams::Encode(const DelayParamBlock& b, effect_record::FieldWriter& out) const {
  for (float level : b.tapLevel) out.Float(level);
  out.Float(b.dryLevel);
  out.U32(b.tapCount);
  out.I32(b.tapInterval);
}

void DelayParams::Decode(effect_record::FieldReader& in, DelayParamBlock* b) const {
  for (float& level : b->tapLevel) level = in.Float();
  b->dryLevel = in.Float();
  b->tapCount = in.U32();
  b->tapInterval = in.I32();
}

HRESULT DelayParams::GetMediaFormat(WAVEFORMATEX* format, int which) { return EffectParamsBase::GetMediaFormat(which, format); }

HRESULT DelayParams::GetLevel(int tap, float* out) {
  if (!out) return E_POINTER;
  CAutoLock lock(&lock_);
  *out = block_.tapLevel[tap];
  return S_OK;
}

HRESULT DelayParams::SetLevel(int tap, float v) {
  const float limited = LimitLevel(v, kMinLevel, kMaxLevels[tap], kMaxLevels[tap]);
  CAutoLock lock(&lock_);
  // Compared after limiting, so 90 sent twice to the second tap is 70 both times and the second
  // call marks no change.
  if (block_.tapLevel[tap] != limited) {
    block_.tapLevel[tap] = limited;
    MarkChanged();
  }
  return S_OK;
}

HRESULT DelayParams::SetDryLevel(float v) { return StoreField(&DelayParamBlock::dryLevel, LimitLevel(v, 0.0f, 100.0f, 100.0f)); }

HRESULT DelayParams::GetTapInterval(int* v) {
  if (!v) return E_POINTER;
  int32_t value = 0;
  ReadField(&DelayParamBlock::tapInterval, &value);
  *v = value;
  return S_OK;
}

HRESULT DelayParams::Process(int flag, const BYTE* in, int* inFrames, BYTE* out, int* outFrames) {
  if (!outFrames) return E_POINTER;
  DelayProcessor* delay = core();
  if (!delay) return E_UNEXPECTED;
  TakeParams();
  const DelayParamBlock& p = CoreParams();
  delay->SetTapCount(static_cast<int>(p.tapCount));
  delay->SetTapLevels(p.tapLevel);
  delay->SetInterval(p.tapInterval);
  delay->SetDryLevel(p.dryLevel);
  const bool drain = flag == kProcessDrain;
  delay->SetDrain(drain);
  // Each frame out takes one frame in: 1000 offered with room for 600 uses 600, and *inFrames
  // tells the caller so. Draining takes no input.
  const int offered = drain || !inFrames ? 0 : std::min(*inFrames, *outFrames);
  const HRESULT hr = delay->Process(in, offered, out, outFrames);
  if (inFrames) *inFrames = SUCCEEDED(hr) ? offered : 0;
  return hr;
}
