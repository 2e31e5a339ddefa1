#include "filters/graph_source/block_convert.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

template <typename In, typename Out, typename F>
DWORD Each(BYTE* target, const BYTE* source, DWORD bytes, F convert) {
  const DWORD count = bytes / sizeof(In);
  for (DWORD i = 0; i < count; ++i) {
    In in;
    std::memcpy(&in, source + i * sizeof(In), sizeof(In));
    const Out out = convert(in);
    std::memcpy(target + i * sizeof(Out), &out, sizeof(Out));
  }
  return count * static_cast<DWORD>(sizeof(Out));
}

DWORD Copy(BYTE* target, const BYTE* source, DWORD bytes) {
  std::memmove(target, source, bytes);
  return bytes;
}

}  // namespace

DWORD ConvertBlock(BYTE* target, bool targetFloat, WORD targetBits, const BYTE* source, WORD sourceBits, DWORD bytes) {
  if (sourceBits == 8) {
    if (targetFloat) return Each<uint8_t, float>(target, source, bytes, [](uint8_t u) { return (u - 128) * 0.0078125f; });
    if (targetBits == 16) {
      return Each<uint8_t, int16_t>(target, source, bytes, [](uint8_t u) {
        return static_cast<int16_t>((u - 128) * 0.0078125 * 32767.0);
      });
    }
    return Copy(target, source, bytes);
  }
  if (sourceBits == 16) {
    if (targetFloat) {
      return Each<int16_t, float>(target, source, bytes, [](int16_t s) {
        return static_cast<float>(s < 0 ? s * 3.0517578125e-05 : s * 3.051850947599719e-05);
      });
    }
    if (targetBits == 8) {
      return Each<int16_t, uint8_t>(target, source, bytes, [](int16_t s) {
        const double v = s >= 0 ? s / 32767.0 * 127.0 + 128.0 : s / 32768.0 * 128.0 + 128.0;
        return static_cast<uint8_t>(v);
      });
    }
    return Copy(target, source, bytes);
  }
  if (sourceBits == 32) {
    if (targetFloat) return Copy(target, source, bytes);
    if (targetBits == 16) {
      return Each<float, int16_t>(target, source, bytes, [](float x) {
        const float v = x >= 0 ? std::min(x * 32767.0f, 32767.0f) : std::max(x * 32768.0f, -32768.0f);
        return static_cast<int16_t>(v);
      });
    }
    return Each<float, uint8_t>(target, source, bytes, [](float x) {
      const float v = x >= 0 ? std::min(x * 127.0f + 128.0f, 255.0f) : std::max(x * 128.0f + 128.0f, 0.0f);
      return static_cast<uint8_t>(v);
    });
  }
  return Copy(target, source, bytes);
}
