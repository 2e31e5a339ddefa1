/*
 * Converts sample buffers between the stream's little-endian forms and the file's big-endian or
 * companded ones, with one switch per direction. Encode brings its input to a common form first
 * where an encoding accepts several widths: ToLinear16 for the companded codes and G.721, ToFloat
 * for the float codes. Decode has one fixed output form per encoding. Both return the bytes
 * written, and 0 for a code they do not handle. The only state carried between calls is the
 * caller's G.721 states, which must be reset before a new sound and then passed on from block to
 * block.
 */
#include "modules/au_format/au_samples.h"

#include <bit>
#include <cstring>
#include <vector>

#include "common/codec/g711.h"
#include "common/dsp/sample_engine.h"
#include "modules/au_format/au_format.h"

namespace au {

namespace {

// Copying the bytes allows any alignment. They are taken in the host's order, so this and
// PutLeFloat rely on a little-endian host.
float LeFloat(const uint8_t* at) {
  float f;
  std::memcpy(&f, at, 4);
  return f;
}
void PutLeFloat(uint8_t* at, float f) { std::memcpy(at, &f, 4); }
void PutBe(uint8_t* at, uint64_t v, int bytes) {
  // Takes the low `bytes` bytes of v, highest first; with 3 bytes, 0xC00000 becomes C0 00 00.
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}
uint64_t GetBe(const uint8_t* at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | at[i];
  return v;
}

// A sample as a signed 16-bit value: 8-bit unsigned shifted up, 24-bit cut to its top 16 bits,
// float limited to full scale.
int16_t ToLinear16(int bits, const uint8_t* at) {
  // Unsigned 8-bit is centred on 128: 0 gives -32768, 128 gives 0 and 255 gives 32512.
  if (bits == 8) return static_cast<int16_t>((at[0] - 128) * 256);
  if (bits == 16) return sample_forms::Read16(at);
  if (bits == 24) return static_cast<int16_t>(sample_forms::Read24(at) >> 8);
  // Any width other than 8, 16 or 24 is read as a float, so callers must not pass 32-bit integers.
  const float f = LeFloat(at);
  // The limits come before the cast, since converting a float outside the target's range is
  // undefined. In between, the cast cuts toward zero: 0.5 gives 16384.
  if (f >= 1.0f) return 32767;
  if (f <= -1.0f) return -32768;
  return static_cast<int16_t>(f * 32768.0f);
}

float ToFloat(int bits, const uint8_t* at) {
  float v;
  if (bits == 8) {
    v = static_cast<float>(at[0] - 128) * 0.0078125f;
  } else if (bits == 16) {
    v = static_cast<float>(sample_forms::Read16(at)) * 0.000030517578125f;
  } else if (bits == 24) {
    v = static_cast<float>(sample_forms::Read24(at)) * (1.0f / 8388608.0f);
  } else {
    // Float input passes through as it is, values beyond full scale included; the limit below
    // applies to the integer widths.
    return LeFloat(at);
  }
  return v > 1.0f ? 1.0f : v < -1.0f ? -1.0f : v;
}

// G.711 codes of every 16-bit value, µ-law then A-law: one look-up per sample instead of a
// segment search.
const uint8_t* CompandTable(uint32_t encoding) {
  // Built once, on the first call, and shared by later ones; C++ makes the initialisation of a
  // local static thread-safe. Each half has 65536 entries, with value v at index v + 32768.
  static const std::vector<uint8_t> table = [] {
    std::vector<uint8_t> t(2 * 65536);
    for (int v = -32768; v < 32768; ++v) {
      t[static_cast<size_t>(v + 32768)] = LinearToUlaw(static_cast<int16_t>(v));
      t[65536 + static_cast<size_t>(v + 32768)] = LinearToAlaw(static_cast<int16_t>(v));
    }
    return t;
  }();
  return table.data() + (encoding == kMulaw ? 0 : 65536);
}

}  // namespace

size_t Encode(uint32_t encoding, int inputBits, int channels, const uint8_t* in, size_t samples, G721State states[2],
              uint8_t* out) {
  // Bytes per input sample, used by the branches that accept more than one width.
  const size_t step = static_cast<size_t>(inputBits / 8);
  size_t written = 0;
  switch (encoding) {
    case kMulaw:
    case kAlaw: {
      // Moved to the middle of the half, so a signed sample indexes directly: -32768 reaches its
      // first entry and 32767 its last.
      const uint8_t* codes = CompandTable(encoding) + 32768;
      if (inputBits == 16) {
        for (size_t i = 0; i < samples; ++i) out[i] = codes[sample_forms::Read16(in + 2 * i)];
        return samples;
      }
      for (size_t i = 0; i < samples; ++i) out[written++] = codes[ToLinear16(inputBits, in + i * step)];
      return written;
    }
    case kG721:
      // Two samples fill one byte. Testing i + 1 rather than samples - 1 keeps an empty input from
      // wrapping around.
      for (size_t i = 0; i + 1 < samples; i += 2) {
        G721State& first = states[0];
        // In mono both codes run through the same state, so the low one must be coded first: it is
        // the earlier sample.
        G721State& second = channels == 2 ? states[1] : states[0];
        const uint8_t low = G721Encode(ToLinear16(inputBits, in + i * step), first);
        const uint8_t high = G721Encode(ToLinear16(inputBits, in + (i + 1) * step), second);
        out[written++] = static_cast<uint8_t>(low | high << 4);
      }
      return written;
    case kLinear8:
      if (inputBits != 8) return 0;
      // Moves unsigned to two's complement: 0 becomes 0x80, 128 becomes 0x00 and 255 becomes 0x7F.
      for (size_t i = 0; i < samples; ++i) out[written++] = static_cast<uint8_t>(in[i] - 128);
      return written;
    case kLinear16:
      if (inputBits != 16) return 0;
      for (size_t i = 0; i < samples; ++i, written += 2) {
        out[written] = in[2 * i + 1];
        out[written + 1] = in[2 * i];
      }
      return written;
    case kLinear24:
      if (inputBits == 24) {
        for (size_t i = 0; i < samples; ++i, written += 3) {
          out[written] = in[3 * i + 2];
          out[written + 1] = in[3 * i + 1];
          out[written + 2] = in[3 * i];
        }
        return written;
      }
      if (inputBits != 32) return 0;
      for (size_t i = 0; i < samples; ++i, written += 3) {
        // The reader's scale, limited to full scale: +1.0 and beyond would wrap to the most
        // negative value.
        const double v = static_cast<double>(LeFloat(in + 4 * i)) * 8388608.0;
        const int32_t s = v >= 8388607.0 ? 8388607 : v <= -8388608.0 ? -8388608 : static_cast<int32_t>(v);
        // The low three bytes of the two's complement value are stored: -0.5 scales to -4194304
        // and goes out as C0 00 00.
        PutBe(out + written, static_cast<uint32_t>(s) & 0xFFFFFF, 3);
      }
      return written;
    case kFloat:
      for (size_t i = 0; i < samples; ++i, written += 4) {
        // The bit pattern travels as an integer so that PutBe can order its bytes; 16-bit -32768
        // becomes -1.0, stored as BF 80 00 00.
        PutBe(out + written, std::bit_cast<uint32_t>(ToFloat(inputBits, in + i * step)), 4);
      }
      return written;
    case kDouble:
      for (size_t i = 0; i < samples; ++i, written += 8) {
        PutBe(out + written, std::bit_cast<uint64_t>(static_cast<double>(ToFloat(inputBits, in + i * step))), 8);
      }
      return written;
    default:
      return 0;
  }
}

// Output can be larger than input: G.721 gives 4 bytes for each byte, the companded codes 2, and
// doubles shrink to half. `out` must have that room, as nothing here checks it.
size_t Decode(uint32_t encoding, int channels, const uint8_t* in, size_t bytes, G721State states[2], uint8_t* out) {
  size_t written = 0;
  switch (encoding) {
    case kMulaw:
    case kAlaw:
      for (size_t i = 0; i < bytes; ++i, written += 2) {
        sample_forms::Write16(out + written, encoding == kMulaw ? UlawToLinear(in[i]) : AlawToLinear(in[i]));
      }
      return written;
    case kG721:
      for (size_t i = 0; i < bytes; ++i, written += 4) {
        G721State& second = channels == 2 ? states[1] : states[0];
        // The low nibble is the earlier sample, matching Encode, and in mono it must update the
        // shared state before the high nibble is decoded.
        sample_forms::Write16(out + written, G721Decode(in[i] & 0x0F, states[0]));
        sample_forms::Write16(out + written + 2, G721Decode(in[i] >> 4, second));
      }
      return written;
    case kLinear8:
      for (size_t i = 0; i < bytes; ++i) out[written++] = static_cast<uint8_t>(in[i] + 128);
      return written;
    case kLinear16:
      // As in the wider cases below, the loop stops before an incomplete last sample, so stray
      // trailing bytes are ignored.
      for (size_t i = 0; i + 1 < bytes; i += 2, written += 2) {
        out[written] = in[i + 1];
        out[written + 1] = in[i];
      }
      return written;
    case kLinear24:
      for (size_t i = 0; i + 2 < bytes; i += 3, written += 3) {
        out[written] = in[i + 2];
        out[written + 1] = in[i + 1];
        out[written + 2] = in[i];
      }
      return written;
    case kLinear32:
      for (size_t i = 0; i + 3 < bytes; i += 4, written += 4) {
        for (int b = 0; b < 4; ++b) out[written + b] = in[i + 3 - b];
      }
      return written;
    case kFloat:
      for (size_t i = 0; i + 3 < bytes; i += 4, written += 4) {
        PutLeFloat(out + written, std::bit_cast<float>(static_cast<uint32_t>(GetBe(in + i, 4))));
      }
      return written;
    case kDouble:
      for (size_t i = 0; i + 7 < bytes; i += 8, written += 4) {
        PutLeFloat(out + written, static_cast<float>(std::bit_cast<double>(GetBe(in + i, 8))));
      }
      return written;
    default:
      return 0;
  }
}

}  // namespace au
