/*
 * Converts between stream samples and the byte layouts of headerless sound files. Encode brings
 * each sample to the layout's width through ToWidth or ToFloat, then applies signedness and byte
 * order. Decode undoes signedness and byte order and keeps the width, except that companded bytes
 * expand to 16 bits. Neither keeps state between calls or checks the room in out, so the caller
 * must size that buffer for the whole result.
 */
#include "modules/raw_format/raw_samples.h"

#include <cstring>

#include "common/codec/g711.h"
#include "common/dsp/sample_engine.h"

namespace raw {

namespace {

// Four bytes in the layout's order into or out of the stream's little-endian order.
void Put4(const uint32_t v, uint8_t* at, bool big) {
  // The value 0x11223344 is stored as 44 33 22 11, or as 11 22 33 44 when big is set.
  for (int b = 0; b < 4; ++b) at[big ? 3 - b : b] = static_cast<uint8_t>(v >> (8 * b));
}
uint32_t Get4(const uint8_t* at, bool big) {
  uint32_t v = 0;
  for (int b = 0; b < 4; ++b) v |= static_cast<uint32_t>(at[big ? 3 - b : b]) << (8 * b);
  return v;
}
float LeFloat(const uint8_t* at) {
  float f;
  // Copying the bytes works at any alignment, which a cast to a float pointer would not.
  std::memcpy(&f, at, 4);
  return f;
}

template <class T>
T Limit(double v, double low, double high) {
  // The limits are compared as doubles before the cast, because converting an out-of-range double
  // to an integer is undefined.
  return static_cast<T>(v >= high ? high : v <= low ? low : v);
}

// The input sample as a signed value of the layout's integer width (8, 16, 24 or 32 bits):
// integers keep their top bits; float input is limited to full scale.
int32_t ToWidth(int inputBits, const uint8_t* at, int width) {
  if (inputBits != 32) {
    const int32_t x = inputBits == 8 ? at[0] - 128 : inputBits == 16 ? sample_forms::Read16(at) : sample_forms::Read24(at);
    // Going from 16 to 24 bits shifts left by 8, so 1000 becomes 256000; the unsigned cast avoids
    // shifting a negative number. Going from 24 to 16 divides by 256, so -300 becomes -1, where a
    // right shift would give -2.
    const int shift = width - inputBits;
    // Narrowing truncates toward zero.
    return shift >= 0 ? static_cast<int32_t>(static_cast<uint32_t>(x) << shift) : x / (1 << -shift);
  }
  const double f = LeFloat(at);
  switch (width) {
    // Scaled in the unsigned range and then moved back: 0.5 gives 192, which becomes 64.
    case 8: return Limit<int32_t>((f + 1.0) * 128.0, 0, 255) - 128;
    case 16: return Limit<int32_t>(f * 32768.0, -32768, 32767);
    case 24: return f >= 1.0 ? 0x7FFFFF : f < -1.0 ? -0x800000 : static_cast<int32_t>(f * 8388608.0);
    // A double holds 2147483647 exactly, so the upper limit still fits the integer.
    default: return Limit<int32_t>(f * 2147483648.0, -2147483648.0, 2147483647.0);
  }
}

float ToFloat(int inputBits, const uint8_t* at) {
  // The factor is 1/128: byte 192 is 64 above the middle and becomes 0.5.
  if (inputBits == 8) return static_cast<float>(at[0] - 128) * 0.0078125f;
  if (inputBits == 16) return static_cast<float>(sample_forms::Read16(at)) * 0.000030517578125f;
  if (inputBits == 24) return static_cast<float>(sample_forms::Read24(at)) * (1.0f / 8388608.0f);
  return LeFloat(at);
}

}  // namespace

size_t Encode(int inputBits, const uint8_t* in, size_t samples, const Layout& layout, uint8_t* out) {
  if (inputBits != 8 && inputBits != 16 && inputBits != 24 && inputBits != 32) return 0;
  const size_t step = static_cast<size_t>(inputBits / 8);
  const bool big = layout.orderType == 1;
  size_t written = 0;
  for (size_t i = 0; i < samples; ++i) {
    const uint8_t* at = in + i * step;
    // Tested before the width, since companded layouts carry 16 bits but store a single byte.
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
        // Flipping the top bit adds 32768: -32768 becomes 0 and 0 becomes 0x8000.
        if (layout.dataType == 0) v ^= 0x8000;  // offset binary
        out[written + (big ? 1 : 0)] = static_cast<uint8_t>(v);
        out[written + (big ? 0 : 1)] = static_cast<uint8_t>(v >> 8);
        written += 2;
        break;
      }
      case 24: {
        // The data type is not consulted at this width, here or in Decode: 24-bit samples stay
        // signed.
        const uint32_t v = static_cast<uint32_t>(ToWidth(inputBits, at, 24));
        for (int b = 0; b < 3; ++b) out[written + (big ? 2 - b : b)] = static_cast<uint8_t>(v >> (8 * b));
        written += 3;
        break;
      }
      case 32: {
        uint32_t v;
        if (layout.Integer32()) {
          v = static_cast<uint32_t>(ToWidth(inputBits, at, 32));
          if (layout.dataType == 0) v ^= 0x80000000u;  // offset binary
        } else {
          // Float samples go out as their bit pattern, so signedness does not apply and only the
          // byte order matters.
          const float f = ToFloat(inputBits, at);
          std::memcpy(&v, &f, 4);
        }
        Put4(v, out + written, big);
        written += 4;
        break;
      }
      default:
        return 0;
    }
  }
  return written;
}

