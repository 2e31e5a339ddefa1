#include "common/codec/g711.h"

#include <bit>

namespace {

constexpr int16_t kSegmentEnds[8] = {0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF, 0x3FFF, 0x7FFF};
constexpr int kUlawBias = 0x84;

// The index of the first segment end at or above `value`, or 8: from the value's highest bit, as
// each end is one less than a power of two (0xFF, 0x1FF, ... 0x7FFF).
int Segment(int value) {
  if (value <= kSegmentEnds[0]) return 0;
  if (value > kSegmentEnds[7]) return 8;
  return std::bit_width(static_cast<unsigned>(value)) - 8;
}

}  // namespace

uint8_t LinearToUlaw(int16_t sample) {
  const int x = sample;
  int magnitude;
  int mask;
  if (x < 0) {
    magnitude = kUlawBias - x;
    mask = 0x7F;
  } else {
    magnitude = x + kUlawBias;
    mask = 0xFF;
  }
  const int s = Segment(magnitude);
  if (s == 8) return static_cast<uint8_t>(0x7F ^ mask);
  return static_cast<uint8_t>(((s << 4) | ((magnitude >> (s + 3)) & 0x0F)) ^ mask);
}

uint8_t LinearToAlaw(int16_t sample) {
  int x = sample;
  int mask;
  if (x >= 0) {
    mask = 0xD5;
  } else {
    mask = 0x55;
    // The negative side is offset by half the smallest step; values of -1 to -7 would otherwise go
    // below zero and code as the far end of segment 0 (-248) instead of -8.
    x = -x - 8;
    if (x < 0) x = 0;
  }
  const int s = Segment(x);
  if (s == 8) return static_cast<uint8_t>(0x7F ^ mask);
  const int bits = s < 2 ? (x >> 4) & 0x0F : (x >> (s + 3)) & 0x0F;
  return static_cast<uint8_t>(((s << 4) | bits) ^ mask);
}

int16_t UlawToLinear(uint8_t code) {
  const int u = static_cast<uint8_t>(~code);
  const int t = (((u & 0x0F) << 3) + kUlawBias) << ((u & 0x70) >> 4);
  return static_cast<int16_t>((u & 0x80) ? kUlawBias - t : t - kUlawBias);
}

int16_t AlawToLinear(uint8_t code) {
  const int a = code ^ 0x55;
  int t = (a & 0x0F) << 4;
  const int s = (a & 0x70) >> 4;
  if (s == 0) {
    t += 8;
  } else if (s == 1) {
    t += 0x108;
  } else {
    t = (t + 0x108) << (s - 1);
  }
  return static_cast<int16_t>((a & 0x80) ? t : -t);
}
