// Command records: little-endian structures with natural alignment, zero wherever no field is,
// written and read field by field.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/records/marker_record.h"
#include "kernel/errors.h"
#include "kernel/types.h"

class EditMarkers;
struct SampleRange;
struct StreamInstanceKey;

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

// The fields of a record after its header, listed once by the command and walked both ways: to
// save, each is written from the member; to load, each member is read from the record.
class RecordFields {
 public:
  virtual void Int(size_t at, int32_t& value) = 0;
  virtual void Int(size_t at, uint32_t& value) = 0;
  virtual void Int(size_t at, int64_t& value) = 0;
  virtual void Word(size_t at, uint16_t& value) = 0;
  virtual void Float(size_t at, float& value) = 0;
  // A frame position or length, read as EditRecordReader::Position reads it.
  virtual void Position(size_t at, int64_t& value) = 0;
  // Start and end as two positions; put in order once read.
  virtual void Range(size_t at, SampleRange& value) = 0;
  // Written cut on a whole character so that it ends inside its `width` bytes; read up to the
  // first zero.
  virtual void Text(size_t at, size_t width, std::string& value) = 0;
  // The 284-byte marker record. With `trackAsIndex` its track is stored as the track's index, since
  // engine track ids live only as long as the process; that needs the walk's markers.
  virtual void Marker(size_t at, MarkerRecord& value, bool trackAsIndex) = 0;
  // A stream instance key in its stored form.
  virtual void Key(size_t at, StreamInstanceKey& value) = 0;
  // The number of entries that follow, stored in 32 bits; a negative one reads as none.
  virtual void Count(size_t at, size_t& value) = 0;

 protected:
  ~RecordFields() = default;
};

class EditRecordReader {
 public:
  explicit EditRecordReader(size_t size) : bytes_(size, 0) {}
  uint16_t U16(size_t at) const;
  uint32_t U32(size_t at) const;
  int32_t I32(size_t at) const { return static_cast<int32_t>(U32(at)); }
  int64_t I64(size_t at) const;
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

// A count at `at`, then one entry of `stride` bytes from `first` per element of `list`, each walked
// by `walk(element, offset)`; loading makes the list as long as the count.
template <class List, class Walk>
void WalkList(RecordFields& fields, size_t at, size_t first, size_t stride, List& list, Walk walk) {
  size_t count = list.size();
  fields.Count(at, count);
  list.resize(count);
  for (size_t i = 0; i < count; ++i) walk(list[i], first + stride * i);
}

using FieldWalk = std::function<void(RecordFields&)>;
// Writes the fields `walk` lists into `record`, or reads them from it. `markers` (may be null)
// turns track ids into indexes and back for the marker fields that ask for it.
void WriteFields(EditRecordWriter& record, EditMarkers* markers, const FieldWalk& walk);
void ReadFields(const EditRecordReader& record, EditMarkers* markers, const FieldWalk& walk);
