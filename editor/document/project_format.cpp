/*
 * Converts between the values stored in project files and those used in memory, and tells which
 * generation a file on disk belongs to. Detection tests for the legacy tag first; without it,
 * HeaderWalk steps from the root chunk into the file head and looks for an info chunk. Nothing is
 * kept between calls.
 */
#include "editor/document/project_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "kernel/byte_reader.h"

namespace projfmt {

LONG GenerationOfKind(LONG kind) {
  if (kind == kKindGeneration1) return 1;
  if (kind == kKindGeneration2) return 2;
  if (kind == kKindGeneration4) return 4;
  return 0;
}

// An unknown generation gives -1, whereas GenerationOfKind gives 0 for an unknown kind, so the two
// results need different tests.
LONG KindOfGeneration(LONG generation) {
  if (generation == 1) return kKindGeneration1;
  if (generation == 2) return kKindGeneration2;
  if (generation == 4) return kKindGeneration4;
  return -1;
}

std::string CreatorText() {
  char text[128];
  std::snprintf(text, sizeof(text), "%s %s%s R%d", kProductName, kProductVersion, kProductEdition, kProductRevision);
  return text;
}

void WriteMarker(const MarkerRecord& marker, BYTE* out) { records::WriteMarker(marker, {out, kMarkerBytes}); }

MarkerRecord ReadMarker(const BYTE* bytes) {
  MarkerRecord marker;
  records::ReadMarker({bytes, kMarkerBytes}, marker);
  return marker;
}

int32_t GainToHundredths(double gain) {
  // A gain of 10000 is unity. Zero has no logarithm and gets a fixed floor; 5000 gives 2000 *
  // log10(0.5) = -602.06, cut to -602.
  if (gain <= 0) return -8000;
  return static_cast<int32_t>(2000.0 * std::log10(gain / 10000.0));
}

double HundredthsToGain(int32_t hundredths) {
  // Pins the top of the range: 15000 is stored as 352 and comes back as exactly 15000.
  if (hundredths >= 350) return 15000.0;
  return 10000.0 * std::pow(10.0, hundredths / 2000.0);
}

namespace {

// Walks chunk headers of a file: the siblings from `at` to `end`.
class HeaderWalk {
 public:
  explicit HeaderWalk(const char* path) : in_(path, std::ios::binary) {
    if (in_) {
      in_.seekg(0, std::ios::end);
      size_ = static_cast<uint64_t>(in_.tellg());
    }
  }
  bool Open() const { return static_cast<bool>(in_); }
  uint64_t Size() const { return size_; }
  // Finds the first sibling with the id between `at` and `end`; its data range.
  bool Find(StreamId id, uint64_t at, uint64_t end, uint64_t* dataStart, uint64_t* dataSize) {
    StreamId found;
    while (Next(&at, end, &found, dataStart, dataSize)) {
      if (found == id) return true;
    }
    return false;
  }
  // The chunk at `*at` (then past it), inside `end`.
  bool Next(uint64_t* at, uint64_t end, StreamId* id, uint64_t* dataStart, uint64_t* dataSize) {
    end = std::min(end, size_);
    if (*at + kChunkHeaderBytes > end) return false;
    BYTE header[kChunkHeaderBytes];
    // A read that ran into the end leaves the stream failed, and later seeks would have no effect.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(*at));
    if (!in_.read(reinterpret_cast<char*>(header), sizeof(header))) return false;
    const vs::kernel::ByteReader fields(header);
    *id = StreamId(fields.U32At(0), fields.U32At(4));
    *dataStart = *at + kChunkHeaderBytes;
    *dataSize = fields.U64At(8);
    // The header is known to fit, so the subtraction can't wrap. Odd data is padded by one byte:
    // data at 100 with size 5 puts the next chunk at 106.
    if (*dataSize > end - *dataStart) return false;
    *at = *dataStart + *dataSize + (*dataSize & 1);
    return true;
  }
  bool ReadStart(char* out, size_t count) {
    in_.clear();
    in_.seekg(0);
    return static_cast<bool>(in_.read(out, static_cast<std::streamsize>(count)));
  }

 private:
  std::ifstream in_;
  uint64_t size_ = 0;
};

}  // namespace

LONG DetectGeneration(const char* path) {
  if (!path) return 0;
  HeaderWalk walk(path);
  if (!walk.Open()) return 0;
  char start[9] = {};
  // Four matching bytes rule out the chunk walk; the full nine then decide between 1 and 0.
  if (walk.Size() >= 4 && walk.ReadStart(start, 4) && std::memcmp(start, kLegacyTagStart, 4) == 0)
    return walk.ReadStart(start, 9) && std::memcmp(start, kLegacyTagStart, 9) == 0 ? 1 : 0;
  uint64_t rootStart = 0, rootSize = 0, headStart = 0, headSize = 0;
  if (!walk.Find(kRoot, 0, walk.Size(), &rootStart, &rootSize)) return 0;
  if (!walk.Find(kFileHead, rootStart, rootStart + rootSize, &headStart, &headSize)) return 0;
  LONG generation = 0;
  uint64_t at = headStart, dataStart = 0, dataSize = 0;
  StreamId id;
  while (walk.Next(&at, headStart + headSize, &id, &dataStart, &dataSize)) {
    // The walk covers the whole file head, so the last matching info chunk decides.
    if (id == kFileInfo4) generation = 4;
    else if (id == kFileInfo2) generation = 2;
  }
  return generation;
}

}  // namespace projfmt
