// The reader of the file examined last, kept for the steps of the open that follow the examine: the
// conversion takes it, the extras and the file object read it, so none of them attaches the file
// again. It serves only while the file is the one examined (same inode, size and time of change).
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>

#include "fileio/file_examiner.h"

namespace fileio {

class ExaminedFile {
 public:
  void Keep(const char* path, std::shared_ptr<OpenedFile> file);
  // The reader kept for `path` when the file has not changed and `kind` (negative: any) is its
  // kind; null otherwise. Take hands it over and keeps nothing.
  std::shared_ptr<OpenedFile> Take(const char* path, LONG kind);
  std::shared_ptr<OpenedFile> Peek(const char* path, LONG kind);
  void Clear();

 private:
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    int64_t changed = 0;  // ns
    bool operator==(const Stamp&) const = default;
  };
  // Size -1 for a path that names no file.
  static Stamp StampOf(const char* path);
  std::shared_ptr<OpenedFile> Find(const char* path, LONG kind, bool take);

  std::mutex lock_;
  std::string path_;
  Stamp stamp_;
  std::shared_ptr<OpenedFile> file_;
};

// The kept reader of `path` (taken or only read), else the file opened anew as OpenSoundFile does.
HRESULT ExaminedOrOpened(ExaminedFile& examined, const char* path, LONG kind, bool take, std::shared_ptr<OpenedFile>& out);

}  // namespace fileio
