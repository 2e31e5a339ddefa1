/*
 * Converts marker records to and from a fixed byte layout and keeps their names terminated; both
 * directions must use the same offsets.
 */
#include "editor/view/marker_record.h"

#include <cstring>

#include "editor/document/edit_record.h"

void SetMarkerName(MarkerRecord& record, const std::string& name) {
  // One byte is held back for the terminator, and the memset below zeroes whatever the name
  // doesn't fill.
  const std::string cut = CutUtf8(name.substr(0, name.find('\0')), kMarkerNameBytes - 1);
  std::memset(record.name, 0, sizeof(record.name));
  std::memcpy(record.name, cut.data(), cut.size());
}

std::string MarkerName(const MarkerRecord& record) {
  return FieldText(reinterpret_cast<const BYTE*>(record.name), kMarkerNameBytes);
}

// MarkerName returns its own string, so SetMarkerName can clear the field it came from.
void TerminateMarkerName(MarkerRecord& record) { SetMarkerName(record, MarkerName(record)); }

void WriteMarkerRecord(const MarkerRecord& record, BYTE* bytes) {
  EditRecordWriter writer(kMarkerRecordBytes);
  writer.U32(0, static_cast<uint32_t>(record.id));
  writer.U32(4, static_cast<uint32_t>(record.type));
  writer.U32(8, static_cast<uint32_t>(record.track));
  // Fields are packed without gaps: three of 4 bytes end at 12, two of 8 end at 28.
  writer.I64(12, record.start);
  writer.I64(20, record.end);
  writer.Text(28, kMarkerNameBytes, MarkerName(record));
  std::memcpy(bytes, writer.Data(), kMarkerRecordBytes);
}

bool ReadMarkerRecord(const BYTE* bytes, MarkerRecord* record) {
  if (!bytes || !record) return false;
  EditRecordReader reader(kMarkerRecordBytes);
  std::memcpy(reader.Data(), bytes, kMarkerRecordBytes);
  // Filled aside, so a rejected kind leaves the caller's record untouched.
  MarkerRecord in;
  in.id = reader.I32(0);
  in.type = reader.I32(4);
  if (!IsMarkerKind(MarkerKind(in))) return false;
  in.track = reader.I32(8);
  in.start = reader.I64(12);
  in.end = reader.I64(20);
  SetMarkerName(in, reader.Text(28, kMarkerNameBytes));
  *record = in;
  return true;
}
