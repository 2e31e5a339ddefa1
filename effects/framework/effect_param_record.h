// The persistence record of an effect's parameters: {u32 total size, parameter IID, block}, little-
// endian, as the filter's stream and the host's preset blobs carry it. Blocks are written field by
// field with the writer and read back with the reader, at the offsets each effect lays down.
#pragma once

#include <cstdint>
#include <cstring>

#include "com/guid.h"
#include "kernel/types.h"

namespace effect_record {

inline constexpr size_t kHeaderSize = 20;

class FieldWriter {
 public:
  explicit FieldWriter(BYTE* at) : at_(at) {}
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) *at_++ = static_cast<BYTE>(v >> (8 * i));
  }
  void U16(uint16_t v) {
    *at_++ = static_cast<BYTE>(v);
    *at_++ = static_cast<BYTE>(v >> 8);
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
  }
  void Float(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
  }
  void Double(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    U64(bits);
  }
  // GUID memory order: 32-bit, 16-bit, 16-bit, then the 8 bytes as they stand.
  void Guid(const GUID& g) {
    U32(g.Data1);
    U16(g.Data2);
    U16(g.Data3);
    std::memcpy(at_, g.Data4, 8);
    at_ += 8;
  }

 private:
  BYTE* at_;
};

class FieldReader {
 public:
  explicit FieldReader(const BYTE* at) : at_(at) {}
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(*at_++) << (8 * i);
    return v;
  }
  uint16_t U16() {
    const uint16_t v = static_cast<uint16_t>(at_[0] | at_[1] << 8);
    at_ += 2;
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  uint64_t U64() {
    const uint64_t lo = U32();
    return lo | static_cast<uint64_t>(U32()) << 32;
  }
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
    std::memcpy(g.Data4, at_, 8);
    at_ += 8;
    return g;
  }

 private:
  const BYTE* at_;
};

}  // namespace effect_record
