// The RIFF file object's interface: the file-parser operations, then chunk navigation over the
// multimedia file I/O functions, with a stack of the chunks entered or created (innermost last).
#pragma once

#include "common/stream/stream_file.h"
#include "kernel/mmio.h"

// The chunk operations return 0, or 0x83EB0000 with the multimedia I/O error; used without an
// open file (or Ascend / GetCurrentChunk with no chunk) they raise E_FAIL.
class IRiffFile : public IStreamFile {
 public:
  // A zeroed record with the id, then CreateChunk.
  virtual LONG CreateChunkById(FOURCC id, DWORD flags) = 0;
  // Creates the chunk at the current position (0 plain, 0x20 RIFF form, 0x40 LIST with the
  // record's type) and pushes a copy of the filled record.
  virtual LONG CreateChunk(MMCKINFO* info, DWORD flags) = 0;
  // A zeroed record with the id, then Descend.
  virtual LONG DescendById(FOURCC id, DWORD flags) = 0;
  // Enters a chunk inside the innermost stacked one; the record is filled and a copy pushed. A
  // failure pushes nothing.
  virtual LONG Descend(MMCKINFO* info, DWORD flags) = 0;
  // Leaves the innermost chunk (its size is written when dirty) and pops it.
  virtual LONG Ascend() = 0;
  // The innermost record; callers set MMIO_DIRTY in it to have its size rewritten on Ascend.
  virtual MMCKINFO* GetCurrentChunk() = 0;
  virtual LONG GetIoInfo(MMIOINFO* info) = 0;
  virtual LONG SetIoInfo(MMIOINFO* info) = 0;
  virtual LONG GetChunkDepth() = 0;

 protected:
  ~IRiffFile() = default;
};
