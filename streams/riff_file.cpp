/*
 * Wraps one multimedia I/O handle as a stream object, with a stack of the chunks entered or
 * created so far. Open measures the file and leaves the position at 0. CreateChunk and Descend
 * then push chunk records, and Ascend pops the innermost. Close ascends whatever is still stacked
 * before the handle goes. Byte calls throw when no file is open or I/O fails, whereas most chunk
 * failures come back as result codes.
 */
#include "streams/riff_file.h"

#include <climits>
#include <cstdio>
#include <new>

#include "common/results.h"
#include "common/stream/stream_exception.h"
#include "kernel/files.h"
#include "kernel/handles.h"
#include "streams/raw_file.h"

namespace {

LONG MmioResult(MMRESULT error) { return error ? vs::ResultOf(VS_E_MMIO, error) : S_OK; }

}  // namespace

HRESULT RiffFile::Create(DWORD idLo, DWORD idHi, void** out) {
  return CreateOwnObject<RiffFile>(StreamId(idLo, idHi) == kClassRiffFile, out);
}

RiffFile::~RiffFile() {
  if (file_) {
    Close();
  }
}

IStreamObject* RiffFile::FindInterface(const StreamId& id) {
  if (id == kCategoryFile || id == kClassRiffFile) return Self();
  if (id == kCategoryAttributes) return static_cast<IStreamAttributes*>(this);
  return nullptr;
}

void RiffFile::ReleaseContents() {
  if (file_) {
    Close();
  }
}

// Guards the byte and chunk calls that would otherwise pass a null handle to the multimedia
// functions.
void RiffFile::RequireOpen() const {
  if (!file_) {
    throw CVsSSException(E_FAIL);
  }
}

// Builds the exception from the thread's last error, so no other system call may come between the
// failure and this one. Error 5 becomes 0x80070005; a last error of 0 becomes E_FAIL, since it
// would otherwise read as success.
void RiffFile::ThrowIoError() {
  const DWORD error = GetLastError();
  throw CVsSSException(error ? HRESULT_FROM_WIN32(error & 0xFFFF) : E_FAIL);
}

uint64_t RiffFile::Open(DWORD mode) {
  // The mode is checked before Close, so a bad mode throws and leaves the current file open.
  const DWORD access = StreamFileAccess(mode);
  Close();
  DWORD flags = MMIO_ALLOCBUF;
  if (access == kStreamFileReadWrite) flags |= MMIO_DENYWRITE | MMIO_READWRITE;
  if (access == kStreamFileCreate) flags |= MMIO_CREATE | MMIO_DENYWRITE | MMIO_READWRITE;
  MMIOINFO info{};
  HMMIO file = mmioOpenA(name_.c_str(), &info, flags);
  if (!file) {
    throw CVsSSException(vs::ResultOf(VS_E_MMIO, info.wErrorRet ? info.wErrorRet : MMIOERR_CANNOTOPEN));
  }
  // Seeking to the end yields the size; the second seek must land on 0 again, or the open counts
  // as failed.
  const LONGLONG end = mmioSeek64(file, 0, SEEK_END);
  if (end < 0 || mmioSeek64(file, 0, SEEK_SET) != 0) {
    // mmioClose may overwrite the last error, so it is kept across the call and put back for
    // ThrowIoError.
    const DWORD error = GetLastError();
    mmioClose(file, 0);
    SetLastError(error);
    ThrowIoError();
  }
  file_ = file;
  mode_ = mode;
  size_ = end;
  return 0;
}

// May be called repeatedly: without a handle it returns 0 at once. Failures don't stop the work,
// so the handle is given up and the stack emptied whatever happens.
LONG RiffFile::Close() {
  if (!file_) {
    return 0;
  }
  LONG result = 0;
  // Innermost first, because an outer chunk's size covers the chunks inside it.
  while (!chunks_.empty()) {
    const MMRESULT error = mmioAscend(file_, &chunks_.back(), 0);
    if (error && result == 0) result = MmioResult(error);
    chunks_.pop_back();
  }
  const MMRESULT closed = mmioClose(file_, 0);
  if (closed && result == 0) result = MmioResult(closed);
  file_ = nullptr;
  mode_ = 0;
  size_ = 0;
  return result;
}

LONG RiffFile::Read(void* buffer, DWORD count) {
  RequireOpen();
  // The multimedia call takes a signed count, so anything above LONG_MAX would turn negative. A
  // null buffer passes only with a count of 0.
  if ((!buffer && count) || count > static_cast<DWORD>(LONG_MAX)) {
    throw CVsSSException(E_INVALIDARG);
  }
  const LONG done = mmioRead(file_, static_cast<char*>(buffer), static_cast<LONG>(count));
  if (done < 0) {
    ThrowIoError();
  }
  // May be less than count, as at the end of the file.
  return done;
}

