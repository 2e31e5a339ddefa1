/*
 * Turns command members into bytes at fixed record offsets and back. A command lists its fields
 * once in a walk; WriteFields runs that walk with a FieldWriter over the record, ReadFields with a
 * FieldReader, so both directions share one set of offsets. A position outside the engine's range
 * does not stop a read: it sets a flag in the reader, which is asked for through Bounded() after
 * the walk.
 */
#include "editor/document/edit_record.h"

#include <algorithm>
#include <cstring>

#include "common/format/audio_format.h"
#include "editor/document/edit_host.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/track_interfaces.h"
#include "kernel/byte_reader.h"

std::string CutUtf8(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte left out, and exists because the text is longer than the limit.
  // For 61 C3 A9 and limit 2 it is A9, a continuation byte, so end steps back to 1, where C3
  // starts a character, and only 61 is returned.
  size_t end = limit;
  // Step back over continuation bytes to the start of the character that would be split.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string FieldText(const BYTE* field, size_t width) {
  const char* text = reinterpret_cast<const char*>(field);
  // A field filled to its last byte has no zero, so the search must stop at width.
  return std::string(text, strnlen(text, width));
}

// A field that does not fit the record is not written, and reads as zero or empty.
void EditRecordWriter::U16(size_t at, uint16_t value) { vs::kernel::ByteWriter(bytes_).U16At(at, value); }

void EditRecordWriter::U32(size_t at, uint32_t value) { vs::kernel::ByteWriter(bytes_).U32At(at, value); }

void EditRecordWriter::I64(size_t at, int64_t value) {
  vs::kernel::ByteWriter(bytes_).U64At(at, static_cast<uint64_t>(value));
}

void EditRecordWriter::Text(size_t at, size_t width, const std::string& text) {
  // Only the text's own bytes are written; its ending zero comes from the record being created
  // zeroed. A width of 0 would wrap here, so it must be at least 1.
  const std::string cut = CutUtf8(text, width - 1);
  vs::kernel::ByteWriter(bytes_).BytesAt(at, {reinterpret_cast<const BYTE*>(cut.data()), cut.size()});
}

void EditRecordWriter::Bytes(size_t at, const void* data, size_t count) {
  vs::kernel::ByteWriter(bytes_).BytesAt(at, {static_cast<const BYTE*>(data), count});
}

uint16_t EditRecordReader::U16(size_t at) const { return vs::kernel::ByteReader(bytes_).U16At(at); }

uint32_t EditRecordReader::U32(size_t at) const { return vs::kernel::ByteReader(bytes_).U32At(at); }

int64_t EditRecordReader::I64(size_t at) const { return vs::kernel::ByteReader(bytes_).I64At(at); }

std::string EditRecordReader::Text(size_t at, size_t width) const {
  // Past the end, the subtraction below would wrap to a huge width.
  if (at > bytes_.size()) return {};
  return FieldText(bytes_.data() + at, std::min(width, bytes_.size() - at));
}

int64_t EditRecordReader::Position(size_t at) const {
  const int64_t value = I64(at);
  // The limits themselves still pass. The flag is never cleared, so one bad position marks the
  // whole record, and the value is returned as read.
  if (value < -kMaxEngineFrames || value > kMaxEngineFrames) outOfRange_ = true;
  return value;
}

