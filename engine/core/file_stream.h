// CFileStream: a named file with an open mode, 64-bit sizes and positions.
#pragma once

#include <string>

#include "engine/core/stream_interfaces.h"
#include "engine/core/unknown_base.h"

class CFileStream final : public CUnknownBase, public IFileStream {
 public:
  CFileStream() = default;
  ~CFileStream() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP Open(DWORD flags) override;
  STDMETHODIMP Close() override;
  STDMETHODIMP GetSize(uint64_t* size) override;
  STDMETHODIMP_(DWORD) GetFileName(char* buffer, DWORD length) override;
  STDMETHODIMP_(DWORD) SetFileName(const char* name) override;
  STDMETHODIMP_(BOOL) Exists() override;
  STDMETHODIMP_(BOOL) IsOpen() override { return handle_ != INVALID_HANDLE_VALUE; }
  STDMETHODIMP_(BOOL) IsWritable() override;
  STDMETHODIMP_(void) Read(void* buffer, DWORD count, DWORD* read) override;
  STDMETHODIMP_(void) Write(const void* buffer, DWORD count, DWORD* written) override;
  STDMETHODIMP_(BOOL) SetEndOfFile() override;
  STDMETHODIMP_(void) Seek(const int64_t* distance, DWORD origin, int64_t* position) override;
  STDMETHODIMP Flush() override;

 private:
  std::string name_;
  int64_t position_ = 0;
  uint64_t sizeAtOpen_ = 0;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  DWORD mode_ = 0;
  static constexpr uint64_t kWriteBackStep = 8u << 20;
  uint64_t notStarted_ = 0;  // bytes written since the last write-back was started
};

// Copies min(length, text length) bytes and returns the count; terminates when there is room.
DWORD CopyName(const std::string& text, char* buffer, DWORD length);
