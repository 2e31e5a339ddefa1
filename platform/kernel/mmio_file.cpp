/*
 * Buffers one file through a single window: `buffer_` holds the bytes from file position
 * `bufferOffset_` on, `next_` is the current position inside it and `valid_` the end of the bytes
 * that count. Read and Write copy through the window; when it is used up, MoveBuffer flushes it
 * and starts an empty one at the new place. Each disk transfer sets the file position first, so
 * nothing depends on where the last one stopped. With MMIO_ALLOCBUF a caller can work on the
 * buffer directly through GetInfo, SetInfo and Advance.
 */
#include "kernel/mmio_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kernel/errors.h"
#include "kernel/files.h"

namespace vs::kernel {

// Takes over the handle, which Close releases. Without MMIO_ALLOCBUF the file is buffered all the
// same, but callers do not get to see the buffer.
MmioFile::MmioFile(HANDLE file, DWORD openFlags, LONG bufferSize)
    : file_(file),
      openFlags_(openFlags),
      exposed_((openFlags & MMIO_ALLOCBUF) != 0),
      buffer_(static_cast<size_t>(bufferSize > 0 ? bufferSize : MMIO_DEFAULTBUFFER)) {}

MmioFile::~MmioFile() { Close(); }

bool MmioFile::Close() {
  // Makes a second call harmless, as when the destructor runs after mmioClose.
  if (file_ == INVALID_HANDLE_VALUE) return true;
  const bool flushed = Flush();
  CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
  return flushed;
}

// Writes the whole valid part of the window, not just the changed bytes. On failure `dirty_` stays
// set, so the data is kept and a later flush tries again.
bool MmioFile::Flush() {
  if (!dirty_) return true;
  if (bufferOffset_ + valid_ > kPositionLimit) {
    SetLastError(ERROR_FILE_TOO_LARGE);
    return false;
  }
  LARGE_INTEGER at{};
  at.QuadPart = bufferOffset_;
  DWORD written = 0;
  if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) ||
      !WriteFile(file_, buffer_.data(), static_cast<DWORD>(valid_), &written, nullptr)) {
    return false;
  }
  if (written != static_cast<DWORD>(valid_)) {
    SetLastError(ERROR_DISK_FULL);
    return false;
  }
  dirty_ = false;
  return true;
}

bool MmioFile::MoveBuffer(int64_t position) {
  // The flush must come first: it takes the place and length of the write from the fields reset
  // below. If it fails, the window stays as it was.
  if (!Flush()) return false;
  bufferOffset_ = position;
  next_ = valid_ = 0;
  return true;
}

// Starts the new window at the current position, not at the end of the old one. Success with
// `valid_` at 0 means the end of the file.
bool MmioFile::Fill() {
  if (!MoveBuffer(bufferOffset_ + next_)) return false;
  LARGE_INTEGER at{};
  at.QuadPart = bufferOffset_;
  // Never read past the position limit: those bytes lie beyond any RIFF size.
  const int64_t room = std::min<int64_t>(static_cast<int64_t>(buffer_.size()), kPositionLimit - bufferOffset_);
  DWORD got = 0;
  if (room > 0 && (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) ||
                   !ReadFile(file_, buffer_.data(), static_cast<DWORD>(room), &got, nullptr))) {
    return false;
  }
  valid_ = got;
  return true;
}

