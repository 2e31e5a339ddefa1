/*
 * Keeps the time stretch's settings within their ranges and hands them to the processor block by
 * block. A setter limits its one field, while whole blocks of settings go through Limit, which
 * uses the same functions. Process turns the current settings into the engine's working values on
 * each call and needs the processor that a started stream has; after StopProcessing it fails. The
 * preview mode, selection length, sample rate and duration flag lie outside the settings, so they
 * are neither limited nor written to the record. Stretched audio can be longer than its input, or
 * absent for a while, which the buffer size and DeliverOutput allow for.
 */
#include "effects/timestretch/time_stretch_effect.h"

#include <algorithm>
#include <cmath>

#include "effects/framework/effect_setup.h"

namespace {

// A preset is chosen by its position here, not by the leading number: index 4 is the row that
// starts with 14. Moving a row changes what a host gets for an index.
constexpr TimeStretchParams::Preset kPresets[] = {
    {10, {1.0f, 0, -1, 30, 30, 30, 0.0f, 1}},   {11, {0.7f, 0, -1, 30, 30, 30, 2.5f, 1}},
    {12, {1.3f, 0, -1, 30, 30, 30, 2.5f, 1}},   {13, {0.7f, 1, -20, 5, 5, 20, 1.5f, 1}},
    {14, {1.3f, 1, -20, 15, 10, 40, 2.5f, 1}},  {15, {0.7f, 1, -15, 12, 50, 50, 1.5f, 1}},
    {16, {1.3f, 1, -15, 15, 60, 90, 2.5f, 1}},  {17, {0.7f, 1, -20, 12, 25, 50, 1.5f, 1}},
    {18, {1.3f, 1, -20, 20, 30, 80, 2.5f, 1}},  {19, {0.7f, 1, -30, 11, 35, 60, 1.5f, 1}},
    {20, {1.3f, 1, -30, 14, 50, 140, 2.5f, 1}}, {21, {0.7f, 1, -30, 10, 40, 60, 1.5f, 1}},
    {22, {1.3f, 1, -30, 15, 60, 100, 2.5f, 1}}, {23, {0.7f, 1, -20, 15, 40, 30, 1.5f, 1}},
    {24, {1.3f, 1, -20, 25, 70, 80, 2.5f, 1}},
};

constexpr AMOVIESETUP_FILTER kSetup = EffectSetup(&CLSID_TimeStretchFilter, kTimeStretchTemplateName);

const EffectInfo kInfo = {"time stretch", &CLSID_TimeStretchFilter, &CLSID_TimeStretchPage, 1, &kSetup, false};

}  // namespace

const EffectInfo& TimeStretchParams::Info() { return kInfo; }

// The block size of 32 bytes is the eight fields of 4 bytes that Encode writes.
TimeStretchParams::TimeStretchParams() : EffectParams(kPresets, kTimeStretchBlockBytes) {}

// NaN is tested explicitly because std::min would return it unchanged. It ends up at 0.5, like a
// ratio that is too low.
float TimeStretchParams::LimitRatio(float ratio) {
  if (std::isnan(ratio) || ratio < 0.5f) return 0.5f;
  return std::min(ratio, 2.0f);
}
// Not a plain test for nonzero: -3 gives 0.
int32_t TimeStretchParams::LimitFlag(int32_t value) { return value > 0 ? 1 : 0; }
// The range stops at -1, which leaves 0 free for WorkingOf to mean that attack detection is off.
int32_t TimeStretchParams::LimitThreshold(int32_t dB) { return std::clamp(dB, -32, -1); }
int32_t TimeStretchParams::LimitTime(int32_t ms) { return std::clamp(ms, 0, 300); }
float TimeStretchParams::LimitGain(float dB) {
  if (std::isnan(dB) || dB < 0.0f) return 0.0f;
  return std::min(dB, 6.0f);
}

