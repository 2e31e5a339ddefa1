// Reads a file bit by bit, most significant bit first, through a 4096-byte buffer; keeps the
// last bytes read so that a rejected header can be searched again from its next byte.
#pragma once

#include <cstdint>

#include "kernel/types.h"

class Mp2BitReader {
 public:
  static constexpr int kBufferSize = 4096;

  Mp2BitReader() = default;
  ~Mp2BitReader();
  Mp2BitReader(const Mp2BitReader&) = delete;
  Mp2BitReader& operator=(const Mp2BitReader&) = delete;

  // The system error as HRESULT when the file cannot be opened.
  HRESULT Open(const char* path);
  void Close();
  bool isOpen() const { return file_ != nullptr; }

  // Bits past the end of the file read as 0 and set the end-of-data flag.
  uint32_t GetBits(int bits) {
    const uint64_t first = position_ >> 3;
    if (bits > 0 && bits <= 24 && first >= base_ && first + 4 <= base_ + static_cast<uint64_t>(fill_)) {
      // The four bytes that hold the field are buffered: one load.
      const uint8_t* p = buffer_ + (first - base_);
      const uint32_t word = static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
      const int bit = static_cast<int>(position_ & 7);
      position_ += static_cast<uint64_t>(bits);
      return (word << bit) >> (32 - bits);
    }
    return GetBitsRefilling(bits);
  }
  void AlignToByte() { position_ = (position_ + 7) & ~uint64_t{7}; }
  uint64_t position() const { return position_; }
  // Moves back to a position at most kHistory bytes before the furthest byte read.
  void Seek(uint64_t position);
  void Skip(uint64_t bits);
  // Whether bits remain before the end of the file.
  bool dataRemaining();
  bool endOfData() const { return endOfData_; }

  static constexpr int kHistory = 16;

 private:
  bool Fill(uint64_t byte);
  uint32_t GetBitsRefilling(int bits);

  HANDLE file_ = nullptr;
  uint8_t buffer_[kBufferSize + kHistory] = {};
  uint64_t base_ = 0;  // file offset of buffer_[0]
  int fill_ = 0;
  bool fileEnd_ = false;
  bool endOfData_ = false;
  uint64_t position_ = 0;
};
