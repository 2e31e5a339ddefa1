/*
 * Serves bit fields from a file that is read strictly forward. position_ counts bits from the
 * start of the file, while base_ and fill_ say which bytes are buffered; Fill joins the two by
 * loading the byte that a read asks for. Seek and Skip only move position_, so running out of data
 * shows at the next read.
 */
#include "common/mp2/mp2_bit_reader.h"

#include <cstring>

#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/handles.h"

Mp2BitReader::~Mp2BitReader() {
  Close();
}

HRESULT Mp2BitReader::Open(const char* path) {
  Close();
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
  }
  file_ = file;
  base_ = 0;
  fill_ = 0;
  fileEnd_ = false;
  endOfData_ = false;
  position_ = 0;
  return S_OK;
}

void Mp2BitReader::Close() {
  if (file_) CloseHandle(file_);
  file_ = nullptr;
  fill_ = 0;
}

bool Mp2BitReader::Fill(uint64_t byte) {
  // Keep up to kHistory bytes before the wanted one; read the rest of the buffer anew.
  for (;;) {
    if (byte >= base_ && byte < base_ + static_cast<uint64_t>(fill_)) return true;
    if (fileEnd_ || !file_ || byte < base_) return false;
    // The wanted byte lies at or past the buffered end, so at most kHistory bytes are kept. With
    // bytes 0 to 4111 buffered and byte 4112 wanted, keepFrom is 4096: 16 bytes move down and up
    // to 4096 are read behind them.
    uint64_t keepFrom = byte > static_cast<uint64_t>(kHistory) ? byte - kHistory : 0;
    if (keepFrom < base_) keepFrom = base_;
    const uint64_t end = base_ + static_cast<uint64_t>(fill_);
    int kept = 0;
    if (keepFrom < end) {
      kept = static_cast<int>(end - keepFrom);
      std::memmove(buffer_, buffer_ + (keepFrom - base_), static_cast<size_t>(kept));
      base_ = keepFrom;
    } else {
      // A long Skip leaves nothing worth keeping; the loop reads on until it reaches the byte.
      base_ = end;
    }
    DWORD read = 0;
    const DWORD room = static_cast<DWORD>(sizeof buffer_ - static_cast<size_t>(kept));
    if (!ReadFile(file_, buffer_ + kept, room, &read, nullptr) || read == 0) fileEnd_ = true;
    fill_ = kept + static_cast<int>(read);
  }
}

uint32_t Mp2BitReader::GetBitsRefilling(int bits) {
  uint32_t value = 0;
  while (bits > 0) {
    const uint64_t byte = position_ >> 3;
    const int bit = static_cast<int>(position_ & 7);
    const int take = bits < 8 - bit ? bits : 8 - bit;
    uint32_t part = 0;
    if (Fill(byte)) {
      // A 5-bit read at position 13 takes the low 3 bits of byte 1, then the top 2 bits of byte 2.
      part = (buffer_[byte - base_] >> (8 - bit - take)) & ((1u << take) - 1);
    } else {
      endOfData_ = true;
    }
    value = (value << take) | part;
    position_ += static_cast<uint64_t>(take);
    bits -= take;
  }
  return value;
}

void Mp2BitReader::Seek(uint64_t position) {
  position_ = position;
}

void Mp2BitReader::Skip(uint64_t bits) {
  position_ += bits;
}

bool Mp2BitReader::dataRemaining() {
  return Fill(position_ >> 3);
}