LONG RiffFile::Write(const void* buffer, DWORD count) {
  RequireOpen();
  if ((!buffer && count) || count > static_cast<DWORD>(LONG_MAX)) {
    throw CVsSSException(E_INVALIDARG);
  }
  const LONG done = mmioWrite(file_, static_cast<const char*>(buffer), static_cast<LONG>(count));
  if (done < 0) {
    ThrowIoError();
  }
  return done;
}

uint64_t RiffFile::Seek(int64_t distance, DWORD origin) {
  RequireOpen();
  if (origin > SEEK_END) {
    throw CVsSSException(E_INVALIDARG);
  }
  const LONGLONG position = mmioSeek64(file_, distance, static_cast<int>(origin));
  if (position < 0) {
    ThrowIoError();
  }
  return static_cast<uint64_t>(position);
}

uint64_t RiffFile::Tell() { return Seek(0, SEEK_CUR); }

// The size measured by Open, or 0 once closed; it needs no open file.
uint64_t RiffFile::GetSize() { return static_cast<uint64_t>(size_); }

LONG RiffFile::SetEndOfFile() { return 0; }

LONG RiffFile::Exists() {
  if (file_) {
    return 1;
  }
  // With no file open, existence means that the name can be opened for reading; the probe handle
  // is closed at once.
  HANDLE probe = CreateFileA(name_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_ARCHIVE, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    return 0;
  }
  CloseHandle(probe);
  return 1;
}

LONG RiffFile::IsOpen() { return file_ ? 1 : 0; }

LONG RiffFile::IsWritable() {
  // The low four bits hold the access; the sharing bits 0x10 and 0x20 lie above them and must not
  // disturb the comparison.
  const DWORD access = mode_ & 0xF;
  return file_ && (access == kStreamFileReadWrite || access == kStreamFileCreate) ? 1 : 0;
}

char* RiffFile::GetFileName(char* destination, LONG length) { return CopyStreamFileName(name_, destination, length); }

// Takes effect at the next Open; a handle already open keeps its file.
void RiffFile::SetFileName(const char* name) { name_ = name ? name : ""; }

LONG RiffFile::CreateChunkById(FOURCC id, DWORD flags) {
  MMCKINFO info{};
  info.ckid = id;
  return CreateChunk(&info, flags);
}

LONG RiffFile::CreateChunk(MMCKINFO* info, DWORD flags) {
  RequireOpen();
  if (!info) {
    return E_POINTER;
  }
  const MMRESULT error = mmioCreateChunk(file_, info, flags);
  if (error) {
    return MmioResult(error);
  }
  // Stacked only after success, and after mmioCreateChunk has filled in the data offset that the
  // later ascend needs.
  chunks_.push_back(*info);
  return S_OK;
}

LONG RiffFile::DescendById(FOURCC id, DWORD flags) {
  MMCKINFO info{};
  info.ckid = id;
  return Descend(&info, flags);
}

LONG RiffFile::Descend(MMCKINFO* info, DWORD flags) {
  RequireOpen();
  if (!info) {
    return E_POINTER;
  }
  // The innermost stacked chunk bounds the search; at depth 0 there is no parent. The pointer is
  // used before push_back, which may move the records.
  const MMCKINFO* parent = chunks_.empty() ? nullptr : &chunks_.back();
  const MMRESULT error = mmioDescend(file_, info, parent, flags);
  if (error) {
    return MmioResult(error);
  }
  chunks_.push_back(*info);
  return S_OK;
}

LONG RiffFile::Ascend() {
  RequireOpen();
  if (chunks_.empty()) {
    throw CVsSSException(E_FAIL);
  }
  const MMRESULT error = mmioAscend(file_, &chunks_.back(), 0);
  // Popped even when the ascend failed, so the depth drops by one either way.
  chunks_.pop_back();
  return MmioResult(error);
}

// The pointer leads into the chunk stack: any later create, descend, ascend or close may
// invalidate it.
MMCKINFO* RiffFile::GetCurrentChunk() {
  if (chunks_.empty()) {
    throw CVsSSException(E_FAIL);
  }
  return &chunks_.back();
}

LONG RiffFile::GetIoInfo(MMIOINFO* info) {
  // Unlike the byte calls, a closed file or null pointer is answered with a result code, not an
  // exception.
  if (!file_ || !info) {
    return MmioResult(MMSYSERR_INVALHANDLE);
  }
  return MmioResult(mmioGetInfo(file_, info, 0));
}

LONG RiffFile::SetIoInfo(MMIOINFO* info) {
  if (!file_ || !info) {
    return MmioResult(MMSYSERR_INVALHANDLE);
  }
  return MmioResult(mmioSetInfo(file_, info, 0));
}

LONG RiffFile::GetChunkDepth() { return static_cast<LONG>(chunks_.size()); }

HRESULT RiffFile::SetAttribute(const char*, DWORD, const void*, LONG) { return E_FAIL; }

HRESULT RiffFile::GetAttribute(const char*, DWORD, void*, LONG*) { return E_FAIL; }
