/*
 * Keeps the compressor's five parameters within their ranges, stores them in records and feeds
 * audio to the dynamics processor. Setters and whole blocks pass through the same limits. Each
 * Process call hands the current values to the processor before the audio, so a change takes
 * effect with the next block. At the end of the stream, drain calls fetch the frames the
 * look-ahead still holds.
 */
#include "effects/compressor/compressor_effect.h"

#include <algorithm>
#include <cmath>

#include "effects/framework/effect_setup.h"

namespace {

// The values after each leading number are threshold, ratio, gain, attack and release, in dB and
// milliseconds. The first row's ratio of 1 gives no reduction at any level.
constexpr CompressorParams::Preset kPresets[] = {
    {3, {0, 1, 0, 0, 0}},      {4, {-19, 2, 3, 12, 300}}, {5, {-17, 3, 3, 14, 300}}, {6, {-22, 4, 3, 17, 500}},
    {7, {-3, 20, 0, 1, 50}},   {8, {-6, 20, 0, 2, 50}},   {9, {-12, 20, 0, 3, 50}},
};

constexpr AMOVIESETUP_FILTER kSetup = EffectSetup(&CLSID_CompressorFilter, kCompressorTemplateName);

const EffectInfo kInfo = {"compressor", &CLSID_CompressorFilter, &CLSID_CompressorPage, 1, &kSetup, false};

constexpr double kThreshold[] = {-60, 0}, kRatio[] = {1, 20}, kGain[] = {-6, 6}, kAttack[] = {0, 1000},
                 kRelease[] = {0, 3000};

}  // namespace

const EffectInfo& CompressorParams::Info() { return kInfo; }

CompressorParams::CompressorParams() : EffectParams(kPresets, kCompressorBlockBytes) {}

double CompressorParams::Limit(double value, double low, double high) {
  // NaN fails both comparisons below and would pass through unlimited.
  if (std::isnan(value)) return low;
  return value < low ? low : value > high ? high : value;
}

HRESULT CompressorParams::Limit(CompressorParamBlock& b) const {
  b.threshold = Limit(b.threshold, kThreshold[0], kThreshold[1]);
  b.ratio = Limit(b.ratio, kRatio[0], kRatio[1]);
  b.gain = Limit(b.gain, kGain[0], kGain[1]);
  b.attack = Limit(b.attack, kAttack[0], kAttack[1]);
  b.release = Limit(b.release, kRelease[0], kRelease[1]);
  return S_OK;
}

// Five doubles make up the 40 bytes of kCompressorBlockBytes. Decode reads them in this same
// order, so a change to one has to be made in the other.
void CompressorParams::Encode(const CompressorParamBlock& b, effect_record::FieldWriter& out) const {
  out.Double(b.threshold);
  out.Double(b.ratio);
  out.Double(b.gain);
  out.Double(b.attack);
  out.Double(b.release);
}

void CompressorParams::Decode(effect_record::FieldReader& in, CompressorParamBlock* b) const {
  b->threshold = in.Double();
  b->ratio = in.Double();
  b->gain = in.Double();
  b->attack = in.Double();
  b->release = in.Double();
}

HRESULT CompressorParams::GetMediaFormat(int which, WAVEFORMATEX* format) {
  return EffectParamsBase::GetMediaFormat(which, format);
}

HRESULT CompressorParams::GetThreshold(double* v) { return ReadField(&CompressorParamBlock::threshold, v); }
HRESULT CompressorParams::SetThreshold(double v) {
  return StoreField(&CompressorParamBlock::threshold, Limit(v, kThreshold[0], kThreshold[1]));
}
HRESULT CompressorParams::GetRatio(double* v) { return ReadField(&CompressorParamBlock::ratio, v); }
HRESULT CompressorParams::SetRatio(double v) { return StoreField(&CompressorParamBlock::ratio, Limit(v, kRatio[0], kRatio[1])); }
HRESULT CompressorParams::GetGain(double* v) { return ReadField(&CompressorParamBlock::gain, v); }
HRESULT CompressorParams::SetGain(double v) { return StoreField(&CompressorParamBlock::gain, Limit(v, kGain[0], kGain[1])); }
HRESULT CompressorParams::GetAttack(double* v) { return ReadField(&CompressorParamBlock::attack, v); }
HRESULT CompressorParams::SetAttack(double v) { return StoreField(&CompressorParamBlock::attack, Limit(v, kAttack[0], kAttack[1])); }
HRESULT CompressorParams::GetRelease(double* v) { return ReadField(&CompressorParamBlock::release, v); }
HRESULT CompressorParams::SetRelease(double v) {
  return StoreField(&CompressorParamBlock::release, Limit(v, kRelease[0], kRelease[1]));
}

// The processor works in the input's layout on both sides.
HRESULT CompressorParams::OnStartProcessing() {
  core()->SetOutputFormat(core()->InputFormat());
  return S_OK;
}

// On entry outFrames holds the room in the output and on return the frames written, while inFrames
// goes from frames offered to frames consumed.
HRESULT CompressorParams::Process(int flag, const BYTE* in, int* inFrames, BYTE* out, int* outFrames) {
  if (!outFrames) return E_POINTER;
  DynamicsProcessor* dynamics = core();
  if (!dynamics) return E_UNEXPECTED;
  TakeParams();
  const CompressorParamBlock& p = CoreParams();
  const bool drain = flag == kProcessDrain;
  dynamics->SetThreshold(p.threshold);
  dynamics->SetRatio(p.ratio);
  dynamics->SetGain(p.gain);
  dynamics->SetDrain(drain ? 1 : 0);
  // The parameters are in milliseconds and the processor wants seconds. These two setters also
  // take up the input's sample rate and rebuild the coefficients that SetThreshold derived from
  // the earlier times.
  dynamics->SetAttack(p.attack / 1000.0);
  dynamics->SetRelease(p.release / 1000.0);
  // The processor takes no more input than the output can hold, since it never writes more.
  const int offered = drain || !inFrames ? 0 : std::min(*inFrames, *outFrames);
  const HRESULT hr = dynamics->Process(in, offered, out, outFrames);
  if (inFrames) *inFrames = SUCCEEDED(hr) ? offered : 0;
  if (FAILED(hr)) return hr;
  // S_FALSE tells the caller that the drain is complete; S_OK during a drain means that frames are
  // still held and another call is needed.
  return drain && dynamics->Held() == 0 ? S_FALSE : S_OK;
}
