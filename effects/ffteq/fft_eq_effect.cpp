/*
 * Runs audio through one of two paths: a plain copy that also feeds the analyzer in blocks, or the
 * processor with the drawn curve. OnStartProcessing sizes the staging block and sets up both the
 * processor and the analyzer, Process then picks the path by the analysis flag, and StopProcessing
 * ends the analysis and frees the block. The page works on the same curve and analyzer through
 * plain pointers, which this object continues to own.
 */
#include "effects/ffteq/fft_eq_effect.h"

#include <algorithm>
#include <cstring>

#include "effects/framework/effect_setup.h"

namespace {

constexpr FftEqParams::Preset kPresets[] = {{3, {32, 44100, 128, 0, 0, -130, 0, 1, 0}}};

constexpr AMOVIESETUP_FILTER kSetup = EffectSetup(&CLSID_FftEqFilter, u"FFT EQ");

const EffectInfo kInfo = {"fft eq", &CLSID_FftEqFilter, &CLSID_FftEqPage, 1, &kSetup, false};

}  // namespace

const EffectInfo& FftEqParams::Info() { return kInfo; }

// The curve starts as all zeros and is not resized afterwards, so a pointer from GetCurve holds
// for the object's lifetime.
FftEqParams::FftEqParams()
    : EffectParams(kPresets, kFftEqBlockBytes), curve_(kFftEqCurveLength, 0.0), analyzer_(std::make_unique<FrequencyAnalyzer>()) {}

FftEqParams::~FftEqParams() = default;

HRESULT FftEqParams::ReadInt(int32_t FftEqSettings::*field, int* out) const {
  if (!out) return E_POINTER;
  CAutoLock lock(&lock_);
  *out = block_.*field;
  return S_OK;
}

// The ranges repeat those of the setters in the header, so change both together. Fields are
// limited one by one; the overlap is fitted to the FFT size later, in OnStartProcessing.
HRESULT FftEqParams::Limit(FftEqSettings& b) const {
  b.bits = Clamp(b.bits, 8, 32);
  b.sampleRate = Clamp(b.sampleRate, 2000, 192000);
  b.fftSize = Clamp(b.fftSize, kFftEqMinSize, kFftEqMaxSize);
  b.overlapSize = Clamp(b.overlapSize, 0, 65535);
  b.windowType = Clamp(b.windowType, 0, 5);
  b.levelMin = Clamp(b.levelMin, -299, 100);
  b.levelMax = Clamp(b.levelMax, -299, 100);
  b.linearScale = Clamp(b.linearScale, 0, 1);
  b.channel = Clamp(b.channel, 0, 5);
  return S_OK;
}

// Nine 32-bit values make the 36 bytes of kFftEqBlockBytes. Decode reads by position, so its list
// must keep this order.
void FftEqParams::Encode(const FftEqSettings& b, effect_record::FieldWriter& out) const {
  for (int32_t v : {b.bits, b.sampleRate, b.fftSize, b.overlapSize, b.windowType, b.levelMin, b.levelMax, b.linearScale, b.channel})
    out.I32(v);
}

void FftEqParams::Decode(effect_record::FieldReader& in, FftEqSettings* b) const {
  for (int32_t* v : {&b->bits, &b->sampleRate, &b->fftSize, &b->overlapSize, &b->windowType, &b->levelMin, &b->levelMax,
                     &b->linearScale, &b->channel})
    *v = in.I32();
}

// The pointer is borrowed, and SaveAnalyzer and RestoreAnalyzer can replace the object behind it,
// so ask again after either.
HRESULT FftEqParams::GetAnalyzer(FrequencyAnalyzer** analyzer) {
  if (!analyzer) return E_POINTER;
  *analyzer = analyzer_.get();
  return S_OK;
}

HRESULT FftEqParams::GetCurve(double** curve) {
  if (!curve) return E_POINTER;
  *curve = curve_.data();
  return S_OK;
}

// Set this before processing starts: Process looks at the flag on each call, but the analyzer's
// Begin runs in OnStartProcessing alone.
HRESULT FftEqParams::SetAnalysisMode(int analysis) {
  analysis_ = analysis;
  return S_OK;
}

// The original is put aside and work goes on with a copy. The copy is made first, so a failure
// leaves both pointers as they were; an earlier saved analyzer is dropped.
HRESULT FftEqParams::SaveAnalyzer() {
  auto copy = std::make_unique<FrequencyAnalyzer>();
  if (!copy->CopyFrom(*analyzer_)) return E_OUTOFMEMORY;
  saved_ = std::move(analyzer_);
  analyzer_ = std::move(copy);
  return S_OK;
}

// Nonzero `discard` throws away the working copy and brings the original back; zero keeps the copy
// and frees the original. Without a save nothing happens.
HRESULT FftEqParams::RestoreAnalyzer(int discard) {
  if (!saved_) return S_OK;
  if (discard) analyzer_ = std::move(saved_);
  saved_.reset();
  return S_OK;
}

