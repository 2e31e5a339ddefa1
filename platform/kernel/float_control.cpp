#include "kernel/float_control.h"

#include <xmmintrin.h>

#include <cstdint>

namespace {

// (abstract bit, SSE bit, x87 bit) of each exception mask.
struct MaskBit {
  unsigned int word;
  uint32_t sse;
  uint16_t x87;
};
constexpr MaskBit kMasks[] = {
    {_EM_INVALID, 0x0080, 0x0001},  {_EM_DENORMAL, 0x0100, 0x0002}, {_EM_ZERODIVIDE, 0x0200, 0x0004},
    {_EM_OVERFLOW, 0x0400, 0x0008}, {_EM_UNDERFLOW, 0x0800, 0x0010}, {_EM_INEXACT, 0x1000, 0x0020},
};
constexpr unsigned int kKnown = _MCW_EM | _MCW_RC;

unsigned int WordFromSse(uint32_t csr) {
  unsigned int word = 0;
  for (const MaskBit& bit : kMasks) {
    if (csr & bit.sse) word |= bit.word;
  }
  // Both registers encode rounding as 0 nearest, 1 down, 2 up, 3 toward zero.
  word |= ((csr >> 13) & 3u) << 8;
  return word;
}

uint32_t SseFromWord(uint32_t csr, unsigned int word) {
  for (const MaskBit& bit : kMasks) csr = (word & bit.word) ? (csr | bit.sse) : (csr & ~bit.sse);
  return (csr & ~(3u << 13)) | (((word >> 8) & 3u) << 13);
}

uint16_t X87FromWord(uint16_t cw, unsigned int word) {
  for (const MaskBit& bit : kMasks) cw = (word & bit.word) ? (cw | bit.x87) : static_cast<uint16_t>(cw & ~bit.x87);
  return static_cast<uint16_t>((cw & ~(3u << 10)) | (((word >> 8) & 3u) << 10));
}

}  // namespace

unsigned int _control87(unsigned int value, unsigned int mask) {
  const uint32_t csr = _mm_getcsr();
  const unsigned int before = WordFromSse(csr);
  mask &= kKnown;
  if (mask == 0) return before;
  const unsigned int word = (before & ~mask) | (value & mask);
  // Clear pending flags first: unmasking an exception whose flag is set would raise it at once.
  _mm_setcsr(SseFromWord(csr, word) & ~0x3Fu);
  uint16_t cw = 0;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  cw = X87FromWord(cw, word);
  __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(cw));
  return before;
}

unsigned int _controlfp(unsigned int value, unsigned int mask) { return _control87(value, mask); }
