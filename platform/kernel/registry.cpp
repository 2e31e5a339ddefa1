// The registry's flat calls: argument checks, predefined roots and handles, over RegistryKey.
#include "kernel/registry.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "kernel/handles.h"
#include "kernel/registry_key.h"
#include "kernel/registry_locations.h"

using vs::kernel::HandleTable;
using namespace vs::kernel::registry;

namespace {

// Read each time RootKey builds the view for 0x80000000, so a change counts from the next use of
// that root. Atomic because one thread may set it while others are resolving keys.
std::atomic<bool> g_machineWide{false};

// Hands out one shared HiveFile per path, so roots that name the same location work on the same
// object. The mode and createFolder of a location count only in the call that first creates the
// hive for its path.
std::shared_ptr<KeyStore> HiveAt(const HiveLocation& location) {
  // Never destroyed: keys may be closed from static destructors of other libraries.
  static auto* lock = new std::mutex;
  static auto* hives = new std::map<std::string, std::shared_ptr<HiveFile>>;
  // Covers both the lookup and the creation; without it two threads could each build a HiveFile
  // for one path, or change the map at the same time.
  std::lock_guard guard(*lock);
  // operator[] adds an empty pointer for a path not seen before, which the next line fills.
  auto& hive = (*hives)[location.path];
  if (!hive) hive = std::make_shared<HiveFile>(location.path, location.mode, location.createFolder);
  return hive;
}

// The store that AddBuiltinRegistryValue fills and that RootKey places as the last layer of the
// class and machine roots. The pointer is left on the heap for the same reason as the hives above.
BuiltinStore& Builtins() {
  static auto* store = new std::shared_ptr<BuiltinStore>(std::make_shared<BuiltinStore>());
  return **store;
}

std::shared_ptr<KeyStore> BuiltinsRef() {
  // The empty deleter makes this a pointer that does not own the store. Builtins already holds it
  // under another reference count, and a second owner with a normal deleter could delete it twice.
  static auto* ref = new std::shared_ptr<KeyStore>(std::shared_ptr<KeyStore>(&Builtins(), [](KeyStore*) {}));
  return *ref;
}

// The real user id in decimal, so user 1000 is "1000". UsersStore lists this name and Start
// compares against it, so both must take it from here.
const std::string& UserName() {
  static const std::string name = std::to_string(getuid());
  return name;
}

// HKEY_USERS shows one subkey, the current user's.
std::shared_ptr<KeyStore> UsersStore() {
  static auto* store = [] {
    auto s = std::make_shared<BuiltinStore>();
    // A path of one name with no value name, type or data: the entry is there for its key, not for
    // a value.
    s->Add({UserName()}, nullptr, REG_NONE, nullptr, 0);
    return new std::shared_ptr<KeyStore>(s);
  }();
  return *store;
}

// HKEY_CLASSES_ROOT has no hive of its own: it is this path inside each of its layers.
// AddBuiltinRegistryValue puts the same path in front of class entries, so the two must stay in
// step.
const std::vector<std::string>& ClassesBase() {
  static const std::vector<std::string> base{"Software", "Classes"};
  return base;
}

// The low 32 bits of a predefined key, also when given sign-extended as the 64-bit platform does.
bool PredefinedIndex(HKEY key, uint32_t& index) {
  const auto value = reinterpret_cast<uintptr_t>(key);
  const uint64_t high = static_cast<uint64_t>(value) >> 32;
  const auto low = static_cast<uint32_t>(value);
  // Accepts 0x80000002 and its sign-extended form 0xFFFFFFFF80000002, but refuses
  // 0x0000000180000002, whose upper half is 1. The index is left alone on refusal.
  if ((high != 0 && high != 0xFFFFFFFFu) || low < 0x80000000u || low > 0x80000003u) return false;
  index = low;
  return true;
}

// Builds a new view and key object on each call; what persists between calls is the stores behind
// the layers. Callers pass only an index that PredefinedIndex accepted or a constant in its range,
// so the default case is 0x80000003.
std::shared_ptr<RegistryKey> RootKey(uint32_t index) {
  KeyView view;
  switch (index) {
    case 0x80000000u:
      // Position matters: 0 is the user's hive, 1 the machine's, 2 the built-in entries.
      // writeLayer below is an index into this list, so a change of order must change it too.
      view.layers = {{HiveAt(UserHiveLocation()), ClassesBase()},
                     {HiveAt(MachineHiveLocation()), ClassesBase()},
                     {BuiltinsRef(), ClassesBase()}};
      view.writeLayer = g_machineWide ? 1 : 0;
      break;
    case 0x80000001u:
      view.layers = {{HiveAt(UserHiveLocation()), {}}};
      break;
    case 0x80000002u:
      view.layers = {{HiveAt(MachineHiveLocation()), {}}, {BuiltinsRef(), {}}};
      break;
    default:
      view.layers = {{UsersStore(), {}}};
      view.usersRoot = true;
      break;
  }
  return RegistryKey::Root(std::move(view));
}

// The key a handle names, predefined or opened; null for anything else.
std::shared_ptr<RegistryKey> KeyFor(HKEY key) {
  uint32_t index = 0;
  // Tested before the table, so a number in the predefined range is not looked up as an issued
  // handle.
  if (PredefinedIndex(key, index)) return RootKey(index);
  // The caller gets a share in the key, so the object stays alive through the call even if another
  // thread closes the handle meanwhile.
  return HandleTable::Instance().Get<RegistryKey>(reinterpret_cast<HANDLE>(key));
}

// Resolves the key and subkey path that an open or create starts from; a path below HKEY_USERS
// that starts with the user's name continues in HKEY_CURRENT_USER.
LSTATUS Start(HKEY key, const char* subKey, std::shared_ptr<RegistryKey>& from, std::vector<std::string>& path) {
  // The path is split first, so a bad path is reported ahead of a bad handle.
  if (const DWORD error = SplitKeyPath(subKey, path)) return static_cast<LSTATUS>(error);
  from = KeyFor(key);
  if (!from) return ERROR_INVALID_HANDLE;
  // For user 1000, the path 1000\Software below HKEY_USERS becomes Software below
  // HKEY_CURRENT_USER. Without this step the path would end in UsersStore, which holds just the
  // bare name and none of the user's hive. The test for an empty path must come before path[0].
  if (from->IsUsersRoot() && !path.empty() && SameName(path[0], UserName())) {
    path.erase(path.begin());
    from = RootKey(0x80000001u);
  }
  return ERROR_SUCCESS;
}

// Puts the key into the handle table, which then shares its ownership until RegCloseKey. The
// result is written only on success; both callers have set it to null beforehand, so a failure
// leaves null there.
LSTATUS Issue(std::shared_ptr<RegistryKey> key, PHKEY result) {
  HANDLE handle = HandleTable::Instance().Insert(std::move(key));
  if (!handle) return ERROR_NOT_ENOUGH_MEMORY;
  *result = reinterpret_cast<HKEY>(handle);
  return ERROR_SUCCESS;
}

// A null name stands for the key's default value, which the callers pass on as an empty string.
// The limit counts bytes without the terminator and is itself allowed.
bool ValueNameFits(const char* name) { return !name || std::strlen(name) <= kMaxValueNameLength; }

// Copies a name into a caller's buffer of `room` characters, terminator included.
bool CopyName(const std::string& name, char* buffer, DWORD room) {
  // The room must exceed the length: a name of 4 bytes needs 5. On refusal the buffer is
  // untouched.
  if (room <= name.size()) return false;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return true;
}

// Splits the 64-bit time into its halves: 0x01DB000012345678 gives low 0x12345678 and high
// 0x01DB0000. A null target is skipped, so callers can pass an optional argument straight through.
void StoreFileTime(FILETIME* out, uint64_t time) {
  if (!out) return;
  out->dwLowDateTime = static_cast<DWORD>(time);
  out->dwHighDateTime = static_cast<DWORD>(time >> 32);
}

}  // namespace

