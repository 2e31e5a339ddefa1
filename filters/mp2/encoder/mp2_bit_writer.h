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
    while (bits > 0) {
      const int room = 8 - bitsUsed_;
      const int take = bits < room ? bits : room;
      const uint32_t part = (value >> (bits - take)) & ((1u << take) - 1);
      buffer_[byte_] |= static_cast<uint8_t>(part << (room - take));
      bitsUsed_ += take;
      bits -= take;
      if (bitsUsed_ == 8) NextByte();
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
  void NextByte();

  HANDLE file_ = nullptr;
  uint8_t buffer_[kBufferSize] = {};
  int byte_ = 0;
  int bitsUsed_ = 0;
  uint64_t totalBits_ = 0;
  DWORD error_ = 0;
};
