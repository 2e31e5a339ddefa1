// The settings store a host hands to the stream system: a base key and a current section, each
// value operation one registry call on the current section (user first, machine as read-only
// fallback). It holds no open key between calls.
#pragma once

#include "common/stream/stream_object.h"

class IStreamProfile : public IStreamObject {
 public:
  // The current section becomes the base key followed directly by `section`; "" is the base key
  // itself. 0, or a failure when the path would be too long (value operations then fail until the
  // next section). `reserved` is ignored.
  virtual HRESULT OpenSection(const char* section, DWORD reserved) = 0;
  // No section: value operations address the root keys themselves.
  virtual HRESULT CloseSection() = 0;
  // 1 or 0, as RegWriteString, RegWriteDword and RegWriteBinary on the current section.
  virtual BOOL WriteString(const char* name, const char* text) = 0;
  virtual BOOL WriteInt(const char* name, LONG value) = 0;
  virtual BOOL WriteBinary(const char* name, const void* data, DWORD size) = 0;
  // As RegReadString, RegReadDword and RegReadBinary: these never fail.
  virtual DWORD GetString(const char* name, const char* defaultText, char* buffer, DWORD size) = 0;
  virtual LONG GetInt(const char* name, LONG defaultValue) = 0;
  virtual DWORD GetBinary(const char* name, void* buffer, DWORD* size) = 0;
  // The base key becomes `path` with a trailing backslash; returns its length. A path too long for
  // a key is refused with 0, and value operations fail until a key is set.
  virtual LONG SetKey(const char* path) = 0;

 protected:
  ~IStreamProfile() = default;
};
