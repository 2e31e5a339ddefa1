/*
 * Gives a Win32 file handle the stream file interface. SetFileName only stores the name; Open
 * acquires the handle, and Read, Write and Seek then share the handle's own file position. These
 * operations throw CVsSSException on failure, while Close and the yes-or-no queries answer with
 * plain numbers. handle_ alone decides whether the file is open.
 */
#include "streams/raw_file.h"

#include <climits>
#include <cstring>
#include <new>

#include "common/stream/stream_exception.h"
#include "kernel/files.h"
#include "kernel/handles.h"

// Cuts the name to fit and fills the rest with zeros, so the result is terminated: with length 5,
// "abcdefg" becomes "abcd". A null destination or a length below 1 writes nothing.
char* CopyStreamFileName(const std::string& name, char* destination, LONG length) {
  if (!destination || length <= 0) {
    return destination;
  }
  const size_t copied = std::min(name.size(), static_cast<size_t>(length) - 1);
  std::memcpy(destination, name.data(), copied);
  std::memset(destination + copied, 0, static_cast<size_t>(length) - copied);
  return destination;
}

// Only the low four bits select the access; other bits, such as the deny flags, are masked off.
DWORD StreamFileAccess(DWORD mode) {
  const DWORD access = mode & 0xF;
  if (access != kStreamFileRead && access != kStreamFileReadWrite && access != kStreamFileCreate) {
    throw CVsSSException(E_FAIL);
  }
  return access;
}

HRESULT RawFile::Create(DWORD idLo, DWORD idHi, void** out) {
  return CreateOwnObject<RawFile>(StreamId(idLo, idHi) == kClassRawFile, out);
}

RawFile::~RawFile() {
  if (handle_ != INVALID_HANDLE_VALUE) {
    CloseHandle(handle_);
  }
}

IStreamObject* RawFile::FindInterface(const StreamId& id) {
  if (id == kCategoryFile || id == kClassRawFile) return Self();
  // The attributes interface is a different base, so the cast is needed to return its own pointer.
  if (id == kCategoryAttributes) return static_cast<IStreamAttributes*>(this);
  return nullptr;
}

void RawFile::ReleaseContents() {
  if (handle_ != INVALID_HANDLE_VALUE) {
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
}

void RawFile::ThrowLastError() {
  const DWORD error = GetLastError();
  // An error code of 0 would convert to S_OK, so E_FAIL stands in for it.
  throw CVsSSException(error ? HRESULT_FROM_WIN32(error) : E_FAIL);
}

void RawFile::RequireOpen() const {
  if (handle_ == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    ThrowLastError();
  }
}

uint64_t RawFile::Open(DWORD mode) {
  // Validated before Close, so a bad mode leaves the current file open. A failure further down
  // leaves the object closed.
  const DWORD access = StreamFileAccess(mode);
  Close();
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  if (mode & kStreamFileDenyRead) share &= ~FILE_SHARE_READ;
  if (mode & kStreamFileDenyWrite) share &= ~FILE_SHARE_WRITE;
  const DWORD rights = access == kStreamFileRead ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  // CREATE_ALWAYS empties an existing file; the other modes need the file to exist.
  const DWORD disposition = access == kStreamFileCreate ? CREATE_ALWAYS : OPEN_EXISTING;
  HANDLE handle = CreateFileA(name_.c_str(), rights, share, nullptr, disposition, FILE_ATTRIBUTE_ARCHIVE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    ThrowLastError();
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size)) {
    // CloseHandle may change the last error, so the original one is saved and put back for the
    // exception.
    const DWORD error = GetLastError();
    CloseHandle(handle);
    SetLastError(error);
    ThrowLastError();
  }
  handle_ = handle;
  mode_ = mode;
  size_ = static_cast<uint64_t>(size.QuadPart);
  return size_;
}

LONG RawFile::Close() {
  if (handle_ == INVALID_HANDLE_VALUE) {
    return -1;
  }
  CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  mode_ = 0;
  size_ = 0;
  return 0;
}

LONG RawFile::Read(void* buffer, DWORD count) {
  RequireOpen();
  // The result is a signed count: larger requests could not be reported.
  if ((!buffer && count) || count > static_cast<DWORD>(LONG_MAX)) {
    throw CVsSSException(E_INVALIDARG);
  }
  DWORD done = 0;
  if (count && !ReadFile(handle_, buffer, count, &done, nullptr)) {
    ThrowLastError();
  }
  // May be less than `count`, and is 0 at the end of the file; neither is an error.
  return static_cast<LONG>(done);
}

LONG RawFile::Write(const void* buffer, DWORD count) {
  RequireOpen();
  if ((!buffer && count) || count > static_cast<DWORD>(LONG_MAX)) {
    throw CVsSSException(E_INVALIDARG);
  }
  DWORD done = 0;
  if (count && !WriteFile(handle_, buffer, count, &done, nullptr)) {
    ThrowLastError();
  }
  return static_cast<LONG>(done);
}

uint64_t RawFile::Seek(int64_t distance, DWORD origin) {
  RequireOpen();
  // Admits FILE_BEGIN, FILE_CURRENT and FILE_END, which are 0, 1 and 2.
  if (origin > FILE_END) {
    throw CVsSSException(E_INVALIDARG);
  }
  LARGE_INTEGER move{};
  move.QuadPart = distance;
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(handle_, move, &position, origin)) {
    ThrowLastError();
  }
  return static_cast<uint64_t>(position.QuadPart);
}

uint64_t RawFile::Tell() { return Seek(0, FILE_CURRENT); }

// The size found by Open, not a fresh query; Close sets it to 0.
uint64_t RawFile::GetSize() { return size_; }

LONG RawFile::SetEndOfFile() {
  if (!IsWritable()) {
    return 0;
  }
  // Cuts or extends the file at the current position, so Seek comes first. The leading :: picks
  // the Win32 function over this method.
  return ::SetEndOfFile(handle_) ? 1 : 0;
}

LONG RawFile::Exists() {
  if (IsOpen()) {
    return 1;
  }
  // Tests whether the file can be opened for reading now. Write sharing isn't granted, so a file
  // that someone holds open for writing also gives 0.
  HANDLE probe = CreateFileA(name_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_ARCHIVE, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    return 0;
  }
  CloseHandle(probe);
  return 1;
}

LONG RawFile::IsOpen() { return handle_ != INVALID_HANDLE_VALUE ? 1 : 0; }

LONG RawFile::IsWritable() {
  const DWORD access = mode_ & 0xF;
  // The open check is needed because ReleaseContents closes the handle without resetting mode_.
  return IsOpen() && (access == kStreamFileReadWrite || access == kStreamFileCreate) ? 1 : 0;
}

char* RawFile::GetFileName(char* destination, LONG length) { return CopyStreamFileName(name_, destination, length); }

// Takes effect at the next Open; a file already open keeps its handle.
void RawFile::SetFileName(const char* name) { name_ = name ? name : ""; }

HRESULT RawFile::SetAttribute(const char*, DWORD, const void*, LONG) { return E_FAIL; }

HRESULT RawFile::GetAttribute(const char*, DWORD, void*, LONG*) { return E_FAIL; }
