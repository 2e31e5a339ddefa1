// 16-bit PCM to and from the floats the time-scale stages run on: x 2^-15 in; x 32768 out,
// limited to the 16-bit range and truncated toward zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace float_samples {

inline void FromPcm16(const uint8_t* in, size_t samples, float* out) {
  for (size_t i = 0; i < samples; ++i) {
    int16_t v;
    std::memcpy(&v, in + 2 * i, 2);
    out[i] = static_cast<float>(v) * (1.0f / 32768.0f);
  }
}

inline void ToPcm16(const float* in, size_t samples, uint8_t* out) {
  for (size_t i = 0; i < samples; ++i) {
    float v = in[i] * 32768.0f;
    v = v < -32768.0f ? -32768.0f : v > 32767.0f ? 32767.0f : v;
    // NaN compares false both ways; it becomes silence rather than an undefined conversion.
    const auto s = static_cast<int16_t>(v == v ? v : 0.0f);
    std::memcpy(out + 2 * i, &s, 2);
  }
}

}  // namespace float_samples
