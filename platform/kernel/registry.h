// The registry: a hierarchical store of typed values under predefined root keys.
//
// HKEY_CURRENT_USER is the file $XDG_CONFIG_HOME/velnor/user.hive (~/.config/velnor/ when unset).
// HKEY_LOCAL_MACHINE is the file machine.hive in <program folder>/../etc/ (build/etc in a build), or
// in /etc/velnor/ when the program folder is under /usr/ (an installed program). VS_REGISTRY_DIR, when
// set, holds both files. A hive is writable exactly when its file (or its folder, for a new file) is
// writable by the process, and its folder too, since a write replaces the file; otherwise opening for
// write access, creating, setting and deleting fail with ERROR_ACCESS_DENIED. A hive that is a
// symbolic link is refused.
// HKEY_CLASSES_ROOT is HKCU\Software\Classes shown over HKLM\Software\Classes and over the layer's
// built-in classes; its writes go to the user's hive (to the machine's while machine-wide
// registration is on, see SetMachineWideRegistration). HKEY_USERS holds one subkey, the user's
// numeric id, that is HKEY_CURRENT_USER.
//
// Each process caches a hive and re-reads it when the file changes: a read costs one stat of the file
// when nothing changed. Every write is on disk when the call returns, and a concurrent write by
// another process is never lost (see registry_store.h). A damaged hive file is renamed aside and
// reported with a debug line; the call that met it fails with ERROR_REGISTRY_CORRUPT.
//
// Names of keys and values compare without regard to ASCII case and keep the case first written.
// Subkeys enumerate in case-insensitive name order, values in the order they were created. Strings
// are UTF-8 and are stored with their terminating null: a string set without one gets one, so sizes
// read back count it. Every call returns ERROR_SUCCESS or an error number and leaves the last error
// alone, as the platform does.
#pragma once

#include "kernel/errors.h"
#include "kernel/types.h"

using LSTATUS = LONG;
using REGSAM = DWORD;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<LONG>(0x80000000u))))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<LONG>(0x80000001u))))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<LONG>(0x80000002u))))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<LONG>(0x80000003u))))

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_MULTI_SZ 7
#define REG_QWORD 11
#define REG_QWORD_LITTLE_ENDIAN 11

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_READ 0x00020019
#define KEY_EXECUTE KEY_READ
#define KEY_WRITE 0x00020006
#define KEY_ALL_ACCESS 0x000F003F
// Standard rights (delete 0x10000 and the like) and MAXIMUM_ALLOWED (0x02000000) are accepted too.

#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_OPTION_VOLATILE 0x00000001

#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

VS_API LSTATUS RegCreateKeyEx(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                              const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition);
VS_API LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                               const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition);
VS_API LSTATUS RegCreateKey(HKEY key, LPCSTR subKey, PHKEY result);
VS_API LSTATUS RegOpenKeyEx(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
VS_API LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
VS_API LSTATUS RegOpenKey(HKEY key, LPCSTR subKey, PHKEY result);
VS_API LSTATUS RegCloseKey(HKEY key);

// A null `data` with a non-null `size` asks for the size; a buffer too small gives ERROR_MORE_DATA
// with the size needed.
VS_API LSTATUS RegQueryValueEx(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                               LPDWORD size);
VS_API LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                LPDWORD size);
VS_API LSTATUS RegSetValueEx(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
VS_API LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                              DWORD size);
// The default value of a subkey, as a string (REG_SZ only).
VS_API LSTATUS RegQueryValue(HKEY key, LPCSTR subKey, LPSTR data, LONG* size);
VS_API LSTATUS RegSetValue(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD size);

VS_API LSTATUS RegEnumKey(HKEY key, DWORD index, LPSTR name, DWORD nameSize);
VS_API LSTATUS RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPSTR keyClass,
                            LPDWORD classSize, FILETIME* lastWriteTime);
VS_API LSTATUS RegEnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type,
                            LPBYTE data, LPDWORD dataSize);
VS_API LSTATUS RegQueryInfoKey(HKEY key, LPSTR keyClass, LPDWORD classSize, LPDWORD reserved, LPDWORD subKeys,
                               LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                               LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptorSize,
                               FILETIME* lastWriteTime);

// Fails with ERROR_ACCESS_DENIED on a key that has subkeys, as the platform does.
VS_API LSTATUS RegDeleteKey(HKEY key, LPCSTR subKey);
VS_API LSTATUS RegDeleteValue(HKEY key, LPCSTR valueName);
// Deletes a subkey with everything below it; a null subkey empties `key` itself.
VS_API LSTATUS RegDeleteTree(HKEY key, LPCSTR subKey);
VS_API LSTATUS SHDeleteKey(HKEY key, LPCSTR subKey);
// Every write is already on disk when it returns; this only checks the handle.
VS_API LSTATUS RegFlushKey(HKEY key);

namespace vs::kernel {

// Adds a read-only value of the layer's own table, visible under `root` (HKEY_CLASSES_ROOT or
// HKEY_LOCAL_MACHINE) below whatever the hives hold and never written to a file. A null or empty
// value name adds the key alone (or sets its default value when `data` is given).
VS_PLATFORM_API BOOL AddBuiltinRegistryValue(HKEY root, const char* subKey, const char* valueName, DWORD type,
                                             const void* data, DWORD size);

// While on, writes through HKEY_CLASSES_ROOT go to the machine's hive: the registration tool turns it
// on so that a library's registration entry registers machine-wide.
VS_PLATFORM_API void SetMachineWideRegistration(bool on);

}  // namespace vs::kernel
