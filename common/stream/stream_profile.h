// A registry-backed settings profile: a base key and a current section under it. Writes go to the
// user's hive; reads look there first and fall back to the machine's.
#pragma once

#include "common/stream/stream_object.h"

class IStreamProfile : public IStreamObject {
 public:
  // Current key = base key followed directly by `section`; the empty name is the base key. 0.
  virtual HRESULT OpenSection(const char* section, DWORD reserved) = 0;
  virtual void CloseSection() = 0;
  // 1 on success, 0 on failure. A null text deletes the value; null name and text delete the key.
  virtual BOOL WriteString(const char* name, const char* text) = 0;
  virtual BOOL WriteInt(const char* name, LONG value) = 0;
  virtual BOOL WriteBinary(const char* name, const void* data, DWORD count) = 0;
  // The length of the text placed in the buffer (the default, or empty, when the value can't be read).
  virtual DWORD GetString(const char* name, const char* defaultText, char* buffer, DWORD size) = 0;
  virtual LONG GetInt(const char* name, LONG defaultValue) = 0;
  // Bytes read, or 0; *size is the buffer's size.
  virtual DWORD GetBinary(const char* name, void* buffer, DWORD* size) = 0;
  // Sets the base key, ending it with a backslash; returns its length.
  virtual DWORD SetKey(const char* path) = 0;

 protected:
  ~IStreamProfile() = default;
};