// The class and the security attributes are accepted and ignored. The result is cleared before the
// other checks, so a caller that ignores the error holds null rather than a stale handle.
LSTATUS RegCreateKeyEx(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR, DWORD options, REGSAM access,
                       const SECURITY_ATTRIBUTES*, PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  // Volatile keys are kept like the others: nothing here outlives a restart that they should not.
  if (reserved != 0 || (options & ~static_cast<DWORD>(REG_OPTION_VOLATILE)) != 0) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<RegistryKey> from;
  std::vector<std::string> path;
  if (const LSTATUS error = Start(key, subKey, from, path)) return error;
  std::shared_ptr<RegistryKey> created;
  DWORD how = 0;
  if (const DWORD error = from->CreateSubkey(path, access, created, how)) return static_cast<LSTATUS>(error);
  // The key has been created or opened by now. If Issue then fails, the disposition is already
  // written and a newly made key stays in place.
  if (disposition) *disposition = how;
  return Issue(std::move(created), result);
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                        const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition) {
  return RegCreateKeyEx(key, subKey, reserved, keyClass, options, access, security, result, disposition);
}

LSTATUS RegCreateKey(HKEY key, LPCSTR subKey, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  if (!subKey || !*subKey) {
    // As the platform does: the same handle back.
    if (!KeyFor(key)) return ERROR_INVALID_HANDLE;
    *result = key;
    // No new table entry is made: the result and the argument are one handle, so closing one
    // closes the other unless it is predefined.
    return ERROR_SUCCESS;
  }
  return RegCreateKeyEx(key, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, result, nullptr);
}

