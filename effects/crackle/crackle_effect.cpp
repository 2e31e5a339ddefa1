/*
 * Removes crackle from a PCM stream through an engine that works in blocks and so gives frames
 * back late. The filter's Receive offers each input sample to Process in a loop, with a fresh
 * output buffer per pass, and DeliverOutput stamps what came out. OnStartProcessing must run
 * before Process, because it sets the frame size and allocates the buffer for blocks too big for
 * one output. Frames taken in but not given out are counted in owed_, which decides how much the
 * final drain may emit.
 */
#include "effects/crackle/crackle_effect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/framework/effect_setup.h"
#include "kernel/debug.h"

namespace {

constexpr CrackleReductionParams::Preset kPresets[] = {{4, {7.0}}, {5, {5.0}}, {6, {7.0}}, {7, {9.0}}};

constexpr AMOVIESETUP_FILTER kSetup = EffectSetup(&CLSID_CrackleReductionFilter, kCrackleTemplateName);

const EffectInfo kInfo = {"crackle reduction", &CLSID_CrackleReductionFilter, &CLSID_CrackleReductionPage, 1, &kSetup,
                          false};

// REFERENCE_TIME counts units of 100 ns.
constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;

}  // namespace

const EffectInfo& CrackleReductionParams::Info() { return kInfo; }

CrackleReductionParams::CrackleReductionParams() : EffectParams(kPresets, kCrackleBlockBytes) {}

// NaN needs its own test: it compares false with both bounds, so std::clamp would hand it back
// unchanged. Other values are pulled to the nearer bound, as 12.0 to 9.0.
double CrackleReductionParams::LimitSensitivity(double v) {
  if (std::isnan(v)) return kCrackleMinSensitivity;
  return std::clamp(v, kCrackleMinSensitivity, kCrackleMaxSensitivity);
}

HRESULT CrackleReductionParams::Limit(CrackleReductionParamBlock& block) const {
  block.sensitivity = LimitSensitivity(block.sensitivity);
  return S_OK;
}

void CrackleReductionParams::Encode(const CrackleReductionParamBlock& block, effect_record::FieldWriter& out) const {
  out.Double(block.sensitivity);
}

void CrackleReductionParams::Decode(effect_record::FieldReader& in, CrackleReductionParamBlock* block) const {
  block->sensitivity = in.Double();
}

HRESULT CrackleReductionParams::GetMediaFormat(int which, WAVEFORMATEX* format) {
  return EffectParamsBase::GetMediaFormat(which, format);
}

HRESULT CrackleReductionParams::GetSensitivity(double* sensitivity) {
  return ReadField(&CrackleReductionParamBlock::sensitivity, sensitivity);
}

HRESULT CrackleReductionParams::SetSensitivity(double sensitivity) {
  return StoreField(&CrackleReductionParamBlock::sensitivity, LimitSensitivity(sensitivity));
}

// One second of 44.1 kHz 16-bit stereo makes cbBuffer 176400 bytes. With no input format known,
// the caller's size is left as it came.
HRESULT CrackleReductionParams::SetOutputAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
  if (!allocator || !properties) return E_POINTER;
  if (const WaveFormat* input = InputFormat()) properties->cbBuffer = static_cast<LONG>(input->AvgBytesPerSec());
  return GrantOutputBuffers(allocator, properties);
}

HRESULT CrackleReductionParams::OnStartProcessing() {
  // The core holds the formats streaming started with.
  CrackleEngine* engine = core();
  const WaveFormat* output = engine->OutputFormat();
  const HRESULT hr = engine->SetFormat(engine->InputFormat());
  if (FAILED(hr)) return hr;
  if (output) engine->SetOutputFormat(output);
  output = engine->OutputFormat();
  // A nonzero align_ also tells Process that streaming was set up; until then it answers
  // E_UNEXPECTED.
  align_ = static_cast<WORD>(output->Channels() * engine->OutputBytes());
  owed_ = 0;
  drained_ = false;
  // Room for two blocks of output frames: with 2205-frame blocks of 16-bit mono that is 2 * 2205 *
  // 2 = 8820 bytes.
  kept_.assign(static_cast<size_t>(2) * engine->BlockFrames() * align_, 0);
  keptAt_ = 0;
  keptFrames_ = 0;
  return S_OK;
}

