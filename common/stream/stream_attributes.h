// Descriptive values addressed by a text key and a value type (interface "VNATTR  ").
#pragma once

#include "common/stream/stream_object.h"

// Value types of both operations.
inline constexpr DWORD kAttributeText = 0;     // terminated UTF-8 text; size includes the terminator
inline constexpr DWORD kAttributeInt = 1;      // signed 32-bit; for a text key its maximum length
inline constexpr DWORD kAttributeValue64 = 2;  // 64-bit value or eight-character id
inline constexpr DWORD kAttributeBytes = 3;    // raw bytes

class IStreamAttributes : public IStreamObject {
 public:
  // For text a size of 0 means the text's length plus one. 0 when the key and type are known.
  virtual HRESULT SetAttribute(const char* key, DWORD type, const void* value, LONG size) = 0;
  // For text and bytes a *size of 0 asks for the size, written back; otherwise at most *size bytes
  // are copied. E_FAIL for a key or type the object does not answer.
  virtual HRESULT GetAttribute(const char* key, DWORD type, void* destination, LONG* size) = 0;

 protected:
  ~IStreamAttributes() = default;
};