LSTATUS RegOpenKeyEx(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (options != 0) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<RegistryKey> from;
  std::vector<std::string> path;
  if (const LSTATUS error = Start(key, subKey, from, path)) return error;
  std::shared_ptr<RegistryKey> opened;
  if (const DWORD error = from->OpenSubkey(path, access, opened)) return static_cast<LSTATUS>(error);
  return Issue(std::move(opened), result);
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  return RegOpenKeyEx(key, subKey, options, access, result);
}

LSTATUS RegOpenKey(HKEY key, LPCSTR subKey, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  if (!subKey || !*subKey) {
    // The handle is still checked here, since this path returns before RegOpenKeyEx could refuse
    // it.
    if (!KeyFor(key)) return ERROR_INVALID_HANDLE;
    *result = key;
    return ERROR_SUCCESS;
  }
  return RegOpenKeyEx(key, subKey, 0, 0x02000000 /* the most the hive allows */, result);
}

LSTATUS RegCloseKey(HKEY key) {
  uint32_t index = 0;
  // Predefined keys have no table entry to remove, so closing one succeeds and changes nothing.
  if (PredefinedIndex(key, index)) return ERROR_SUCCESS;
  auto& table = HandleTable::Instance();
  // Looks the handle up as a registry key first, so that a handle of another kind is refused
  // instead of being removed from the shared table.
  if (!table.Get<RegistryKey>(reinterpret_cast<HANDLE>(key))) return ERROR_INVALID_HANDLE;
  return table.Remove(reinterpret_cast<HANDLE>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegQueryValueEx(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
  // Data may be null to ask for the type or size alone, but a buffer without its size is refused,
  // as its room would be unknown.
  if (reserved || (data && !size)) return ERROR_INVALID_PARAMETER;
  auto k = KeyFor(key);
  if (!k) return ERROR_INVALID_HANDLE;
  if (!ValueNameFits(valueName)) return ERROR_INVALID_PARAMETER;
  return static_cast<LSTATUS>(k->QueryValue(valueName ? valueName : "", type, data, size));
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
  return RegQueryValueEx(key, valueName, reserved, type, data, size);
}

LSTATUS RegSetValueEx(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  // Null data is fine with size 0, which stores an empty value.
  if (reserved != 0 || (size && !data)) return ERROR_INVALID_PARAMETER;
  auto k = KeyFor(key);
  if (!k) return ERROR_INVALID_HANDLE;
  if (!ValueNameFits(valueName)) return ERROR_INVALID_PARAMETER;
  return static_cast<LSTATUS>(k->SetValue(valueName ? valueName : "", type, data, size));
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  return RegSetValueEx(key, valueName, reserved, type, data, size);
}

// Reads the default value of a subkey by opening it, asking RegQueryValueEx and closing it again;
// the extra work is in turning a missing value into an empty string and refusing values that are
// not text.
LSTATUS RegQueryValue(HKEY key, LPCSTR subKey, LPSTR data, LONG* size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  // The size is signed here but unsigned below: -1 would turn into a room of 4294967295 bytes.
  if (size && *size < 0) return ERROR_INVALID_PARAMETER;
  HKEY sub = nullptr;
  if (const LSTATUS error = RegOpenKeyEx(key, subKey, 0, KEY_QUERY_VALUE, &sub)) return error;
  DWORD type = REG_NONE;
  DWORD room = size ? static_cast<DWORD>(*size) : 0;
  LSTATUS error = RegQueryValueEx(sub, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data), size ? &room : nullptr);
  // Closed before the outcome is judged, so none of the returns below can leak the handle.
  RegCloseKey(sub);
  if (error == ERROR_FILE_NOT_FOUND) {
    // A key without a default value reads as the empty string.
    type = REG_SZ;
    // The empty string takes one byte, its terminator. With a buffer of size 0 the caller gets
    // ERROR_MORE_DATA and a size of 1; with no buffer, success and 1.
    room = 1;
    error = (data && *size < 1) ? ERROR_MORE_DATA : ERROR_SUCCESS;
    if (data && !error) data[0] = '\0';
  } else if ((error == ERROR_SUCCESS || error == ERROR_MORE_DATA) && type != REG_SZ && type != REG_EXPAND_SZ) {
    return ERROR_INVALID_DATA;
  }
  // Also written on ERROR_MORE_DATA, so the caller gets the size back along with that error; other
  // errors leave it as it was.
  if (size && (error == ERROR_SUCCESS || error == ERROR_MORE_DATA)) *size = static_cast<LONG>(room);
  return error;
}

LSTATUS RegSetValue(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD) {
  if (type != REG_SZ || !data) return ERROR_INVALID_PARAMETER;
  HKEY sub = nullptr;
  if (const LSTATUS error = RegCreateKeyEx(key, subKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &sub, nullptr)) {
    return error;
  }
  // The length comes from the text itself, terminator included, so "abc" is stored as 4 bytes; the
  // caller's own size argument is ignored.
  const LSTATUS error = RegSetValueEx(sub, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                                      static_cast<DWORD>(std::strlen(data) + 1));
  RegCloseKey(sub);
  return error;
}

LSTATUS RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPSTR keyClass,
                     LPDWORD classSize, FILETIME* lastWriteTime) {
  if (!name || !nameSize || reserved || (keyClass && !classSize)) return ERROR_INVALID_PARAMETER;
  auto k = KeyFor(key);
  if (!k) return ERROR_INVALID_HANDLE;
  std::string found;
  uint64_t time = 0;
  if (const DWORD error = k->EnumSubkey(index, found, time)) return static_cast<LSTATUS>(error);
  // On the way in the size counts the terminator, on the way out it does not: "Test" needs 5 and
  // reports 4. When the name does not fit, the size keeps the caller's number.
  if (!CopyName(found, name, *nameSize)) return ERROR_MORE_DATA;
  *nameSize = static_cast<DWORD>(found.size());
  if (keyClass && *classSize) keyClass[0] = '\0';  // keys have no class here
  if (classSize) *classSize = 0;
  StoreFileTime(lastWriteTime, time);
  return ERROR_SUCCESS;
}

