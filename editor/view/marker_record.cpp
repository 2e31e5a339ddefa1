#include "editor/view/marker_record.h"

#include <algorithm>
#include <cstring>

#include "editor/document/edit_record.h"

namespace {

void Put32(BYTE* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<BYTE>(value >> (8 * i));
}

void Put64(BYTE* bytes, size_t at, uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<BYTE>(value >> (8 * i));
}

uint32_t Get32(const BYTE* bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes[at + static_cast<size_t>(i)]) << (8 * i);
  return value;
}

uint64_t Get64(const BYTE* bytes, size_t at) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(bytes[at + static_cast<size_t>(i)]) << (8 * i);
  return value;
}

}  // namespace

void SetMarkerName(MarkerRecord& record, const std::string& name) {
  const std::string cut = CutUtf8(name.substr(0, name.find('\0')), kMarkerNameBytes - 1);
  std::memset(record.name, 0, sizeof(record.name));
  std::memcpy(record.name, cut.data(), cut.size());
}

std::string MarkerName(const MarkerRecord& record) {
  return FieldText(reinterpret_cast<const BYTE*>(record.name), kMarkerNameBytes);
}

void TerminateMarkerName(MarkerRecord& record) { SetMarkerName(record, MarkerName(record)); }

void WriteMarkerRecord(const MarkerRecord& record, BYTE* bytes) {
  std::memset(bytes, 0, kMarkerRecordBytes);
  Put32(bytes, 0, static_cast<uint32_t>(record.id));
  Put32(bytes, 4, static_cast<uint32_t>(record.type));
  Put32(bytes, 8, static_cast<uint32_t>(record.track));
  Put64(bytes, 12, static_cast<uint64_t>(record.start));
  Put64(bytes, 20, static_cast<uint64_t>(record.end));
  const std::string name = MarkerName(record);
  std::memcpy(bytes + 28, name.data(), std::min(name.size(), kMarkerNameBytes - 1));
}

bool ReadMarkerRecord(const BYTE* bytes, MarkerRecord* record) {
  if (!bytes || !record) return false;
  MarkerRecord in;
  in.id = static_cast<LONG>(Get32(bytes, 0));
  in.type = static_cast<LONG>(Get32(bytes, 4));
  if (!IsMarkerKind(MarkerKind(in))) return false;
  in.track = static_cast<LONG>(Get32(bytes, 8));
  in.start = static_cast<int64_t>(Get64(bytes, 12));
  in.end = static_cast<int64_t>(Get64(bytes, 20));
  SetMarkerName(in, FieldText(bytes + 28, kMarkerNameBytes));
  *record = in;
  return true;
}
