// File checks and chunk walking shared by the history, the journal files and the scan.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/chunk/chunk_file.h"
#include "kernel/types.h"

// 1 when the path names a regular file (not a link) owned by this user; 0 when it names something
// else; -1 when nothing is there.
int CheckOwnRegularFile(const std::string& path);

// A chunk header read directly from the file.
struct RawChunk {
  StreamId id;
  uint64_t size = 0;
  uint64_t dataOffset = 0;
  // Header, data and pad byte.
  uint64_t End() const { return dataOffset + size + (size & 1); }
};

// A whole journal file in memory: its chunks are checked there, not by a read per header.
using FileImage = std::vector<BYTE>;
// The file from its start (at most `size` bytes); the position is left at its end.
FileImage ReadFileImage(IChunkFile* file, uint64_t size);

// Reads the header at `offset`; false unless it lies wholly before `limit` (and the image), its
// id is eight printable characters and its data lies before `limit` too.
bool ReadRawChunk(const FileImage& image, uint64_t offset, uint64_t limit, RawChunk& chunk);
// A command or group chunk whose sizes hold together: a plain command's size word equals its
// chunk's size (when that fits 16 bits) and covers the header; a group begins with its own
// command chunk and its chunks fill it exactly. `limit` is where the enclosing data ends.
bool IsWholeCommandChunk(const FileImage& image, const RawChunk& chunk, uint64_t limit, int depth = 0);
bool IsCommandId(const StreamId& id);
// Seeks to `offset`, ends the file there and flushes it.
void CutFile(IChunkFile* file, uint64_t offset);
