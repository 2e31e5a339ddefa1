// "VNRAFIL ": a plain byte file over the system's file handle.
#pragma once

#include <string>

#include "common/stream/stream_attributes.h"
#include "common/stream/stream_file.h"
#include "common/stream/stream_object_base.h"

// Sharing bits of the open mode (honoured by the raw file only).
inline constexpr DWORD kStreamFileDenyRead = 0x10;
inline constexpr DWORD kStreamFileDenyWrite = 0x20;

class RawFile final : public StreamObjectBase<IStreamFile, IStreamAttributes> {
 public:
  static HRESULT Create(DWORD idLo, DWORD idHi, void** out);
  RawFile() = default;

  uint64_t Open(DWORD mode) override;
  LONG Close() override;
  LONG Read(void* buffer, DWORD count) override;
  LONG Write(const void* buffer, DWORD count) override;
  uint64_t Seek(int64_t distance, DWORD origin) override;
  uint64_t Tell() override;
  uint64_t GetSize() override;
  LONG SetEndOfFile() override;
  LONG Exists() override;
  LONG IsOpen() override;
  LONG IsWritable() override;
  char* GetFileName(char* destination, LONG length) override;
  void SetFileName(const char* name) override;

  // The raw file carries no attributes: both answer E_FAIL.
  HRESULT SetAttribute(const char* key, DWORD type, const void* value, LONG size) override;
  HRESULT GetAttribute(const char* key, DWORD type, void* destination, LONG* size) override;

 private:
  StreamId ClassId() const override { return kClassRawFile; }
  IStreamObject* FindInterface(const StreamId& id) override;
  void ReleaseContents() override;

  ~RawFile();
  [[noreturn]] static void ThrowLastError();
  void RequireOpen() const;

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::string name_;
  DWORD mode_ = 0;
  uint64_t size_ = 0;
};

// The name copied with at most length - 1 characters, terminated and zero-filled within the buffer.
char* CopyStreamFileName(const std::string& name, char* destination, LONG length);
// The access bits of an open mode, or E_FAIL raised for a value other than read, read/write, create.
DWORD StreamFileAccess(DWORD mode);
