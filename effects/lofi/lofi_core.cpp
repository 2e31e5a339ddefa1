#include "effects/lofi/lofi_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void LoFiChannel::Set(int setting, float value) {
  const int v = static_cast<int>(value);
  switch (setting) {
    case kLoFiAmount:
      amount_ = std::clamp(v, 1, 16);
      break;
    case kLoFiType:
      type_ = std::clamp(v, 0, 2);
      break;
    case kLoFiReduceFrequency:
      reduceFrequency_ = v;
      break;
    case kLoFiReduceBits:
      reduceBits_ = v;
      break;
    default:
      break;
  }
}

int LoFiChannel::Random(uint32_t seed) {
  // A fixed linear congruential step, so that every machine gives the same sound.
  const uint32_t state = seed * 1103515245u + 12345u;
  return static_cast<int>((state >> 16) & 0x7FFF);
}

float LoFiChannel::ReduceBits(float y) const {
  if (n_ == 1) return y;
  const double scaled = std::trunc(static_cast<double>(y) * 32768.0);
  const auto v = static_cast<int32_t>(std::clamp(scaled, -32768.0, 32767.0));
  const int32_t shift = n_ - 1;
  // Arithmetic shifts: toward minus infinity to a multiple of 2^(N - 1).
  const int32_t reduced = (v >> shift) * (1 << shift);
  return static_cast<float>(reduced) / 32768.0f;
}

// ReduceBits leaves its own results in -1 .. 1 as they are (multiples of its step, exact in a
// float), so the value held through a group is reduced once, when it is made. (Only a NaN gives a
// result outside, which a second pass changes.)
float LoFiChannel::Reduced(float y) {
  uint32_t bits;
  std::memcpy(&bits, &y, sizeof bits);
  if (bits == reducedBits_ && n_ == reducedN_) return y;
  const float reduced = ReduceBits(y);
  std::memcpy(&reducedBits_, &reduced, sizeof reducedBits_);
  reducedN_ = reduced >= -1.0f && reduced <= 1.0f ? n_ : 0;
  return reduced;
}

float LoFiChannel::Average() {
  if (n_ == 1) {
    k_ = 0;
    return group_[1];
  }
  if (k_ < n_) return y_;
  float sum = 0;
  for (int i = 1; i <= n_; ++i) sum += group_[i];
  k_ = 0;
  running_ = reduceFrequency_;
  return sum / static_cast<float>(n_);
}

float LoFiChannel::RandomInRange() {
  if (n_ == 1) {
    k_ = 0;
    return group_[1];
  }
  if (k_ < n_) return y_;
  const auto [lo, hi] = std::minmax_element(group_ + 1, group_ + 1 + n_);
  const auto seed = static_cast<uint32_t>(std::abs(static_cast<int64_t>(group_[1] * 32767.0f)));
  const int r = Random(seed);
  k_ = 0;
  running_ = reduceFrequency_;
  return static_cast<float>(*lo + (*hi - *lo) * static_cast<double>(r) / 32767.0);
}

float LoFiChannel::Smear() {
  if (n_ == 1) {
    k_ = 0;
    return group_[1];
  }
  if (k_ < 20) return sequence_[k_];
  const float y = sequence_[20];
  // 21 - N binomial averages of N neighbours, stretched back to 20 positions.
  const int a = 21 - n_;
  for (int n = 19; n >= a; --n) {
    for (int i = 1; i <= n; ++i) group_[i] = (group_[i] + group_[i + 1]) * 0.5f;
  }
  const int q = 20 / a, r = 20 % a;
  int at = 1;
  for (int i = 1; i <= a; ++i) {
    for (int times = i <= r ? q + 1 : q; times > 0; --times) sequence_[at++] = group_[i];
  }
  k_ = 0;
  running_ = reduceFrequency_;
  return y;
}

float LoFiChannel::ProcessSample(float x) {
  if (running_ == 0) {
    k_ = 1;
    n_ = amount_;
    y_ = x;
    if (reduceBits_) y_ = Reduced(y_);
    running_ = reduceFrequency_;
    return y_;
  }
  if (k_ == 1) n_ = amount_;
  group_[k_] = x;
  switch (type_) {
    case 0:
      y_ = Average();
      break;
    case 1:
      y_ = RandomInRange();
      break;
    default:
      y_ = Smear();
      break;
  }
  ++k_;
  if (reduceBits_) y_ = Reduced(y_);
  return y_;
}

void LoFiChannel::Process(float* samples, size_t stride, int frames) {
  for (int j = 0; j < frames;) {
    float* at = samples + static_cast<size_t>(j) * stride;
    // Inside an averaging or random group, past its first sample, the held value comes out as it
    // is (its bits already reduced) until the group's last sample, which ProcessSample takes.
    uint32_t held;
    std::memcpy(&held, &y_, sizeof held);
    if (running_ != 0 && type_ != 2 && k_ > 1 && k_ < n_ && (!reduceBits_ || (held == reducedBits_ && n_ == reducedN_))) {
      const int run = std::min(n_ - k_, frames - j);
      for (int i = 0; i < run; ++i) {
        group_[k_ + i] = at[static_cast<size_t>(i) * stride];
        at[static_cast<size_t>(i) * stride] = y_;
      }
      k_ += run;
      j += run;
      continue;
    }
    *at = ProcessSample(*at);
    ++j;
  }
}

void LoFiProcessor::Reset(int channels) { channels_.assign(static_cast<size_t>(std::max(channels, 0)), LoFiChannel()); }

void LoFiProcessor::Set(int setting, float value) {
  for (LoFiChannel& c : channels_) c.Set(setting, value);
}

void LoFiProcessor::Process(float* samples, int frames) {
  const size_t count = channels_.size();
  for (size_t c = 0; c < count; ++c) {
    // A copy the samples can't alias, so that its state stays in registers across the block.
    LoFiChannel channel = channels_[c];
    channel.Process(samples + c, count, frames);
    channels_[c] = channel;
  }
}
