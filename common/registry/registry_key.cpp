/*
 * Opens one path under both HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE and treats the pair as one
 * key. Values are written and deleted on the user side alone; single-value queries ask the user
 * side first and fall back to the machine side. Open and Create build the path from a section
 * name, and opening again closes the earlier pair.
 */
#include "common/registry/registry_key.h"

#include <cstring>
#include <vector>

#include "kernel/byte_reader.h"

bool SectionPath(const char* section, std::string& path) {
  if (!section) return false;
  const size_t length = std::strlen(section);
  if (sizeof(kProgramKey) + length > kMaxKeyPath) return false;  // key, backslash, section
  path.assign(kProgramKey);
  path += '\\';
  path.append(section, length);
  return true;
}

void RegistryKey::Close() {
  if (user_) RegCloseKey(user_);
  if (machine_) RegCloseKey(machine_);
  // Nulled so that a second Close, or the one at the start of the next open, does not close a
  // handle twice.
  user_ = nullptr;
  machine_ = nullptr;
}

LSTATUS RegistryKey::OpenKey(const char* path) {
  Close();
  if (!path) return ERROR_INVALID_PARAMETER;
  const LSTATUS userError = RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &user_);
  const LSTATUS machineError = RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &machine_);
  if (userError != ERROR_SUCCESS) user_ = nullptr;
  if (machineError != ERROR_SUCCESS) machine_ = nullptr;
  // One side is enough. With just the machine key present this succeeds, user_ stays null and
  // writes return ERROR_INVALID_HANDLE; with neither, the user side's error is reported.
  return user_ || machine_ ? ERROR_SUCCESS : userError;
}

LSTATUS RegistryKey::CreateKey(const char* path, DWORD* disposition) {
  Close();
  if (!path) return ERROR_INVALID_PARAMETER;
  DWORD how = 0;
  const LSTATUS error = RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                       nullptr, &user_, &how);
  if (error != ERROR_SUCCESS) {
    user_ = nullptr;
    return error;
  }
  // The machine key is only opened, never created, and its absence is no error.
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &machine_) != ERROR_SUCCESS) machine_ = nullptr;
  if (disposition) *disposition = how;
  return ERROR_SUCCESS;
}

LSTATUS RegistryKey::Open(const char* section) {
  Close();
  std::string path;
  if (!section) return ERROR_INVALID_PARAMETER;
  if (!SectionPath(section, path)) return ERROR_FILENAME_EXCED_RANGE;
  return OpenKey(path.c_str());
}

LSTATUS RegistryKey::Create(const char* section, DWORD* disposition) {
  Close();
  std::string path;
  if (!section) return ERROR_INVALID_PARAMETER;
  if (!SectionPath(section, path)) return ERROR_FILENAME_EXCED_RANGE;
  return CreateKey(path.c_str(), disposition);
}

LSTATUS RegistryKey::WriteString(const char* name, const char* text) {
  if (!user_) return ERROR_INVALID_HANDLE;
  if (!text) return ERROR_INVALID_PARAMETER;
  const size_t length = std::strlen(text);
  if (length > 0xFFFFFFFEu) return ERROR_INVALID_PARAMETER;
  return RegSetValueEx(user_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(length));
}

LSTATUS RegistryKey::WriteDword(const char* name, DWORD value) {
  if (!user_) return ERROR_INVALID_HANDLE;
  BYTE bytes[4];
  vs::kernel::ByteWriter(bytes).U32At(0, value);
  return RegSetValueEx(user_, name, 0, REG_DWORD, bytes, 4);
}

