// Command records: little-endian structures with natural alignment, zero wherever no field is,
// written and read field by field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/errors.h"
#include "kernel/types.h"

inline constexpr DWORD kRecordHeaderSize = 258;
inline constexpr size_t kRecordTypeNameOffset = 2;
inline constexpr size_t kRecordCaptionOffset = 130;
inline constexpr size_t kRecordTextField = 128;
// Captions and type names end inside their 128-byte field.
inline constexpr size_t kMaxCaptionBytes = 127;

// The longest prefix of `text` of at most `limit` bytes that ends on a whole UTF-8 character.
std::string CutUtf8(const std::string& text, size_t limit);
// The text in a field, up to its first zero or the field's end.
std::string FieldText(const BYTE* field, size_t width);

class EditRecordWriter {
 public:
  explicit EditRecordWriter(size_t size) : bytes_(size, 0) {}
  void U16(size_t at, uint16_t value);
  void U32(size_t at, uint32_t value);
  void I64(size_t at, int64_t value);
  void F32(size_t at, float value);
  // Cut on a whole character so that the text ends inside the field.
  void Text(size_t at, size_t width, const std::string& text);
  void Bytes(size_t at, const void* data, size_t count);
  const BYTE* Data() const { return bytes_.data(); }
  BYTE* Data() { return bytes_.data(); }
  size_t Size() const { return bytes_.size(); }

 private:
  std::vector<BYTE> bytes_;
};

// A record the journal can't rebuild a command from: the readable journal ends before it.
inline constexpr HRESULT kTornRecord = static_cast<HRESULT>(0x83E8FFFFu);

// The fields of a fixed record after its header, listed once by the command and walked both ways:
// to save, each is written from the member; to load, each member is read from the record.
class RecordFields {
 public:
  virtual void Int(size_t at, int32_t& value) = 0;
  virtual void Int(size_t at, uint32_t& value) = 0;
  virtual void Int(size_t at, int64_t& value) = 0;
  virtual void Word(size_t at, uint16_t& value) = 0;
  virtual void Float(size_t at, float& value) = 0;
  // A frame position or length, read as EditRecordReader::Position reads it.
  virtual void Position(size_t at, int64_t& value) = 0;
  // A range's start and end as two positions; a loaded range is put in order.
  template <typename Range>
  void Span(size_t at, Range& range) {
    Position(at, range.start);
    Position(at + 8, range.end);
    if (Loading()) range.Normalize();
  }

 protected:
  ~RecordFields() = default;
  virtual bool Loading() const = 0;
};

class EditRecordReader {
 public:
  explicit EditRecordReader(size_t size) : bytes_(size, 0) {}
  uint16_t U16(size_t at) const;
  uint32_t U32(size_t at) const;
  int32_t I32(size_t at) const { return static_cast<int32_t>(U32(at)); }
  int64_t I64(size_t at) const;
  float F32(size_t at) const;
  // A frame position or length; one the engine's arithmetic can't hold marks the record damaged.
  int64_t Position(size_t at) const;
  // S_OK, or kTornRecord when a position read was out of range: replaying such a record would
  // overflow the engine, so the journal ends before it.
  HRESULT Bounded() const { return outOfRange_ ? kTornRecord : S_OK; }
  std::string Text(size_t at, size_t width) const;
  BYTE* Data() { return bytes_.data(); }
  const BYTE* Data() const { return bytes_.data(); }
  size_t Size() const { return bytes_.size(); }

 private:
  std::vector<BYTE> bytes_;
  mutable bool outOfRange_ = false;
};

// The two walks of a record's fields: into the record from the members, and back.
class RecordSaver final : public RecordFields {
 public:
  explicit RecordSaver(EditRecordWriter& record) : record_(record) {}
  void Int(size_t at, int32_t& value) override { record_.U32(at, static_cast<uint32_t>(value)); }
  void Int(size_t at, uint32_t& value) override { record_.U32(at, value); }
  void Int(size_t at, int64_t& value) override { record_.I64(at, value); }
  void Word(size_t at, uint16_t& value) override { record_.U16(at, value); }
  void Float(size_t at, float& value) override { record_.F32(at, value); }
  void Position(size_t at, int64_t& value) override { record_.I64(at, value); }

 private:
  bool Loading() const override { return false; }
  EditRecordWriter& record_;
};

class RecordLoader final : public RecordFields {
 public:
  explicit RecordLoader(const EditRecordReader& record) : record_(record) {}
  void Int(size_t at, int32_t& value) override { value = record_.I32(at); }
  void Int(size_t at, uint32_t& value) override { value = record_.U32(at); }
  void Int(size_t at, int64_t& value) override { value = record_.I64(at); }
  void Word(size_t at, uint16_t& value) override { value = record_.U16(at); }
  void Float(size_t at, float& value) override { value = record_.F32(at); }
  void Position(size_t at, int64_t& value) override { value = record_.Position(at); }

 private:
  bool Loading() const override { return true; }
  const EditRecordReader& record_;
};
