#include "common/dsp/low_pass_biquad.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/dsp/sample_engine.h"

namespace {

constexpr float kScale8 = 1.0f / 127.0f;
constexpr double kDenormal = 1e-30;

double Flush(double v) { return std::fabs(v) < kDenormal ? 0.0 : v; }

}  // namespace

LowPassBiquad::LowPassBiquad() { ResetChannelPairs(); }

HRESULT LowPassBiquad::SetFormat(const WaveFormat* format) {
  channels_ = 0;
  if (format == nullptr) return E_INVALIDARG;
  const WORD channels = format->Channels();
  if (channels == 0 || channels > kMaxChannels) return E_INVALIDARG;
  // The container, not bits / 8: 20-bit samples sit in three bytes.
  WORD bytes = static_cast<WORD>((format->BitsPerSample() + 7) / 8);
  if (format->BlockAlign() != 0 && format->BlockAlign() % channels == 0) {
    bytes = static_cast<WORD>(format->BlockAlign() / channels);
  }
  const bool isFloat = format->IsFloat();
  const bool supported = isFloat ? (bytes == 4 || bytes == 8) : (bytes >= 1 && bytes <= 4);
  if (!supported) return E_INVALIDARG;
  channels_ = channels;
  sampleBytes_ = bytes;
  float_ = isFloat;
  rate_ = std::clamp(static_cast<double>(format->SamplesPerSec()), kMinRate, kMaxRate);
  Recompute();
  return S_OK;
}

void LowPassBiquad::SetCutoff(double hz) {
  const double cutoff = std::isnan(hz) ? kMinCutoff : std::clamp(hz, kMinCutoff, kMaxCutoff);
  if (cutoff == cutoff_) return;
  cutoff_ = cutoff;
  if (rate_ > 0) Recompute();
}

void LowPassBiquad::ResetChannelPairs() {
  for (State& s : state_) s = State{};
}

void LowPassBiquad::Recompute() {
  const double pi = std::acos(-1.0);
  const double sqrt2 = std::sqrt(2.0);
  const double k = std::tan(pi * cutoff_ / rate_);
  const double k2 = k * k;
  const double n = k2 + sqrt2 * k + 1;
  b0_ = k2 / n;
  c1_ = -2 * (k2 - 1) / n;
  c2_ = -(k2 - sqrt2 * k + 1) / n;
}

double LowPassBiquad::ReadSample(const BYTE* at) const {
  if (float_) {
    if (sampleBytes_ == 4) {
      float v;
      std::memcpy(&v, at, 4);
      return v;
    }
    double v;
    std::memcpy(&v, at, 8);
    return v;
  }
  switch (sampleBytes_) {
    case 1:
      return static_cast<float>(static_cast<int>(at[0]) - 128) * kScale8;
    case 2:
      return sample_forms::Read16(at);
    case 3:
      return sample_forms::Read24(at);
    default: {
      int32_t v;
      std::memcpy(&v, at, 4);
      return v;
    }
  }
}

void LowPassBiquad::WriteSample(BYTE* at, double y) const {
  if (float_) {
    if (sampleBytes_ == 4) {
      const float v = static_cast<float>(y);
      std::memcpy(at, &v, 4);
    } else {
      std::memcpy(at, &y, 8);
    }
    return;
  }
  switch (sampleBytes_) {
    case 1: {
      const double v = y * 127 + 128;
      at[0] = v > 255 ? 255 : v < 0 ? 0 : static_cast<BYTE>(v);
      return;
    }
    case 2:
      sample_forms::Write16(at, static_cast<int16_t>(std::clamp(y, -32768.0, 32767.0)));
      return;
    case 3:
      sample_forms::Write24(at, static_cast<int32_t>(std::clamp(y, -8388608.0, 8388607.0)));
      return;
    default: {
      const int32_t v = static_cast<int32_t>(std::clamp(y, -2147483648.0, 2147483647.0));
      std::memcpy(at, &v, 4);
      return;
    }
  }
}