// With attackInfo off the engine gets a threshold of 0, a value no stored threshold can have, so
// it needs no separate flag. A stored -20 is kept meanwhile and returns when the flag is set
// again. The ratio mode is left out because it doesn't affect the audio.
TimeStretchWorking TimeStretchParams::WorkingOf(const TimeStretchSettings& s) {
  return {s.ratio, s.attackInfo ? s.attackThresholdDb : 0, s.rampInMs, s.rampOutMs, s.holdMs, s.gainAdjustmentDb};
}

// Every field, so that a loaded record or a preset can't build envelopes beyond the rings.
HRESULT TimeStretchParams::Limit(TimeStretchSettings& s) const {
  // Corrects in place and always succeeds, so a record with wild values loads with the nearest
  // allowed ones instead of being refused.
  s.ratio = LimitRatio(s.ratio);
  s.attackInfo = LimitFlag(s.attackInfo);
  s.attackThresholdDb = LimitThreshold(s.attackThresholdDb);
  s.rampInMs = LimitTime(s.rampInMs);
  s.rampOutMs = LimitTime(s.rampOutMs);
  s.holdMs = LimitTime(s.holdMs);
  s.gainAdjustmentDb = LimitGain(s.gainAdjustmentDb);
  s.ratioMode = LimitFlag(s.ratioMode);
  return S_OK;
}

// The order is the layout of saved records, and Decode must read in the same one. Changing, adding
// or moving a field makes existing records unreadable or wrong.
void TimeStretchParams::Encode(const TimeStretchSettings& s, effect_record::FieldWriter& out) const {
  out.Float(s.ratio);
  out.I32(s.attackInfo);
  out.I32(s.attackThresholdDb);
  out.I32(s.rampInMs);
  out.I32(s.rampOutMs);
  out.I32(s.holdMs);
  out.Float(s.gainAdjustmentDb);
  out.I32(s.ratioMode);
}

// Takes the values as they are stored, without checking their ranges; that is the work of Limit.
void TimeStretchParams::Decode(effect_record::FieldReader& in, TimeStretchSettings* s) const {
  s->ratio = in.Float();
  s->attackInfo = in.I32();
  s->attackThresholdDb = in.I32();
  s->rampInMs = in.I32();
  s->rampOutMs = in.I32();
  s->holdMs = in.I32();
  s->gainAdjustmentDb = in.Float();
  s->ratioMode = in.I32();
}

HRESULT TimeStretchParams::SetPreviewMode(int preview) {
  previewMode_ = preview;
  return S_OK;
}
HRESULT TimeStretchParams::SetSelectionLength(uint32_t low, uint32_t high) {
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
  selectionLength_ = static_cast<uint64_t>(high) << 32 | low;
  return S_OK;
}
HRESULT TimeStretchParams::GetSelectionLength(uint64_t* frames) {
  if (!frames) return E_POINTER;
  *frames = selectionLength_.load();
  return S_OK;
}
HRESULT TimeStretchParams::SetSampleRate(int rate) {
  sampleRate_ = rate;
  return S_OK;
}
HRESULT TimeStretchParams::GetSampleRate(int* rate) {
  if (!rate) return E_POINTER;
  *rate = sampleRate_.load();
  return S_OK;
}
HRESULT TimeStretchParams::SetDurationAvailable(int available) {
  durationAvailable_ = available;
  return S_OK;
}
HRESULT TimeStretchParams::GetDurationAvailable(int* available) {
  if (!available) return E_POINTER;
  *available = durationAvailable_.load();
  return S_OK;
}

// The interface and the base take the two arguments in opposite order.
HRESULT TimeStretchParams::GetMediaFormat(WAVEFORMATEX* format, int which) { return EffectParamsBase::GetMediaFormat(which, format); }

