// The registry-backed IStreamProfile.
#pragma once

#include <string>

#include "common/registry/stream_profile.h"

class RegProfile final : public IStreamProfile {
 public:
  // A new profile with count 1 into *out, its base key set when `key` is not null: 0, E_POINTER for
  // a null out, E_OUTOFMEMORY.
  static HRESULT Create(const char* key, IStreamProfile** out);

  LONG AddRef() override;
  LONG Release() override;
  HRESULT QueryInterface(DWORD idLo, DWORD idHi, void** out) override;
  uint64_t GetClassId() override;
  void Destroy(DWORD flags) override;

  HRESULT OpenSection(const char* section, DWORD reserved) override;
  HRESULT CloseSection() override;
  BOOL WriteString(const char* name, const char* text) override;
  BOOL WriteInt(const char* name, LONG value) override;
  BOOL WriteBinary(const char* name, const void* data, DWORD size) override;
  DWORD GetString(const char* name, const char* defaultText, char* buffer, DWORD size) override;
  LONG GetInt(const char* name, LONG defaultValue) override;
  DWORD GetBinary(const char* name, void* buffer, DWORD* size) override;
  LONG SetKey(const char* path) override;

 private:
  RegProfile() = default;
  ~RegProfile() = default;
  // The current key, or null when a refused key or section leaves none.
  const char* Current() const { return currentValid_ ? current_.c_str() : nullptr; }

  LONG volatile count_ = 1;
  std::string base_;
  bool baseValid_ = true;
  std::string current_;
  bool currentValid_ = true;
};
