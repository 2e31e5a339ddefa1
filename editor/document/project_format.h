// The editor's side of the "vls" project files: the document kinds of their generations, the
// creator text, the marker record, level conversions and the detection of a file's generation. The
// records themselves are in common/records/project_records.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/records/project_records.h"
#include "common/stream/stream_id.h"
#include "editor/document/edit_host.h"
#include "kernel/types.h"

namespace projfmt {

// The document's project-format kinds and the generations they write.
inline constexpr LONG kKindGeneration1 = 0;
inline constexpr LONG kKindGeneration2 = 1;
inline constexpr LONG kKindGeneration4 = 20;
LONG GenerationOfKind(LONG kind);
LONG KindOfGeneration(LONG generation);

// The creator text: "%s %s%s R%d" of the name, the version, the edition and the revision.
inline constexpr const char* kProductName = "VelnorSound";
inline constexpr const char* kProductVersion = "5.00";
inline constexpr const char* kProductEdition = "H";
inline constexpr int kProductRevision = 4;
std::string CreatorText();
inline constexpr const char* kUnknownCreator = "Unknown software";

// A marker record of MARKINFO and of generation 1.
inline constexpr size_t kMarkerBytes = records::kMarkerBytes;
void WriteMarker(const MarkerRecord& marker, BYTE* out);
MarkerRecord ReadMarker(const BYTE* bytes);

// Linear gain × 10000 to hundredths of a decibel (-8000 for silence), and back (15000 from 350 on).
int32_t GainToHundredths(double gain);
double HundredthsToGain(int32_t hundredths);

// 0 (no project), 1, 2 or 4.
LONG DetectGeneration(const char* path);

}  // namespace projfmt
