// The AU writer's sample encoders and the AU reader's decoders, between the little-endian samples
// of the stream system (8-bit unsigned, 16, 24 and 32-bit signed, 32-bit float) and the file's
// encodings. Integers pass between their own widths unchanged; float meets 24 bits at one scale,
// 2^23, both ways.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/codec/g721.h"

namespace au {

// Encodes `samples` interleaved samples of `inputBits` (8, 16, 24, or 32 for float) into `out` in
// the file form of `encoding`; returns the bytes written. Linear encodings take only their own
// input width (8 for code 2, 16 for code 3, 24 or float for code 4). G.721 uses states[0] for mono and
// states[0] and [1] for the two channels of stereo; an odd last mono sample is dropped.
size_t Encode(uint32_t encoding, int inputBits, int channels, const uint8_t* in, size_t samples, G721State states[2],
              uint8_t* out);

// Decodes `bytes` file bytes of `encoding` into the reader's form (16-bit PCM for the companded
// and G.721 codes, unsigned 8-bit for code 2, 16, 24 and 32-bit PCM for codes 3 to 5, 32-bit
// float for codes 6 and 7);
// returns the bytes written to `out`, which must not overlap `in`.
size_t Decode(uint32_t encoding, int channels, const uint8_t* in, size_t bytes, G721State states[2], uint8_t* out);

}  // namespace au