// Advances a read position instead of moving the data. With 2205 frames kept and room for 700,
// four calls give 700, 700, 700 and 105. The frames copied leave owed_ here, so callers must not
// subtract them again.
int CrackleReductionParams::HandOut(BYTE* out, int capacity) {
  const int frames = std::min(keptFrames_, capacity);
  if (frames <= 0) return 0;
  std::memcpy(out, kept_.data() + static_cast<size_t>(keptAt_) * align_, static_cast<size_t>(frames) * align_);
  keptAt_ += frames;
  keptFrames_ -= frames;
  owed_ -= frames;
  return frames;
}

HRESULT CrackleReductionParams::Process(int flag, const BYTE* in, int* inFrames, BYTE* out, int* outFrames) {
  if (!outFrames) return E_POINTER;
  CrackleEngine* engine = core();
  if (!engine || !align_) return E_UNEXPECTED;
  const DWORD offered = inFrames && in ? static_cast<DWORD>(std::max(*inFrames, 0)) : 0;
  // Cleared early, so that each return before the end reports no input taken and the caller offers
  // the same frames again.
  if (inFrames) *inFrames = 0;
  const int capacity = std::max(*outFrames, 0);
  *outFrames = 0;
  TakeParams();
  engine->SetSensitivity(CoreParams().sensitivity);

  // Kept frames are older than anything the engine makes now, so they go out first.
  int given = HandOut(out, capacity);
  HRESULT hr = S_OK;
  if (flag == kProcessDrain) {
    // Flush writes from the start of kept_, so it has to wait until the kept frames are gone, and
    // drained_ keeps it from running twice.
    if (!drained_ && keptFrames_ == 0) {
      drained_ = true;
      DWORD tail = 0;
      hr = engine->Flush(kept_.data(), &tail);
      keptAt_ = 0;
      // The tail is cut to the frames still owed, which keeps padding out of the stream: after
      // 1000 frames in and none out, a tail of 2205 would give 1000.
      keptFrames_ = std::min(static_cast<int>(tail), owed_);
      given += HandOut(out + static_cast<size_t>(given) * align_, capacity - given);
    }
    *outFrames = given;
    if (FAILED(hr) && hr != E_OUTOFMEMORY) return hr;
    // S_FALSE tells the caller that the drain is finished; S_OK asks for another call with a new
    // buffer.
    return drained_ && keptFrames_ == 0 ? S_FALSE : S_OK;
  }
  // An output that already holds kept frames is returned without taking input; the engine writes
  // from the start of out and would overwrite them.
  if (given > 0 || offered == 0) {
    *outFrames = given;
    return S_OK;
  }
  DWORD take = std::min(offered, engine->FramesFitting(static_cast<DWORD>(capacity)));
  DWORD made = 0;
  if (take > 0) {
    hr = engine->Process(in, take, out, &made);
    // Signed, because a call can give more than it takes: 1000 frames in and 2205 out change owed_
    // by -1205.
    owed_ += static_cast<int32_t>(take) - static_cast<int32_t>(made);
    given = static_cast<int>(made);
  } else {
    // Not even the next block fits this output: it is kept and goes out in pieces.
    take = std::min(offered, engine->FramesToNextBlock());
    // Taking no more than completes the next block bounds what lands in kept_, which is empty at
    // this point.
    hr = engine->Process(in, take, kept_.data(), &made);
    // The whole take is added, since HandOut subtracts what leaves.
    owed_ += static_cast<int32_t>(take);
    keptAt_ = 0;
    keptFrames_ = static_cast<int>(made);
    given = HandOut(out, capacity);
  }
  // A repair without its memory leaves the block as it came; the stream goes on.
  if (FAILED(hr) && hr != E_OUTOFMEMORY) return hr;
  *inFrames = static_cast<int>(take);
  *outFrames = given;
  // New input gives the engine something to flush again.
  drained_ = false;
  return S_OK;
}

// Filter ------------------------------------------------------------------------------------------

HRESULT CrackleReductionFilter::StartStreaming() {
  haveOrigin_ = haveMediaOrigin_ = false;
  origin_ = mediaOrigin_ = 0;
  timed_ = mediaTimed_ = false;
  discontinuity_ = false;
  return EffectCopyShell::StartStreaming();
}

