/*
 * Holds the parametric equalizer's presets and settings and feeds them to its processor. Settings
 * are integers: gains in tenths of a decibel, widths in thousandths. Getters and setters work on
 * block_ under lock_, Limit brings a block into range, and Encode and Decode turn it into a record
 * and back. OnStartProcessing gives the processor its formats; after that each Process call takes
 * the current parameters, converts them to the processor's units through Configure and runs one
 * block.
 */
#include "effects/parameq/param_eq_effect.h"

#include <algorithm>

#include "effects/framework/effect_setup.h"

namespace {

// All nine bands at gain 0, so only the output gain and the two shelves given here can alter the
// sound. The closing 0 is the band mode, which Configure turns into 3 bands.
constexpr ParamEqSettings Flat(int32_t output, int32_t lowF, int32_t lowG, int32_t highF, int32_t highG) {
  return ParamEqSettings{{63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000},
                         {0, 0, 0, 0, 0, 0, 0, 0, 0},
                         {1500, 1500, 1500, 1500, 1500, 1500, 1500, 1500, 1500},
                         output, lowF, lowG, highF, highG, 0};
}

// After the leading number each row lists nine frequencies, nine gains, nine widths, the output
// gain, frequency and gain of the low shelf, the same for the high shelf, and the band mode. In
// the second row the first band is frequency 32, gain 60 for 6.0 dB and width 2000 for 2.0. The
// mode is 0 in every row, so a preset runs with its first three bands; the other six are stored
// and come into use when the mode is raised.
constexpr ParamEqParams::Preset kPresets[] = {
    {6, Flat(0, 40, 0, 16000, 0)},
    {7, {{32, 520, 8200, 20, 100, 60, 80, 610, 700}, {60, -16, 60, -10, 20, 8, 15, 4, -10},
         {2000, 800, 2000, 800, 1050, 2000, 1000, 100, 400}, -30, 140, 15, 16384, 180, 0}},
    {8, {{31, 390, 1400, 3000, 8000, 120, 240, 600, 6200}, {16, 5, 20, 10, 8, -3, 8, 15, 8},
         {500, 2000, 2000, 1500, 2000, 1250, 1000, 2000, 2000}, 0, 200, -10, 16000, 0, 0}},
    {9, {{63, 930, 8000, 100, 2050, 30, 3000, 360, 6500}, {-26, 27, -20, -10, 10, -10, 5, 12, -22},
         {1750, 2000, 525, 1000, 1750, 500, 2000, 2000, 1750}, 0, 70, -30, 8700, -25, 0}},
    {10, {{30, 300, 7600, 45, 4600, 2000, 4000, 8000, 16000}, {60, -27, 40, 5, 10, 0, 0, 0, 0},
          {1000, 2000, 1750, 400, 1000, 1500, 1500, 1500, 1500}, 25, 24, -160, 10600, -30, 0}},
    {11, {{63, 310, 1350, 130, 4400, 30, 3700, 500, 8000}, {-6, -6, 35, -4, 2, 8, 6, 10, 4},
          {1750, 1750, 2000, 1000, 1750, 800, 1500, 1300, 2000}, -10, 40, 0, 16000, 0, 0}},
    {5, Flat(-20, 125, 60, 16000, 0)},
    {12, Flat(0, 125, -120, 16000, 0)},
    {13, {{2500, 125, 250, 500, 1000, 2000, 4000, 8000, 16000}, {50, 0, 0, 0, 0, 0, 0, 0, 0},
          {2000, 1500, 1500, 1500, 1500, 1500, 1500, 1500, 1500}, 0, 40, 0, 16000, 0, 0}},
    {14, {{2500, 125, 250, 500, 1000, 2000, 4000, 8000, 16000}, {-50, 0, 0, 0, 0, 0, 0, 0, 0},
          {2000, 1500, 1500, 1500, 1500, 1500, 1500, 1500, 1500}, 0, 40, 0, 16000, 0, 0}},
    {15, {{63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000}, {0, 0, 0, 0, 0, 0, 0, 0, 0},
          {1170, 1500, 1500, 1500, 1500, 1500, 1500, 1500, 1500}, 0, 40, 0, 4000, 60, 0}},
    {16, {{63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000}, {0, 0, 0, 0, 0, 0, 0, 0, 0},
          {1170, 1500, 1500, 1500, 1500, 1500, 1500, 1500, 1500}, 0, 40, 0, 4000, -180, 0}},
    {17, {{60, 60, 180, 300, 420, 540, 900, 1260, 4020}, {-180, -180, -180, -180, -180, -180, -180, -180, -60},
          {200, 200, 25, 25, 25, 25, 25, 25, 50}, 0, 40, 0, 16000, 0, 0}},
    {18, {{50, 50, 150, 250, 350, 450, 550, 1050, 4050}, {-180, -180, -180, -180, -180, -180, -180, -180, -60},
          {200, 200, 25, 25, 25, 25, 25, 25, 50}, 0, 40, 0, 16000, 0, 0}},
    {19, {{60, 125, 250, 500, 1000, 2000, 4000, 8000, 16000}, {-180, 0, 0, 0, 0, 0, 0, 0, 0},
          {144, 1500, 1500, 1500, 1500, 1500, 1500, 1500, 1500}, 0, 40, 0, 16000, -80, 0}},
    {20, {{50, 125, 250, 500, 1000, 2000, 4000, 8000, 16000}, {-180, 0, 0, 0, 0, 0, 0, 0, 0},
          {144, 1500, 1500, 1500, 1500, 1500, 1500, 1500, 1500}, 0, 40, 0, 16000, -80, 0}},
    {21, {{220, 1450, 4000, 500, 1000, 2000, 4000, 8000, 16000}, {30, 40, -70, 0, 0, 0, 0, 0, 0},
          {2000, 500, 1500, 1500, 1500, 1500, 1500, 1500, 1500}, 0, 120, 70, 8000, 70, 0}},
    {22, {{500, 1260, 4000, 500, 1000, 2000, 4000, 8000, 16000}, {-20, 20, -30, 0, 0, 0, 0, 0, 0},
          {2000, 750, 1200, 1500, 1500, 1500, 1500, 1500, 1500}, 0, 140, 40, 8200, 40, 0}},
};
// Stops the build when a row is added or lost without this number being changed as well.
static_assert(sizeof(kPresets) / sizeof(kPresets[0]) == 18);

constexpr AMOVIESETUP_FILTER kSetup = EffectSetup(&CLSID_ParamEqFilter, kParamEqTemplateName);

const CLSID kPages[] = {CLSID_ParamEqPage3, CLSID_ParamEqPage5, CLSID_ParamEqPage7, CLSID_ParamEqPage9};

// The 4 is the length of kPages and has to change with it.
const EffectInfo kInfo = {"parametric eq", &CLSID_ParamEqFilter, kPages, 4, &kSetup, false};

}  // namespace