namespace {

// Compared by subtraction because at + width could wrap: at 290 with width 16 in 300 bytes, 16 <=
// 10 fails.
bool Fits(size_t at, size_t width, size_t size) { return at <= size && width <= size - at; }

// The walk passes members by reference for both directions; this one leaves them unchanged.
class FieldWriter final : public RecordFields {
 public:
  FieldWriter(EditRecordWriter& record, EditMarkers* markers) : record_(record), markers_(markers) {}
  void Int(size_t at, int32_t& value) override { record_.U32(at, static_cast<uint32_t>(value)); }
  void Int(size_t at, uint32_t& value) override { record_.U32(at, value); }
  void Int(size_t at, int64_t& value) override { record_.I64(at, value); }
  void Word(size_t at, uint16_t& value) override { record_.U16(at, value); }
  void Float(size_t at, float& value) override { record_.Bytes(at, &value, sizeof(float)); }
  void Position(size_t at, int64_t& value) override { record_.I64(at, value); }
  void Range(size_t at, SampleRange& value) override {
    record_.I64(at, value.start);
    record_.I64(at + 8, value.end);
  }
  void Text(size_t at, size_t width, std::string& value) override { record_.Text(at, width, value); }
  void Marker(size_t at, MarkerRecord& value, bool trackAsIndex) override {
    // The track is converted in a copy, since the command's own marker must keep its engine track
    // id. A track of -1 is stored as it is.
    MarkerRecord stored = value;
    if (trackAsIndex && markers_ && stored.track != -1) stored.track = markers_->TrackIdToIndex(stored.track);
    if (at <= record_.Size()) records::WriteMarker(stored, std::span<BYTE>(record_.Data() + at, record_.Size() - at));
  }
  void Key(size_t at, StreamInstanceKey& value) override {
    if (Fits(at, kStreamInstanceKeySize, record_.Size())) KeyToBytes(value, record_.Data() + at);
  }
  void Count(size_t at, size_t& value) override { record_.U32(at, static_cast<uint32_t>(value)); }

 private:
  EditRecordWriter& record_;
  EditMarkers* markers_;
};

class FieldReader final : public RecordFields {
 public:
  FieldReader(const EditRecordReader& record, EditMarkers* markers) : record_(record), markers_(markers) {}
  void Int(size_t at, int32_t& value) override { value = record_.I32(at); }
  void Int(size_t at, uint32_t& value) override { value = record_.U32(at); }
  void Int(size_t at, int64_t& value) override { value = record_.I64(at); }
  void Word(size_t at, uint16_t& value) override { value = record_.U16(at); }
  void Float(size_t at, float& value) override {
    const uint32_t bits = record_.U32(at);
    // Copies the bit pattern; a cast from the integer would convert its numeric value instead.
    std::memcpy(&value, &bits, sizeof(float));
  }
  void Position(size_t at, int64_t& value) override { value = record_.Position(at); }
  void Range(size_t at, SampleRange& value) override {
    value.start = record_.Position(at);
    value.end = record_.Position(at + 8);
    value.Normalize();
  }
  void Text(size_t at, size_t width, std::string& value) override { value = record_.Text(at, width); }
  void Marker(size_t at, MarkerRecord& value, bool trackAsIndex) override {
    // Cleared first, so a marker outside the record reads as a default one and not as what the
    // member held before.
    value = MarkerRecord{};
    if (at <= record_.Size()) records::ReadMarker(std::span<const BYTE>(record_.Data() + at, record_.Size() - at), value);
    if (trackAsIndex && markers_ && value.track != -1) value.track = markers_->TrackIndexToId(value.track);
  }
  void Key(size_t at, StreamInstanceKey& value) override {
    value = StreamInstanceKey{};
    if (Fits(at, kStreamInstanceKeySize, record_.Size())) KeyFromBytes(record_.Data() + at, value);
  }
  // FFFFFFFF reads as -1 and becomes 0; taken as unsigned it would make WalkList resize its list
  // to over four billion entries.
  void Count(size_t at, size_t& value) override { value = static_cast<size_t>(std::max<int32_t>(record_.I32(at), 0)); }

 private:
  const EditRecordReader& record_;
  EditMarkers* markers_;
};

}  // namespace

void WriteFields(EditRecordWriter& record, EditMarkers* markers, const FieldWalk& walk) {
  FieldWriter fields(record, markers);
  walk(fields);
}

void ReadFields(const EditRecordReader& record, EditMarkers* markers, const FieldWalk& walk) {
  FieldReader fields(record, markers);
  walk(fields);
}