LSTATUS RegistryKey::WriteBinary(const char* name, const void* data, DWORD size) {
  if (!user_) return ERROR_INVALID_HANDLE;
  // Null data with size 0 is let through and stores an empty value.
  if (!data && size) return ERROR_INVALID_PARAMETER;
  return RegSetValueEx(user_, name, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
}

LSTATUS RegistryKey::DeleteValue(const char* name) {
  if (!user_) return ERROR_INVALID_HANDLE;
  return RegDeleteValue(user_, name);
}

LSTATUS RegistryKey::DeleteKey(const char* subKey) {
  if (!user_) return ERROR_INVALID_HANDLE;
  // An empty name would be the open key itself.
  if (!subKey || !*subKey) return ERROR_INVALID_PARAMETER;
  // RegDeleteKey refuses a key that still has subkeys, so those must go first.
  return RegDeleteKey(user_, subKey);
}

LSTATUS RegistryKey::QueryOne(HKEY key, const char* name, DWORD* type, void* buffer, DWORD* size) {
  // A side that is not open answers like a failed query, which lets the callers move on to the
  // other.
  if (!key) return ERROR_INVALID_HANDLE;
  return RegQueryValueEx(key, name, nullptr, type, static_cast<BYTE*>(buffer), size);
}

LSTATUS RegistryKey::QueryValue(const char* name, DWORD* type, void* buffer, DWORD* size) {
  if (!size) return ERROR_INVALID_PARAMETER;
  const DWORD room = *size;
  // With room for 16 and a user value of 40 bytes this gives ERROR_MORE_DATA and 40 in *size, and
  // the machine side is not asked.
  const LSTATUS error = QueryOne(user_, name, type, buffer, size);
  // A user's value too large for the buffer exists: the machine's default must not stand in for it.
  if (error == ERROR_SUCCESS || error == ERROR_MORE_DATA || !machine_) return error;
  // A failed query may have stored the size it needed.
  *size = room;
  return QueryOne(machine_, name, type, buffer, size);
}

LSTATUS RegistryKey::QueryDword(const char* name, DWORD* value) {
  if (!value) return ERROR_INVALID_PARAMETER;
  BYTE bytes[4] = {};
  DWORD size = sizeof(bytes);
  const LSTATUS error = QueryValue(name, nullptr, bytes, &size);
  if (error != ERROR_SUCCESS) return error;
  // A shorter value, say 2 bytes, is refused here; a longer one has already failed with
  // ERROR_MORE_DATA. *value is untouched in both cases.
  if (size != sizeof(bytes)) return ERROR_INVALID_DATA;
  *value = vs::kernel::ByteReader(bytes).U32At(0);
  return ERROR_SUCCESS;
}

LSTATUS RegistryKey::QueryString(const char* name, std::string& text) {
  // The side that answers the size is the side that is read.
  for (HKEY key : {user_, machine_}) {
    DWORD type = REG_NONE;
    DWORD size = 0;
    LSTATUS error = QueryOne(key, name, &type, nullptr, &size);
    if (error != ERROR_SUCCESS) {
      if (key == machine_ || !machine_) return error;
      continue;
    }
    // A user value of another type ends the search; the machine's string does not replace it.
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
    // The extra byte keeps the buffer non-empty and terminated even for a size of 0.
    std::vector<char> bytes(size + 1, '\0');
    error = QueryOne(key, name, nullptr, bytes.data(), &size);
    if (error != ERROR_SUCCESS) return error;
    // Stops at the first zero, so "abc" gives three characters whether stored as 3 bytes or as 4
    // with its terminator.
    text.assign(bytes.data(), strnlen(bytes.data(), size));
    return ERROR_SUCCESS;
  }
  return ERROR_INVALID_HANDLE;
}

LSTATUS RegistryKey::EnumValue(BOOL fromMachine, DWORD index, char* name, DWORD* nameSize, DWORD* type) {
  HKEY key = fromMachine ? machine_ : user_;
  if (!key) return ERROR_INVALID_HANDLE;
  if (!name || !nameSize) return ERROR_INVALID_PARAMETER;
  // RegEnumValue takes the name's room in *nameSize and returns its length there, so the caller
  // must reset it before each index.
  return RegEnumValue(key, index, name, nameSize, nullptr, type, nullptr, nullptr);
}
