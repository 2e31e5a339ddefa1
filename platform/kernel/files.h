// Files: handles over open files with the platform's access rights, share modes and creation
// dispositions, and the calls on files by name (delete, move, copy, attributes).
//
// Share modes hold between every two opens of a file, in this process and in others: each open
// records what it does and what it refuses to share as open-file-description locks on bytes far past
// any real data, and a new open tests them first. Across processes the test and the recording are not
// one step, so two opens racing in two processes may both succeed; within the process they are.
// The read-only attribute is the owner's write permission; an open for writing, DeleteFile and a
// replacing move refuse a read-only file even for a privileged user, as the platform does.
#pragma once

#include <string>
#include <string_view>

#include "kernel/types.h"

// Access rights.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define DELETE 0x00010000u

// Share modes.
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

// Creation dispositions.
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

// Attributes.
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u

// Flags of CreateFile. Overlapped handles still complete every call before it returns.
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u

// Origins of SetFilePointer.
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED 0x00000002u
#define MOVEFILE_WRITE_THROUGH 0x00000008u

struct OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  union {
    struct {
      DWORD Offset;
      DWORD OffsetHigh;
    };
    PVOID Pointer;
  };
  HANDLE hEvent;
};

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard, GetFileExMaxInfoLevel };

struct WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
};
using LPWIN32_FILE_ATTRIBUTE_DATA = WIN32_FILE_ATTRIBUTE_DATA*;

namespace vs::kernel {

// Owns a descriptor.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int Get() const { return fd_; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1);

 private:
  int fd_;
};

// The descriptor behind a file handle, for code that maps or polls it; the handle keeps owning it.
// -1 with ERROR_INVALID_HANDLE for anything but a file handle. `access` receives the handle's
// rights (GENERIC_READ, GENERIC_WRITE).
VS_PLATFORM_API int FileDescriptor(HANDLE file, DWORD* access = nullptr);

// What the layer tells of a file by name (statx; links followed unless asked not to).
struct FileFacts {
  DWORD attributes = 0;
  FILETIME creation{};
  FILETIME lastAccess{};
  FILETIME lastWrite{};
  ULONGLONG size = 0;
};
// `dirfd` and `path` as for statx; `name` decides the hidden attribute. Sets errno on failure.
bool StatFile(int dirfd, const char* path, int flags, std::string_view name, FileFacts& facts);

// Device names ("\\.\NAME" and the volume form "\\?\X:") are opened by the layer library that
// serves devices, once it has registered its opener; until then they do not exist. The opener sets
// the last error when it fails.
using DeviceOpener = HANDLE (*)(const char* name, DWORD access, DWORD share, DWORD disposition);
VS_PLATFORM_API void SetDeviceOpener(DeviceOpener opener);
// Whether CreateFileA hands `name` to the device opener.
VS_PLATFORM_API bool IsDeviceName(const char* name);

}  // namespace vs::kernel

VS_API HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
VS_API HANDLE CreateFile(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                         DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
// With `overlapped`, the transfer starts at its offset and the file pointer ends after it.
VS_API BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
VS_API BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);
VS_API DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
VS_API BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method);
VS_API DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
VS_API BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);
VS_API BOOL SetEndOfFile(HANDLE file);
VS_API BOOL FlushFileBuffers(HANDLE file);
// Starts writing the file's changed data to the disk and returns without waiting for it, so that
// a later FlushFileBuffers has less left to wait for. A hint: the data is not durable after it.
VS_API BOOL VsStartWriteBack(HANDLE file);
// Writes the file's changed data, and what is needed to read it back, through to the disk and
// waits for it (fdatasync). Not a file event, unlike FlushFileBuffers: a writer's worker calls it
// beside the writes, ahead of the FlushFileBuffers that makes the file durable.
VS_API BOOL VsFlushFileData(HANDLE file);
VS_API BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite);
// The creation time cannot be set here and is ignored.
VS_API BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite);

VS_API BOOL DeleteFileA(LPCSTR name);
VS_API BOOL DeleteFile(LPCSTR name);
VS_API BOOL MoveFileA(LPCSTR existing, LPCSTR newName);
VS_API BOOL MoveFile(LPCSTR existing, LPCSTR newName);
// With MOVEFILE_WRITE_THROUGH the move is durable when the call returns: a copy across file
// systems is flushed before its source goes, and the folders of both names are flushed.
VS_API BOOL MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags);
VS_API BOOL MoveFileEx(LPCSTR existing, LPCSTR newName, DWORD flags);

// A test seam: when set, called before every write, flush, truncation, rename, folder flush and
// delete of a file with the operation ("write", "flush", "cut", "rename", "flushdir", "delete")
// and the file's native path (for a rename, the source; `other` is the destination). Tests use
// it to log the order of the writes and to end a process at a chosen one.
using VsFileEventHook = void (*)(const char* operation, const char* path, const char* other);
VS_API void VsSetFileEventHook(VsFileEventHook hook);
VS_API BOOL CopyFileA(LPCSTR existing, LPCSTR newName, BOOL failIfExists);
VS_API BOOL CopyFile(LPCSTR existing, LPCSTR newName, BOOL failIfExists);
VS_API DWORD GetFileAttributesA(LPCSTR name);
VS_API DWORD GetFileAttributes(LPCSTR name);
VS_API BOOL GetFileAttributesExA(LPCSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info);
VS_API BOOL GetFileAttributesEx(LPCSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info);
// Only FILE_ATTRIBUTE_READONLY has an effect: it takes the write permissions away or gives the
// owner's back.
VS_API BOOL SetFileAttributesA(LPCSTR name, DWORD attributes);
VS_API BOOL SetFileAttributes(LPCSTR name, DWORD attributes);
