/*
 * Turns the 32-bit test value of each channel into one sample of the wanted format: floats are
 * scaled to the range from -1 up to but not including 1, integers keep their top bits.
 */
#include "audio/null_signal.h"

#include <cstring>

namespace vs::audio {

void NullSignalFrame(const PcmFormat& format, ULONGLONG frame, BYTE* out) {
  for (UINT channel = 0; channel < format.channels; ++channel) {
    int32_t value = NullSignalValue(frame, channel);
    BYTE* sample = out + channel * format.containerBytes;
    if (format.encoding == SampleEncoding::Float) {
      float f = static_cast<float>(value) / 2147483648.0f;
      std::memcpy(sample, &f, 4);
      continue;
    }
    // Keep the significant bits, left-justified in the container.
    uint32_t bits = static_cast<uint32_t>(value) & ~((format.validBits >= 32) ? 0u : (0xFFFFFFFFu >> format.validBits));
    // Flipping the top bit moves silence to the middle of the unsigned range: 0 becomes 0x80 in an
    // 8-bit sample.
    if (format.encoding == SampleEncoding::UnsignedInt) bits ^= 0x80000000u;
    for (UINT b = 0; b < format.containerBytes; ++b) {
      // Stores the top bytes, lowest first: a 16-bit sample uses shifts of 16 and then 24.
      sample[b] = static_cast<BYTE>(bits >> (32 - 8 * (format.containerBytes - b)));
    }
  }
}

}  // namespace vs::audio
