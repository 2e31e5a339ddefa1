/*
 * Implements IStream over a file handle. CreateStreamOnFile checks the STGM mode, translates it to
 * CreateFile arguments and gives the open handle to a FileStream, which closes it when destroyed.
 * Reads, writes, seeks and resizes share the handle's one file pointer, so each holds lock_ for
 * its whole step. Failures of the file calls become HRESULTs through LastErrorResult, which has to
 * run before another call changes the thread's last error.
 */
#include "com/file_stream.h"

#include <mutex>
#include <string>
#include <string_view>

#include "com/ref_count.h"
#include "com/stream_copy.h"
#include "com/task_memory.h"
#include "kernel/files.h"
#include "kernel/handles.h"

namespace {

// STGM_READ is 0 and has no bit here: reading is what remains when neither of these is set.
constexpr DWORD kAccessMask = STGM_WRITE | STGM_READWRITE;
constexpr DWORD kShareMask = 0x70;
constexpr DWORD kKnownMode = kAccessMask | kShareMask | STGM_CREATE;

HRESULT LastErrorResult() {
  const DWORD error = GetLastError();
  if (error == ERROR_NEGATIVE_SEEK) return STG_E_INVALIDFUNCTION;
  // HRESULT_FROM_WIN32(0) would be S_OK, so a failure that left no error code is turned into
  // E_FAIL.
  return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// UTF-8 to UTF-16 for the name Stat reports; anything malformed becomes U+FFFD.
std::u16string Utf16(std::string_view text) {
  static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};  // shorter forms are overlong
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Stays -1 for a byte that cannot start a sequence: a continuation byte (0x80 to 0xBF) or 0xF8
    // and above.
    int extra = -1;
    char32_t c = 0;
    if (lead < 0x80) {
      extra = 0, c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, c = lead & 0x07;
    }
    // Refuses a sequence cut off by the end of the text before the loop below could read past it.
    bool ok = extra >= 0 && i + static_cast<size_t>(extra) < text.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      ok = (next & 0xC0) == 0x80;
      // Each following byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
      c = (c << 6) | (next & 0x3F);
    }
    // Refuses overlong forms, surrogates and values beyond Unicode: C0 80 decodes to 0, below the
    // 0x80 that a two-byte form must reach. `ok` is tested first because `extra` may be -1, which
    // is no index.
    ok = ok && c >= kSmallest[extra] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    if (!ok) {
      out.push_back(u'\xFFFD');
      // Skips one byte only, so the bytes after a bad lead are tried again: E2 82 41 gives two
      // U+FFFD and then "A".
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      // A surrogate pair carries the offset from 0x10000, ten bits in each half: 0x1F600 leaves
      // 0xF600 and becomes D83D DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

// Owns the handle and closes it once; copying is deleted because two copies would close it twice.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() { CloseHandle(handle_); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

class FileStream final : public vs::com::SimpleObject<IStream> {
 public:
  FileStream(HANDLE file, std::string path, DWORD mode) : file_(file), path_(std::move(path)), mode_(mode) {}


  STDMETHODIMP Read(void* buffer, ULONG bytes, ULONG* bytesRead) override {
    if (bytesRead) *bytesRead = 0;
    if (!buffer && bytes) return STG_E_INVALIDPOINTER;
    std::lock_guard guard(lock_);
    DWORD got = 0;
    // At the end of the file ReadFile succeeds with 0 bytes, so a caller sees the end in
    // bytesRead, not in the result.
    if (!ReadFile(file_.Get(), buffer, bytes, &got, nullptr)) return LastErrorResult();
    if (bytesRead) *bytesRead = got;
    return S_OK;
  }

  STDMETHODIMP Write(const void* buffer, ULONG bytes, ULONG* bytesWritten) override {
    if (bytesWritten) *bytesWritten = 0;
    if (!buffer && bytes) return STG_E_INVALIDPOINTER;
    std::lock_guard guard(lock_);
    DWORD put = 0;
    if (!WriteFile(file_.Get(), buffer, bytes, &put, nullptr)) return LastErrorResult();
    if (bytesWritten) *bytesWritten = put;
    return S_OK;
  }

  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    if (origin > STREAM_SEEK_END) return STG_E_INVALIDFUNCTION;
    std::lock_guard guard(lock_);
    // The stream's origins have the file pointer's numbers.
    LARGE_INTEGER reached{};
    if (!SetFilePointerEx(file_.Get(), move, &reached, origin)) {
      // A target before the start or beyond the largest offset is a bad seek, as for memory streams.
      return GetLastError() == ERROR_INVALID_PARAMETER ? STG_E_INVALIDFUNCTION : LastErrorResult();
    }
    if (newPosition) newPosition->QuadPart = static_cast<ULONGLONG>(reached.QuadPart);
    return S_OK;
  }

  STDMETHODIMP SetSize(ULARGE_INTEGER newSize) override {
    // File offsets are signed; a larger size would turn negative in the cast below.
    if (newSize.QuadPart > static_cast<ULONGLONG>(INT64_MAX)) return STG_E_INVALIDFUNCTION;
    std::lock_guard guard(lock_);
    LARGE_INTEGER zero{}, here{}, size{};
    // SetEndOfFile cuts or extends at the file pointer, so the pointer is saved, moved to the new
    // size and put back. With the position at 100, SetSize(40) leaves a 40-byte file and the
    // position still at 100.
    if (!SetFilePointerEx(file_.Get(), zero, &here, FILE_CURRENT)) return LastErrorResult();
    size.QuadPart = static_cast<LONGLONG>(newSize.QuadPart);
    HRESULT hr = S_OK;
    // The error is taken here because restoring the position could overwrite it.
    if (!SetFilePointerEx(file_.Get(), size, nullptr, FILE_BEGIN) || !SetEndOfFile(file_.Get())) hr = LastErrorResult();
    // The position stays where it was, even past a new, shorter end.
    SetFilePointerEx(file_.Get(), here, nullptr, FILE_BEGIN);
    return hr;
  }

  STDMETHODIMP CopyTo(IStream* target, ULARGE_INTEGER bytes, ULARGE_INTEGER* bytesRead,
                      ULARGE_INTEGER* bytesWritten) override {
    // lock_ is not held here: std::mutex is not recursive, so a Read or Seek on this stream during
    // the copy would deadlock.
    return vs::com::CopyStream(this, target, bytes, bytesRead, bytesWritten);
  }

  STDMETHODIMP Commit(DWORD) override {
    std::lock_guard guard(lock_);
    // Nothing is buffered above the file; a stream opened for reading has nothing to flush.
    if ((mode_ & kAccessMask) == STGM_READ) return S_OK;
    return FlushFileBuffers(file_.Get()) ? S_OK : LastErrorResult();
  }
  STDMETHODIMP Revert() override { return S_OK; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

  STDMETHODIMP Stat(STATSTG* stat, DWORD statFlag) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    if (statFlag & ~static_cast<DWORD>(STATFLAG_NONAME | STATFLAG_NOOPEN)) return STG_E_INVALIDFLAG;
    // Filled locally and copied out at the end, so a failure leaves the caller's structure
    // untouched.
    STATSTG result{};
    {
      std::lock_guard guard(lock_);
      LARGE_INTEGER size{};
      if (!GetFileSizeEx(file_.Get(), &size) ||
          !GetFileTime(file_.Get(), &result.ctime, &result.atime, &result.mtime)) {
        return LastErrorResult();
      }
      result.cbSize.QuadPart = static_cast<ULONGLONG>(size.QuadPart);
    }
    result.type = STGTY_STREAM;
    result.grfMode = mode_;
    if (!(statFlag & STATFLAG_NONAME)) {
      const std::u16string name = Utf16(path_);
      // Allocated last, so no earlier return has to free it. On success the name belongs to the
      // caller, who frees it with CoTaskMemFree.
      result.pwcsName = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
      if (!result.pwcsName) return STG_E_INSUFFICIENTMEMORY;
      std::char_traits<char16_t>::copy(result.pwcsName, name.c_str(), name.size() + 1);
    }
    *stat = result;
    return S_OK;
  }

  STDMETHODIMP Clone(IStream** clone) override {
    if (clone) *clone = nullptr;
    return E_NOTIMPL;
  }

 private:
  bool Answers(REFIID riid) const override { return riid == IID_ISequentialStream || riid == IID_IStream; }
  ~FileStream() override = default;

  std::mutex lock_;
  FileHandle file_;
  const std::string path_;
  const DWORD mode_;
};

}  // namespace

