/*
 * Reads and writes one setting per call; the readers merely open the section, while the writers
 * create it first, even when a null string asks for a delete.
 */
#include "common/registry/settings_store.h"

#include "common/registry/registry_key.h"

LONG ReadSettingInt(const char* section, const char* name, LONG defaultValue) {
  RegistryKey key;
  DWORD value = 0;
  if (key.Open(section) != ERROR_SUCCESS || key.QueryDword(name, &value) != ERROR_SUCCESS) return defaultValue;
  return static_cast<LONG>(value);
}

LONG ReadSettingString(const char* section, const char* name, const char* defaultText, std::string& text) {
  RegistryKey key;
  if (key.Open(section) != ERROR_SUCCESS || key.QueryString(name, text) != ERROR_SUCCESS) {
    // Covers both failures; the null test is needed because a std::string can't be assigned a null
    // pointer.
    text = defaultText ? defaultText : "";
  }
  return static_cast<LONG>(text.size());
}

BOOL WriteSettingInt(const char* section, const char* name, LONG value) {
  RegistryKey key;
  // The casts keep the bits, so -1 is stored as 0xFFFFFFFF and read back as -1.
  return key.Create(section) == ERROR_SUCCESS && key.WriteDword(name, static_cast<DWORD>(value)) == ERROR_SUCCESS;
}

BOOL WriteSettingString(const char* section, const char* name, const char* value) {
  RegistryKey key;
  if (key.Create(section) != ERROR_SUCCESS) return FALSE;
  return (value ? key.WriteString(name, value) : key.DeleteValue(name)) == ERROR_SUCCESS;
}