HRESULT CrackleReductionFilter::DeliverOutput(IMediaSample* out, int frames) {
  const DWORD rate = std::max<DWORD>(input_.SamplesPerSec(), 1);
  if (timed_ && haveOrigin_) {
    // Both ends are computed from the running total rather than from the previous stop, so
    // rounding does not add up. framesOut_ must not yet include this buffer: with 0 before it and
    // 2205 frames at 44.1 kHz, the times are 0 and 500000.
    REFERENCE_TIME start = origin_ + framesOut_ * kUnitsPerSecond / rate;
    REFERENCE_TIME stop = origin_ + (framesOut_ + frames) * kUnitsPerSecond / rate;
    out->SetTime(&start, &stop);
  } else {
    out->SetTime(nullptr, nullptr);
  }
  if (mediaTimed_ && haveMediaOrigin_) {
    LONGLONG start = mediaOrigin_ + framesOut_;
    LONGLONG stop = start + frames;
    out->SetMediaTime(&start, &stop);
  } else {
    out->SetMediaTime(nullptr, nullptr);
  }
  out->SetSyncPoint(syncPoint_);
  out->SetDiscontinuity(discontinuity_);
  const HRESULT hr = EffectCopyShell::DeliverOutput(out, frames);
  // Cleared only after a successful delivery, so the marks stay pending until a buffer has carried
  // them.
  if (SUCCEEDED(hr)) discontinuity_ = syncPoint_ = false;
  return hr;
}

HRESULT CrackleReductionFilter::Receive(IMediaSample* sample) {
  const WORD inAlign = input_.BlockAlign();
  const WORD outAlign = output_.BlockAlign();
  if (!inAlign || !outAlign) return E_UNEXPECTED;
  REFERENCE_TIME start = 0, stop = 0;
  timed_ = sample->GetTime(&start, &stop) == S_OK;
  if (timed_ && !haveOrigin_) {
    haveOrigin_ = true;
    // Times may first appear after untimed samples, so the origin is moved back by the frames
    // already received: a start of 15000000 after 44100 frames at 44.1 kHz gives 5000000.
    origin_ = start - framesIn_ * kUnitsPerSecond / std::max<DWORD>(input_.SamplesPerSec(), 1);
  }
  LONGLONG mediaStart = 0, mediaStop = 0;
  mediaTimed_ = sample->GetMediaTime(&mediaStart, &mediaStop) == S_OK;
  if (mediaTimed_ && !haveMediaOrigin_) {
    haveMediaOrigin_ = true;
    mediaOrigin_ = mediaStart - framesIn_;
  }
  // Set but not cleared here, because the next output may be delivered several input samples
  // later.
  if (sample->IsDiscontinuity() == S_OK) discontinuity_ = true;
  syncPoint_ = sample->IsSyncPoint() == S_OK;
  int flag = sample->IsDiscontinuity() == S_OK ? kProcessDiscontinuity : kProcessContinue;
  BYTE* in = nullptr;
  sample->GetPointer(&in);
  LONG remaining = sample->GetActualDataLength();
  CrackleReductionParams& params = this->params();
  HRESULT hr = S_OK;
  // Runs on after the input is used up while kept frames remain. Trailing bytes that do not fill a
  // frame are dropped.
  while (remaining >= inAlign || params.KeptFrames() > 0) {
    IMediaSample* out = nullptr;
    hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* dst = nullptr;
    out->GetPointer(&dst);
    const int capacity = static_cast<int>(out->GetSize() / outAlign);
    const int offered = static_cast<int>(remaining / inAlign);
    int inFrames = offered;
    int outFrames = capacity;
    hr = params.Process(flag, in, &inFrames, dst, &outFrames);
    if (FAILED(hr)) {
      out->Release();
      return hr;
    }
    // The counts move the input pointer and size the delivery, so they are held to what was
    // offered.
    inFrames = std::clamp(inFrames, 0, offered);
    outFrames = std::clamp(outFrames, 0, capacity);
    // A sample that holds nothing is not delivered.
    if (outFrames > 0) hr = DeliverOutput(out, outFrames);
    out->Release();
    if (FAILED(hr)) return hr;
    framesIn_ += inFrames;
    in += static_cast<LONG>(inFrames) * inAlign;
    remaining -= static_cast<LONG>(inFrames) * inAlign;
    // A pass without progress would repeat forever, so it ends the stream with an error.
    if (inFrames == 0 && outFrames == 0) {
      OutputDebugStringA("crackle reduction: the engine neither took nor gave frames; the rest is lost\n");
      return E_FAIL;
    }
    // The discontinuity belongs to the first pass over a sample only.
    flag = kProcessContinue;
  }
  return hr;
}

