/*
 * Runs one stream's blocks through the time-scale engine, or copies them when the ratio is 1.0.
 * Start builds the first engine from the bound input format. Process rebuilds it whenever the
 * ratio passed in differs from the engine's, so state carries over between blocks only while the
 * ratio holds. 16-bit samples pass through two float vectors kept as members; other input goes to
 * the engine in place.
 */
#include "effects/timestretch/time_stretch_processor.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "effects/timescale/float_samples.h"

HRESULT TimeStretchProcessor::Start() {
  built_ = 0;
  return Rebuild();
}

// The old engine goes first, so every failure here leaves engine_ empty and the next stretched
// Process tries again.
HRESULT TimeStretchProcessor::Rebuild() {
  engine_.reset();
  if (!input_ || input_->Channels() == 0 || input_->SamplesPerSec() == 0) return E_INVALIDARG;
  floatFormat_.SetFloat32(input_->SamplesPerSec(), input_->Channels());
  engine_.reset(new (std::nothrow) TimeScaleEngine());
  if (!engine_) return E_OUTOFMEMORY;
  engine_->SetInputFormat(&floatFormat_);
  engine_->SetOutputFormat(&floatFormat_);
  // Counted before Init, so an engine whose Init fails still adds one.
  ++built_;
  const HRESULT hr = engine_->Init();
  if (FAILED(hr)) engine_.reset();
  return hr;
}

HRESULT TimeStretchProcessor::Process(const TimeStretchWorking& w, bool draining, const BYTE* in, int* inFrames, BYTE* out,
                                      int* outFrames) {
  if (!outFrames) return E_POINTER;
  const int capacity = std::max(*outFrames, 0);
  *outFrames = 0;
  const int offered = draining || !inFrames || !in ? 0 : std::max(*inFrames, 0);
  if (!input_) return E_UNEXPECTED;
  const size_t channels = input_->Channels();
  if (w.ratio == 1.0f) {
    // With 1000 frames offered and room for 600, 600 are copied and reported as taken; the other
    // 400 stay with the caller.
    const int n = std::min(offered, capacity);
    if (n > 0) std::memcpy(out, in, static_cast<size_t>(n) * input_->BlockAlign());
    if (inFrames) *inFrames = n;
    *outFrames = n;
    return draining ? S_FALSE : S_OK;
  }
  if (inFrames) *inFrames = offered;
  // A new ratio needs a new engine: what the old one held is dropped.
  if (!engine_ || engine_->GetRatio() != w.ratio) {
    const HRESULT hr = Rebuild();
    if (FAILED(hr)) return hr;
  }
  TimeScaleEngine& e = *engine_;
  HRESULT hr = e.SetRatio(w.ratio);
  if (FAILED(hr)) return hr;
  e.SetLimiterLevel(static_cast<double>(w.gainDb));
  e.SetTransientThreshold(w.thresholdDb);
  e.SetTransientEnvelope(w.rampInMs, w.rampOutMs, w.holdMs);
  e.SetDraining(draining ? 1 : 0);

  const bool pcm16 = inputBytes_ == 2;
  const float* source = reinterpret_cast<const float*>(in);
  float* target = reinterpret_cast<float*>(out);
  try {
    if (pcm16) {
      inFloats_.resize(static_cast<size_t>(offered) * channels);
      if (offered > 0) float_samples::FromPcm16(in, inFloats_.size(), inFloats_.data());
      outFloats_.resize(static_cast<size_t>(capacity) * channels);
      source = inFloats_.data();
      target = outFloats_.data();
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  int32_t written = capacity;
  hr = e.Process(source, static_cast<uint32_t>(offered), target, &written);
  if (FAILED(hr)) return hr;
  // The engine counts frames, the conversion samples: 480 stereo frames are 960 values.
  if (pcm16) float_samples::ToPcm16(target, static_cast<size_t>(written) * channels, out);
  *outFrames = written;
  return draining && e.Drained() ? S_FALSE : S_OK;
}
