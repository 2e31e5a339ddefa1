// G.711 companding: signed 16-bit linear samples to and from 8-bit A-law and µ-law codes.
#pragma once

#include <cstdint>

uint8_t LinearToUlaw(int16_t sample);
uint8_t LinearToAlaw(int16_t sample);
int16_t UlawToLinear(uint8_t code);
int16_t AlawToLinear(uint8_t code);