LSTATUS RegEnumKey(HKEY key, DWORD index, LPSTR name, DWORD nameSize) {
  // A local copy, because RegEnumKeyEx writes the length back. This call has no way to return it,
  // so the caller finds the end by the terminator.
  DWORD room = nameSize;
  return RegEnumKeyEx(key, index, name, &room, nullptr, nullptr, nullptr, nullptr);
}

LSTATUS RegEnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type, LPBYTE data,
                     LPDWORD dataSize) {
  if (!name || !nameSize || reserved || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
  auto k = KeyFor(key);
  if (!k) return ERROR_INVALID_HANDLE;
  RegValue value;
  if (const DWORD error = k->EnumValue(index, value)) return static_cast<LSTATUS>(error);
  // A name that does not fit ends the call before the type and data size are written.
  if (!CopyName(value.name, name, *nameSize)) return ERROR_MORE_DATA;
  *nameSize = static_cast<DWORD>(value.name.size());
  if (type) *type = value.type;
  const auto need = static_cast<DWORD>(value.data.size());
  if (data) {
    // The caller's room is saved before the needed size overwrites it. With room 4 and 10 bytes of
    // data the size becomes 10 and the answer is ERROR_MORE_DATA, with name and type already
    // filled in.
    const DWORD room = *dataSize;
    *dataSize = need;
    if (room < need) return ERROR_MORE_DATA;
    // An empty value may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (need) std::memcpy(data, value.data.data(), need);
  } else if (dataSize) {
    *dataSize = need;
  }
  return ERROR_SUCCESS;
}

// The outputs are optional and filled only after QueryInfo succeeds. Class lengths and the
// security descriptor size are reported as 0.
LSTATUS RegQueryInfoKey(HKEY key, LPSTR keyClass, LPDWORD classSize, LPDWORD reserved, LPDWORD subKeys,
                        LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                        LPDWORD maxValueLength, LPDWORD securityDescriptorSize, FILETIME* lastWriteTime) {
  if (reserved || (keyClass && !classSize)) return ERROR_INVALID_PARAMETER;
  auto k = KeyFor(key);
  if (!k) return ERROR_INVALID_HANDLE;
  KeyInfo info;
  if (const DWORD error = k->QueryInfo(info)) return static_cast<LSTATUS>(error);
  if (keyClass && *classSize) keyClass[0] = '\0';
  if (classSize) *classSize = 0;
  if (subKeys) *subKeys = info.subkeys;
  if (maxSubKeyLength) *maxSubKeyLength = info.maxSubkeyLength;
  if (maxClassLength) *maxClassLength = 0;
  if (values) *values = info.values;
  if (maxValueNameLength) *maxValueNameLength = info.maxValueNameLength;
  if (maxValueLength) *maxValueLength = info.maxValueLength;
  if (securityDescriptorSize) *securityDescriptorSize = 0;
  StoreFileTime(lastWriteTime, info.lastWrite);
  return ERROR_SUCCESS;
}

namespace {

// Shared by the three delete calls, which differ in the subkey they accept and in whether the tree
// below goes too. Going through Start gives them the same HKEY_USERS redirection as open and
// create.
LSTATUS DeleteKey(HKEY key, LPCSTR subKey, bool withTree) {
  std::shared_ptr<RegistryKey> from;
  std::vector<std::string> path;
  if (const LSTATUS error = Start(key, subKey, from, path)) return error;
  return static_cast<LSTATUS>(from->DeleteSubkey(path, withTree));
}

}  // namespace

LSTATUS RegDeleteKey(HKEY key, LPCSTR subKey) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  return DeleteKey(key, subKey, false);
}

