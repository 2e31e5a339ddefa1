// What the view adds to the marker record (common/records/marker_record.h): its kinds, and names
// cut on whole UTF-8 characters.
#pragma once

#include <string>

#include "editor/document/edit_host.h"

inline constexpr size_t kMarkerRecordBytes = records::kMarkerBytes;
inline constexpr LONG kMarkerCue = 1;
inline constexpr LONG kMarkerSection = 2;
inline constexpr LONG kMarkerLoop = 4;
// In the type word: kept and counted, but skipped by the range searches and the drawing.
inline constexpr LONG kMarkerExcluded = 0x100;
inline constexpr size_t kMarkerNameBytes = 256;

inline LONG MarkerKind(const MarkerRecord& record) { return record.type & 0xFF; }
// 0, 1, 2 and 4 are kinds; 3 and the codes above 4 are not.
inline bool IsMarkerKind(LONG kind) { return kind == 0 || kind == 1 || kind == 2 || kind == 4; }

// Cuts the name to 255 bytes on a whole UTF-8 character and zero-pads its field.
void TerminateMarkerName(MarkerRecord& record);
void SetMarkerName(MarkerRecord& record, const std::string& name);
std::string MarkerName(const MarkerRecord& record);

void WriteMarkerRecord(const MarkerRecord& record, BYTE* bytes);
// The name is terminated on the way in; false (nothing written) for a type of no kind.
bool ReadMarkerRecord(const BYTE* bytes, MarkerRecord* record);
