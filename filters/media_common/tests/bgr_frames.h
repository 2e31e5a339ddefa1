// Frames of a picture that moves, for the video filters' tests and benchmarks: 24-bit BGR rows
// padded to 4 bytes, the first row in memory the bottom one as in a bottom-up bitmap. Blue grows to
// the right and with the frame, green is the row's number from the bottom (modulo 256), and red is a
// checkerboard of 16-pixel squares that moves 2 pixels a frame.
#pragma once

#include <cstddef>
#include <vector>

#include "kernel/types.h"

namespace mediatest {

inline size_t BgrRowBytes(int width) { return (size_t(width) * 3 + 3) & ~size_t(3); }

inline std::vector<BYTE> BgrFrames(int width, int height, int count) {
  const size_t row = BgrRowBytes(width);
  std::vector<BYTE> bytes(row * height * count);
  for (int f = 0; f < count; ++f) {
    for (int y = 0; y < height; ++y) {
      BYTE* p = bytes.data() + (size_t(f) * height + y) * row;
      for (int x = 0; x < width; ++x) {
        p[3 * x] = static_cast<BYTE>(x + 4 * f);
        p[3 * x + 1] = static_cast<BYTE>(y);
        p[3 * x + 2] = static_cast<BYTE>(((x + 2 * f) / 16 + y / 16) % 2 ? 200 : 40);
      }
    }
  }
  return bytes;
}

}  // namespace mediatest
