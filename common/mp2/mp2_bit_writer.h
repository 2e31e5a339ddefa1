// Writes a bit stream, most significant bit first, into a file through a 4096-byte buffer.
#pragma once

#include <cstdint>

#include "kernel/types.h"

class Mp2BitWriter {
 public:
  static constexpr int kBufferSize = 4096;

  Mp2BitWriter() = default;
  ~Mp2BitWriter();
  Mp2BitWriter(const Mp2BitWriter&) = delete;
  Mp2BitWriter& operator=(const Mp2BitWriter&) = delete;

  // Creates (or truncates) the file; the system error as HRESULT on failure.
  HRESULT Create(const char* path);
  // The low `bits` (at most 32) of value.
  void PutBits(uint32_t value, int bits) {
    totalBits_ += static_cast<uint64_t>(bits);
    pending_ = (pending_ << bits) | (value & ((uint64_t{1} << bits) - 1));
    pendingBits_ += bits;
    while (pendingBits_ >= 8) {
      pendingBits_ -= 8;
      buffer_[byte_] = static_cast<uint8_t>(pending_ >> pendingBits_);
      if (++byte_ == kBufferSize) FlushBuffer();
    }
  }
  // Writes out the whole bytes and closes the file; the first write error as HRESULT.
  HRESULT Close();
  bool isOpen() const { return file_ != nullptr; }
  uint64_t totalBits() const { return totalBits_; }
  // The system error of the first failed write, 0 when none.
  DWORD writeError() const { return error_; }

 private:
  void Flush(int bytes);
  void FlushBuffer();

  HANDLE file_ = nullptr;
  uint8_t buffer_[kBufferSize] = {};
  int byte_ = 0;
  uint64_t pending_ = 0;  // bits not yet in a whole byte, the last pendingBits_ of them
  int pendingBits_ = 0;
  uint64_t totalBits_ = 0;
  DWORD error_ = 0;
};
