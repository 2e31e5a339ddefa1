// G.721 ADPCM at 32 kbit/s: one 4-bit code per sample, in the fixed-point arithmetic of the
// recommendation, so that a decoder fed an encoder's codes tracks the encoder's reconstruction
// exactly. One state per coded channel.
#pragma once

#include <cstdint>

struct G721State {
  int32_t yl;      // long-term (locked) scale factor
  int16_t yu;      // short-term (unlocked) scale factor
  int16_t dms;     // short-term average of the magnitude
  int16_t dml;     // long-term average of the magnitude
  int16_t ap;      // speed control
  int16_t a[2];    // pole predictor coefficients
  int16_t b[6];    // zero predictor coefficients
  int16_t pk[2];   // signs of the last two partial reconstructions
  int16_t dq[6];   // last quantized differences, 4-bit exponent and 6-bit mantissa form
  int16_t sr[2];   // last reconstructed signals, same form
  uint8_t td;      // tone detect
};

void G721Reset(G721State& state);
// Returns the code (0 to 15) of a signed 16-bit sample.
uint8_t G721Encode(int16_t sample, G721State& state);
// Returns the signed 16-bit sample of a code; only its low four bits count.
int16_t G721Decode(uint8_t code, G721State& state);