const EffectInfo& ParamEqParams::Info() { return kInfo; }

ParamEqParams::ParamEqParams() : EffectParams(kPresets, kParamEqBlockBytes, 8) {}

// The rate itself is the return value, so a caller may pass null and use the result; it must not
// be compared with S_OK.
HRESULT ParamEqParams::GetSampleRate(int* rate) {
  if (rate) *rate = pageRate_;
  return pageRate_;
}

HRESULT ParamEqParams::SetSampleRate(int rate) {
  // Kept outside ParamEqSettings, so the rate is neither written by Encode nor passed on by
  // Configure, and setting it does not mark the parameters as changed.
  pageRate_ = rate;
  return rate;
}

// The member pointer picks the field, so one body with one null check and one lock serves any
// single integer of the block.
HRESULT ParamEqParams::Get(int32_t ParamEqSettings::*field, int* out) const {
  if (!out) return E_POINTER;
  CAutoLock lock(&lock_);
  *out = block_.*field;
  return S_OK;
}

// The same for one entry of a per-band array. `band` is used directly as the index, so it must
// already lie within 0 .. kParamEqBands - 1.
HRESULT ParamEqParams::GetAt(Bands ParamEqSettings::*field, int band, int* out) const {
  if (!out) return E_POINTER;
  CAutoLock lock(&lock_);
  *out = (block_.*field)[band];
  return S_OK;
}

HRESULT ParamEqParams::SetAt(Bands ParamEqSettings::*field, int band, int32_t value) {
  CAutoLock lock(&lock_);
  // Storing the value that is already there does not call MarkChanged. The value is taken as
  // given, without limiting, and `band` must be in range as for GetAt.
  if ((block_.*field)[band] != value) {
    (block_.*field)[band] = value;
    MarkChanged();
  }
  return S_OK;
}

// Corrects every field in place and returns S_OK whatever it finds, so a block with values out of
// range is adjusted and not refused.
HRESULT ParamEqParams::Limit(ParamEqSettings& b) const {
  for (int k = 0; k < kParamEqBands; ++k) {
    b.frequency[k] = LimitFrequency(b.frequency[k]);
    b.gain[k] = LimitGain(b.gain[k]);
    b.width[k] = LimitWidth(b.width[k]);
  }
  b.outputGain = LimitGain(b.outputGain);
  b.lowShelfFrequency = LimitFrequency(b.lowShelfFrequency);
  b.lowShelfGain = LimitGain(b.lowShelfGain);
  b.highShelfFrequency = LimitFrequency(b.highShelfFrequency);
  b.highShelfGain = LimitGain(b.highShelfGain);
  b.bandMode = LimitMode(b.bandMode);
  return S_OK;
}