HRESULT TimeStretchParams::GetRatio(float* v) { return ReadField(&TimeStretchSettings::ratio, v); }
// As in the setters below, the value is limited before it is stored, so StoreField compares what
// would really be kept: 7.0 on a stored 2.0 is no change.
HRESULT TimeStretchParams::SetRatio(float v) { return StoreField(&TimeStretchSettings::ratio, LimitRatio(v)); }
HRESULT TimeStretchParams::GetAttackInfo(int* v) { return ReadField(&TimeStretchSettings::attackInfo, v); }
HRESULT TimeStretchParams::SetAttackInfo(int v) { return StoreField(&TimeStretchSettings::attackInfo, LimitFlag(v)); }
HRESULT TimeStretchParams::GetAttackThreshold(int* v) { return ReadField(&TimeStretchSettings::attackThresholdDb, v); }
HRESULT TimeStretchParams::SetAttackThreshold(int v) {
  return StoreField(&TimeStretchSettings::attackThresholdDb, LimitThreshold(v));
}
HRESULT TimeStretchParams::GetRampInTime(int* v) { return ReadField(&TimeStretchSettings::rampInMs, v); }
HRESULT TimeStretchParams::SetRampInTime(int v) { return StoreField(&TimeStretchSettings::rampInMs, LimitTime(v)); }
HRESULT TimeStretchParams::GetRampOutTime(int* v) { return ReadField(&TimeStretchSettings::rampOutMs, v); }
HRESULT TimeStretchParams::SetRampOutTime(int v) { return StoreField(&TimeStretchSettings::rampOutMs, LimitTime(v)); }
HRESULT TimeStretchParams::GetHoldTime(int* v) { return ReadField(&TimeStretchSettings::holdMs, v); }
HRESULT TimeStretchParams::SetHoldTime(int v) { return StoreField(&TimeStretchSettings::holdMs, LimitTime(v)); }
HRESULT TimeStretchParams::GetGainAdjustment(float* v) { return ReadField(&TimeStretchSettings::gainAdjustmentDb, v); }
HRESULT TimeStretchParams::SetGainAdjustment(float v) {
  return StoreField(&TimeStretchSettings::gainAdjustmentDb, LimitGain(v));
}
HRESULT TimeStretchParams::GetRatioMode(int* v) { return ReadField(&TimeStretchSettings::ratioMode, v); }
HRESULT TimeStretchParams::SetRatioMode(int v) { return StoreField(&TimeStretchSettings::ratioMode, LimitFlag(v)); }

HRESULT TimeStretchParams::SetOutputAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
  if (!allocator || !properties) return E_POINTER;
  // On entry cbBuffer is the size derived from the input. The highest ratio doubles the data, and
  // the larger factor leaves room for blocks in which the engine releases more than its average.
  // The product is cut to whole bytes, so 122 gives 512.
  properties->cbBuffer = static_cast<LONG>(properties->cbBuffer * 4.2);
  return GrantOutputBuffers(allocator, properties);
}

HRESULT TimeStretchParams::OnStartProcessing() {
  // Stretching changes the length but not the format, and the processor has to know both formats
  // before it starts.
  core()->SetOutputFormat(core()->InputFormat());
  return core()->Start();
}

HRESULT TimeStretchParams::Process(int flag, const BYTE* in, int* inFrames, BYTE* out, int* outFrames) {
  // Only outFrames is checked here, as in and inFrames may be null during the drain.
  if (!outFrames) return E_POINTER;
  TimeStretchProcessor* processor = core();
  if (!processor) return E_UNEXPECTED;
  // Comes before CoreParams() is read. The working values are built once per call, so a setter
  // called meanwhile can't change them halfway through a block.
  TakeParams();
  return processor->Process(WorkingOf(CoreParams()), flag == kProcessDrain, in, inFrames, out, outFrames);
}

HRESULT TimeStretchFilter::DeliverOutput(IMediaSample* out, int frames) {
  // The engine can take in a block without releasing a frame yet. Returning S_OK without
  // delivering keeps the stream running and spares the next filter an empty sample.
  if (frames <= 0) return S_OK;
  return EffectCopyShell::DeliverOutput(out, frames);
}
