#include "modules/raw_format/raw_samples.h"

#include <cstring>

#include "common/codec/g711.h"

namespace raw {

namespace {

int16_t Le16(const uint8_t* at) { return static_cast<int16_t>(at[0] | at[1] << 8); }
float LeFloat(const uint8_t* at) {
  float f;
  std::memcpy(&f, at, 4);
  return f;
}

template <class T>
T Limit(double v, double low, double high) {
  return static_cast<T>(v >= high ? high : v <= low ? low : v);
}

// The input sample as a signed value of the layout's integer width (8, 16 or 24 bits); float
// input is limited to full scale.
int32_t ToWidth(int inputBits, const uint8_t* at, int width) {
  if (inputBits == 8) return (at[0] - 128) * (1 << (width - 8));
  if (inputBits == 16) {
    const int32_t x = Le16(at);
    return width == 8 ? x / 256 : x * (1 << (width - 16));
  }
  const double f = LeFloat(at);
  switch (width) {
    case 8: return Limit<int32_t>((f + 1.0) * 128.0, 0, 255) - 128;
    case 16: return Limit<int32_t>(f * 32768.0, -32768, 32767);
    default: return f >= 1.0 ? 0x7FFFFF : f < -1.0 ? -0x800000 : static_cast<int32_t>(f * 8388608.0);
  }
}

float ToFloat(int inputBits, const uint8_t* at) {
  if (inputBits == 8) return static_cast<float>(at[0] - 128) * 0.0078125f;
  if (inputBits == 16) return static_cast<float>(Le16(at)) * 0.000030517578125f;
  return LeFloat(at);
}

}  // namespace

size_t Encode(int inputBits, const uint8_t* in, size_t samples, const Layout& layout, uint8_t* out) {
  if (inputBits != 8 && inputBits != 16 && inputBits != 32) return 0;
  const size_t step = static_cast<size_t>(inputBits / 8);
  const bool big = layout.orderType == 1;
  size_t written = 0;
  for (size_t i = 0; i < samples; ++i) {
    const uint8_t* at = in + i * step;
    if (layout.Companded()) {
      const int16_t v = static_cast<int16_t>(ToWidth(inputBits, at, 16));
      out[written++] = layout.tag == kTagAlaw ? LinearToAlaw(v) : LinearToUlaw(v);
      continue;
    }
    switch (layout.bits) {
      case 8: {
        const int32_t v = ToWidth(inputBits, at, 8);
        out[written++] = static_cast<uint8_t>(layout.dataType == 0 ? v + 128 : v);
        break;
      }
      case 16: {
        uint16_t v = static_cast<uint16_t>(ToWidth(inputBits, at, 16));
        if (layout.dataType == 0) v ^= 0x8000;  // offset binary
        out[written + (big ? 1 : 0)] = static_cast<uint8_t>(v);
        out[written + (big ? 0 : 1)] = static_cast<uint8_t>(v >> 8);
        written += 2;
        break;
      }
      case 24: {
        const uint32_t v = static_cast<uint32_t>(ToWidth(inputBits, at, 24));
        for (int b = 0; b < 3; ++b) out[written + (big ? 2 - b : b)] = static_cast<uint8_t>(v >> (8 * b));
        written += 3;
        break;
      }
      case 32: {
        const float f = ToFloat(inputBits, at);
        std::memcpy(out + written, &f, 4);
        written += 4;
        break;
      }
      default:
        return 0;
    }
  }
  return written;
}

int DecodedBits(const Layout& layout) {
  if (layout.Companded()) return 16;
  return layout.bits > 16 ? 32 : layout.bits;
}

size_t Decode(const Layout& layout, const uint8_t* in, size_t bytes, uint8_t* out) {
  const bool big = layout.orderType == 1;
  size_t written = 0;
  if (layout.Companded()) {
    for (size_t i = 0; i < bytes; ++i, written += 2) {
      const int16_t v = layout.tag == kTagAlaw ? AlawToLinear(in[i]) : UlawToLinear(in[i]);
      out[written] = static_cast<uint8_t>(v);
      out[written + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    }
    return written;
  }
  switch (layout.bits) {
    case 8:
      for (size_t i = 0; i < bytes; ++i) out[written++] = static_cast<uint8_t>(layout.dataType == 0 ? in[i] : in[i] + 128);
      return written;
    case 16:
      for (size_t i = 0; i + 1 < bytes; i += 2, written += 2) {
        uint16_t v = big ? static_cast<uint16_t>(in[i] << 8 | in[i + 1]) : static_cast<uint16_t>(in[i] | in[i + 1] << 8);
        if (layout.dataType == 0) v ^= 0x8000;
        out[written] = static_cast<uint8_t>(v);
        out[written + 1] = static_cast<uint8_t>(v >> 8);
      }
      return written;
    case 24:
      for (size_t i = 0; i + 2 < bytes; i += 3, written += 4) {
        int32_t v = big ? (in[i] << 16 | in[i + 1] << 8 | in[i + 2]) : (in[i] | in[i + 1] << 8 | in[i + 2] << 16);
        if (v & 0x800000) v -= 0x1000000;
        const float f = static_cast<float>(v) * (1.0f / 8388608.0f);
        std::memcpy(out + written, &f, 4);
      }
      return written;
    case 32:
      std::memcpy(out, in, bytes & ~size_t{3});
      return bytes & ~size_t{3};
    default:
      return 0;
  }
}

}  // namespace raw
