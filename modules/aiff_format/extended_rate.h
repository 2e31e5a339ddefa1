// The sample rate of an AIFF "COMM" chunk: an 80-bit IEEE 754 extended-precision number,
// big-endian: sign and 15-bit exponent, then the 64-bit mantissa with its explicit integer bit.
#pragma once

#include <cstdint>

void WriteExtendedRate(uint32_t rate, uint8_t bytes[10]);
// Truncated toward zero and limited to the unsigned 32-bit range; negative values, infinities
// and not-a-numbers give 0.
uint32_t ReadExtendedRate(const uint8_t bytes[10]);
