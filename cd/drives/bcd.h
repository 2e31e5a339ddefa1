// Binary-coded decimal as the sub-channel, the PMA and the vendor cue sheets carry it.
#pragma once

#include <cstdint>

namespace drivelib {

inline uint8_t FromBcd(uint8_t v) { return static_cast<uint8_t>((v >> 4) * 10 + (v & 0x0F)); }
// Two digits; a negative value reads as 0.
inline uint8_t ToBcd(int32_t v) {
  if (v < 0) v = 0;
  return static_cast<uint8_t>(((v / 10 % 10) << 4) | (v % 10));
}
// Minutes, seconds and frames of a block count, each as two BCD digits.
inline void PutBcdMsf(uint8_t* at, int32_t blocks) {
  if (blocks < 0) blocks = 0;
  at[0] = ToBcd(blocks / 4500);
  at[1] = ToBcd(blocks / 75 % 60);
  at[2] = ToBcd(blocks % 75);
}

}  // namespace drivelib
