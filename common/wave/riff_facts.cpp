/*
 * Walks the top-level chunks of a RIFF-form file through a caller's read function, one 8-byte
 * chunk header at a time. One walk stops at the data chunk, noting a frame count found before it
 * and whether the data runs past the end. The other copies wanted chunks into an image and
 * rewrites the outer size last. The path variant finds the file's length and runs the first walk
 * over stdio reads.
 */
#include "common/wave/riff_facts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kernel/byte_reader.h"

namespace {

uint32_t Word32(std::span<const BYTE> bytes, size_t at, bool bigEndian) {
  const vs::kernel::ByteReader in(bytes);
  return bigEndian ? in.U32BeAt(at) : in.U32At(at);
}

}  // namespace

// The returned function borrows `file`, which must stay open for as long as it is called.
RiffReadAt StdioReadAt(std::FILE* file) {
  return [file](uint64_t at, void* into, size_t count) -> size_t {
    if (at > static_cast<uint64_t>(INT64_MAX) || fseeko(file, static_cast<off_t>(at), SEEK_SET) != 0) return 0;
    return std::fread(into, 1, count, file);
  };
}

RiffFacts ScanRiffFacts(uint64_t size, const RiffReadAt& read) {
  RiffFacts facts;
  BYTE header[12];
  if (read(0, header, 12) != 12 || std::memcmp(header, "RIFF", 4) != 0) return facts;
  uint64_t at = 12;
  BYTE chunk[8];
  for (int guard = 0; guard < 4096 && at < size && read(at, chunk, 8) == 8; ++guard) {
    const uint64_t length = vs::kernel::ByteReader(chunk).U32At(4);
    if (std::memcmp(chunk, "data", 4) == 0) {
      facts.dataOverruns = at + 8 + length > size;
      break;
    }
    BYTE count[4];
    if (std::memcmp(chunk, "fact", 4) == 0 && length >= 4 && read(at + 8, count, 4) == 4) {
      facts.hasFact = true;
      facts.factFrames = vs::kernel::ByteReader(count).U32At(0);
    }
    // Chunks start at even offsets: a length of 5 moves on by 8 + 5 + 1 = 14.
    at += 8 + length + (length & 1);
  }
  return facts;
}

RiffFacts ScanRiffFacts(const char* path) {
  std::FILE* file = path ? std::fopen(path, "rb") : nullptr;
  if (!file) return {};
  RiffFacts facts;
  if (fseeko(file, 0, SEEK_END) == 0) {
    const off_t size = ftello(file);
    if (size >= 0) facts = ScanRiffFacts(static_cast<uint64_t>(size), StdioReadAt(file));
  }
  std::fclose(file);
  return facts;
}

bool ReadChunkImage(uint64_t size, const RiffReadAt& read, bool bigEndian, std::span<const char* const> wanted,
                    std::vector<BYTE>& image) {
  image.clear();
  BYTE head[12] = {};
  const size_t got = read(0, head, sizeof(head));
  image.assign(head, head + got);
  if (got != sizeof(head)) return true;
  bool ok = true;
  const uint64_t outer = Word32(head, 4, bigEndian);
  const uint64_t end = std::min<uint64_t>(size, outer + 8);
  uint64_t at = 12;
  while (ok && at + 8 <= end) {
    BYTE chunk[8];
    if (read(at, chunk, 8) != 8) break;
    const uint64_t length = Word32(chunk, 4, bigEndian);
    if (length > end - (at + 8)) break;
    const bool kept = std::any_of(wanted.begin(), wanted.end(), [&](const char* id) { return std::memcmp(chunk, id, 4) == 0; });
    if (kept) {
      const size_t from = image.size();
      image.insert(image.end(), chunk, chunk + 8);
      // Sets the pad byte of an odd length to zero, since the read fills just `length` bytes.
      image.resize(from + 8 + static_cast<size_t>(length + (length & 1)), 0);
      ok = read(at + 8, image.data() + from + 8, static_cast<size_t>(length)) == length;
    }
    at += 8 + length + (length & 1);
  }
  // Leaves out the first 8 bytes: one kept chunk with a 4-byte body makes 12 + 12 = 24, so 16 is
  // stored.
  const uint32_t kept = static_cast<uint32_t>(image.size() - 8);
  vs::kernel::ByteWriter fields(image);
  bigEndian ? fields.U32BeAt(4, kept) : fields.U32At(4, kept);
  return ok;
}