LSTATUS RegDeleteValue(HKEY key, LPCSTR valueName) {
  auto k = KeyFor(key);
  if (!k) return ERROR_INVALID_HANDLE;
  if (!ValueNameFits(valueName)) return ERROR_INVALID_PARAMETER;
  return static_cast<LSTATUS>(k->DeleteValue(valueName ? valueName : ""));
}

// A null or empty subkey is passed on here, while SHDeleteKey refuses both and RegDeleteKey
// refuses null.
LSTATUS RegDeleteTree(HKEY key, LPCSTR subKey) { return DeleteKey(key, subKey, true); }

LSTATUS SHDeleteKey(HKEY key, LPCSTR subKey) {
  if (!subKey || !*subKey) return ERROR_INVALID_PARAMETER;
  return DeleteKey(key, subKey, true);
}

LSTATUS RegFlushKey(HKEY key) {
  auto k = KeyFor(key);
  if (!k) return ERROR_INVALID_HANDLE;
  // Starts no write itself; the answer is whatever CheckAlive says of the key.
  return static_cast<LSTATUS>(k->CheckAlive());
}

namespace vs::kernel {

BOOL AddBuiltinRegistryValue(HKEY root, const char* subKey, const char* valueName, DWORD type, const void* data,
                             DWORD size) {
  uint32_t index = 0;
  std::vector<std::string> path;
  // Only these two roots have the built-in store among their layers; an entry for another root
  // would not be seen there.
  if (!PredefinedIndex(root, index) || (index != 0x80000000u && index != 0x80000002u)) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  if (const DWORD error = SplitKeyPath(subKey, path)) return Fail(error, FALSE);
  // A class entry for .txt is stored as Software\Classes\.txt, so it also shows below
  // HKEY_LOCAL_MACHINE, whose view reads the same store from its top.
  if (index == 0x80000000u) path.insert(path.begin(), ClassesBase().begin(), ClassesBase().end());
  if (const DWORD error = Builtins().Add(path, valueName, type, data, size)) return Fail(error, FALSE);
  return TRUE;
}

// When on, the class root writes to layer 1, the machine's hive, instead of layer 0, the user's.
// The order in which the layers are listed does not change.
void SetMachineWideRegistration(bool on) { g_machineWide = on; }

}  // namespace vs::kernel
