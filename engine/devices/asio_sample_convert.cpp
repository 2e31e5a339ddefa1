/*
 * Converts the samples of one channel between the driver's types and float, one sample at a time.
 * Both directions reduce the type to a base form that ignores byte order, and handle byte order
 * apart by swapping the whole buffer, so the per-sample code deals only with little-endian values.
 * Integers are scaled by a power of two each way, and the forms with fewer valid bits than their
 * 32-bit container share one branch.
 */
#include "engine/devices/asio_sample_convert.h"

#include <cstdint>
#include <cstring>

#include "common/dsp/sample_engine.h"

namespace {

// The big-endian types are the low numbers; the little-endian twin of each is 16 higher.
bool IsMsb(ASIOSampleType type) { return (type >= 0 && type <= 4) || (type >= 8 && type <= 11); }

// Reverses the bytes of each sample, so 12 34 56 becomes 56 34 12. A second call undoes the first.
void SwapSamples(ASIOSampleType type, BYTE* bytes, LONG frames) {
  const LONG size = AsioSampleBytes(type);
  for (LONG i = 0; i < frames; ++i, bytes += size) {
    for (LONG a = 0, b = size - 1; a < b; ++a, --b) {
      const BYTE t = bytes[a];
      bytes[a] = bytes[b];
      bytes[b] = t;
    }
  }
}

int32_t Load32(const BYTE* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return static_cast<int32_t>(v);
}
void Store32(BYTE* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The value of a container whose low `bits` are valid, sign-extended, written back as the table says.
int32_t SignExtendInPlace(BYTE* p, int bits) {
  uint32_t v = static_cast<uint32_t>(Load32(p));
  const uint32_t sign = 1u << (bits - 1);
  // With 16 bits, 0x0000FFFE reaches the sign bit 0x8000 and becomes 0xFFFFFFFE, which is -2. A
  // value already extended passes unchanged.
  if (v >= sign) {
    v |= ~((1u << bits) - 1u);
    Store32(p, v);
  }
  return static_cast<int32_t>(v);
}

// y on the scale 2^(bits - 1), the one samples come in with, so that integer material passes
// unchanged; limited to the form's range and truncated toward zero.
int32_t Scaled(double y, int bits) {
  // Shifted in 64 bits, since 32-bit samples need 2^31, which an int cannot hold. For 16 bits, 1.0
  // would give 32768 and is limited to 32767, while -1.0 gives -32768.
  const double full = static_cast<double>(int64_t{1} << (bits - 1));
  double v = y * full;
  v = v < -full ? -full : v;
  v = v > full - 1.0 ? full - 1.0 : v;
  return static_cast<int32_t>(v);
}

// Masking with 15 lets a type and its twin share a case: 9 and 25 both give 18.
int ValidBits(ASIOSampleType type) {
  switch (type & 15) {
    case 8: return 16;
    case 9: return 18;
    case 10: return 20;
    default: return 24;
  }
}

}  // namespace

bool AsioTypeConverts(ASIOSampleType type) {
  return (type >= 0 && type <= 4) || (type >= 8 && type <= 11) || (type >= 16 && type <= 20) ||
         (type >= 24 && type <= 27);
}

// The result tells whether the type is convertible, not whether anything was written: a null
// buffer or no frames still gives true for a known type. MSB data stays swapped afterwards, so the
// same buffer must not be converted twice.
bool AsioToFloat(ASIOSampleType type, void* driver, float* out, LONG frames) {
  if (!AsioTypeConverts(type) || !driver || !out || frames <= 0) return AsioTypeConverts(type);
  auto* bytes = static_cast<BYTE*>(driver);
  if (IsMsb(type)) SwapSamples(type, bytes, frames);
  const ASIOSampleType base = type >= 16 ? type - 16 : type;
  for (LONG i = 0; i < frames; ++i) {
    switch (base) {
      case 0: {
        int16_t s;
        std::memcpy(&s, bytes + i * 2, 2);
        out[i] = static_cast<float>(s / 32768.0);
        break;
      }
      case 1: out[i] = static_cast<float>(sample_forms::Read24(bytes + i * 3) / 8388608.0); break;
      case 2: out[i] = static_cast<float>(Load32(bytes + i * 4) / 2147483648.0); break;
      case 3: std::memcpy(&out[i], bytes + i * 4, 4); break;
      case 4: {
        double d;
        std::memcpy(&d, bytes + i * 8, 8);
        out[i] = static_cast<float>(d);
        break;
      }
      default: {
        const int bits = ValidBits(base);
        // The divisor is half the range: 131072 for 18 bits, so the lowest value becomes exactly
        // -1.0.
        out[i] = static_cast<float>(SignExtendInPlace(bytes + i * 4, bits) / static_cast<double>(1u << (bits - 1)));
        break;
      }
    }
  }
  return true;
}

bool AsioFromFloat(ASIOSampleType type, const float* in, void* driver, LONG frames) {
  if (!AsioTypeConverts(type) || !driver || !in || frames <= 0) return AsioTypeConverts(type);
  auto* bytes = static_cast<BYTE*>(driver);
  const ASIOSampleType base = type >= 16 ? type - 16 : type;
  for (LONG i = 0; i < frames; ++i) {
    const double y = in[i];
    switch (base) {
      case 0: {
        const auto s = static_cast<uint16_t>(Scaled(y, 16));
        std::memcpy(bytes + i * 2, &s, 2);
        break;
      }
      case 1: {
        const auto s = static_cast<uint32_t>(Scaled(y, 24));
        BYTE* p = bytes + i * 3;
        p[0] = static_cast<BYTE>(s);
        p[1] = static_cast<BYTE>(s >> 8);
        p[2] = static_cast<BYTE>(s >> 16);
        break;
      }
      case 2: Store32(bytes + i * 4, static_cast<uint32_t>(Scaled(y, 32))); break;
      // Both float forms are copied without the limits that Scaled puts on integers.
      case 3: std::memcpy(bytes + i * 4, &in[i], 4); break;
      case 4: std::memcpy(bytes + i * 8, &y, 8); break;
      default: {
        const int bits = ValidBits(base);
        // Clears the bits above the valid ones: -1 in 16 bits is stored as 0x0000FFFF.
        // SignExtendInPlace restores the sign on the way back.
        const uint32_t mask = (1u << bits) - 1u;
        Store32(bytes + i * 4, static_cast<uint32_t>(Scaled(y, bits)) & mask);
        break;
      }
    }
  }
  // Swapped last, because the loop writes little-endian values.
  if (IsMsb(type)) SwapSamples(type, bytes, frames);
  return true;
}
