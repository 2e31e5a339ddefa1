// The output sample forms of the float mixing path: a float y with full scale +-1.0 becomes 8-bit
// unsigned (scale 2^7, offset 128), 16-, 20- (24-bit container, shifted left by 4) or 24-bit signed
// (scale 2^15, 2^19, 2^23) or 32-bit float, clipped and truncated toward zero. The scales are those
// the integer samples come in with, so integer material mixed at unity comes back unchanged.
// Values at or beyond full scale clip, never wrap; NaN, neither >= 1 nor > -1, takes the minimum.
#pragma once

#include <cstdint>
#include <cstring>

#include "kernel/types.h"

namespace mixing {

template <int Bits>
struct FloatToPcm;

template <>
struct FloatToPcm<8> {
  static constexpr size_t kBytes = 1;
  static constexpr BYTE kSilenceByte = 0x80;
  static void Store(BYTE* at, float y) {
    // In double: y x 128 + 128 is exact there, so the truncation sees the true value.
    at[0] = y >= 1.0f ? 255 : !(y > -1.0f) ? 0 : static_cast<BYTE>(static_cast<int32_t>(static_cast<double>(y) * 128.0 + 128.0));
  }
};

template <>
struct FloatToPcm<16> {
  static constexpr size_t kBytes = 2;
  static constexpr BYTE kSilenceByte = 0;
  static void Store(BYTE* at, float y) {
    const int16_t v = y >= 1.0f ? 32767 : !(y > -1.0f) ? -32768 : static_cast<int16_t>(static_cast<double>(y) * 32768.0);
    std::memcpy(at, &v, 2);
  }
};

inline void Store3(BYTE* at, int32_t v) {
  at[0] = static_cast<BYTE>(v);
  at[1] = static_cast<BYTE>(v >> 8);
  at[2] = static_cast<BYTE>(v >> 16);
}

template <>
struct FloatToPcm<20> {
  static constexpr size_t kBytes = 3;
  static constexpr BYTE kSilenceByte = 0;
  static void Store(BYTE* at, float y) {
    const int32_t v = y >= 1.0f ? 524287 : !(y > -1.0f) ? -524288 : static_cast<int32_t>(static_cast<double>(y) * 524288.0);
    Store3(at, static_cast<int32_t>(static_cast<uint32_t>(v) << 4));
  }
};

template <>
struct FloatToPcm<24> {
  static constexpr size_t kBytes = 3;
  static constexpr BYTE kSilenceByte = 0;
  static void Store(BYTE* at, float y) {
    Store3(at, y >= 1.0f ? 8388607 : !(y > -1.0f) ? -8388608 : static_cast<int32_t>(static_cast<double>(y) * 8388608.0));
  }
};

template <>
struct FloatToPcm<32> {
  static constexpr size_t kBytes = 4;
  static constexpr BYTE kSilenceByte = 0;
  static void Store(BYTE* at, float y) {
    const float v = y >= 1.0f ? 1.0f : !(y > -1.0f) ? -1.0f : y;
    std::memcpy(at, &v, 4);
  }
};

// The gain step shared by the writers: exactly 1.0 leaves the sample alone, any other gain is one
// rounded float product.
inline float ApplyGain(float x, float gain) { return gain == 1.0f ? x : gain * x; }

}  // namespace mixing
