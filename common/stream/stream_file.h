// The file-parser interface of the stream system's file objects (category "VNFILE  ").
//
// Unlike most stream interfaces, its operations raise CVsSSException for failures of the file
// system and for misuse; callers catch it at their own interface boundary. Those that return a
// code say so.
#pragma once

#include <cstdint>

#include "common/stream/stream_object.h"

// Access values of Open.
inline constexpr DWORD kStreamFileRead = 1;
inline constexpr DWORD kStreamFileReadWrite = 2;
inline constexpr DWORD kStreamFileCreate = 3;

class IStreamFile : public IStreamObject {
 public:
  // Opens the named file; the result is the object's size report (see each object).
  virtual uint64_t Open(DWORD mode) = 0;
  virtual LONG Close() = 0;
  // Bytes transferred at the current position (fewer at the end of the file).
  virtual LONG Read(void* buffer, DWORD count) = 0;
  virtual LONG Write(const void* buffer, DWORD count) = 0;
  // Origin 0 start, 1 current position, 2 end; returns the new position.
  virtual uint64_t Seek(int64_t distance, DWORD origin) = 0;
  virtual uint64_t Tell() = 0;
  // The size taken at Open.
  virtual uint64_t GetSize() = 0;
  virtual LONG SetEndOfFile() = 0;
  virtual LONG Exists() = 0;
  virtual LONG IsOpen() = 0;
  virtual LONG IsWritable() = 0;
  // At most length - 1 characters, always terminated; the rest of the buffer is zero.
  virtual char* GetFileName(char* destination, LONG length) = 0;
  // Null stores the empty name.
  virtual void SetFileName(const char* name) = 0;

 protected:
  ~IStreamFile() = default;
};
