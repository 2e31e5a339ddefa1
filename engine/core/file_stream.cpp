/*
 * Wraps a Win32 file handle as an IFileStream. SetFileName stores the path, Open turns its flags
 * into CreateFileA arguments, and Read, Write and Seek then work at the handle's own file pointer.
 * handle_ alone decides whether the stream is open, and mode_ whether it is writable. Open, Close
 * and Flush report failure as a result code, whereas Read, Write and Seek throw CVsSSException.
 */
#include "engine/core/file_stream.h"

#include <cstring>

#include "kernel/files.h"
#include "kernel/handles.h"

// A null buffer asks for the full length, without the terminator. With "abc", a length of 3 copies
// three bytes and no terminator, while 4 adds it.
DWORD CopyName(const std::string& text, char* buffer, DWORD length) {
  if (!buffer) return static_cast<DWORD>(text.size());
  const DWORD count = length < text.size() ? length : static_cast<DWORD>(text.size());
  std::memcpy(buffer, text.data(), count);
  if (count < length) buffer[count] = '\0';
  return count;
}

uint64_t GetFileSizeChecked(HANDLE file) {
  DWORD high = 0;
  // A low half of 0xFFFFFFFF is both the error mark and a possible size, so the last error is
  // cleared first and decides between them.
  SetLastError(0);
  const DWORD low = GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != 0) return ~uint64_t{0};
  return (static_cast<uint64_t>(high) << 32) | low;
}

CFileStream::~CFileStream() { Close(); }

STDMETHODIMP CFileStream::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IFileStream) return ReturnInterface(static_cast<IFileStream*>(this), object);
  return CUnknownBase::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CFileStream::Open(DWORD flags) {
  // Reopening would leak the handle held so far.
  Close();
  DWORD access = 0;
  DWORD disposition = 0;
  switch (flags & 0xF) {
    case kOpenRead: access = GENERIC_READ; disposition = OPEN_EXISTING; break;
    case kOpenReadWrite: access = GENERIC_READ | GENERIC_WRITE; disposition = OPEN_EXISTING; break;
    case kOpenCreate: access = GENERIC_READ | GENERIC_WRITE; disposition = CREATE_ALWAYS; break;
    default: return E_INVALIDARG;
  }
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  // Applied in this order, both flags together leave no sharing at all.
  if (flags & kOpenShareWriteOnly) share = FILE_SHARE_WRITE;
  if (flags & kOpenNoShareWrite) share &= ~static_cast<DWORD>(FILE_SHARE_WRITE);
  handle_ = CreateFileA(name_.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_ARCHIVE, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) {
    const HRESULT result = LastErrorResult();
    Close();
    return result;
  }
  const uint64_t size = GetFileSizeChecked(handle_);
  if (size == ~uint64_t{0}) {
    // The error is read before Close, whose CloseHandle may overwrite it.
    const HRESULT result = LastErrorResult();
    Close();
    return result;
  }
  sizeAtOpen_ = size;
  position_ = 0;
  notStarted_ = 0;
  mode_ = flags;
  return S_OK;
}

STDMETHODIMP CFileStream::Close() {
  if (handle_ != INVALID_HANDLE_VALUE) {
    // On failure the handle and the state are kept, so IsOpen still answers TRUE.
    if (!CloseHandle(handle_)) return LastErrorResult();
    handle_ = INVALID_HANDLE_VALUE;
  }
  position_ = 0;
  sizeAtOpen_ = 0;
  mode_ = 0;
  return S_OK;
}

STDMETHODIMP CFileStream::Flush() {
  if (!IsOpen()) return E_PENDING;
  // FlushFileBuffers needs write access, which a stream opened for reading lacks.
  if (!IsWritable()) return S_OK;
  return FlushFileBuffers(handle_) ? S_OK : LastErrorResult();
}

HRESULT FlushFileByName(const char* path) {
  if (!path || !*path) return E_POINTER;
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastErrorResult();
  const HRESULT result = FlushFileBuffers(file) ? S_OK : LastErrorResult();
  CloseHandle(file);
  return result;
}

STDMETHODIMP CFileStream::GetSize(uint64_t* size) {
  if (!IsOpen()) return E_PENDING;
  if (!size) return E_POINTER;
  *size = GetFileSizeChecked(handle_);
  return S_OK;
}

STDMETHODIMP_(DWORD) CFileStream::GetFileName(char* buffer, DWORD length) { return CopyName(name_, buffer, length); }

STDMETHODIMP_(DWORD) CFileStream::SetFileName(const char* name) {
  name_ = name ? name : "";
  return static_cast<DWORD>(name_.size());
}

STDMETHODIMP_(BOOL) CFileStream::Exists() {
  if (IsOpen()) return TRUE;
  // FALSE means that this probe could not open the file, which covers a file held without read
  // sharing as well as a missing one.
  HANDLE probe = CreateFileA(name_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return FALSE;
  CloseHandle(probe);
  return TRUE;
}

STDMETHODIMP_(BOOL) CFileStream::IsWritable() {
  const DWORD mode = mode_ & 0xF;
  return mode == kOpenReadWrite || mode == kOpenCreate;
}

// Reaching the end of the file is no error: the count in `read` is then short or zero.
STDMETHODIMP_(void) CFileStream::Read(void* buffer, DWORD count, DWORD* read) {
  DWORD done = 0;
  if (!ReadFile(handle_, buffer, count, &done, nullptr)) throw CVsSSException(LastErrorResult());
  if (read) *read = done;
}

STDMETHODIMP_(void) CFileStream::Write(const void* buffer, DWORD count, DWORD* written) {
  DWORD done = 0;
  if (!WriteFile(handle_, buffer, count, &done, nullptr)) throw CVsSSException(LastErrorResult());
  if (written) *written = done;
  // A long write sends its pages to the disk as it goes, so that the flush that ends it waits for
  // the last few rather than for all of them.
  notStarted_ += done;
  // With writes of 3 MiB the third brings the count to 9 MiB, past the 8 MiB step, so write-back
  // starts and the count begins again at zero.
  if (notStarted_ >= kWriteBackStep) {
    VsStartWriteBack(handle_);
    notStarted_ = 0;
  }
}

STDMETHODIMP_(BOOL) CFileStream::SetEndOfFile() {
  if (!IsWritable()) return FALSE;
  // The file is cut or extended at the current file pointer, so the caller seeks there first.
  return ::SetEndOfFile(handle_);
}

STDMETHODIMP_(void) CFileStream::Seek(const int64_t* distance, DWORD origin, int64_t* position) {
  LARGE_INTEGER move;
  // A null distance counts as zero, which with FILE_CURRENT reports the position without moving
  // it.
  move.QuadPart = distance ? *distance : 0;
  position_ = move.QuadPart;
  LARGE_INTEGER now;
  now.QuadPart = 0;
  if (!SetFilePointerEx(handle_, move, &now, origin)) throw CVsSSException(LastErrorResult());
  position_ = now.QuadPart;
  if (position) *position = now.QuadPart;
}
