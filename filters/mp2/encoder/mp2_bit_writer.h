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
  void PutBits(uint32_t value, int bits);
  // Writes out the whole bytes and closes the file; the first write error as HRESULT.
  HRESULT Close();
  bool isOpen() const { return file_ != nullptr; }
  uint64_t totalBits() const { return totalBits_; }
  // The system error of the first failed write, 0 when none.
  DWORD writeError() const { return error_; }

 private:
  void Flush(int bytes);

  HANDLE file_ = nullptr;
  uint8_t buffer_[kBufferSize] = {};
  int byte_ = 0;
  int bitsUsed_ = 0;
  uint64_t totalBits_ = 0;
  DWORD error_ = 0;
};
