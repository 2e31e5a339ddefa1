/*
 * Keeps the graphic equalizer's settings and passes them, with the audio, to a GraphicEqProcessor.
 * Settings are limited to their ranges, held in one block that is read and changed under a lock,
 * and stored as a flat list of integers. Each call of Process takes the current settings over
 * before any audio is handled, so a change takes effect at the next buffer. At the end of the
 * stream Process is called in drain mode until the processor's queue is empty.
 */
#include "effects/graphiceq/graphic_eq_effect.h"

#include <algorithm>

#include "effects/framework/effect_setup.h"

namespace {

// Gains are in tenths of a decibel, as Configure reads them: the 40 that opens the second row is
// 4.0 dB. Bands a row leaves out are 0. The leading numbers skip 10, so they can't be worked out
// from a row's place in the table.
constexpr GraphicEqParams::Preset kPresets[] = {
    {4, {{0}, 0, 0}},
    {5, {{40, 45, 50, 40, 30, 20, -10, -20, -30, -25, -20, -16, -10, 6, 20, 40, 60, 56, 50, 40}, -30, 0}},
    {6, {{12, 6, 0, 0, 0, 0, 15, 16, 17, 21, 25, 24, 23, 20, 17, 16, 15, 15, 15, 15}, 0, 0}},
    {7, {{-16, -14, -12, -6, 0, 11, 22, 30, 38, 39, 40, 42, 44, 33, 22, 3, -16, 5, 6, 8}, -30, 0}},
    {8, {{72, 58, 42, 36, 28, 12, -5, -22, -40, -18, 5, 22, 38, 50, 61, 66, 70, 70, 70, 70}, -30, 0}},
    {9, {{8, 10, 12, 6, 0, 0, 0, 0, 14, 18, 22, 30, 22, 16, 10, 8, 5, 5, 5, 5}, 0, 0}},
    {11, {{100, 80, 60, 46, 30, 16}, -50, 0}},
    {12, {{-180, -160, -130, -100, -80, -40}, 0, 0}},
    {13, {{0, 0, 0, 0, 0, 0, 10, 20, 30, 36, 40, 50, 40, 36, 30, 20}, 0, 0}},
    {14, {{0, 0, 0, 0, 0, 0, -20, -30, -40, -60, -80, -120, -80, -60, -40, -30}, 0, 0}},
    {15, {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 30, 40, 60, 80, 90, 100, 120}, 0, 0}},
    {16, {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -20, -30, -40, -60, -80, -100, -120, -140}, 0, 0}},
};
static_assert(sizeof(kPresets) / sizeof(kPresets[0]) == 12);

constexpr AMOVIESETUP_FILTER kSetup = EffectSetup(&CLSID_GraphicEqFilter, kGraphicEqTemplateName);

const CLSID kPages[] = {CLSID_GraphicEqIirPage, CLSID_GraphicEqFirPage};

// The 2 is the number of entries in kPages and has to change with it.
const EffectInfo kInfo = {"graphic eq", &CLSID_GraphicEqFilter, kPages, 2, &kSetup, false};

}  // namespace

const EffectInfo& GraphicEqParams::Info() { return kInfo; }

GraphicEqParams::GraphicEqParams() : EffectParams(kPresets, kGraphicEqBlockBytes, 4) {}

HRESULT GraphicEqParams::GetSampleRate(int* rate) {
  if (rate) *rate = pageRate_;
  return pageRate_;
}

// This rate is kept apart from the stream's format: the processing code here takes its rate from
// the input format and never reads pageRate_.
HRESULT GraphicEqParams::SetSampleRate(int rate) {
  pageRate_ = rate;
  return S_OK;
}

HRESULT GraphicEqParams::ResetParams() {
  const GraphicEqSettings flat{};
  return SetParams(&flat);
}

HRESULT GraphicEqParams::Get(int32_t GraphicEqSettings::*field, int* out) const {
  if (!out) return E_POINTER;
  CAutoLock lock(&lock_);
  *out = block_.*field;
  return S_OK;
}

HRESULT GraphicEqParams::GetBand(int band, int* out) const {
  if (!out) return E_POINTER;
  CAutoLock lock(&lock_);
  *out = block_.bandGain[band];
  return S_OK;
}

