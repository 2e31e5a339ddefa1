// The two sides of a record's field walk. A record lists its fields once, in a function template
// that takes either side; the writer and the reader then run the same list, so they can never
// disagree on an offset. Fields outside the span are not written and read as zero.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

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
  void Text(size_t at, std::string& text, size_t width) {
    std::span<const BYTE> field;
    reader.Seek(at);
    reader.Bytes(width, field);
    const auto* begin = reinterpret_cast<const char*>(field.data());
    text.assign(begin, strnlen(begin, field.size()));
  }
  vs::kernel::ByteReader reader;
};

}  // namespace records
