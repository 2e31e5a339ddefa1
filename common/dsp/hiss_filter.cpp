/*
 * Low-passes each channel in place with one second-order section whose cut-off follows the level.
 * SetFormat and SetLevel store the rate and level, and Design derives from them the coefficients
 * that Process applies, carrying each channel's memory from block to block.
 */
#include "common/dsp/hiss_filter.h"

#include <algorithm>
#include <cmath>

void HissFilter::SetFormat(const WaveFormat* format) {
  SetInputFormat(format);
  SetOutputFormat(format);
  const float rate = format ? static_cast<float>(format->SamplesPerSec()) : 0.0f;
  rate_ = std::clamp(rate, 2000.0f, 192000.0f);
  const size_t channels = format ? format->Channels() : 0;
  if (memory_.size() != channels) memory_.resize(channels, Memory{0, 0, 0, 0});
  Design();
}

void HissFilter::Design() {
  // Integer division pairs the levels: 1 and 2 both give 50, which at 44100 Hz is 11025 Hz. The
  // cut-off stays within a quarter of the rate, so t never exceeds about 1.
  const LONG m = (102 - level_) / 2;
  cutoff_ = static_cast<float>(m) * rate_ * 0.5f * 0.01f;
  const float t = std::tan(kPi * cutoff_ / rate_);
  const float k = t * kDamping;
  const float n = 1.0f / (k + 1.0f + t * t);
  b0_ = t * t * n;
  c1_ = -2.0f * (t * t - 1.0f) * n;
  c2_ = -(1.0f - k + t * t) * n;
}

void HissFilter::Reset() { std::fill(memory_.begin(), memory_.end(), Memory{0, 0, 0, 0}); }

void HissFilter::SetLevel(LONG level) {
  level = std::clamp<LONG>(level, 1, 100);
  if (level == level_) return;
  level_ = level;
  Design();
}

void HissFilter::Process(void* data, DWORD frames) {
  if (!input_) return;
  const WORD channels = static_cast<WORD>(memory_.size());
  const size_t stride = static_cast<size_t>(channels) * inputBytes_;
  BYTE* bytes = static_cast<BYTE*>(data);
  for (WORD ch = 0; ch < channels; ++ch) {
    Memory m = memory_[ch];
    BYTE* at = bytes + static_cast<size_t>(ch) * inputBytes_;
    for (DWORD frame = 0; frame < frames; ++frame, at += stride) {
      // The memory holds inputs already multiplied by b0_, so the sum below needs only the weights
      // 2 and 1 for them.
      const float s = sample_forms::DecodeFloat(at, inputBytes_) * b0_;
      const float y = c1_ * m.y1 + c2_ * m.y2 + 2.0f * m.s1 + m.s2 + s;
      sample_forms::EncodeFloat(at, outputBytes_, y);
      m.s2 = m.s1;
      m.s1 = s;
      m.y2 = m.y1;
      m.y1 = y;
    }
    // Decayed memory is dropped so that silence settles to exact zeros and never runs in denormals.
    for (float* v : {&m.s2, &m.s1, &m.y2, &m.y1}) {
      if (std::fabs(*v) < 1e-30f) *v = 0;
    }
    memory_[ch] = m;
  }
}
