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
  size_t end = limit;
  // Step back over continuation bytes to the start of the character that would be split.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string FieldText(const BYTE* field, size_t width) {
  const char* text = reinterpret_cast<const char*>(field);
  return std::string(text, strnlen(text, width));
}

// A field that does not fit the record is not written, and reads as zero or empty.
void EditRecordWriter::U16(size_t at, uint16_t value) { vs::kernel::ByteWriter(bytes_).U16At(at, value); }

void EditRecordWriter::U32(size_t at, uint32_t value) { vs::kernel::ByteWriter(bytes_).U32At(at, value); }

void EditRecordWriter::I64(size_t at, int64_t value) {
  vs::kernel::ByteWriter(bytes_).U64At(at, static_cast<uint64_t>(value));
}

void EditRecordWriter::Text(size_t at, size_t width, const std::string& text) {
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
  if (at > bytes_.size()) return {};
  return FieldText(bytes_.data() + at, std::min(width, bytes_.size() - at));
}

int64_t EditRecordReader::Position(size_t at) const {
  const int64_t value = I64(at);
  if (value < -kMaxEngineFrames || value > kMaxEngineFrames) outOfRange_ = true;
  return value;
}

namespace {

bool Fits(size_t at, size_t width, size_t size) { return at <= size && width <= size - at; }

}  // namespace

void RecordFieldWriter::Int(size_t at, int32_t& value) { record_.U32(at, static_cast<uint32_t>(value)); }
void RecordFieldWriter::Int(size_t at, uint32_t& value) { record_.U32(at, value); }
void RecordFieldWriter::Int(size_t at, int64_t& value) { record_.I64(at, value); }
void RecordFieldWriter::Word(size_t at, uint16_t& value) { record_.U16(at, value); }
void RecordFieldWriter::Float(size_t at, float& value) { record_.Bytes(at, &value, sizeof(float)); }
void RecordFieldWriter::Position(size_t at, int64_t& value) { record_.I64(at, value); }

void RecordFieldWriter::Range(size_t at, SampleRange& value) {
  record_.I64(at, value.start);
  record_.I64(at + 8, value.end);
}

void RecordFieldWriter::Text(size_t at, size_t width, std::string& value) { record_.Text(at, width, value); }

void RecordFieldWriter::Marker(size_t at, MarkerRecord& value, bool trackAsIndex) {
  MarkerRecord stored = value;
  if (trackAsIndex && markers_ && stored.track != -1) stored.track = markers_->TrackIdToIndex(stored.track);
  if (at <= record_.Size()) records::WriteMarker(stored, std::span<BYTE>(record_.Data() + at, record_.Size() - at));
}

void RecordFieldWriter::Key(size_t at, StreamInstanceKey& value) {
  if (Fits(at, kStreamInstanceKeySize, record_.Size())) KeyToBytes(value, record_.Data() + at);
}

void RecordFieldWriter::Count(size_t at, size_t& value) { record_.U32(at, static_cast<uint32_t>(value)); }

void RecordFieldReader::Int(size_t at, int32_t& value) { value = record_.I32(at); }
void RecordFieldReader::Int(size_t at, uint32_t& value) { value = record_.U32(at); }
void RecordFieldReader::Int(size_t at, int64_t& value) { value = record_.I64(at); }
void RecordFieldReader::Word(size_t at, uint16_t& value) { value = record_.U16(at); }

void RecordFieldReader::Float(size_t at, float& value) {
  const uint32_t bits = record_.U32(at);
  std::memcpy(&value, &bits, sizeof(float));
}

void RecordFieldReader::Position(size_t at, int64_t& value) { value = record_.Position(at); }

void RecordFieldReader::Range(size_t at, SampleRange& value) {
  value.start = record_.Position(at);
  value.end = record_.Position(at + 8);
  value.Normalize();
}

void RecordFieldReader::Text(size_t at, size_t width, std::string& value) { value = record_.Text(at, width); }

void RecordFieldReader::Marker(size_t at, MarkerRecord& value, bool trackAsIndex) {
  value = MarkerRecord{};
  if (at <= record_.Size()) records::ReadMarker(std::span<const BYTE>(record_.Data() + at, record_.Size() - at), value);
  if (trackAsIndex && markers_ && value.track != -1) value.track = markers_->TrackIndexToId(value.track);
}

void RecordFieldReader::Key(size_t at, StreamInstanceKey& value) {
  value = StreamInstanceKey{};
  if (Fits(at, kStreamInstanceKeySize, record_.Size())) KeyFromBytes(record_.Data() + at, value);
}

void RecordFieldReader::Count(size_t at, size_t& value) { value = static_cast<size_t>(std::max<int32_t>(record_.I32(at), 0)); }
