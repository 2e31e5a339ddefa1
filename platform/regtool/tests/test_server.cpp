// A library with registration entries, as a filter library has: registers one class under
// HKEY_CLASSES_ROOT; fails when the environment asks it to.
#include <cstdlib>
#include <cstring>
#include <string>

#include "com/apartment.h"
#include "kernel/errors.h"
#include "kernel/modules.h"
#include "kernel/registry.h"

namespace {
constexpr char kClassKey[] = "CLSID\\{5A1E0C3B-0000-4000-8000-000000000001}";
}

VS_EXPORT HRESULT DllRegisterServer() {
  if (std::getenv("VS_TEST_REGISTER_FAILS")) return E_FAIL;
  // The tool initialised COM for this thread: a further call answers S_FALSE.
  const HRESULT com = CoInitialize(nullptr);
  if (SUCCEEDED(com)) CoUninitialize();
  if (com != S_FALSE) return E_UNEXPECTED;
  char path[1024];
  if (!GetModuleFileName(ModuleHandleFromAddress(reinterpret_cast<const void*>(&DllRegisterServer)), path, sizeof path)) {
    return E_FAIL;
  }
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CLASSES_ROOT, (std::string(kClassKey) + "\\InprocServer32").c_str(), 0, nullptr, 0,
                     KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return E_FAIL;
  }
  LSTATUS error = RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                                static_cast<DWORD>(std::strlen(path) + 1));
  if (!error) error = RegSetValueEx(key, "ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>("Both"), 5);
  RegCloseKey(key);
  return error ? HRESULT_FROM_WIN32(error) : S_OK;
}

VS_EXPORT HRESULT DllUnregisterServer() {
  const LSTATUS error = SHDeleteKey(HKEY_CLASSES_ROOT, kClassKey);
  return error && error != ERROR_FILE_NOT_FOUND ? HRESULT_FROM_WIN32(error) : S_OK;
}
