/*
 * Normalizing takes two runs: the analysis run passes its audio unchanged and stores the peak in
 * `measured_`, and the processing run scales by it. `passes_` decides for each block which of the
 * two applies. The level is limited to 0 to 100 on its way in.
 */
#include "effects/normalize/normalize_effect.h"

#include <cmath>

#include "effects/framework/effect_setup.h"

namespace {

constexpr NormalizeParams::Preset kPresets[] = {{3, {100.0}}};

constexpr AMOVIESETUP_FILTER kSetup = EffectSetup(&CLSID_NormalizeFilter, u"Normalize");

const EffectInfo kInfo = {"normalize", &CLSID_NormalizeFilter, &CLSID_NormalizePage, 1, &kSetup, false};

}  // namespace

const EffectInfo& NormalizeParams::Info() { return kInfo; }

NormalizeParams::NormalizeParams() : EffectParams(kPresets, sizeof(NormalizeParamBlock)) {}

double NormalizeParams::LimitLevel(double level) {
  // NaN fails both comparisons below and would pass through unlimited, so it is caught first.
  if (std::isnan(level)) return 0;
  return level > 100.0 ? 100.0 : level < 0.0 ? 0.0 : level;
}

HRESULT NormalizeParams::Limit(NormalizeParamBlock& block) const {
  block.level = LimitLevel(block.level);
  return S_OK;
}

void NormalizeParams::Encode(const NormalizeParamBlock& block, effect_record::FieldWriter& out) const { out.Double(block.level); }

void NormalizeParams::Decode(effect_record::FieldReader& in, NormalizeParamBlock* block) const { block->level = in.Double(); }

HRESULT NormalizeParams::GetLevel(double* level) { return ReadField(&NormalizeParamBlock::level, level); }

// The pass is also the return value, so the result is not a plain success code, and a null pointer
// is allowed.
HRESULT NormalizeParams::GetPass(int* pass) {
  const int32_t p = passes_.Pass();
  if (pass) *pass = p;
  return p;
}

HRESULT NormalizeParams::GetRunId(int* id) {
  const int32_t v = passes_.RunId();
  if (id) *id = v;
  return v;
}

HRESULT NormalizeParams::SetLevel(double level) { return StoreField(&NormalizeParamBlock::level, LimitLevel(level)); }

HRESULT NormalizeParams::SetPass(int pass) {
  passes_.SetPass(pass);
  return S_OK;
}

HRESULT NormalizeParams::SetRunId(int id) {
  passes_.SetRunId(id);
  return S_OK;
}

HRESULT NormalizeParams::GetMediaFormat(WAVEFORMATEX* format) { return EffectParamsBase::GetMediaFormat(0, format); }

HRESULT NormalizeParams::OnStartProcessing() {
  // The peak is cleared only when Start returns true; otherwise it is kept for the run that
  // follows.
  if (passes_.Start()) measured_ = 0;
  return S_OK;
}

HRESULT NormalizeParams::StopProcessing() {
  passes_.Stop();
  return S_OK;
}

// Each processing run scales by the peak of the analysis run just before it, at the user's level.
HRESULT NormalizeParams::Process(int, BYTE* buffer, int* frames) {
  if (!frames) return E_POINTER;
  TakeParams();
  NormalizeCore* core = this->core();
  if (!core || !core->InputFormat()) return E_UNEXPECTED;
  // Samples are interleaved, so 100 stereo frames are 200 samples.
  const size_t count = static_cast<size_t>(*frames) * core->InputFormat()->Channels();
  if (passes_.BlockPass() == TwoRunPasses::kAnalysis) {
    core->Measure(buffer, count);
    measured_ = core->Peak();
    return S_OK;
  }
  // A level of 50 with a measured peak of 0.25 doubles each sample: 50 x 0.01 / 0.25 = 2.
  core->Apply(buffer, count, CoreParams().level, measured_.load());
  return S_OK;
}
