/*
 * Mixes each input frame with earlier ones read from a ring of past input. Process creates the
 * ring when there is none, limits the frame count and leaves the mixing to Run. The ring and its
 * write position last between calls, so a stream can arrive in pieces. While draining, silence
 * takes the place of input until the tail's frame count is used up.
 */
#include "effects/delay/delay_processor.h"

#include <algorithm>
#include <new>

void DelayProcessor::SetTapLevels(const float* levels) {
  for (size_t k = 0; k < kMaxTaps; ++k) tapLevels_[k] = levels[k];
}

// Leaving the drain state makes the next drain work out its tail afresh.
void DelayProcessor::SetDrain(bool drain) {
  if (!drain) tailStarted_ = false;
  drain_ = drain;
}

int DelayProcessor::IntervalFrames() const {
  if (!input_) return 0;
  // 200 ms at 44100 Hz are 8820 frames; the product is formed in 64 bits and the fraction dropped.
  return static_cast<int>(static_cast<int64_t>(static_cast<uint32_t>(input_->SamplesPerSec())) * interval_ / 1000);
}

HRESULT DelayProcessor::EnsureRing() {
  if (!ring_.empty()) return S_OK;
  // Ten seconds cover five taps of 2000 ms, the longest reach within the ranges. The ring starts
  // as zeros, so echoes from before the start are silent.
  const int64_t frames = 10 * static_cast<int64_t>(static_cast<uint32_t>(input_->SamplesPerSec()));
  try {
    ring_.assign(static_cast<size_t>(std::max<int64_t>(frames, 1)) * input_->Channels(), 0.0f);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  ringFrames_ = static_cast<int>(std::max<int64_t>(frames, 1));
  write_ = 0;
  return S_OK;
}

HRESULT DelayProcessor::Process(const BYTE* in, int frames, BYTE* out, int* outFrames) {
  if (!outFrames) return E_POINTER;
  const int capacity = std::max(*outFrames, 0);
  *outFrames = 0;
  if (!input_ || input_->Channels() < 1 || input_->Channels() > 8 || inputBytes_ == 0 || outputBytes_ == 0) return E_UNEXPECTED;
  const HRESULT hr = EnsureRing();
  if (FAILED(hr)) return hr;
  int n = 0;
  if (drain_) {
    if (!tailStarted_) {
      tailLeft_ = std::max<int64_t>(static_cast<int64_t>(tapCount_) * IntervalFrames() - 1, 0);
      tailStarted_ = true;
    }
    // The tail leaves in pieces no larger than the output buffer; S_FALSE comes with the last one.
    n = static_cast<int>(std::min<int64_t>(tailLeft_, capacity));
    tailLeft_ -= n;
    Run(nullptr, n, out);
  } else {
    n = std::min(std::max(frames, 0), capacity);
    if (n > 0 && !in) return E_POINTER;
    Run(in, n, out);
  }
  *outFrames = n;
  return drain_ && tailLeft_ <= 0 ? S_FALSE : S_OK;
}

void DelayProcessor::Run(const BYTE* in, int frames, BYTE* out) {
  const int channels = input_->Channels();
  const int spacing = IntervalFrames();
  const int ring = ringFrames_;
  std::array<int, kMaxTaps> read{};
  std::array<float, kMaxTaps> gain{};
  int taps = 0;
  for (int k = 1; k <= tapCount_; ++k) {
    const int64_t back = static_cast<int64_t>(k) * spacing;
    if (back > ring) break;  // beyond ten seconds: cannot happen within the ranges
    // A remainder keeps the sign of a negative number, so ring is added: position 100 less 8820 in
    // a ring of 441000 gives 432280.
    read[static_cast<size_t>(taps)] = static_cast<int>(((write_ - back) % ring + ring) % ring);
    gain[static_cast<size_t>(taps)] = tapLevels_[static_cast<size_t>(k - 1)] / 100.0f;
    ++taps;
  }
  const float dry = dryLevel_ / 100.0f;
  const WORD inBytes = inputBytes_, outBytes = outputBytes_;
  float acc[8];
  float x[8];
  for (int f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      x[c] = in ? sample_forms::DecodeFloat(in + (static_cast<size_t>(f) * channels + c) * inBytes, inBytes) : 0.0f;
      acc[c] = dry * x[c];
    }
    for (int t = 0; t < taps; ++t) {
      const float* tap = &ring_[static_cast<size_t>(read[static_cast<size_t>(t)]) * channels];
      const float g = gain[static_cast<size_t>(t)];
      for (int c = 0; c < channels; ++c) acc[c] += g * tap[c];
      if (++read[static_cast<size_t>(t)] == ring) read[static_cast<size_t>(t)] = 0;
    }
    float* slot = &ring_[static_cast<size_t>(write_) * channels];
    BYTE* dst = out + static_cast<size_t>(f) * channels * outBytes;
    for (int c = 0; c < channels; ++c) {
      // Stored only after the taps were read, since a reach of the full ring ends in this very
      // slot. The input goes in, not the mix, so echoes do not feed further echoes.
      slot[c] = x[c];
      sample_forms::EncodeFloat(dst + c * outBytes, outBytes, acc[c]);
    }
    if (++write_ == ring) write_ = 0;
  }
}