namespace vs::com {

HRESULT CreateStreamOnFile(const char* path, DWORD mode, IStream** stream) {
  if (!stream) return STG_E_INVALIDPOINTER;
  *stream = nullptr;
  if (!path) return STG_E_INVALIDPOINTER;
  const DWORD accessBits = mode & kAccessMask;
  const DWORD shareBits = mode & kShareMask;
  // The share mask also lets through 0x50 to 0x70, which name no share mode; the comparison with
  // STGM_SHARE_DENY_NONE (0x40) refuses them. Both access bits together are refused too.
  if ((mode & ~kKnownMode) || accessBits == kAccessMask || shareBits > STGM_SHARE_DENY_NONE) return STG_E_INVALIDFLAG;

  const DWORD access = accessBits == STGM_READ    ? GENERIC_READ
                       : accessBits == STGM_WRITE ? GENERIC_WRITE
                                                  : GENERIC_READ | GENERIC_WRITE;
  // Remains as it is for STGM_SHARE_DENY_NONE and for a mode without share bits.
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  if (shareBits == STGM_SHARE_EXCLUSIVE) share = 0;
  if (shareBits == STGM_SHARE_DENY_WRITE) share = FILE_SHARE_READ;
  if (shareBits == STGM_SHARE_DENY_READ) share = FILE_SHARE_WRITE;
  // CREATE_ALWAYS empties a file that already exists; without STGM_CREATE a missing file is an
  // error.
  const DWORD disposition = (mode & STGM_CREATE) ? CREATE_ALWAYS : OPEN_EXISTING;

  HANDLE file = CreateFile(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastErrorResult();
  try {
    *stream = new FileStream(file, path, mode);
  } catch (const std::bad_alloc&) {
    // Allocating the object or copying the path can throw, both before file_ takes the handle, so
    // it still has to be closed here.
    CloseHandle(file);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace vs::com
