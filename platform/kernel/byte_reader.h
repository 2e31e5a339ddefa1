// Bounds-checked little-endian reading and writing of a byte span: every access past the end fails
// instead of touching memory outside the span, which is how damaged resources and records are
// refused. Big-endian forms serve the formats that store their numbers so.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/types.h"

namespace vs::kernel {

namespace byte_order {

inline uint64_t Load(const BYTE* at, size_t count, bool big) {
  uint64_t v = 0;
  for (size_t i = 0; i < count; ++i) v |= static_cast<uint64_t>(at[big ? count - 1 - i : i]) << (8 * i);
  return v;
}

inline void Store(BYTE* at, size_t count, bool big, uint64_t v) {
  for (size_t i = 0; i < count; ++i) at[big ? count - 1 - i : i] = static_cast<BYTE>(v >> (8 * i));
}

}  // namespace byte_order

// What the reader and the writer share: the span, the position and the bounds.
template <class Byte>
class ByteCursor {
 public:
  bool Seek(size_t position) {
    if (position > data_.size()) return false;
    pos_ = position;
    return true;
  }
  size_t Position() const { return pos_; }
  size_t Remaining() const { return pos_ <= data_.size() ? data_.size() - pos_ : 0; }
  // Whether any field at an offset fell outside the span.
  bool Failed() const { return failed_; }
  bool Fits(size_t at, size_t count) const { return at <= data_.size() && count <= data_.size() - at; }

 protected:
  ByteCursor(std::span<Byte> data, size_t position) : data_(data), pos_(position) {}

  std::span<Byte> data_;
  size_t pos_;
  mutable bool failed_ = false;
};

class ByteReader : public ByteCursor<const BYTE> {
 public:
  explicit ByteReader(std::span<const BYTE> data, size_t position = 0) : ByteCursor(data, position) {}

  bool U8(uint8_t& v) { return Read(&v, 1); }
  bool PeekU8(uint8_t& v) const {
    if (!Remaining()) return false;
    v = data_[pos_];
    return true;
  }
  bool U16(uint16_t& v) { return Next(v, false); }
  bool U32(uint32_t& v) { return Next(v, false); }
  bool U64(uint64_t& v) { return Next(v, false); }
  bool I16(int16_t& v) { return Next(v, false); }
  bool U16Be(uint16_t& v) { return Next(v, true); }
  bool U32Be(uint32_t& v) { return Next(v, true); }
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

  // Fields at a fixed offset, the position untouched: a field that does not fit reads as zero and
  // leaves Failed() set.
  uint8_t U8At(size_t at) const { return At<uint8_t>(at, false); }
  uint16_t U16At(size_t at) const { return At<uint16_t>(at, false); }
  uint32_t U32At(size_t at) const { return At<uint32_t>(at, false); }
  uint64_t U64At(size_t at) const { return At<uint64_t>(at, false); }
  int16_t I16At(size_t at) const { return At<int16_t>(at, false); }
  int32_t I32At(size_t at) const { return At<int32_t>(at, false); }
  int64_t I64At(size_t at) const { return At<int64_t>(at, false); }
  float F32At(size_t at) const {
    const uint32_t bits = U32At(at);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
  uint16_t U16BeAt(size_t at) const { return At<uint16_t>(at, true); }
  // A three-byte field, as the formats that pack them store them.
  uint32_t U24BeAt(size_t at) const {
    if (!Fits(at, 3)) {
      failed_ = true;
      return 0;
    }
    return static_cast<uint32_t>(byte_order::Load(data_.data() + at, 3, true));
  }
  uint32_t U32BeAt(size_t at) const { return At<uint32_t>(at, true); }
  uint64_t U64BeAt(size_t at) const { return At<uint64_t>(at, true); }
  // A text field of `width` bytes up to its first zero, or the whole field without one.
  std::string TextAt(size_t at, size_t width) const {
    if (!Fits(at, width)) {
      failed_ = true;
      return {};
    }
    const char* begin = reinterpret_cast<const char*>(data_.data() + at);
    return std::string(begin, strnlen(begin, width));
  }

 private:
  bool Read(uint8_t* out, size_t count) {
    if (count > Remaining()) return false;
    for (size_t i = 0; i < count; ++i) out[i] = data_[pos_ + i];
    pos_ += count;
    return true;
  }
  template <class T>
  bool Next(T& v, bool big) {
    if (sizeof(T) > Remaining()) return false;
    v = static_cast<T>(byte_order::Load(data_.data() + pos_, sizeof(T), big));
    pos_ += sizeof(T);
    return true;
  }
  template <class T>
  T At(size_t at, bool big) const {
    if (!Fits(at, sizeof(T))) {
      failed_ = true;
      return 0;
    }
    return static_cast<T>(byte_order::Load(data_.data() + at, sizeof(T), big));
  }

};

// The writing twin: a write that does not fit writes nothing and fails.
class ByteWriter : public ByteCursor<BYTE> {
 public:
  explicit ByteWriter(std::span<BYTE> data, size_t position = 0) : ByteCursor(data, position) {}

