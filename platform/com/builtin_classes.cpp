/*
 * Keeps a process-wide table from class id to create function and mirrors each class into the
 * registry. RegisterBuiltinClass fills the table first and then writes the values;
 * FindBuiltinClass reads the table alone, so creating a built-in class does not depend on those
 * values. One mutex guards the map for both.
 */
#include "com/builtin_classes.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "kernel/modules.h"
#include "kernel/registry.h"

namespace vs::com {
namespace {

class BuiltinClassTable {
 public:
  static BuiltinClassTable& Instance() {
    // Never destroyed: classes may be created from static destructors of other libraries.
    static BuiltinClassTable* table = new BuiltinClassTable();
    return *table;
  }

  bool Add(REFCLSID clsid, BuiltinClassCreate create) {
    std::lock_guard guard(lock_);
    // emplace leaves an existing entry alone and returns false, which the caller reports as
    // ERROR_ALREADY_EXISTS.
    return classes_.emplace(clsid, create).second;
  }

  BuiltinClassCreate Find(REFCLSID clsid) const {
    std::lock_guard guard(lock_);
    auto it = classes_.find(clsid);
    return it == classes_.end() ? nullptr : it->second;
  }

 private:
  BuiltinClassTable() = default;
  mutable std::mutex lock_;
  std::unordered_map<CLSID, BuiltinClassCreate> classes_;
};

HRESULT AddString(const std::string& key, const char* valueName, const std::string& value) {
  // The size passed includes the terminating null, as REG_SZ data expects.
  const BOOL ok = vs::kernel::AddBuiltinRegistryValue(HKEY_CLASSES_ROOT, key.c_str(), valueName, REG_SZ, value.c_str(),
                                                      static_cast<DWORD>(value.size() + 1));
  return ok ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

}  // namespace

HRESULT RegisterBuiltinClass(REFCLSID clsid, const char* name, BuiltinClassCreate create) {
  if (!name || !create) return E_INVALIDARG;
  // Adding to the table comes first so that a duplicate returns before it touches the registry
  // values of the class already there.
  if (!BuiltinClassTable::Instance().Add(clsid, create)) return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);

  char path[MAX_PATH * 4] = "";
  // The module is looked up from the address of `create`, so the path names the library that holds
  // the class, not this one.
  GetModuleFileName(ModuleHandleFromAddress(reinterpret_cast<const void*>(create)), path, sizeof path);
  const std::string key = "CLSID\\" + GuidToString(clsid);
  HRESULT hr = AddString(key, nullptr, name);
  if (SUCCEEDED(hr)) hr = AddString(key + "\\InprocServer32", nullptr, path);
  if (SUCCEEDED(hr)) hr = AddString(key + "\\InprocServer32", "ThreadingModel", "Both");
  return hr;
}

BuiltinClassCreate FindBuiltinClass(REFCLSID clsid) { return BuiltinClassTable::Instance().Find(clsid); }

}  // namespace vs::com
