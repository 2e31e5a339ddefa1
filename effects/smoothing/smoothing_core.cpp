/*
 * Computes a centred moving average from one running sum per channel instead of adding up the
 * whole window for every frame. Process picks the sample type, and Run stores each frame it takes
 * in the ring; from the 21st frame on, each one also gives an output frame. A new strength only
 * clears the primed flag, and the next output frame then rebuilds the sums through WindowSum.
 * Ring, sums and frame count carry over between calls, so a window may span blocks.
 */
#include "effects/smoothing/smoothing_core.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

void SmoothingCore::SetStrength(int k) {
  k = std::clamp(k, 1, 10);
  if (k == k_) return;
  k_ = k;
  primed_ = false;
}

double SmoothingCore::WindowSum(int channel) const {
  // The centre is frame seen_ - 11, in slot (seen_ - 11) mod 21.
  const uint64_t centre = seen_ - 1 - kLatency;
  double sum = 0;
  // With 21 frames seen and k = 1 the centre is frame 10, so slots 9, 10 and 11 are added. A
  // negative d wraps as unsigned, and the addition wraps it back.
  for (int d = -k_; d <= k_; ++d) sum += ring_[channel][(centre + kRing + static_cast<uint64_t>(d)) % kRing];
  return sum;
}

template <typename Sample>
void SmoothingCore::Run(const Sample* in, int inFrames, Sample* out, int capacity, int* consumed, int* produced) {
  const int channels = std::min<int>(input_->Channels(), kMaxChannels);
  const double scale = 1.0 / (2 * k_ + 1);
  int taken = 0, made = 0;
  for (; taken < inFrames; ++taken) {
    const bool gives = seen_ + 1 >= static_cast<uint64_t>(kRing);
    // Stops before any state changes, so the caller can pass the same frame again once there is
    // room.
    if (gives && made >= capacity) break;
    const size_t slot = seen_ % kRing;
    // Frame f = seen_ moves the centre from f - 11 to f - 10: frame f - 11 - k leaves the window
    // and f - 10 + k enters it.
    const uint64_t leaving = seen_ - kLatency - 1 - static_cast<uint64_t>(k_);
    // During the lead-in this number can wrap below zero, but the sums use the slot only once
    // primed, after at least 21 frames.
    const size_t leavingSlot = leaving % kRing;
    const size_t enteringSlot = (seen_ - kLatency + static_cast<uint64_t>(k_)) % kRing;
    for (int c = 0; c < channels; ++c) {
      const float x = static_cast<float>(in[static_cast<size_t>(taken) * input_->Channels() + c]);
      const float left = ring_[c][leavingSlot];  // read before the new frame may take its slot
      ring_[c][slot] = x;
      // At k = 10 the entering frame is the one just stored, so the ring must be written first.
      if (primed_) sums_[c] += static_cast<double>(ring_[c][enteringSlot]) - left;
    }
    ++seen_;
    if (!gives) continue;
    if (!primed_) {
      for (int c = 0; c < channels; ++c) sums_[c] = WindowSum(c);
      primed_ = true;
    }
    Sample* frame = out + static_cast<size_t>(made) * input_->Channels();
    for (int c = 0; c < channels; ++c) {
      const double mean = sums_[c] * scale;
      if constexpr (std::is_same_v<Sample, int16_t>) {
        frame[c] = static_cast<int16_t>(std::clamp(mean, -32768.0, 32767.0));
      } else {
        frame[c] = static_cast<float>(mean);
      }
    }
    ++made;
  }
  *consumed = taken;
  *produced = made;
}

void SmoothingCore::Process(const BYTE* in, int inFrames, BYTE* out, int capacity, int* consumed, int* produced) {
  *consumed = 0;
  *produced = 0;
  if (!input_ || !in || inFrames <= 0) return;
  if (input_->IsFloat()) {
    Run(reinterpret_cast<const float*>(in), inFrames, reinterpret_cast<float*>(out), capacity, consumed, produced);
  } else {
    Run(reinterpret_cast<const int16_t*>(in), inFrames, reinterpret_cast<int16_t*>(out), capacity, consumed, produced);
  }
}