HRESULT GraphicEqParams::SetBand(int band, int value) {
  // Limiting comes before the comparison, so an excessive value that ends up at the gain already
  // set doesn't count as a change.
  const int32_t v = LimitGain(value);
  CAutoLock lock(&lock_);
  if (block_.bandGain[band] != v) {
    block_.bandGain[band] = v;
    MarkChanged();
  }
  return S_OK;
}

// Out-of-range values are pulled into range rather than refused, so this never fails.
HRESULT GraphicEqParams::Limit(GraphicEqSettings& b) const {
  for (int32_t& g : b.bandGain) g = LimitGain(g);
  b.masterGain = LimitGain(b.masterGain);
  b.firMode = LimitMode(b.firMode);
  return S_OK;
}

// The order is the stored layout: bands, master gain, mode. Decode must read in the same order, or
// existing records would load into the wrong fields.
void GraphicEqParams::Encode(const GraphicEqSettings& b, effect_record::FieldWriter& out) const {
  for (int32_t g : b.bandGain) out.I32(g);
  out.I32(b.masterGain);
  out.I32(b.firMode);
}

void GraphicEqParams::Decode(effect_record::FieldReader& in, GraphicEqSettings* b) const {
  for (int32_t& g : b->bandGain) g = in.I32();
  b->masterGain = in.I32();
  b->firMode = in.I32();
}

// Turns tenths into decibels, so -30 becomes -3.0 dB. A mode other than 1 is passed on as 0.
void GraphicEqParams::Configure(GraphicEqProcessor& p, const GraphicEqSettings& b) {
  float dB[kGraphicEqBands];
  for (int i = 0; i < kGraphicEqBands; ++i) dB[i] = static_cast<float>(b.bandGain[i]) * 0.1f;
  p.SetMode(b.firMode == 1 ? 1 : 0);
  p.SetBandGains(dB);
  p.SetOutputGain(static_cast<float>(b.masterGain) * 0.1f);
}

// Buffers of 4 x the input's, and at least the input's frames and one and a half FIR blocks.
HRESULT GraphicEqParams::SetOutputAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
  if (!allocator || !properties) return E_POINTER;
  long want = 4L * properties->cbBuffer;
  if (const WaveFormat* in = InputFormat(); in && in->BlockAlign()) {
    const long align = in->BlockAlign();
    const long n = in->SamplesPerSec() < 11025 ? 4096 : 8192;
    // For 16-bit stereo at 44100 Hz and a 4096-byte input buffer, 1024 + 8192 + 4096 = 13312
    // frames of 4 bytes need 53248 bytes, more than 4 x 4096 = 16384. With large input buffers the
    // factor of 4 decides.
    want = std::max(want, (properties->cbBuffer / align + n + n / 2) * align);
  }
  properties->cbBuffer = want;
  return GrantOutputBuffers(allocator, properties);
}

HRESULT GraphicEqParams::OnStartProcessing() {
  const WaveFormat* input = core()->InputFormat();
  if (!input || input->SamplesPerSec() == 0) return E_INVALIDARG;
  core()->SetInputFormat(input);
  return S_OK;
}

HRESULT GraphicEqParams::Process(int flag, const BYTE* in, int* inFrames, BYTE* out, int* outFrames) {
  if (!outFrames) return E_POINTER;
  GraphicEqProcessor* eq = core();
  if (!eq) return E_UNEXPECTED;
  // TakeParams has to come first, since Configure works from the block that CoreParams returns.
  TakeParams();
  Configure(*eq, CoreParams());
  const bool drain = flag == kProcessDrain;
  eq->SetDrain(drain ? 1 : 0);
  int frames = drain || !inFrames ? 0 : *inFrames;
  const HRESULT hr = eq->Process(drain ? nullptr : in, &frames, out, outFrames);
  // On failure no input is reported as consumed. The caller may pass null if it doesn't need the
  // count.
  if (inFrames) *inFrames = SUCCEEDED(hr) ? frames : 0;
  if (FAILED(hr)) return hr;
  // S_FALSE tells the caller that draining is finished; S_OK during a drain means frames are still
  // queued and another call is needed.
  return drain && eq->Queued() == 0 ? S_FALSE : S_OK;
}