int DecodedBits(const Layout& layout) { return layout.Companded() ? 16 : layout.bits; }

size_t Decode(const Layout& layout, const uint8_t* in, size_t bytes, uint8_t* out) {
  const bool big = layout.orderType == 1;
  size_t written = 0;
  if (layout.Companded()) {
    // Each companded byte becomes two output bytes, so out needs twice the input size; the other
    // layouts need no more than the input size.
    for (size_t i = 0; i < bytes; ++i, written += 2) {
      const int16_t v = layout.tag == kTagAlaw ? AlawToLinear(in[i]) : UlawToLinear(in[i]);
      out[written] = static_cast<uint8_t>(v);
      out[written + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    }
    return written;
  }
  switch (layout.bits) {
    case 8:
      // Signed bytes move up by 128 and wrap in the cast: 0x80, which is -128, gives 256 and is
      // stored as 0, while 0xFF gives 127.
      for (size_t i = 0; i < bytes; ++i) out[written++] = static_cast<uint8_t>(layout.dataType == 0 ? in[i] : in[i] + 128);
      return written;
    case 16:
      // An incomplete sample at the end is dropped: 5 bytes give two samples. The 24 and 32-bit
      // loops do the same.
      for (size_t i = 0; i + 1 < bytes; i += 2, written += 2) {
        uint16_t v = big ? static_cast<uint16_t>(in[i] << 8 | in[i + 1]) : static_cast<uint16_t>(in[i] | in[i + 1] << 8);
        if (layout.dataType == 0) v ^= 0x8000;
        out[written] = static_cast<uint8_t>(v);
        out[written + 1] = static_cast<uint8_t>(v >> 8);
      }
      return written;
    case 24:
      for (size_t i = 0; i + 2 < bytes; i += 3, written += 3) {
        for (int b = 0; b < 3; ++b) out[written + b] = in[i + (big ? 2 - b : b)];
      }
      return written;
    case 32:
      for (size_t i = 0; i + 3 < bytes; i += 4, written += 4) {
        uint32_t v = Get4(in + i, big);
        if (layout.Integer32() && layout.dataType == 0) v ^= 0x80000000u;
        Put4(v, out + written, false);
      }
      return written;
    default:
      return 0;
  }
}

}  // namespace raw
