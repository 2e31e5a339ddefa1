/*
 * Serves single registry values addressed by key path and value name. String and binary writes
 * share WriteOrDelete, where null data turns the write into a delete; only real writes create the
 * key, deletes just open it. Reads query straight into the caller's buffer, so the string read has
 * to clear what landed there before it falls back to the default.
 */
#include "common/registry/registry_values.h"

#include <cstring>

#include "common/registry/registry_key.h"

namespace {

// The four cases of a value write; `data` is the text or the bytes.
BOOL WriteOrDelete(const char* path, const char* name, const void* data, DWORD type, DWORD size) {
  if (!path) return FALSE;
  RegistryKey key;
  if (!data) {
    // OpenKey also succeeds with just the machine's key open; DeleteValue then fails, so a
    // machine-wide value is never deleted here.
    if (name) return key.OpenKey(path) == ERROR_SUCCESS && key.DeleteValue(name) == ERROR_SUCCESS;
    // The key path itself, from the root; never the root.
    if (!*path) return FALSE;
    return key.OpenKey("") == ERROR_SUCCESS && key.DeleteKey(path) == ERROR_SUCCESS;
  }
  if (key.CreateKey(path) != ERROR_SUCCESS) return FALSE;
  // `size` counts for binary data alone; WriteString takes none, which is why RegWriteString
  // passes 0.
  const LSTATUS error = type == REG_SZ ? key.WriteString(name, static_cast<const char*>(data))
                                       : key.WriteBinary(name, data, size);
  return error == ERROR_SUCCESS;
}

// `size` must be at least 1, or size - 1 wraps around. A size of 4 cuts "default" to "def" and
// returns 3. A null default leaves the buffer untouched, so callers empty it first.
DWORD CopyDefault(const char* defaultText, char* buffer, DWORD size) {
  if (!defaultText) return 0;
  const size_t length = strnlen(defaultText, size - 1);
  std::memcpy(buffer, defaultText, length);
  buffer[length] = '\0';
  return static_cast<DWORD>(length);
}

}  // namespace

BOOL RegWriteString(const char* path, const char* name, const char* text) {
  return WriteOrDelete(path, name, text, REG_SZ, 0);
}

BOOL RegWriteBinary(const char* path, const char* name, const void* data, DWORD size) {
  return WriteOrDelete(path, name, data, REG_BINARY, size);
}

BOOL RegWriteDword(const char* path, const char* name, DWORD value) {
  if (!path) return FALSE;
  RegistryKey key;
  return key.CreateKey(path) == ERROR_SUCCESS && key.WriteDword(name, value) == ERROR_SUCCESS;
}

DWORD RegReadString(const char* path, const char* name, const char* defaultText, char* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  RegistryKey key;
  if (!path || key.OpenKey(path) != ERROR_SUCCESS) return CopyDefault(defaultText, buffer, size);
  DWORD type = REG_NONE;
  DWORD stored = size;
  if (key.QueryValue(name, &type, buffer, &stored) != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    buffer[0] = '\0';
    return CopyDefault(defaultText, buffer, size);
  }
  // A text stored without a terminator must still leave room for one.
  const size_t length = strnlen(buffer, stored);
  // With a size of 4, four stored bytes "abcd" without a terminator give length 4 and so the
  // default; "abc" gives 3 and fits.
  if (length >= size) {
    buffer[0] = '\0';
    return CopyDefault(defaultText, buffer, size);
  }
  buffer[length] = '\0';
  return static_cast<DWORD>(length);
}

DWORD RegReadDword(const char* path, const char* name, DWORD defaultValue) {
  RegistryKey key;
  DWORD value = 0;
  if (!path || key.OpenKey(path) != ERROR_SUCCESS || key.QueryDword(name, &value) != ERROR_SUCCESS) {
    return defaultValue;
  }
  return value;
}

DWORD RegReadBinary(const char* path, const char* name, void* buffer, DWORD* size) {
  if (!path || !buffer || !size) return 0;
  RegistryKey key;
  if (key.OpenKey(path) != ERROR_SUCCESS) return 0;
  // The query works on a copy, so *size keeps the caller's value on failure.
  DWORD stored = *size;
  if (key.QueryBinary(name, buffer, &stored) != ERROR_SUCCESS) return 0;
  *size = stored;
  return stored;
}
