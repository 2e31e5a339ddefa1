/*
 * Converts interleaved samples between 8, 16, 20, 24 and 32-bit PCM and 32-bit float. Setting
 * either format picks a kernel from a table indexed by source and target depth, along with the
 * byte widths, so both formats must be set before a conversion does anything. `Convert` goes from
 * one buffer to another; `ConvertInPlace` works in pieces through a stack buffer, since the
 * kernels' pointers are declared not to overlap. The formats are kept as pointers, and the
 * source's channel count is read again at each call, while a changed depth is noticed only after
 * setting a format again.
 */
#include "common/wave/sample_converter.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "common/dsp/sample_engine.h"
#include "common/dsp/vector_clones.h"
#include "common/wave/wave_format.h"

// Samples are loaded and stored through memcpy: buffers need no alignment, and the loops stay
// simple enough for the compiler to vectorise.
static_assert(std::endian::native == std::endian::little);

namespace {

// The order is that of the rows and columns in the tables below, so a new depth has to be added to
// them in the same place. `kDepthNone` equals the count, one past the last index, and must be
// ruled out before a table is used.
enum Depth { kDepth8, kDepth16, kDepth20, kDepth24, kDepth32, kDepthFloat, kDepthCount, kDepthNone = kDepthCount };

constexpr size_t kContainerBytes[kDepthCount] = {1, 2, 3, 3, 4, 4};

// Goes by the container, with one exception: a 24-bit extensible record with 20 valid bits counts
// as 20. So 24 valid bits in a container of 32 are handled as plain 32-bit samples, and 64-bit
// float has no depth here.
Depth DepthOf(const WaveFormat& format) {
  const WORD bits = format.BitsPerSample();
  if (format.IsFloat()) return bits == 32 ? kDepthFloat : kDepthNone;
  if (!format.IsPcm()) return kDepthNone;
  switch (bits) {
    case 8: return kDepth8;
    case 16: return kDepth16;
    case 20: return kDepth20;
    case 24:
      return format.FormatTag() == kWaveFormatExtensible && format.ValidBitsField() == 20 ? kDepth20 : kDepth24;
    case 32: return kDepth32;
    default: return kDepthNone;
  }
}

inline int16_t Load16(const BYTE* p, size_t i) {
  int16_t v;
  std::memcpy(&v, p + 2 * i, 2);
  return v;
}
inline void Store16(BYTE* p, size_t i, int32_t v) {
  const auto s = static_cast<int16_t>(v);
  std::memcpy(p + 2 * i, &s, 2);
}
inline int32_t Load24(const BYTE* p, size_t i) { return sample_forms::Read24(p + 3 * i); }
inline void Store24(BYTE* p, size_t i, int32_t v) { sample_forms::Write24(p + 3 * i, v); }
inline int32_t Load32(const BYTE* p, size_t i) {
  int32_t v;
  std::memcpy(&v, p + 4 * i, 4);
  return v;
}
inline void Store32(BYTE* p, size_t i, int32_t v) { std::memcpy(p + 4 * i, &v, 4); }
inline float LoadFloat(const BYTE* p, size_t i) {
  float v;
  std::memcpy(&v, p + 4 * i, 4);
  return v;
}
inline void StoreFloat(BYTE* p, size_t i, float v) { std::memcpy(p + 4 * i, &v, 4); }

// f x scale limited to [low, high] and truncated toward zero. The limits are applied to the full
// value before it becomes an integer; NaN takes the low limit.
inline int32_t Scale(float f, double scale, double low, double high) {
  // The product is taken in double because 2147483647, the high limit for 32 bits, has no exact
  // float. An input of 1.0 gives 32768 at 16 bits and is cut to 32767, while -1.0 reaches -32768
  // exactly.
  double x = static_cast<double>(f) * scale;
  x = x > low ? x : low;
  x = x < high ? x : high;
  return static_cast<int32_t>(x);
}

// Each kernel also has a clone for AVX2 (common/dsp/vector_clones.h): with its byte shuffles the
// 3-byte samples vectorise too.

constexpr float k2m7 = 1.0f / 128.0f;
// Powers of two are exact in float, so the product adds no rounding of its own: 16384 x 1/32768 is
// exactly 0.5.
constexpr float k2m15 = 1.0f / 32768.0f;
constexpr float k2m23 = 1.0f / 8388608.0f;
constexpr float k2m31 = 1.0f / 2147483648.0f;

// In pieces of 2 KiB: above that the C library moves with string instructions, several times
// slower than its vector moves on some processors.
template <size_t Bytes>
void Copy(const BYTE* __restrict s, BYTE* __restrict d, size_t n) {
  constexpr size_t kPiece = 2048;
  const size_t total = n * Bytes;
  size_t at = 0;
  for (; at + kPiece <= total; at += kPiece) std::memcpy(d + at, s + at, kPiece);
  std::memcpy(d + at, s + at, total - at);
}

// From 8-bit unsigned.
VS_VECTOR_CLONES void U8To16(const BYTE* __restrict s, BYTE* __restrict d, size_t n) {
  // 8-bit silence is 128, so the offset goes first: 128 gives 0, 0 gives -32768 and 255 gives 127
  // x 256 = 32512.
  for (size_t i = 0; i < n; ++i) Store16(d, i, (s[i] - 128) * 256);
}
VS_VECTOR_CLONES void U8To24(const BYTE* __restrict s, BYTE* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i) Store24(d, i, (s[i] - 128) * 65536);
}
VS_VECTOR_CLONES void U8To32(const BYTE* __restrict s, BYTE* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i) Store32(d, i, (s[i] - 128) * 16777216);
}
VS_VECTOR_CLONES void U8ToFloat(const BYTE* __restrict s, BYTE* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i) StoreFloat(d, i, static_cast<float>(s[i] - 128) * k2m7);
}

