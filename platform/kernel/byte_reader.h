// Bounds-checked little-endian reading of a byte span: every read past the end fails instead of
// touching memory outside the span, which is how damaged resources are refused.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "kernel/types.h"

namespace vs::kernel {

class ByteReader {
 public:
  explicit ByteReader(std::span<const BYTE> data, size_t position = 0) : data_(data), pos_(position) {}

  bool U8(uint8_t& v) { return Read(&v, 1); }
  bool PeekU8(uint8_t& v) const {
    if (!Remaining()) return false;
    v = data_[pos_];
    return true;
  }
  bool U16(uint16_t& v) {
    uint8_t b[2];
    if (!Read(b, 2)) return false;
    v = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
  }
  bool U32(uint32_t& v) {
    uint8_t b[4];
    if (!Read(b, 4)) return false;
    v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
        (static_cast<uint32_t>(b[3]) << 24);
    return true;
  }
  bool U64(uint64_t& v) {
    uint32_t lo, hi;
    if (!U32(lo) || !U32(hi)) return false;
    v = (static_cast<uint64_t>(hi) << 32) | lo;
    return true;
  }
  bool I16(int16_t& v) {
    uint16_t u;
    if (!U16(u)) return false;
    v = static_cast<int16_t>(u);
    return true;
  }
  // A NUL-terminated text; the NUL is consumed, not returned.
  bool Text(std::string_view& v) {
    for (size_t i = pos_; i < data_.size(); ++i) {
      if (data_[i] == 0) {
        v = std::string_view(reinterpret_cast<const char*>(data_.data() + pos_), i - pos_);
        pos_ = i + 1;
        return true;
      }
    }
    return false;
  }
  bool Bytes(size_t count, std::span<const BYTE>& v) {
    if (count > Remaining()) return false;
    v = data_.subspan(pos_, count);
    pos_ += count;
    return true;
  }
  bool Skip(size_t count) {
    if (count > Remaining()) return false;
    pos_ += count;
    return true;
  }
  // Padding up to the next multiple of 4 from the start of the span.
  bool Align4() { return Skip((4 - pos_ % 4) % 4); }

  bool Seek(size_t position) {
    if (position > data_.size()) return false;
    pos_ = position;
    return true;
  }
  size_t Position() const { return pos_; }
  size_t Remaining() const { return pos_ <= data_.size() ? data_.size() - pos_ : 0; }

 private:
  bool Read(uint8_t* out, size_t count) {
    if (count > Remaining()) return false;
    for (size_t i = 0; i < count; ++i) out[i] = data_[pos_ + i];
    pos_ += count;
    return true;
  }

  std::span<const BYTE> data_;
  size_t pos_;
};

}  // namespace vs::kernel
