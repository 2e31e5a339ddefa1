// Gain accumulation into 64-bit accumulators: the exact step, one truncation toward zero per
// accumulation, and a run of it that takes a packed 32-bit form wherever that gives the same value.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wide_accumulate {

// A sum that leaves the accumulator's range (only absurd gains get there) is limited rather than
// left undefined.
template <class T>
inline T Truncate(double v) {
  constexpr double low = static_cast<double>(INT64_MIN);
  constexpr double high = 9223372036854774784.0;  // the largest double below 2^63
  if constexpr (sizeof(T) == 4) {
    v = v >= -2147483648.0 ? v : -2147483648.0;
    v = v <= 2147483647.0 ? v : 2147483647.0;
  } else {
    v = v >= low ? v : low;
    v = v <= high ? v : high;
  }
  return static_cast<T>(v);
}

inline void MulAdd(int64_t& a, int32_t s, float g) {
  a = Truncate<int64_t>(static_cast<double>(s) * static_cast<double>(g) + static_cast<double>(a));
}

// MulAdd over `count` accumulators, even ones with gain g0 and odd ones with g1. Baseline x86-64
// has no packed conversion between doubles and 64-bit integers, so pairs whose accumulators and
// sums lie inside 32 bits go through the 32-bit conversions: there the double sum is the same,
// and its truncation to 32 bits is the truncation to 64. Any other pair takes the exact step.
inline void MulAddRun(int64_t* a, const int32_t* s, size_t count, float g0, float g1) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128d gains = _mm_set_pd(static_cast<double>(g1), static_cast<double>(g0));
  const __m128i invalid = _mm_set1_epi32(INT32_MIN);
  for (; i + 2 <= count; i += 2) {
    const __m128i wide = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i low = _mm_shuffle_epi32(wide, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i high = _mm_shuffle_epi32(wide, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128i samples = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i));
    const __m128d sum = _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(samples), gains), _mm_cvtepi32_pd(low));
    const __m128i t = _mm_cvttpd_epi32(sum);
    // Both accumulators are 32-bit values when their high words are the sign of their low words.
    // The conversion gives INT32_MIN for sums out of range and NaN; a true INT32_MIN only costs
    // the exact step.
    const __m128i narrow = _mm_cmpeq_epi32(high, _mm_srai_epi32(low, 31));
    const __m128i good = _mm_andnot_si128(_mm_cmpeq_epi32(t, invalid), narrow);
    if ((_mm_movemask_epi8(good) & 0xFF) == 0xFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i), _mm_unpacklo_epi32(t, _mm_srai_epi32(t, 31)));
    } else {
      MulAdd(a[i], s[i], g0);
      MulAdd(a[i + 1], s[i + 1], g1);
    }
  }
#endif
  for (; i < count; ++i) MulAdd(a[i], s[i], (i & 1) != 0 ? g1 : g0);
}

}  // namespace wide_accumulate
