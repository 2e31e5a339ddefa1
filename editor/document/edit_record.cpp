#include "editor/document/edit_record.h"

#include <algorithm>
#include <cstring>

#include "common/format/audio_format.h"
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

void EditRecordWriter::F32(size_t at, float value) { vs::kernel::ByteWriter(bytes_).F32At(at, value); }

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

float EditRecordReader::F32(size_t at) const { return vs::kernel::ByteReader(bytes_).F32At(at); }

std::string EditRecordReader::Text(size_t at, size_t width) const {
  if (at > bytes_.size()) return {};
  return FieldText(bytes_.data() + at, std::min(width, bytes_.size() - at));
}

int64_t EditRecordReader::Position(size_t at) const {
  const int64_t value = I64(at);
  if (value < -kMaxEngineFrames || value > kMaxEngineFrames) outOfRange_ = true;
  return value;
}
