// The two sides of a record's field walk. A record lists its fields once, in a function template
// that takes either side; the writer and the reader then run the same list, so they can never
// disagree on an offset. Fields outside the span are not written and read as zero. A packed record
// lists its fields in order instead, through SequentialWriter and SequentialReader.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "kernel/byte_reader.h"

namespace records {

struct FieldWriter {
  explicit FieldWriter(std::span<BYTE> bytes) : writer(bytes) {}
  template <class T>
  void Int(size_t at, const T& v) {
    static_assert(std::is_integral_v<T>);
    const auto bits = static_cast<std::make_unsigned_t<T>>(v);
    if constexpr (sizeof(T) == 1) writer.U8At(at, bits);
    else if constexpr (sizeof(T) == 2) writer.U16At(at, bits);
    else if constexpr (sizeof(T) == 4) writer.U32At(at, bits);
    else writer.U64At(at, bits);
  }
  void Float(size_t at, const float& v) { writer.F32At(at, v); }
  // Zero-filled to `width`, always terminated inside it.
  void Text(size_t at, std::string_view text, size_t width) { writer.TextAt(at, text, width); }
  // The same, cut before the UTF-8 character that would cross the field's last byte.
  void WholeCharacterText(size_t at, std::string_view text, size_t width) {
    size_t end = text.size();
    if (width && end >= width) {
      end = width - 1;
      while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    }
    writer.TextAt(at, text.substr(0, end), width);
  }
  template <size_t N>
  void Bytes(size_t at, const std::array<BYTE, N>& v) {
    writer.BytesAt(at, v);
  }
  // Any array of single bytes: texts of a fixed width as well.
  template <class T, size_t N>
  void Bytes(size_t at, const T (&v)[N]) {
    static_assert(sizeof(T) == 1);
    writer.BytesAt(at, std::span<const BYTE>(reinterpret_cast<const BYTE*>(v), N));
  }
  // Bytes that no field covers, zeroed.
  void Gap(size_t at, size_t count) {
    if (writer.Seek(at)) writer.Zeros(count);
  }
  vs::kernel::ByteWriter writer;
};

struct FieldReader {
  explicit FieldReader(std::span<const BYTE> bytes) : reader(bytes) {}
  template <class T>
  void Int(size_t at, T& v) {
    static_assert(std::is_integral_v<T>);
    if constexpr (sizeof(T) == 1) v = static_cast<T>(reader.U8At(at));
    else if constexpr (sizeof(T) == 2) v = static_cast<T>(reader.U16At(at));
    else if constexpr (sizeof(T) == 4) v = static_cast<T>(reader.U32At(at));
    else v = static_cast<T>(reader.U64At(at));
  }
  void Float(size_t at, float& v) { v = reader.F32At(at); }
  // Up to the first zero or the field's end.
  void Text(size_t at, std::string& text, size_t width) { text = reader.TextAt(at, width); }
  void WholeCharacterText(size_t at, std::string& text, size_t width) { Text(at, text, width); }
  // Bytes outside the span read as zero.
  template <size_t N>
  void Bytes(size_t at, std::array<BYTE, N>& v) {
    Bytes(at, v.data(), N);
  }
  template <class T, size_t N>
  void Bytes(size_t at, T (&v)[N]) {
    static_assert(sizeof(T) == 1);
    Bytes(at, reinterpret_cast<BYTE*>(v), N);
  }
  void Bytes(size_t at, BYTE* v, size_t size) {
    std::memset(v, 0, size);
    std::span<const BYTE> field;
    if (reader.Seek(at) && reader.Bytes(size, field)) std::memcpy(v, field.data(), size);
  }
  void Gap(size_t, size_t) {}
  vs::kernel::ByteReader reader;
};

// Either side over a packed record: each field stands right behind the one before it, and Gap
// passes over bytes no field covers (zero on the writing side).
template <class Side>
class Sequential {
 public:
  // The bytes as the side takes them.
  template <class Span>
  explicit Sequential(Span&& bytes) : side_(std::forward<Span>(bytes)) {}
  // The width is the member's: 1, 2, 4 or 8 bytes.
  template <class T>
  void Int(T& v) {
    side_.Int(at_, v);
    at_ += sizeof(T);
  }
  template <class T, size_t N>
  void Bytes(T (&v)[N]) {
    side_.Bytes(at_, v);
    at_ += N;
  }
  void Gap(size_t count) {
    side_.Gap(at_, count);
    at_ += count;
  }

 private:
  Side side_;
  size_t at_ = 0;
};

using SequentialWriter = Sequential<FieldWriter>;
using SequentialReader = Sequential<FieldReader>;

}  // namespace records
