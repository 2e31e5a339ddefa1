/*
 * Reads and writes the file that remembers which classes each module registered. Read takes the
 * whole file, decodes it and keeps just the records whose module still matches in place, time and
 * size. Write puts the magic first and appends one record for each entry that qualifies. A failure
 * in Read gives an empty list, so a caller sees no difference between a missing cache and a
 * damaged one.
 */
#include "streams/module_cache.h"

#include "kernel/files.h"
#include "kernel/handles.h"
#include "streams/module_files.h"

namespace {

// A cache of a few hundred classes is some tens of kilobytes; anything far larger is not ours.
constexpr LONGLONG kMaxCacheFile = 16ll << 20;

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (Valid()) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  // CreateFileA reports failure by INVALID_HANDLE_VALUE and not by null; the destructor closes
  // neither.
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

std::vector<CachedClass> ModuleCache::Read() const {
  FileHandle file(CreateFileA(file_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size;
  if (!file.Valid() || !GetFileSizeEx(file.Get(), &size) || size.QuadPart > kMaxCacheFile) {
    return {};
  }
  // The limit tested above keeps the size small enough that neither this cast nor the one to DWORD
  // loses bits.
  std::vector<BYTE> data(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  if (!data.empty() && (!ReadFile(file.Get(), data.data(), static_cast<DWORD>(data.size()), &read, nullptr) || read != data.size())) {
    return {};
  }
  std::vector<CachedClass> decoded;
  if (!DecodeCacheFile(data, decoded)) {
    return {};
  }
  // A cached path is run later without a scan of its own: only an unchanged module of the folder counts.
  std::vector<CachedClass> accepted;
  for (CachedClass& cached : decoded) {
    uint64_t time = 0;
    DWORD bytes = 0;
    // A module rebuilt since the cache was written has another time or size, so its record is
    // dropped while the others stay.
    if (IsTrustedModuleFile(folder_, cached.modulePath) && ModuleFileStamp(cached.modulePath, time, bytes) &&
        time == cached.lastWriteTime && bytes == cached.fileSize) {
      accepted.push_back(std::move(cached));
    }
  }
  return accepted;
}

bool ModuleCache::Write(const StreamManager::Entries& entries) const {
  std::vector<BYTE> data(std::begin(kModuleCacheMagic), std::end(kModuleCacheMagic));
  for (const auto& entry : entries) {
    // The test of record also guards the call of Info below.
    if (entry->present && !entry->modulePath.empty() && entry->record) {
      AppendCacheRecord(data, entry->modulePath, entry->lastWriteTime, entry->fileSize, *entry->record->Info());
    }
  }
  FileHandle file(CreateFileA(file_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) {
    return false;
  }
  DWORD written = 0;
  return WriteFile(file.Get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr) && written == data.size();
}
