/*
 * Converts a sample rate to and from its ten-byte extended form with double arithmetic, so no
 * native 80-bit type is needed.
 */
#include "modules/aiff_format/extended_rate.h"

#include <cmath>

void WriteExtendedRate(uint32_t rate, uint8_t bytes[10]) {
  for (int i = 0; i < 10; ++i) bytes[i] = 0;
  if (rate == 0) return;
  int exponent = 0;
  double fraction = std::frexp(static_cast<double>(rate), &exponent);  // 0.5 <= fraction < 1
  // The value equals 2 * fraction times 2^(exponent - 1), so the bias of 16383 becomes 16382 here:
  // 44100 gives exponent 16 and field 0x400E.
  const uint32_t field = static_cast<uint32_t>(exponent + 16382);
  bytes[0] = static_cast<uint8_t>(field >> 8);
  bytes[1] = static_cast<uint8_t>(field);
  for (int half = 0; half < 2; ++half) {
    fraction = std::ldexp(fraction, 32);
    const double whole = std::floor(fraction);
    const uint32_t word = static_cast<uint32_t>(whole);
    fraction -= whole;
    for (int i = 0; i < 4; ++i) bytes[2 + 4 * half + i] = static_cast<uint8_t>(word >> (24 - 8 * i));
  }
}

uint32_t ReadExtendedRate(const uint8_t bytes[10]) {
  const bool negative = (bytes[0] & 0x80) != 0;
  const int exponent = ((bytes[0] & 0x7F) << 8) | bytes[1];
  uint32_t high = 0;
  uint32_t low = 0;
  for (int i = 0; i < 4; ++i) {
    high = high << 8 | bytes[2 + i];
    low = low << 8 | bytes[6 + i];
  }
  if (exponent == 0 && high == 0 && low == 0) return 0;
  if (negative || exponent == 0x7FFF) return 0;
  // The top bit of high is the integer bit, so 44100 comes back as 0xAC440000 times 2^-16.
  const double value = std::ldexp(static_cast<double>(high), exponent - 16383 - 31) +
                       std::ldexp(static_cast<double>(low), exponent - 16383 - 63);
  if (!(value < 4294967296.0)) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(value);
}
