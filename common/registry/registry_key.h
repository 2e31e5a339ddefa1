// A pair of open registry keys for one path: the user's, read and written, and the machine's twin,
// only ever read. Reads ask the user's key first and fall back to the machine's, so a machine-wide
// default is seen until the user stores a value of their own.
//
// A path is relative to the root keys. The editor's settings name a section of the program key
// instead (Open, Create); both forms end in the same pair.
#pragma once

#include <string>

#include "kernel/registry.h"

// The program key whose sections hold the editor's settings.
inline constexpr char kProgramKey[] = "Software\\Velnor\\VelnorSound5 US";
// Longest key path, in characters, without the terminator.
inline constexpr size_t kMaxKeyPath = 259;

class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() { Close(); }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Closes what is open, then opens the path for the user (all access) and the machine (read).
  // Succeeds when either opened; otherwise the user side's error.
  LSTATUS OpenKey(const char* path);
  // Closes what is open, creates the path for the user (the result is that outcome) and opens the
  // machine's twin for reading, whose outcome doesn't matter.
  LSTATUS CreateKey(const char* path, DWORD* disposition = nullptr);
  // The same for a section of the program key; ERROR_FILENAME_EXCED_RANGE when the section's path
  // would exceed kMaxKeyPath.
  LSTATUS Open(const char* section);
  LSTATUS Create(const char* section, DWORD* disposition = nullptr);
  void Close();

  bool HasUserKey() const { return user_ != nullptr; }
  bool HasMachineKey() const { return machine_ != nullptr; }

  // Writes and deletes act on the user's key and fail with ERROR_INVALID_HANDLE when it isn't open.
  // A string is stored without its terminator's length, as the system's own values are.
  LSTATUS WriteString(const char* name, const char* text);
  LSTATUS WriteDword(const char* name, DWORD value);
  LSTATUS WriteBinary(const char* name, const void* data, DWORD size);
  LSTATUS DeleteValue(const char* name);
  LSTATUS DeleteKey(const char* subKey);
  // The editor's names for the writes.
  LSTATUS SetString(const char* name, const char* text) { return WriteString(name, text); }
  LSTATUS SetDword(const char* name, DWORD value) { return WriteDword(name, value); }
  LSTATUS SetBinary(const char* name, const void* data, DWORD size) { return WriteBinary(name, data, size); }

  // Queries the user's key, then the machine's when that failed for another reason than a buffer
  // too small for the user's value. *size: buffer bytes in, bytes stored out. `type` (may be null) receives the value's type.
  LSTATUS QueryValue(const char* name, DWORD* type, void* buffer, DWORD* size);
  // A string value into a caller's buffer: no type test, as stored.
  LSTATUS QueryStringRaw(const char* name, char* buffer, DWORD* size) { return QueryValue(name, nullptr, buffer, size); }
  LSTATUS QueryStringBuffer(const char* name, char* buffer, DWORD* size) { return QueryStringRaw(name, buffer, size); }
  // Exactly four bytes; no type test. Another size fails with ERROR_INVALID_DATA.
  LSTATUS QueryDword(const char* name, DWORD* value);
  LSTATUS QueryBinary(const char* name, void* buffer, DWORD* size) { return QueryValue(name, nullptr, buffer, size); }
  // A REG_SZ or REG_EXPAND_SZ value of any length into `text`, cut at its first terminator. A value
  // of another type fails with ERROR_INVALID_DATA and leaves `text` unchanged.
  LSTATUS QueryString(const char* name, std::string& text);

  // The index'th value of the user's key, or of the machine's when fromMachine is nonzero.
  // *nameSize: characters of room in, name length out.
  LSTATUS EnumValue(BOOL fromMachine, DWORD index, char* name, DWORD* nameSize, DWORD* type);

 private:
  LSTATUS QueryOne(HKEY key, const char* name, DWORD* type, void* buffer, DWORD* size);

  HKEY user_ = nullptr;
  HKEY machine_ = nullptr;
};

// The path of a section of the program key into `path`; false when it would exceed kMaxKeyPath.
bool SectionPath(const char* section, std::string& path);