// The order of these writes is the record's layout: three arrays of nine and six single values, 33
// integers in all. Decode reads them in the same order, so a change here needs the same change
// there, and records written earlier would then be read differently.
void ParamEqParams::Encode(const ParamEqSettings& b, effect_record::FieldWriter& out) const {
  for (int32_t v : b.frequency) out.I32(v);
  for (int32_t v : b.gain) out.I32(v);
  for (int32_t v : b.width) out.I32(v);
  out.I32(b.outputGain);
  out.I32(b.lowShelfFrequency);
  out.I32(b.lowShelfGain);
  out.I32(b.highShelfFrequency);
  out.I32(b.highShelfGain);
  out.I32(b.bandMode);
}

// Reads the values back as they stand; bringing them into range is left to Limit.
void ParamEqParams::Decode(effect_record::FieldReader& in, ParamEqSettings* b) const {
  for (int32_t& v : b->frequency) v = in.I32();
  for (int32_t& v : b->gain) v = in.I32();
  for (int32_t& v : b->width) v = in.I32();
  b->outputGain = in.I32();
  b->lowShelfFrequency = in.I32();
  b->lowShelfGain = in.I32();
  b->highShelfFrequency = in.I32();
  b->highShelfGain = in.I32();
  b->bandMode = in.I32();
}

void ParamEqParams::Configure(ParamEqProcessor& p, const ParamEqSettings& b) {
  float gains[kParamEqBands], widths[kParamEqBands];
  for (int k = 0; k < kParamEqBands; ++k) {
    // Tenths of a decibel become decibels, so -180 is -18.0, and a width of 1500 becomes 1.5.
    gains[k] = static_cast<float>(b.gain[k]) * 0.1f;
    widths[k] = static_cast<float>(b.width[k]) * 0.001f;
  }
  // Mode 0 gives 3 bands, 1 gives 5, 2 gives 7 and 3 gives 9. The mode is limited again here
  // because the count depends on it. The arrays that follow are passed whole, whatever the count.
  p.SetBandCount(3 + 2 * LimitMode(b.bandMode));
  p.SetBandFrequencies(b.frequency);
  p.SetBandGains(gains);
  p.SetBandWidths(widths);
  p.SetLowShelfFrequency(b.lowShelfFrequency);
  p.SetLowShelfGain(static_cast<float>(b.lowShelfGain) * 0.1f);
  p.SetHighShelfFrequency(b.highShelfFrequency);
  p.SetHighShelfGain(static_cast<float>(b.highShelfGain) * 0.1f);
  p.SetOutputGain(static_cast<float>(b.outputGain) * 0.1f);
}

HRESULT ParamEqParams::OnStartProcessing() {
  // A rate of 0 is refused before the start, as the filter designs divide by the rate.
  if (!core()->InputFormat() || core()->InputFormat()->SamplesPerSec() == 0) return E_INVALIDARG;
  // Read before SetFormat and set again after it, so the output format in force beforehand is the
  // one that stands at the end.
  const WaveFormat* output = core()->OutputFormat();
  core()->SetFormat(core()->InputFormat());
  core()->SetOutputFormat(output);
  return S_OK;
}

HRESULT ParamEqParams::Process(int flag, const BYTE* in, int* inFrames, BYTE* out, int* outFrames) {
  if (!outFrames) return E_POINTER;
  ParamEqProcessor* eq = core();
  if (!eq) return E_UNEXPECTED;
  // The equalizer holds nothing back: the drain ends at once.
  if (flag == kProcessDrain || !inFrames) {
    *outFrames = 0;
    // Reached for a drain and for a missing input count alike: no frames are produced, and S_FALSE
    // tells this apart from a processed block.
    return S_FALSE;
  }
  // Taken and configured on each block, so a setting changed during playback is heard from a
  // following block without a restart.
  TakeParams();
  Configure(*eq, CoreParams());
  // The smaller of input and room decides: with 1024 frames in and room for 512, 512 are processed
  // and *inFrames comes back as 512, which tells the caller how much was used.
  const int frames = std::min(*inFrames, *outFrames);
  eq->Process(in, frames, out, outFrames);
  *inFrames = frames;
  return S_OK;
}
