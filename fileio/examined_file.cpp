/*
 * Caches one opened file under a mutex, keyed by its path and a stamp taken from the file system.
 * Keep replaces the entry, and Find serves both Take and Peek, checking the stamp anew on each
 * lookup. ExaminedOrOpened falls back to opening the file and does not store what it opened.
 */
#include "fileio/examined_file.h"

#include <sys/stat.h>

#include <utility>

namespace fileio {

ExaminedFile::Stamp ExaminedFile::StampOf(const char* path) {
  struct stat status {};
  Stamp stamp;
  if (!path || stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return stamp;
  stamp.device = status.st_dev;
  stamp.inode = status.st_ino;
  stamp.size = status.st_size;
  // Seconds are widened before scaling: 2 s and 5 ns give 2000000005.
  stamp.changed = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  return stamp;
}

void ExaminedFile::Keep(const char* path, std::shared_ptr<OpenedFile> file) {
  const Stamp stamp = StampOf(path);
  std::lock_guard<std::mutex> hold(lock_);
  // A path that is no regular file (a CD track) is examined anew each time.
  if (stamp.size < 0 || !file) {
    path_.clear();
    file_.reset();
    return;
  }
  path_ = path;
  stamp_ = stamp;
  file_ = std::move(file);
}

std::shared_ptr<OpenedFile> ExaminedFile::Find(const char* path, LONG kind, bool take) {
  if (!path) return nullptr;
  const Stamp stamp = StampOf(path);
  std::lock_guard<std::mutex> hold(lock_);
  if (!file_ || path_ != path) return nullptr;
  // Another path leaves the entry alone, but a changed file or a different kind discards it, so
  // the next lookup misses too.
  if (stamp.size < 0 || !(stamp == stamp_) || (kind >= 0 && kind != file_->kind)) {
    path_.clear();
    file_.reset();
    return nullptr;
  }
  // Peek shares the same OpenedFile with the cache; Take moves the cache's reference out.
  if (!take) return file_;
  path_.clear();
  return std::exchange(file_, nullptr);
}

std::shared_ptr<OpenedFile> ExaminedFile::Take(const char* path, LONG kind) { return Find(path, kind, true); }

std::shared_ptr<OpenedFile> ExaminedFile::Peek(const char* path, LONG kind) { return Find(path, kind, false); }

void ExaminedFile::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  path_.clear();
  file_.reset();
}

HRESULT ExaminedOrOpened(ExaminedFile& examined, const char* path, LONG kind, bool take, std::shared_ptr<OpenedFile>& out) {
  out = take ? examined.Take(path, kind) : examined.Peek(path, kind);
  if (out) return S_OK;
  auto file = std::make_shared<OpenedFile>();
  const HRESULT opened = OpenSoundFile(path, kind, *file);
  if (FAILED(opened)) return opened;
  out = std::move(file);
  return S_OK;
}

}  // namespace fileio
