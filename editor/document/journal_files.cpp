/*
 * Checks journal files and parses their chunks from a copy in memory. ReadFileImage loads the
 * bytes, ReadRawChunk decodes one header within a limit, and IsWholeCommandChunk uses it to walk
 * nested groups. CutFile ends a file at a given offset.
 */
#include "editor/document/journal_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "editor/document/journal_chunks.h"
#include "kernel/byte_reader.h"

int CheckOwnRegularFile(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a symbolic link yields 0 even when its target is a regular
  // file.
  if (lstat(path.c_str(), &st) != 0) return -1;
  return S_ISREG(st.st_mode) && st.st_uid == geteuid() ? 1 : 0;
}

bool IsCommandId(const StreamId& id) { return id == kChunkCommand || id == kChunkGroup; }

FileImage ReadFileImage(IChunkFile* file, uint64_t size) {
  FileImage image(static_cast<size_t>(size));
  file->Seek(0, 0);
  size_t done = 0;
  while (done < image.size()) {
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(image.size() - done, 1u << 30));
    const LONG got = file->Read(image.data() + done, piece);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  // A short read gives a shorter image, not an error.
  image.resize(done);
  return image;
}

bool ReadRawChunk(const FileImage& image, uint64_t offset, uint64_t limit, RawChunk& chunk) {
  limit = std::min<uint64_t>(limit, image.size());
  // Testing the offset first keeps the unsigned subtraction from wrapping; the size check at the
  // end likewise compares with the remaining bytes and avoids a sum that could overflow.
  if (offset > limit || limit - offset < kChunkHeaderSize) return false;
  const BYTE* header = image.data() + offset;
  for (int i = 0; i < 8; ++i) {
    if (header[i] < 0x20 || header[i] > 0x7E) return false;
  }
  const vs::kernel::ByteReader fields({header, kChunkHeaderSize});
  chunk.id = StreamId(fields.U32At(0), fields.U32At(4));
  chunk.size = fields.U64At(8);
  chunk.dataOffset = offset + kChunkHeaderSize;
  return chunk.size <= limit - chunk.dataOffset;
}

bool IsWholeCommandChunk(const FileImage& image, const RawChunk& chunk, uint64_t limit, int depth) {
  if (chunk.id == kChunkCommand) {
    if (chunk.size < 258 || chunk.dataOffset + 2 > image.size()) return false;
    const uint64_t stated = vs::kernel::ByteReader(image).U16At(chunk.dataOffset);
    // The stated size has only 16 bits, so a chunk of 70000 bytes cannot be compared and passes.
    return chunk.size > 0xFFFF || stated == chunk.size;
  }
  if (chunk.id != kChunkGroup || depth > 64) return false;
  const uint64_t end = chunk.dataOffset + chunk.size;
  uint64_t at = chunk.dataOffset;
  bool first = true;
  while (at < end) {
    RawChunk child;
    if (!ReadRawChunk(image, at, end, child)) return false;
    if (first && child.id != kChunkCommand) return false;
    if (!IsWholeCommandChunk(image, child, end, depth + 1)) return false;
    first = false;
    at = child.End();
  }
  // An empty group is rejected; a valid one starts with a command and its children fill it
  // exactly.
  return !first && at == end;
}

void CutFile(IChunkFile* file, uint64_t offset) {
  file->Seek(static_cast<int64_t>(offset), 0);
  file->SetEndOfFile();
  file->Flush();
}
