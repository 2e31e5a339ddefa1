#include "com/server_libraries.h"

#include "kernel/modules.h"

namespace vs::com {
namespace {

// Entries are looked up untyped; through void* the cast to their real type is exact.
template <typename F>
F Entry(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

struct ServerLibraries::Library {
  std::string path;
  HMODULE module = nullptr;
  LPFNGETCLASSOBJECT getClassObject = nullptr;
  LPFNCANUNLOADNOW canUnloadNow = nullptr;
};

ServerLibraries& ServerLibraries::Instance() {
  // Never destroyed: the libraries stay until the process ends, as they would without a last
  // CoFreeUnusedLibraries.
  static ServerLibraries* libraries = new ServerLibraries();
  return *libraries;
}

HRESULT ServerLibraries::GetClassObject(const std::string& path, REFCLSID clsid, REFIID riid, void** object) {
  // Only ever by absolute path: a relative one would be taken in the program folder, which is not
  // what the registration named.
  if (path.empty() || path[0] != '/') return CO_E_DLLNOTFOUND;
  std::lock_guard guard(lock_);
  Library* library = nullptr;
  for (const auto& entry : libraries_) {
    if (entry->path == path) library = entry.get();
  }
  if (!library) {
    auto loaded = std::make_unique<Library>();
    loaded->path = path;
    loaded->module = LoadLibrary(path.c_str());
    if (!loaded->module) return CO_E_DLLNOTFOUND;
    loaded->getClassObject = Entry<LPFNGETCLASSOBJECT>(loaded->module, "DllGetClassObject");
    if (!loaded->getClassObject) {
      FreeLibrary(loaded->module);
      return CO_E_ERRORINDLL;
    }
    loaded->canUnloadNow = Entry<LPFNCANUNLOADNOW>(loaded->module, "DllCanUnloadNow");
    library = loaded.get();
    libraries_.push_back(std::move(loaded));
  }
  const HRESULT hr = library->getClassObject(clsid, riid, object);
  // A server that fails must not leave the caller something to release.
  if (FAILED(hr)) *object = nullptr;
  return hr;
}

void ServerLibraries::FreeUnused() {
  std::lock_guard guard(lock_);
  for (auto it = libraries_.begin(); it != libraries_.end();) {
    Library& library = **it;
    if (library.canUnloadNow && library.canUnloadNow() == S_OK) {
      FreeLibrary(library.module);
      it = libraries_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace vs::com
