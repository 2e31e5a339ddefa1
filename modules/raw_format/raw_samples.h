// The sample layouts of headerless RAW files: 8, 16 and 24-bit integers, 32-bit float, A-law and
// µ-law, signed or unsigned, little or big endian; the RAW writer's conversion into them and the
// RAW reader's conversion out of them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace raw {

inline constexpr uint16_t kTagPcm = 1;
inline constexpr uint16_t kTagFloat = 3;
inline constexpr uint16_t kTagAlaw = 6;
inline constexpr uint16_t kTagMulaw = 7;
inline constexpr uint16_t kTagExtensible = 0xFFFE;

struct Layout {
  uint16_t tag = kTagPcm;  // A-law and µ-law carry 16 bits: the width of the samples they code
  uint16_t bits = 16;
  uint16_t dataType = 0;   // 0 unsigned, 1 signed
  uint16_t orderType = 0;  // 0 little endian, 1 big endian

  bool Companded() const { return tag == kTagAlaw || tag == kTagMulaw; }
  // 32 bits are float unless the tag names integer PCM.
  bool Integer32() const { return bits == 32 && tag == kTagPcm; }
  // Bytes one sample takes in the file.
  uint32_t StorageBytes() const { return Companded() ? 1u : bits / 8u; }
};

// Writer: `samples` stream samples of `inputBits` (8 unsigned, 16 and 24 signed, 32 float) into
// the file layout; returns the bytes written, 0 for a pair without a conversion. Narrowing limits
// values to the target's range; float meets the integer widths at the reader's scales.
size_t Encode(int inputBits, const uint8_t* in, size_t samples, const Layout& layout, uint8_t* out);

// Reader: `bytes` file bytes into stream samples (8-bit unsigned, 16-bit for 16-bit and companded
// layouts, 24 and 32-bit integers of their own width, 32-bit float), in the byte order and
// signedness the layout names; returns the bytes written to `out`.
size_t Decode(const Layout& layout, const uint8_t* in, size_t bytes, uint8_t* out);
// The stream sample width that Decode delivers for a layout.
int DecodedBits(const Layout& layout);

}  // namespace raw