// From 16-bit.
VS_VECTOR_CLONES void S16To8(const BYTE* __restrict s, BYTE* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<BYTE>((Load16(s, i) >> 8) + 128);
}
VS_VECTOR_CLONES void S16To24(const BYTE* __restrict s, BYTE* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i) Store24(d, i, Load16(s, i) * 256);
}
VS_VECTOR_CLONES void S16To32(const BYTE* __restrict s, BYTE* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i) Store32(d, i, Load16(s, i) * 65536);
}
VS_VECTOR_CLONES void S16ToFloat(const BYTE* __restrict s, BYTE* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i) StoreFloat(d, i, static_cast<float>(Load16(s, i)) * k2m15);
}

// From 20 or 24 bits.
VS_VECTOR_CLONES void S24To8(const BYTE* __restrict s, BYTE* __restrict d, size_t n) {
  // The top byte alone is the 8-bit result. It is read as signed before the offset: 0x80 is -128
  // and becomes 0.
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<BYTE>(static_cast<int8_t>(s[3 * i + 2]) + 128);
}
VS_VECTOR_CLONES void S24To16(const BYTE* __restrict s, BYTE* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    d[2 * i] = s[3 * i + 1];
    d[2 * i + 1] = s[3 * i + 2];
  }
}
VS_VECTOR_CLONES void S24To20(const BYTE* __restrict s, BYTE* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // Clears the four bits that 20-bit data doesn't use, all of them in the lowest byte: 0x12345F
    // becomes 0x123450.
    d[3 * i] = static_cast<BYTE>(s[3 * i] & 0xF0);
    d[3 * i + 1] = s[3 * i + 1];
    d[3 * i + 2] = s[3 * i + 2];
  }
}
VS_VECTOR_CLONES void S24To32(const BYTE* __restrict s, BYTE* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i) Store32(d, i, Load24(s, i) * 256);
}
VS_VECTOR_CLONES void S24ToFloat(const BYTE* __restrict s, BYTE* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i) StoreFloat(d, i, static_cast<float>(Load24(s, i)) * k2m23);
}

// From 32 bits.
VS_VECTOR_CLONES void S32To8(const BYTE* __restrict s, BYTE* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<BYTE>((Load32(s, i) >> 24) + 128);
}
VS_VECTOR_CLONES void S32To16(const BYTE* __restrict s, BYTE* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i) Store16(d, i, Load32(s, i) >> 16);
}
VS_VECTOR_CLONES void S32To24(const BYTE* __restrict s, BYTE* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i) Store24(d, i, Load32(s, i) >> 8);
}
VS_VECTOR_CLONES void S32To20(const BYTE* __restrict s, BYTE* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i) Store24(d, i, (Load32(s, i) >> 8) & ~0xF);
}
VS_VECTOR_CLONES void S32ToFloat(const BYTE* __restrict s, BYTE* __restrict d, size_t n) {
  // A float holds 24 significant bits, so large values are rounded: 2147483647 becomes exactly
  // 1.0.
  for (size_t i = 0; i < n; ++i) StoreFloat(d, i, static_cast<float>(Load32(s, i)) * k2m31);
}

