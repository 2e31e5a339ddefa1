/*
 * Maps a file read-only and hands it out as a shared object, or returns null at the first step
 * that fails. Open closes the file and mapping handles on its way out, while the view lives until
 * the last shared_ptr goes and the destructor unmaps it. StampFile works apart from this, on the
 * path alone.
 */
#include "engine/core/mapped_file.h"

#include <sys/stat.h>

#include <new>

#include "engine/core/stream_interfaces.h"

#include "kernel/filemapping.h"
#include "kernel/files.h"
#include "kernel/handles.h"

namespace {

// Closes a file or mapping handle on leaving the scope; the view keeps the section it needs.
struct HandleCloser {
  HANDLE handle;
  ~HandleCloser() {
    // CreateFileA reports failure as INVALID_HANDLE_VALUE and CreateFileMappingA as null, so both
    // are skipped.
    if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

}  // namespace

std::shared_ptr<const MappedFile> MappedFile::Open(const std::string& path) {
  const HandleCloser file{CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) return nullptr;
  const uint64_t size = GetFileSizeChecked(file.handle);
  // An empty file can't be mapped, and a size above SIZE_MAX wouldn't fit a 32-bit address space.
  if (size == 0 || size == ~uint64_t{0} || size > SIZE_MAX) return nullptr;
  const HandleCloser mapping{CreateFileMappingA(file.handle, nullptr, PAGE_READONLY, 0, 0, nullptr)};
  if (!mapping.handle) return nullptr;
  const void* view = MapViewOfFile(mapping.handle, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size));
  if (!view) return nullptr;
  try {
    return std::make_shared<const MappedFile>(Token{}, static_cast<const BYTE*>(view), size);
  } catch (const std::bad_alloc&) {
    // No MappedFile exists yet to unmap the view, so it has to be done here.
    UnmapViewOfFile(view);
    return nullptr;
  }
}

MappedFile::~MappedFile() { UnmapViewOfFile(data_); }

bool StampFile(const std::string& path, int64_t stamp[4]) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return false;
  stamp[0] = static_cast<int64_t>(info.st_size);
  stamp[1] = static_cast<int64_t>(info.st_mtim.tv_sec);
  stamp[2] = static_cast<int64_t>(info.st_mtim.tv_nsec);
  stamp[3] = static_cast<int64_t>(info.st_ino);
  return true;
}
