// One open multimedia I/O file: a system file behind a buffer, with positions kept within the
// reach of RIFF's unsigned 32-bit sizes. Used by one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/handles.h"
#include "kernel/mmio.h"

namespace vs::kernel {

class MmioFile final : public KernelObject {
 public:
  // The end of the largest RIFF file: its 8-byte header and 2^32 - 1 bytes of form.
  static constexpr int64_t kPositionLimit = 0xFFFFFFFFLL + 8;

  // Takes ownership of an open system file handle.
  MmioFile(HANDLE file, DWORD openFlags, LONG bufferSize);
  ~MmioFile() override;
  ObjectKind Kind() const override { return ObjectKind::Other; }
  bool ClosedByCloseHandle() const override { return false; }

  // -1 with the last error set on failure.
  LONG Read(char* buffer, LONG count);
  LONG Write(const char* buffer, LONG count);
  int64_t Seek(int64_t offset, int origin);
  int64_t Tell() const { return bufferOffset_ + next_; }
  // The file's length including bytes still in the buffer; -1 on failure.
  int64_t Length();
  // Writes the buffer out when it holds written bytes; false with the last error on failure.
  bool Flush();
  // Closes the system file after a flush; false when the flush failed.
  bool Close();

  void GetInfo(MMIOINFO& info) const;
  MMRESULT SetInfo(const MMIOINFO& info);
  MMRESULT Advance(MMIOINFO* info, UINT flags);

 private:
  // Empties the buffer and places it at `position`.
  bool MoveBuffer(int64_t position);
  bool Fill();

  HANDLE file_;
  DWORD openFlags_;
  bool exposed_;  // MMIO_ALLOCBUF: the buffer is shown to callers
  std::vector<char> buffer_;
  int64_t bufferOffset_ = 0;  // file position of buffer_[0]
  int64_t next_ = 0;          // current position inside the buffer
  int64_t valid_ = 0;         // bytes of the buffer that hold file content
  bool dirty_ = false;
};

}  // namespace vs::kernel
