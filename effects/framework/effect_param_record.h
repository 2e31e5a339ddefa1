// The persistence record of an effect's parameters: {u32 total size, parameter IID, block}, little-
// endian, as the filter's stream and the host's preset blobs carry it. Blocks are written field by
// field with the writer and read back with the reader, at the offsets each effect lays down, through
// the checked byte forms.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "com/guid.h"
#include "kernel/byte_reader.h"
#include "kernel/types.h"

namespace effect_record {

inline constexpr size_t kHeaderSize = 20;

// In order from the start of the block; a field past the block's end is not written.
class FieldWriter {
 public:
  explicit FieldWriter(std::span<BYTE> block) : out_(block) {}
  void U32(uint32_t v) { out_.U32(v); }
  void U16(uint16_t v) { out_.U16(v); }
  void I32(int32_t v) { out_.U32(static_cast<uint32_t>(v)); }
  void U64(uint64_t v) { out_.U64(v); }
  void Float(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    out_.U32(bits);
  }
  void Double(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    out_.U64(bits);
  }
  // GUID memory order: 32-bit, 16-bit, 16-bit, then the 8 bytes as they stand.
  void Guid(const GUID& g) {
    out_.U32(g.Data1);
    out_.U16(g.Data2);
    out_.U16(g.Data3);
    out_.Bytes(std::span<const BYTE>(g.Data4, 8));
  }

 private:
  vs::kernel::ByteWriter out_;
};

// In order from the start of the block; a field past the block's end reads as zero.
class FieldReader {
 public:
  explicit FieldReader(std::span<const BYTE> block) : in_(block) {}
  uint32_t U32() { return Next<uint32_t>(); }
  uint16_t U16() { return Next<uint16_t>(); }
  int32_t I32() { return static_cast<int32_t>(Next<uint32_t>()); }
  uint64_t U64() { return Next<uint64_t>(); }
  float Float() {
    const uint32_t bits = U32();
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
  double Double() {
    const uint64_t bits = U64();
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  }
  GUID Guid() {
    GUID g{};
    g.Data1 = U32();
    g.Data2 = U16();
    g.Data3 = U16();
    std::span<const BYTE> tail;
    if (in_.Bytes(8, tail)) std::memcpy(g.Data4, tail.data(), 8);
    return g;
  }

 private:
  template <class T>
  T Next() {
    T v = 0;
    if constexpr (sizeof(T) == 2) {
      if (!in_.U16(v)) in_.Skip(in_.Remaining());
    } else if constexpr (sizeof(T) == 4) {
      if (!in_.U32(v)) in_.Skip(in_.Remaining());
    } else {
      if (!in_.U64(v)) in_.Skip(in_.Remaining());
    }
    return v;
  }
  vs::kernel::ByteReader in_;
};

}  // namespace effect_record
