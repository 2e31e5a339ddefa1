// A whole file mapped for reading, so a scan can look at its bytes where the page cache holds them
// instead of copying them out first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kernel/types.h"

class MappedFile {
  struct Token {};

 public:
  // Null when the file can't be opened or mapped (an empty file included); the caller reads it.
  static std::shared_ptr<const MappedFile> Open(const std::string& path);
  MappedFile(Token, const BYTE* data, uint64_t size) : data_(data), size_(size) {}
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const BYTE* Data() const { return data_; }
  // The file's length when it was mapped; a file that shrank since must not be read past its end.
  uint64_t Size() const { return size_; }

 private:
  const BYTE* data_;
  uint64_t size_;
};

// Size, modification time (seconds, nanoseconds) and inode of the file at `path`; false when it
// can't be had. Two equal stamps mean the same file, unchanged as far as a reader can tell.
bool StampFile(const std::string& path, int64_t stamp[4]);