  bool U8(uint8_t v) { return Next(v, false); }
  bool U16(uint16_t v) { return Next(v, false); }
  bool U32(uint32_t v) { return Next(v, false); }
  bool U64(uint64_t v) { return Next(v, false); }
  bool I16(int16_t v) { return Next(v, false); }
  bool U16Be(uint16_t v) { return Next(v, true); }
  bool U32Be(uint32_t v) { return Next(v, true); }
  bool Bytes(std::span<const BYTE> v) {
    if (!BytesAt(pos_, v)) return false;
    pos_ += v.size();
    return true;
  }
  bool Zeros(size_t count) {
    if (!Fits(pos_, count)) return false;
    std::memset(data_.data() + pos_, 0, count);
    pos_ += count;
    return true;
  }
  // Fields at a fixed offset, the position untouched; false, with Failed() set, when one does not fit.
  bool U8At(size_t at, uint8_t v) { return At(at, v, false); }
  bool U16At(size_t at, uint16_t v) { return At(at, v, false); }
  bool U32At(size_t at, uint32_t v) { return At(at, v, false); }
  bool U64At(size_t at, uint64_t v) { return At(at, v, false); }
  bool F32At(size_t at, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return U32At(at, bits);
  }
  bool U16BeAt(size_t at, uint16_t v) { return At(at, v, true); }
  // The low 24 bits of `v`, as the formats that pack three-byte fields store them.
  bool U24BeAt(size_t at, uint32_t v) {
    if (!Fits(at, 3)) return Fail();
    byte_order::Store(data_.data() + at, 3, true, v);
    return true;
  }
  bool U32BeAt(size_t at, uint32_t v) { return At(at, v, true); }
  bool BytesAt(size_t at, std::span<const BYTE> v) {
    if (!Fits(at, v.size())) return Fail();
    if (!v.empty()) std::memmove(data_.data() + at, v.data(), v.size());
    return true;
  }
  // `text` in a field of `width` bytes, zero-filled and always terminated inside it.
  bool TextAt(size_t at, std::string_view text, size_t width) {
    if (!width || !Fits(at, width)) return Fail();
    const size_t kept = text.size() < width ? text.size() : width - 1;
    std::memset(data_.data() + at, 0, width);
    std::memcpy(data_.data() + at, text.data(), kept);
    return true;
  }

 private:
  bool Fail() {
    failed_ = true;
    return false;
  }
  template <class T>
  bool Next(T v, bool big) {
    if (!Fits(pos_, sizeof(T))) return false;
    byte_order::Store(data_.data() + pos_, sizeof(T), big, static_cast<uint64_t>(v));
    pos_ += sizeof(T);
    return true;
  }
  template <class T>
  bool At(size_t at, T v, bool big) {
    if (!Fits(at, sizeof(T))) return Fail();
    byte_order::Store(data_.data() + at, sizeof(T), big, static_cast<uint64_t>(v));
    return true;
  }

};

// A writer that grows a vector: for headers and chunks built field by field. Fields already
// appended can be set again in place (sizes known only at the end).
class ByteAppender {
 public:
  explicit ByteAppender(std::vector<BYTE>& out) : out_(out) {}
  size_t Size() const { return out_.size(); }
  void U8(uint8_t v) { out_.push_back(v); }
  void U16(uint16_t v) { Put(v, 2, false); }
  void U32(uint32_t v) { Put(v, 4, false); }
  void U64(uint64_t v) { Put(v, 8, false); }
  void U16Be(uint16_t v) { Put(v, 2, true); }
  void U32Be(uint32_t v) { Put(v, 4, true); }
  void F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
  }
  // A four-character code.
  void Id(const char* id) { out_.insert(out_.end(), id, id + 4); }
  void Bytes(std::span<const BYTE> v) { out_.insert(out_.end(), v.begin(), v.end()); }
  void Text(std::string_view v) { out_.insert(out_.end(), v.begin(), v.end()); }
  void Zeros(size_t count) { out_.insert(out_.end(), count, BYTE{0}); }
  bool U32At(size_t at, uint32_t v) { return ByteWriter(out_).U32At(at, v); }
  bool U32BeAt(size_t at, uint32_t v) { return ByteWriter(out_).U32BeAt(at, v); }

 private:
  void Put(uint64_t v, size_t count, bool big) {
    const size_t at = out_.size();
    out_.resize(at + count);
    byte_order::Store(out_.data() + at, count, big, v);
  }
  std::vector<BYTE>& out_;
};

}  // namespace vs::kernel
