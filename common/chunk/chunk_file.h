// The chunk file: the container of project files and edit journals.
//
// A file is a tree of chunks, each a 16-byte header (eight-character id as two little-endian words,
// low word first, then a 64-bit data size) followed by its data and one zero pad byte when the data
// ends at an odd offset. A chunk's data may be a sequence of child chunks. The object walks and
// builds such trees with a stack of open chunks, directly on the system file (no buffering).
#pragma once

#include <cstdint>

#include "common/stream/stream_file.h"

inline constexpr StreamId kClassChunkFile("V CKFILE");

// Set on chunks this object created: their size is written back when they are left.
inline constexpr DWORD kChunkCreated = 0x10000000u;
// Descend flag: enter the first following sibling with the given id.
inline constexpr DWORD kChunkFind = 0x10u;

// One open chunk (the record exchanged with callers).
struct ChunkInfo {
  DWORD idLow = 0;
  DWORD idHigh = 0;
  uint64_t size = 0;
  uint64_t dataOffset = 0;  // absolute position of the first data byte
  DWORD flags = 0;
  DWORD reserved = 0;
};
static_assert(sizeof(ChunkInfo) == 32);

// The chunk operations return 0, or E_FAIL when no chunk could be entered or created; file-system
// failures (0x80070000 | error) and misuse (no open file, no open chunk: E_FAIL) are raised.
class IChunkFile : public IStreamFile {
 public:
  // A zeroed record with the id, then CreateChunk.
  virtual LONG CreateChunkById(DWORD idLow, DWORD idHigh, DWORD flags) = 0;
  // Writes a header with the record's id and preset size at the current position and enters the
  // new chunk. `flags` is not used.
  virtual LONG CreateChunk(ChunkInfo* info, DWORD flags) = 0;
  // A zeroed record with the id, then Descend; id 0 with flags 0 enters the next chunk.
  virtual LONG DescendById(DWORD idLow, DWORD idHigh, DWORD flags) = 0;
  // Enters the next chunk inside the innermost open one, or with kChunkFind the first following
  // one with the record's id. A failure pushes nothing.
  virtual LONG Descend(ChunkInfo* info, DWORD flags) = 0;
  // Leaves the innermost chunk: a created one gets its size and pad byte, an entered one is
  // passed over to its end.
  virtual LONG Ascend() = 0;
  // The innermost open chunk's record; valid until the next chunk operation. Callers may correct
  // its size before Ascend.
  virtual ChunkInfo* GetCurrentChunk() = 0;
  virtual LONG GetChunkDepth() = 0;
  // Writes the file's data through to the disk (FlushFileBuffers); raises the system error.
  virtual LONG Flush() = 0;
  // Starts writing the data written so far to the disk, and has a worker of the object write it
  // through, without waiting for either (a long write that ends in a flush overlaps its disk time
  // with its own work). Close waits for the worker; 0, or the system error of a file not open
  // for writing. Close raises a failure of the write-back itself.
  virtual LONG StartWriteBack() = 0;

 protected:
  ~IChunkFile() = default;
};

// A closed chunk file with one reference, or null when memory runs out.
IChunkFile* CreateChunkFile();

// The eight characters of an id, low byte of the low word first, into a zero-filled buffer: at
// most min(length - 1, 8) of them, always terminated. Nothing for a null buffer or length < 2.
void StreamIdToText(DWORD idLow, DWORD idHigh, char* buffer, LONG length);
