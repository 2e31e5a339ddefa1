// Copying runs of 32-bit pixels between surfaces and within one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vs::ui {

// `count` pixels from `from` to `to`; the runs may overlap. Rows of a wide window are several
// kilobytes, where the C library's copy turns to `rep movsb`, which some processors run ten times
// slower at certain distances between source and target; plain vector moves keep a steady speed.
inline void MovePixels(uint32_t* to, const uint32_t* from, size_t count) {
#if defined(__SSE2__)
  if (to == from || count == 0) return;
  size_t i = 0;
  if (to < from || to >= from + count) {
    // Forward: each block is read before the ones it overwrites.
    for (; i + 4 <= count; i += 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    }
    for (; i < count; ++i) to[i] = from[i];
    return;
  }
  // Backward, as the target lies within the source's run after its start.
  size_t n = count;
  for (; n >= 4; n -= 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 4),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n - 4)));
  }
  for (; n > 0; --n) to[n - 1] = from[n - 1];
#else
  std::memmove(to, from, count * sizeof(uint32_t));
#endif
}

}  // namespace vs::ui
