// The test signal of the null input: a sawtooth that rises by 2^20 per frame (a period of 4096
// frames), each channel a quarter period after the one before, taken as the top bits of a 32-bit
// value. Tests compare captured data with it bit for bit.
#pragma once

#include "audio/pcm_format.h"

namespace vs::audio {

inline int32_t NullSignalValue(ULONGLONG frame, UINT channel) {
  return static_cast<int32_t>(static_cast<uint32_t>(frame * 0x00100000u + channel * 0x40000000u));
}

// Writes one frame of the signal in `format`.
VS_PLATFORM_API void NullSignalFrame(const PcmFormat& format, ULONGLONG frame, BYTE* out);

}  // namespace vs::audio
