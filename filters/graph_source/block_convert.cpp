/*
 * Converts runs of samples between unsigned 8-bit, signed 16-bit and 32-bit float, with full scale
 * in float at 1.0. ConvertBlock picks a loop from the source width and the target type, and the
 * loops in the unnamed namespace do the work. Sizes go in as source bytes and come back as target
 * bytes, so a caller can tell how much was written. No state is kept between calls, and the target
 * must have room for the result, which may be larger than the source.
 */
#include "filters/graph_source/block_convert.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Applies `convert` to whole samples and ignores a trailing partial one: 7 bytes of 16-bit input
// are 3 samples. The memcpy calls allow unaligned buffers. When Out is wider than In the buffers
// must not overlap, or output would overwrite samples not yet read.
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

// The scale is 2^15 both ways, so 16-bit material taken through float comes back unchanged.
int16_t FloatTo16(float x) {
  // The range of int16_t is lopsided: -1.0 scales to -32768, which fits, but 1.0 scales to 32768,
  // which does not and is held at 32767.
  const float v = x >= 0 ? std::min(x * 32768.0f, 32767.0f) : std::max(x * 32768.0f, -32768.0f);
  // Truncated toward zero; a NaN gives 0, as the 32-bit conversion's low half does.
  return v == v ? static_cast<int16_t>(v) : 0;
}

// A mix is written out in 16 bits sample by sample: eight at a time, with the same clamps, the same
// truncation and the same 0 for a NaN as FloatTo16.
DWORD FloatsTo16(BYTE* target, const BYTE* source, DWORD bytes) {
  const DWORD count = bytes / sizeof(float);
  // The index is shared by both loops, so the scalar one finishes what the groups of eight leave:
  // of 19 samples, 16 go through the vector loop and 3 through FloatTo16.
  DWORD i = 0;
#if defined(__SSE2__)
  const __m128 zero = _mm_setzero_ps(), up = _mm_set1_ps(32768.0f), down = _mm_set1_ps(32768.0f);
  const __m128 top = _mm_set1_ps(32767.0f), bottom = _mm_set1_ps(-32768.0f);
  const auto four = [&](const BYTE* at) {
    const __m128 x = _mm_loadu_ps(reinterpret_cast<const float*>(at));
    const __m128 high = _mm_min_ps(_mm_mul_ps(x, up), top);
    const __m128 low = _mm_max_ps(_mm_mul_ps(x, down), bottom);
    const __m128 positive = _mm_cmpge_ps(x, zero);
    // Selects per lane without a branch: `high` where x is at least 0, `low` elsewhere.
    const __m128 v = _mm_or_ps(_mm_and_ps(positive, high), _mm_andnot_ps(positive, low));
    const __m128i whole = _mm_cvttps_epi32(v);
    // The unordered compare marks NaN lanes and clears them. Without it a NaN would come out as
    // -32768, because _mm_max_ps returns its second operand for a NaN.
    return _mm_andnot_si128(_mm_castps_si128(_mm_cmpunord_ps(x, x)), whole);
  };
  for (; i + 8 <= count; i += 8) {
    const __m128i first = four(source + i * sizeof(float));
    const __m128i second = four(source + (i + 4) * sizeof(float));
    // The values are already clamped, so the saturating pack changes none of them; it narrows them
    // and keeps `first` ahead of `second`.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i * sizeof(int16_t)), _mm_packs_epi32(first, second));
  }
#endif
  for (; i < count; ++i) {
    float x;
    std::memcpy(&x, source + i * sizeof(float), sizeof(float));
    const int16_t out = FloatTo16(x);
    std::memcpy(target + i * sizeof(int16_t), &out, sizeof(out));
  }
  return count * static_cast<DWORD>(sizeof(int16_t));
}

// 16-bit samples to floats over 32768, exact in single precision, so the loop vectorises.
DWORD S16sToFloats(BYTE* target, const BYTE* source, DWORD bytes) {
  const DWORD count = bytes / sizeof(int16_t);
  for (DWORD i = 0; i < count; ++i) {
    int16_t s;
    std::memcpy(&s, source + i * sizeof(int16_t), sizeof(s));
    const float out = static_cast<float>(s) * (1.0f / 32768.0f);
    std::memcpy(target + i * sizeof(float), &out, sizeof(out));
  }
  return count * static_cast<DWORD>(sizeof(float));
}

DWORD Copy(BYTE* target, const BYTE* source, DWORD bytes) {
  std::memmove(target, source, bytes);
  return bytes;
}

}  // namespace

// The float flag is tested before `targetBits`, so the depth is ignored for float output. Where
// source and target types agree, the bytes are copied.
DWORD ConvertBlock(BYTE* target, bool targetFloat, WORD targetBits, const BYTE* source, WORD sourceBits, DWORD bytes) {
  if (sourceBits == 8) {
    // 8-bit samples rest at 128 and the factor is 1/128, so 0 becomes -1.0, 128 becomes 0 and 255
    // becomes 0.9921875.
    if (targetFloat) return Each<uint8_t, float>(target, source, bytes, [](uint8_t u) { return (u - 128) * 0.0078125f; });
    if (targetBits == 16) {
      return Each<uint8_t, int16_t>(target, source, bytes, [](uint8_t u) {
        return static_cast<int16_t>((u - 128) * 0.0078125 * 32767.0);
      });
    }
    return Copy(target, source, bytes);
  }
  if (sourceBits == 16) {
    if (targetFloat) return S16sToFloats(target, source, bytes);
    if (targetBits == 8) {
      return Each<int16_t, uint8_t>(target, source, bytes, [](int16_t s) {
        // Each half has its own divisor so that both extremes are reached: 32767 gives 255, 0
        // gives 128 and -32768 gives 0.
        const double v = s >= 0 ? s / 32767.0 * 127.0 + 128.0 : s / 32768.0 * 128.0 + 128.0;
        return static_cast<uint8_t>(v);
      });
    }
    return Copy(target, source, bytes);
  }
  if (sourceBits == 32) {
    if (targetFloat) return Copy(target, source, bytes);
    if (targetBits == 16) return FloatsTo16(target, source, bytes);
    return Each<float, uint8_t>(target, source, bytes, [](float x) {
      // 1.0 would give 256, which wraps in a byte, hence the limit of 255; -1.0 gives 0.
      const float v = x >= 0 ? std::min(x * 128.0f + 128.0f, 255.0f) : std::max(x * 128.0f + 128.0f, 0.0f);
      return static_cast<uint8_t>(v);
    });
  }
  return Copy(target, source, bytes);
}
