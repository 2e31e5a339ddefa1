/*
 * Runs interleaved frames through the reverberation core, converting 16-bit samples to float and
 * back, and plays out the tail at the end. Prepare must precede Process, and SetDrain chooses
 * between input and tail. Float blocks run straight between the caller's buffers, while 16-bit
 * blocks and the tail's silence use the member buffers.
 */
#include "effects/reverb/reverb_processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Conversion buffers for this many frames at the start; a larger block grows them.
constexpr size_t kInitialFrames = 8192;

}  // namespace

HRESULT ReverbProcessor::Prepare() {
  if (!input_ || !core_.Init(input_->Channels(), static_cast<int>(input_->SamplesPerSec()))) return E_UNEXPECTED;
  return inputBytes_ == 2 ? Reserve(kInitialFrames * input_->Channels()) : S_OK;
}

// Counts samples, not frames, and only ever grows the buffers.
HRESULT ReverbProcessor::Reserve(size_t samples) {
  try {
    if (inBuffer_.size() < samples) inBuffer_.resize(samples);
    if (outBuffer_.size() < samples) outBuffer_.resize(samples);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Repeated drain calls leave tailStarted_ alone, so the countdown continues from block to block.
void ReverbProcessor::SetDrain(bool drain) {
  if (!drain) tailStarted_ = false;
  drain_ = drain;
}

void ReverbProcessor::Run(const float* in, float* out, int frames) {
  const int channels = input_->Channels();
  for (int j = 0; j < frames; ++j) {
    for (int k = 1; k <= channels; ++k) {
      // Each channel's lines must advance exactly once per frame.
      core_.Process(in, out, k);
      ++in;
      ++out;
    }
  }
}

HRESULT ReverbProcessor::Process(const BYTE* in, int frames, BYTE* out, int* outFrames) {
  if (!outFrames) return E_POINTER;
  // Read before the zero is stored, so that later error returns report no frames.
  const int capacity = std::max(*outFrames, 0);
  *outFrames = 0;
  if (!input_ || core_.Channels() < 1) return E_UNEXPECTED;
  const int channels = input_->Channels();
  int n = 0;
  if (drain_) {
    if (!tailStarted_) {
      float length = 0;
      core_.GetParameter(1, &length);
      // At 44100 Hz and 1500 ms this is 66150 frames, fixed when the drain begins.
      tailLeft_ = static_cast<int64_t>(std::trunc(static_cast<double>(input_->SamplesPerSec()) * length * 0.001));
      tailStarted_ = true;
    }
    n = static_cast<int>(std::min<int64_t>(tailLeft_, capacity));
  } else {
    n = std::min(std::max(frames, 0), capacity);
    if (n > 0 && !in) return E_POINTER;
  }
  const size_t samples = static_cast<size_t>(n) * channels;
  if (inputBytes_ == 2 || drain_) {
    const HRESULT hr = Reserve(samples);
    if (FAILED(hr)) return hr;
  }
  if (drain_) {
    // For 16-bit streams the buffer may still hold the last input block.
    std::fill_n(inBuffer_.begin(), samples, 0.0f);
    if (inputBytes_ == 2) {
      Run(inBuffer_.data(), outBuffer_.data(), n);
    } else {
      Run(inBuffer_.data(), reinterpret_cast<float*>(out), n);
    }
    tailLeft_ -= n;
  } else if (inputBytes_ == 2) {
    const auto* pcm = reinterpret_cast<const int16_t*>(in);
    for (size_t i = 0; i < samples; ++i) inBuffer_[i] = Pcm16ToFloat(pcm[i]);
    Run(inBuffer_.data(), outBuffer_.data(), n);
  } else {
    Run(reinterpret_cast<const float*>(in), reinterpret_cast<float*>(out), n);
  }
  if (inputBytes_ == 2) {
    auto* pcm = reinterpret_cast<int16_t*>(out);
    for (size_t i = 0; i < samples; ++i) pcm[i] = FloatToPcm16(outBuffer_[i]);
  }
  *outFrames = n;
  // S_FALSE comes with the last frames: a 66150-frame tail in blocks of 1000 ends with 150 in the
  // 67th.
  return drain_ && tailLeft_ <= 0 ? S_FALSE : S_OK;
}
