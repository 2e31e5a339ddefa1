/*
 * Keeps marker names well-formed: setting a name and converting a record to or from bytes all go
 * through SetMarkerName, which cuts on a whole character and zero-fills the rest.
 */
#include "editor/document/marker_kinds.h"

#include <cstring>

#include "editor/document/edit_record.h"

void SetMarkerName(MarkerRecord& record, const std::string& name) {
  // The first zero byte ends the name; without one, substr takes it all. One byte stays free for
  // the terminator.
  const std::string cut = CutUtf8(name.substr(0, name.find('\0')), kMarkerNameBytes - 1);
  std::memset(record.name, 0, sizeof(record.name));
  std::memcpy(record.name, cut.data(), cut.size());
}

std::string MarkerName(const MarkerRecord& record) {
  return FieldText(reinterpret_cast<const BYTE*>(record.name), kMarkerNameBytes);
}

void TerminateMarkerName(MarkerRecord& record) { SetMarkerName(record, MarkerName(record)); }

void WriteMarkerRecord(const MarkerRecord& record, BYTE* bytes) {
  MarkerRecord kept = record;
  TerminateMarkerName(kept);
  records::WriteMarker(kept, {bytes, kMarkerRecordBytes});
}

bool ReadMarkerRecord(const BYTE* bytes, MarkerRecord* record) {
  if (!bytes || !record) return false;
  MarkerRecord in;
  records::ReadMarker({bytes, kMarkerRecordBytes}, in);
  if (!IsMarkerKind(MarkerKind(in))) return false;
  TerminateMarkerName(in);
  *record = in;
  return true;
}