// Buffers for what one call can give: the input's frames and a block and a half beyond them.
HRESULT FftEqParams::SetOutputAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
  if (!allocator || !properties) return E_POINTER;
  FftEqSettings b;
  GetParams(&b);
  const long n = FftEqProcessor::UsableSize(b.fftSize);
  long want = std::max<long>(8 * n, 4L * properties->cbBuffer);
  if (const WaveFormat* in = InputFormat(); in && in->BlockAlign()) {
    const long align = in->BlockAlign();
    // With n = 4096, 8-byte frames and a 4096-byte buffer this is (512 + 4096 + 2048) * 8 = 53248
    // bytes, more than the 32768 and 16384 compared above.
    want = std::max(want, (properties->cbBuffer / align + n + n / 2) * align);
  }
  properties->cbBuffer = want;
  return GrantOutputBuffers(allocator, properties);
}

HRESULT FftEqParams::OnStartProcessing() {
  const WaveFormat* input = core()->InputFormat();
  if (!input || input->SamplesPerSec() == 0 || input->Channels() == 0) return E_INVALIDARG;
  core()->SetOutputFormat(core()->InputFormat());
  const FftEqSettings& p = CoreParams();
  const int n = FftEqProcessor::UsableSize(p.fftSize);
  core()->SetFftSize(n);
  const int bytes = input->BitsPerSample() / 8;
  frameBytes_ = bytes * input->Channels();
  stagingFrames_ = n;
  staged_ = 0;
  try {
    staging_.assign(static_cast<size_t>(n) * static_cast<size_t>(frameBytes_), 0);
  } catch (const std::bad_alloc&) {
    staging_.clear();
    // A size of 0 makes Analyse refuse input.
    stagingFrames_ = 0;
    return E_OUTOFMEMORY;
  }
  FrequencyAnalyzer& a = *analyzer_;
  a.SetBytesPerSample(bytes);
  // 8-bit PCM is unsigned, wider samples are signed.
  a.SetSigned(input->BitsPerSample() != 8);
  a.SetChannels(input->Channels());
  a.SetSampleRate(static_cast<int>(input->SamplesPerSec()));
  a.SetFftSize(n);
  // Kept below the block size so that successive blocks still advance: with n = 128, a setting of
  // 65535 becomes 127.
  a.SetOverlap(std::min(p.overlapSize, n - 1));
  a.SetWindowType(p.windowType);
  if (analysis_ && !a.Begin()) return E_OUTOFMEMORY;
  return S_OK;
}

// The analyzer gets full blocks, so a short last one is filled up with zeros.
void FftEqParams::AnalyseStaged() {
  if (staged_ < stagingFrames_)
    std::memset(staging_.data() + static_cast<size_t>(staged_) * frameBytes_, 0,
                static_cast<size_t>(stagingFrames_ - staged_) * frameBytes_);
  analyzer_->Feed(staging_.data(), stagingFrames_);
  staged_ = 0;
}

HRESULT FftEqParams::Analyse(const BYTE* in, int frames) {
  // With a block size of 0 the loop would take 0 frames per turn and not end.
  if (stagingFrames_ <= 0) return E_UNEXPECTED;
  while (frames > 0) {
    // With n = 128 and nothing staged, 300 frames feed two blocks and leave 44 for the next call
    // or the drain.
    const int take = std::min(frames, stagingFrames_ - staged_);
    std::memcpy(staging_.data() + static_cast<size_t>(staged_) * frameBytes_, in, static_cast<size_t>(take) * frameBytes_);
    staged_ += take;
    in += static_cast<size_t>(take) * frameBytes_;
    frames -= take;
    if (staged_ == stagingFrames_) AnalyseStaged();
  }
  return S_OK;
}

HRESULT FftEqParams::Process(int flag, const BYTE* in, int* inFrames, BYTE* out, int* outFrames) {
  if (!outFrames) return E_POINTER;
  FftEqProcessor* eq = core();
  if (!eq) return E_UNEXPECTED;
  TakeParams();
  const bool drain = flag == kProcessDrain;
  const int offered = drain || !inFrames || !in ? 0 : std::max(*inFrames, 0);
  if (analysis_) {
    // The audio passes through as it came; only whole output buffers' worth is taken.
    const int frames = std::min(offered, std::max(*outFrames, 0));
    if (frames > 0) {
      std::memcpy(out, in, static_cast<size_t>(frames) * frameBytes_);
      const HRESULT hr = Analyse(in, frames);
      if (FAILED(hr)) return hr;
    }
    if (inFrames) *inFrames = frames;
    *outFrames = frames;
    if (drain) {
      // The drain brings no input, so the remainder is measured here, and S_FALSE reports that
      // nothing more will come.
      if (staged_ > 0) AnalyseStaged();
      return S_FALSE;
    }
    return S_OK;
  }
  eq->SetFftSize(CoreParams().fftSize);
  eq->SetCurve(curve_.data());
  eq->SetDrain(drain ? 1 : 0);
  const HRESULT hr = eq->Process(in, offered, out, outFrames);
  // On success all offered frames count as taken, on failure none.
  if (inFrames) *inFrames = SUCCEEDED(hr) ? offered : 0;
  if (FAILED(hr)) return hr;
  // A drain answers S_OK while the processor still has frames queued, so the caller repeats it
  // until S_FALSE.
  return drain && eq->Queued() == 0 ? S_FALSE : S_OK;
}

HRESULT FftEqParams::StopProcessing() {
  // Matches the Begin of OnStartProcessing. The analyzer object stays, so the page can still ask
  // for it.
  if (analysis_) analyzer_->End();
  staging_.clear();
  staging_.shrink_to_fit();
  stagingFrames_ = 0;
  staged_ = 0;
  return S_OK;
}