// From float.
VS_VECTOR_CLONES void FloatTo8(const BYTE* __restrict s, BYTE* __restrict d, size_t n) {
  // Offset before truncation; limiting the offset value to [0, 255] is limiting f x 128 to
  // [-128, 127].
  for (size_t i = 0; i < n; ++i) {
    // With the offset added first, truncation rounds down, as the shifts in the integer kernels
    // do: -0.001 gives 127.872 and so 127, where truncating before the offset would give 128.
    double x = static_cast<double>(LoadFloat(s, i)) * 128.0 + 128.0;
    x = x > 0.0 ? x : 0.0;
    x = x < 255.0 ? x : 255.0;
    d[i] = static_cast<BYTE>(static_cast<int32_t>(x));
  }
}
VS_VECTOR_CLONES void FloatTo16(const BYTE* __restrict s, BYTE* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i) Store16(d, i, Scale(LoadFloat(s, i), 32768.0, -32768.0, 32767.0));
}
VS_VECTOR_CLONES void FloatTo24(const BYTE* __restrict s, BYTE* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i) Store24(d, i, Scale(LoadFloat(s, i), 8388608.0, -8388608.0, 8388607.0));
}
VS_VECTOR_CLONES void FloatTo20(const BYTE* __restrict s, BYTE* __restrict d, size_t n) {
  // The mask comes after the limits and rounds down for negative values too: -1 becomes -16.
  for (size_t i = 0; i < n; ++i) Store24(d, i, Scale(LoadFloat(s, i), 8388608.0, -8388608.0, 8388607.0) & ~0xF);
}
VS_VECTOR_CLONES void FloatTo32(const BYTE* __restrict s, BYTE* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i) Store32(d, i, Scale(LoadFloat(s, i), 2147483648.0, -2147483648.0, 2147483647.0));
}

// By source and target depth; null on the diagonal, where the data is copied.
constexpr SampleConverter::Kernel kKernels[kDepthCount][kDepthCount] = {
    /* 8 */ {nullptr, U8To16, U8To24, U8To24, U8To32, U8ToFloat},
    /* 16 */ {S16To8, nullptr, S16To24, S16To24, S16To32, S16ToFloat},
    /* 20 */ {S24To8, S24To16, nullptr, nullptr, S24To32, S24ToFloat},
    /* 24 */ {S24To8, S24To16, S24To20, nullptr, S24To32, S24ToFloat},
    /* 32 */ {S32To8, S32To16, S32To20, S32To24, nullptr, S32ToFloat},
    /* float */ {FloatTo8, FloatTo16, FloatTo20, FloatTo24, FloatTo32, nullptr},
};

constexpr SampleConverter::Kernel kCopies[kDepthCount] = {Copy<1>, Copy<2>, Copy<3>, Copy<3>, Copy<4>, Copy<4>};

}  // namespace

void SampleConverter::SetSource(const WaveFormat* format) {
  source_ = format;
  Select();
}

void SampleConverter::SetTarget(const WaveFormat* format) {
  target_ = format;
  Select();
}

// Clears the old choice first, so that a missing format or a depth without a kernel leaves nothing
// selected instead of the routine for an earlier pair.
void SampleConverter::Select() {
  kernel_ = nullptr;
  copyOnly_ = false;
  if (!source_ || !target_) return;
  const Depth from = DepthOf(*source_);
  const Depth to = DepthOf(*target_);
  if (from == kDepthNone || to == kDepthNone) return;
  kernel_ = kKernels[from][to];
  // 20 and 24 bits share the container, so 20 into 24 is a copy too.
  if (!kernel_) {
    kernel_ = kCopies[from];
    copyOnly_ = true;
  }
  sourceBytes_ = kContainerBytes[from];
  targetBytes_ = kContainerBytes[to];
}

size_t SampleConverter::SampleCount(DWORD frames) const {
  return static_cast<size_t>(frames) * (source_ ? source_->Channels() : 0);
}

void SampleConverter::ConvertInPlace(void* data, DWORD frames) const {
  // A copy in place would change nothing, so it is skipped.
  if (!kernel_ || copyOnly_ || !data) return;
  // Each piece is converted into a buffer of its own and then stored: growing conversions go from
  // the last piece back, shrinking ones forward, so no sample is overwritten before it is read.
  constexpr size_t kPiece = 1024;
  // Sized for the widest container, 4 bytes a sample.
  BYTE converted[kPiece * 4];
  auto* bytes = static_cast<BYTE*>(data);
  const size_t total = SampleCount(frames);
  const bool backward = targetBytes_ > sourceBytes_;
  for (size_t done = 0; done < total;) {
    const size_t count = total - done < kPiece ? total - done : kPiece;
    // For 2500 samples growing from 2 to 3 bytes, the first piece starts at sample 1476: it is
    // read from byte 2952 and stored from byte 4428, while the samples still to be read end at
    // byte 2952. The last piece then takes the remaining 452 from the start.
    const size_t first = backward ? total - done - count : done;
    kernel_(bytes + first * sourceBytes_, converted, count);
    std::memcpy(bytes + first * targetBytes_, converted, count * targetBytes_);
    done += count;
  }
}

// The buffers must not overlap, and `target` needs room for every sample at the target's width.
// Unlike in place, equal depths are not skipped here: the copy kernel moves the data across.
void SampleConverter::Convert(const void* source, DWORD frames, void* target) const {
  if (!kernel_ || !source || !target) return;
  kernel_(static_cast<const BYTE*>(source), static_cast<BYTE*>(target), SampleCount(frames));
}