// 32-bit float frames of C channels: every channel's recursion in one pass, so their dependency
// chains overlap instead of running one after the other. Each channel sees the same operations
// in the same order as the sample-by-sample form, so the results are the same to the bit.
template <int C>
void LowPassBiquad::ProcessFloat(float* data, DWORD frames) {
  double x2[C], x1[C], y2[C], y1[C];
  for (int c = 0; c < C; ++c) x2[c] = state_[c].x2, x1[c] = state_[c].x1, y2[c] = state_[c].y2, y1[c] = state_[c].y1;
  const double b0 = b0_, c1 = c1_, c2 = c2_;
  for (DWORD i = 0; i < frames; ++i, data += C) {
    for (int c = 0; c < C; ++c) {
      const double x = data[c];
      const double y = x2[c] + b0 * x + 2 * x1[c] + c1 * y1[c] + c2 * y2[c];
      x2[c] = x1[c];
      x1[c] = b0 * x;
      y2[c] = y1[c];
      y1[c] = y;
      data[c] = static_cast<float>(y);
    }
  }
  for (int c = 0; c < C; ++c) state_[c] = State{Flush(x2[c]), Flush(x1[c]), Flush(y2[c]), Flush(y1[c])};
}

// One channel of 32-bit floats, four frames at a time: each output of a group is written in
// terms of the two outputs before the group (the recursion unrolled through its impulse response
// h), so the serial dependency runs once per group instead of once per frame. The results agree
// with the frame-by-frame form to the rounding of the double sums.
void LowPassBiquad::ProcessMono(float* data, DWORD frames) {
  const double b0 = b0_, c1 = c1_, c2 = c2_;
  const double h1 = c1, h2 = c1 * h1 + c2, h3 = c1 * h2 + c2 * h1, h4 = c1 * h3 + c2 * h2;
  const double q1 = c2 * h1, q2 = c2 * h2, q3 = c2 * h3;
  State s = state_[0];
  double x2 = s.x2, x1 = s.x1, p = s.y1, q = s.y2;  // p = y[n-1], q = y[n-2]
  DWORD i = 0;
  for (; i + 4 <= frames; i += 4) {
    const double bx0 = b0 * data[i], bx1 = b0 * data[i + 1], bx2 = b0 * data[i + 2], bx3 = b0 * data[i + 3];
    // The feed-forward part b0 (x[n] + 2 x[n-1] + x[n-2]) of each frame.
    const double u0 = x2 + bx0 + 2 * x1, u1 = x1 + bx1 + 2 * bx0;
    const double u2 = bx0 + bx2 + 2 * bx1, u3 = bx1 + bx3 + 2 * bx2;
    const double y0 = u0 + c1 * p + c2 * q;
    const double y1 = (u1 + h1 * u0) + h2 * p + q1 * q;
    const double y2 = (u2 + h1 * u1 + h2 * u0) + h3 * p + q2 * q;
    const double y3 = (u3 + h1 * u2 + h2 * u1 + h3 * u0) + h4 * p + q3 * q;
    data[i] = static_cast<float>(y0);
    data[i + 1] = static_cast<float>(y1);
    data[i + 2] = static_cast<float>(y2);
    data[i + 3] = static_cast<float>(y3);
    p = y3, q = y2, x2 = bx2, x1 = bx3;
  }
  for (; i < frames; ++i) {
    const double x = data[i];
    const double y = x2 + b0 * x + 2 * x1 + c1 * p + c2 * q;
    x2 = x1, x1 = b0 * x, q = p, p = y;
    data[i] = static_cast<float>(y);
  }
  state_[0] = State{Flush(x2), Flush(x1), Flush(q), Flush(p)};
}

void LowPassBiquad::Process(void* buffer, DWORD frames) {
  if (channels_ == 0 || buffer == nullptr) return;
  if (float_ && sampleBytes_ == 4 && channels_ <= 2) {
    if (channels_ == 1) ProcessMono(static_cast<float*>(buffer), frames);
    if (channels_ == 2) ProcessFloat<2>(static_cast<float*>(buffer), frames);
    return;
  }
  BYTE* data = static_cast<BYTE*>(buffer);
  const size_t stride = static_cast<size_t>(channels_) * sampleBytes_;
  for (WORD c = 0; c < channels_; ++c) {
    State s = state_[c];
    BYTE* at = data + static_cast<size_t>(c) * sampleBytes_;
    for (DWORD i = 0; i < frames; ++i, at += stride) {
      const double x = ReadSample(at);
      const double y = s.x2 + b0_ * x + 2 * s.x1 + c1_ * s.y1 + c2_ * s.y2;
      s.x2 = s.x1;
      s.x1 = b0_ * x;
      s.y2 = s.y1;
      s.y1 = y;
      WriteSample(at, y);
    }
    // Silence must not leave the recursion running on denormal numbers.
    s.x2 = Flush(s.x2);
    s.x1 = Flush(s.x1);
    s.y2 = Flush(s.y2);
    s.y1 = Flush(s.y1);
    state_[c] = s;
  }
}
