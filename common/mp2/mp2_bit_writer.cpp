/*
 * Opens, drains and closes the file behind PutBits, which hands over the buffer whenever it is
 * full. The first write error stays in error_ until the next Create, and Close returns it once: a
 * second Close finds no file and gives S_OK.
 */
#include "common/mp2/mp2_bit_writer.h"

#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/handles.h"

Mp2BitWriter::~Mp2BitWriter() {
  Close();
}

HRESULT Mp2BitWriter::Create(const char* path) {
  Close();
  HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
  }
  file_ = file;
  byte_ = 0;
  pending_ = 0;
  pendingBits_ = 0;
  totalBits_ = 0;
  error_ = 0;
  return S_OK;
}

void Mp2BitWriter::Flush(int bytes) {
  // After a failed write nothing more is written, so error_ keeps the first cause.
  if (!file_ || bytes <= 0 || error_) return;
  DWORD written = 0;
  if (!WriteFile(file_, buffer_, static_cast<DWORD>(bytes), &written, nullptr) || written != static_cast<DWORD>(bytes)) {
    error_ = GetLastError();
    if (!error_) error_ = ERROR_WRITE_FAULT;
  }
}

void Mp2BitWriter::FlushBuffer() {
  Flush(kBufferSize);
  // Reset even after a failed write, because PutBits goes on storing at byte_ and would run past
  // the buffer.
  byte_ = 0;
}

HRESULT Mp2BitWriter::Close() {
  if (!file_) return S_OK;
  // Only whole bytes: every frame ends on a byte boundary.
  Flush(byte_);
  if (!error_ && !FlushFileBuffers(file_)) error_ = GetLastError();
  CloseHandle(file_);
  file_ = nullptr;
  byte_ = 0;
  pending_ = 0;
  pendingBits_ = 0;
  return error_ ? HRESULT_FROM_WIN32(error_) : S_OK;
}
