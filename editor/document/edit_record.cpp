#include "editor/document/edit_record.h"

#include <algorithm>
#include <cstring>

#include "common/format/audio_format.h"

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

void EditRecordWriter::U16(size_t at, uint16_t value) {
  bytes_[at] = static_cast<BYTE>(value);
  bytes_[at + 1] = static_cast<BYTE>(value >> 8);
}

void EditRecordWriter::U32(size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<BYTE>(value >> (8 * i));
}

void EditRecordWriter::I64(size_t at, int64_t value) {
  const auto bits = static_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i) bytes_[at + i] = static_cast<BYTE>(bits >> (8 * i));
}

void EditRecordWriter::Text(size_t at, size_t width, const std::string& text) {
  const std::string cut = CutUtf8(text, width - 1);
  std::memcpy(bytes_.data() + at, cut.data(), cut.size());
}

void EditRecordWriter::Bytes(size_t at, const void* data, size_t count) { std::memcpy(bytes_.data() + at, data, count); }

uint16_t EditRecordReader::U16(size_t at) const { return static_cast<uint16_t>(bytes_[at] | bytes_[at + 1] << 8); }

uint32_t EditRecordReader::U32(size_t at) const {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes_[at + i]) << (8 * i);
  return value;
}

int64_t EditRecordReader::I64(size_t at) const {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(bytes_[at + i]) << (8 * i);
  return static_cast<int64_t>(value);
}

int64_t EditRecordReader::Position(size_t at) const {
  const int64_t value = I64(at);
  if (value < -kMaxEngineFrames || value > kMaxEngineFrames) outOfRange_ = true;
  return value;
}
