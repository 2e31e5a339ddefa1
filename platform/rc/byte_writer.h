// Little-endian output buffer for the resource layouts: the byte appender over a vector of its own,
// with the layouts' terminated texts and four-byte padding.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/byte_reader.h"

namespace vs::rc {

namespace detail {
// Constructed before the appender that writes into it.
struct OwnedBytes {
  std::vector<uint8_t> bytes;
};
}  // namespace detail

class ByteWriter : private detail::OwnedBytes, public vs::kernel::ByteAppender {
 public:
  ByteWriter() : ByteAppender(bytes) {}
  // The appender refers to this object's own vector.
  ByteWriter(const ByteWriter&) = delete;
  ByteWriter& operator=(const ByteWriter&) = delete;

  using ByteAppender::Bytes;
  void Bytes(std::string_view s) { ByteAppender::Text(s); }
  void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
  // Text with its terminating NUL.
  void Text(std::string_view s) {
    ByteAppender::Text(s);
    U8(0);
  }
  void Pad4() { Zeros((4 - Size() % 4) % 4); }
  void PatchU32(size_t at, uint32_t v) { U32At(at, v); }
  const std::vector<uint8_t>& Data() const { return bytes; }
  std::vector<uint8_t> Take() { return std::move(bytes); }
};

}  // namespace vs::rc