LONG MmioFile::Read(char* buffer, LONG count) {
  if (count < 0 || (buffer == nullptr && count > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  LONG total = 0;
  while (total < count) {
    if (next_ >= valid_) {
      if (!Fill()) return -1;
      if (valid_ == 0) break;  // end of the file
    }
    const int64_t chunk = std::min<int64_t>(count - total, valid_ - next_);
    std::memcpy(buffer + total, buffer_.data() + next_, static_cast<size_t>(chunk));
    next_ += chunk;
    total += static_cast<LONG>(chunk);
  }
  return total;
}

LONG MmioFile::Write(const char* buffer, LONG count) {
  if (count < 0 || (buffer == nullptr && count > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if ((openFlags_ & 3u) == MMIO_READ) {
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  // Checked for the whole count before the first byte is copied, so a refused write changes
  // nothing.
  if (Tell() + static_cast<int64_t>(count) > kPositionLimit) {
    SetLastError(ERROR_FILE_TOO_LARGE);
    return -1;
  }
  LONG total = 0;
  while (total < count) {
    if (next_ == static_cast<int64_t>(buffer_.size()) && !MoveBuffer(bufferOffset_ + next_)) return -1;
    const int64_t chunk = std::min<int64_t>(count - total, static_cast<int64_t>(buffer_.size()) - next_);
    std::memcpy(buffer_.data() + next_, buffer + total, static_cast<size_t>(chunk));
    next_ += chunk;
    // Overwriting inside loaded bytes must not cut off the rest: with 100 valid bytes, writing 10
    // at 40 moves `next_` to 50 and leaves `valid_` at 100.
    valid_ = std::max(valid_, next_);
    dirty_ = true;
    total += static_cast<LONG>(chunk);
  }
  return total;
}

int64_t MmioFile::Length() {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file_, &size)) return -1;
  // Unflushed bytes may reach past the end on disk: a 100-byte file with a dirty window at 90
  // holding 30 bytes has length 120.
  return std::max<int64_t>(size.QuadPart, dirty_ ? bufferOffset_ + valid_ : 0);
}

int64_t MmioFile::Seek(int64_t offset, int origin) {
  int64_t target = 0;
  switch (origin) {
    case SEEK_SET:
      target = offset;
      break;
    case SEEK_CUR:
      target = Tell() + offset;
      break;
    case SEEK_END: {
      const int64_t length = Length();
      if (length < 0) return -1;
      target = length + offset;
      break;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
  }
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return -1;
  }
  if (target > kPositionLimit) {
    SetLastError(ERROR_FILE_TOO_LARGE);
    return -1;
  }
  // Inside the window only `next_` moves and the disk is not touched. The end is included, so
  // writing can go on right behind the last valid byte.
  if (target >= bufferOffset_ && target <= bufferOffset_ + valid_) {
    next_ = target - bufferOffset_;
  } else if (!MoveBuffer(target)) {
    return -1;
  }
  return target;
}

void MmioFile::GetInfo(MMIOINFO& info) const {
  char* base = const_cast<char*>(buffer_.data());
  info.dwFlags = (openFlags_ & ~MMIO_DIRTY) | (dirty_ ? MMIO_DIRTY : 0);
  info.wErrorRet = 0;
  info.cchBuffer = exposed_ ? static_cast<LONG>(buffer_.size()) : 0;
  info.pchBuffer = exposed_ ? base : nullptr;
  info.pchNext = exposed_ ? base + next_ : nullptr;
  info.pchEndRead = exposed_ ? base + valid_ : nullptr;
  info.pchEndWrite = exposed_ ? base + buffer_.size() : nullptr;
  info.lBufOffset = static_cast<LONG>(bufferOffset_);
  info.lDiskOffset = static_cast<LONG>(bufferOffset_ + next_);
}

MMRESULT MmioFile::SetInfo(const MMIOINFO& info) {
  if (!exposed_) return MMSYSERR_NOERROR;
  const char* base = buffer_.data();
  if (info.pchNext < base || info.pchNext > base + buffer_.size()) return MMSYSERR_INVALPARAM;
  const int64_t next = info.pchNext - base;
  // The flag says that the caller filled the buffer up to pchNext, so the valid part grows to
  // there; without this Flush would leave those bytes out.
  if (info.dwFlags & MMIO_DIRTY) {
    if (bufferOffset_ + next > kPositionLimit) return MMIOERR_CANNOTWRITE;
    dirty_ = true;
    valid_ = std::max(valid_, next);
  } else if (next > valid_) {
    // Reading cannot move past the bytes the buffer holds.
    return MMSYSERR_INVALPARAM;
  }
  next_ = next;
  return MMSYSERR_NOERROR;
}

MMRESULT MmioFile::Advance(MMIOINFO* info, UINT flags) {
  if (!exposed_) return MMIOERR_UNBUFFERED;
  if (info != nullptr) {
    const MMRESULT taken = SetInfo(*info);
    if (taken != MMSYSERR_NOERROR) return taken;
  }
  if (flags & MMIO_WRITE) {
    // The new window starts at the current position with nothing valid, which leaves the whole
    // buffer free for the caller.
    if (!MoveBuffer(bufferOffset_ + next_)) return MMIOERR_CANNOTWRITE;
  } else {
    const bool wasDirty = dirty_;
    if (!Fill()) return wasDirty ? MMIOERR_CANNOTWRITE : MMIOERR_CANNOTREAD;
  }
  if (info != nullptr) GetInfo(*info);
  return MMSYSERR_NOERROR;
}

}  // namespace vs::kernel
