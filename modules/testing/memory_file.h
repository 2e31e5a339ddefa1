// An IStreamFile over bytes in memory, for tests of file layouts.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/stream/stream_file.h"

// Keeps a file's contents in a byte vector with one shared position, so code that takes an
// IStreamFile can run without a disk. Read and Write start at the position and advance it, Seek
// moves it, and a test can fill or inspect the contents through Bytes(). Reference counts are
// fixed, so the object lives as long as its declaring scope and Release never destroys it.
class MemoryFile final : public IStreamFile {
 public:
  explicit MemoryFile(std::vector<uint8_t> bytes = {}) : bytes_(std::move(bytes)) {}

  std::vector<uint8_t>& Bytes() { return bytes_; }

  LONG AddRef() override { return 1; }
  LONG Release() override { return 1; }
  HRESULT QueryInterface(DWORD, DWORD, void**) override { return E_NOINTERFACE; }
  uint64_t GetClassId() override { return 0; }
  void Destroy(DWORD) override {}

  uint64_t Open(DWORD) override {
    open_ = true;
    position_ = 0;
    return bytes_.size();
  }
  LONG Close() override {
    open_ = false;
    return 0;
  }
  LONG Read(void* buffer, DWORD count) override {
    // A position past the end yields 0 instead of wrapping the unsigned subtraction: with 10 bytes
    // and position 12 the read returns 0.
    const size_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    const size_t n = std::min<size_t>(count, available);
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return static_cast<LONG>(n);
  }
  LONG Write(const void* buffer, DWORD count) override {
    // After a seek past the end the gap becomes zeros: 4 bytes, position 6 and count 2 give 8
    // bytes, with bytes 4 and 5 zero.
    if (position_ + count > bytes_.size()) bytes_.resize(position_ + count);
    std::memcpy(bytes_.data() + position_, buffer, count);
    position_ += count;
    return static_cast<LONG>(count);
  }
  uint64_t Seek(int64_t distance, DWORD origin) override {
    const int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(position_) : static_cast<int64_t>(bytes_.size());
    // Clamped at zero only; a position past the end is kept.
    position_ = static_cast<size_t>(std::max<int64_t>(0, base + distance));
    return position_;
  }
  uint64_t Tell() override { return position_; }
  uint64_t GetSize() override { return bytes_.size(); }
  LONG SetEndOfFile() override {
    bytes_.resize(position_);
    return 0;
  }
  LONG Exists() override { return 1; }
  LONG IsOpen() override { return open_ ? 1 : 0; }
  LONG IsWritable() override { return 1; }
  char* GetFileName(char* destination, LONG length) override {
    if (destination && length > 0) destination[0] = '\0';
    return destination;
  }
  void SetFileName(const char*) override {}

 private:
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
  bool open_ = false;
};
