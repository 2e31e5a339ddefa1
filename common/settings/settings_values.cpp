/*
 * Reads and writes settings through a RegistryKey opened afresh in each call, so no state is
 * shared between calls. Both readers query straight into the caller's buffer and fall back to the
 * caller's default on failure. The AIFF channel assignment takes the binary path, then must pass
 * the permutation check before it is handed out.
 */
#include "common/settings/settings_values.h"

#include <cstring>

#include "common/registry/registry_key.h"

namespace {

LONG CopyDefault(const char* defaultText, char* buffer, DWORD size) {
  const char* text = defaultText ? defaultText : "";
  std::strncpy(buffer, text, size);
  // strncpy adds no terminator when the text fills the buffer: "abcdef" with size 4 becomes "abc",
  // length 3. Needs size of at least 1.
  buffer[size - 1] = '\0';
  return static_cast<LONG>(std::strlen(buffer));
}

}  // namespace

LONG ReadSettingBuffer(const char* section, const char* name, const char* defaultText, char* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  RegistryKey key;
  DWORD type = 0;
  DWORD stored = size;
  if (key.Open(section) != ERROR_SUCCESS || key.QueryValue(name, &type, buffer, &stored) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return CopyDefault(defaultText, buffer, size);
  }
  // A value stored without its terminator that fills the buffer leaves no room for one.
  if (stored >= size && std::memchr(buffer, '\0', size) == nullptr) return CopyDefault(defaultText, buffer, size);
  buffer[stored < size ? stored : size - 1] = '\0';
  return static_cast<LONG>(std::strlen(buffer));
}

LONG ReadSettingBinary(const char* section, const char* name, const void* defaultBytes, void* buffer, DWORD* size) {
  if (!buffer || !size) return 0;
  RegistryKey key;
  // A copy, so a failed query can't disturb *size, which still sets how many default bytes are
  // copied.
  DWORD stored = *size;
  if (key.Open(section) == ERROR_SUCCESS && key.QueryBinary(name, buffer, &stored) == ERROR_SUCCESS) {
    *size = stored;
    return static_cast<LONG>(stored);
  }
  if (!defaultBytes) return 0;
  std::memcpy(buffer, defaultBytes, *size);
  return static_cast<LONG>(*size);
}

BOOL WriteSettingBinary(const char* section, const char* name, const void* record, DWORD size) {
  RegistryKey key;
  if (key.Create(section) != ERROR_SUCCESS) return FALSE;
  return (record ? key.WriteBinary(name, record, size) : key.DeleteValue(name)) == ERROR_SUCCESS;
}

bool IsChannelPermutation(const BYTE* assign) {
  bool seen[6] = {};
  for (int i = 0; i < 6; ++i) {
    // The range test must come first, as it keeps the index into seen within bounds.
    if (assign[i] > 5 || seen[assign[i]]) return false;
    seen[assign[i]] = true;
  }
  return true;
}

void ReadAiffChannelAssign(BYTE assign[6]) {
  DWORD size = 6;
  BYTE read[6] = {};
  std::memcpy(read, kBuiltInChannelAssign, 6);
  const LONG got = ReadSettingBinary("Settings", "AiffChannelAssign", kBuiltInChannelAssign, read, &size);
  // A stored value of 4 bytes gives got = 4, so the built-in order replaces it whole.
  std::memcpy(assign, got == 6 && IsChannelPermutation(read) ? read : kBuiltInChannelAssign, 6);
}
