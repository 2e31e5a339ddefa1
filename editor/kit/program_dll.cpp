/*
 * Loads a COM server DLL by path and asks its exported DllGetClassObject for a factory, so the
 * class needs no registry entry. A program DLL's name is checked and joined to the folder, then
 * takes the same route as a full path. Loaded modules gather in one shared list, which
 * CreateDllObject and CreateModuleObject sweep for idle ones before they create anything.
 */
#include "editor/kit/program_dll.h"

#include <cstring>
#include <vector>

#include "com/class_factory.h"
#include "kernel/errors.h"
#include "kernel/modules.h"
#include "kernel/paths.h"

namespace {

using GetClassObjectFn = HRESULT(STDMETHODCALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNowFn = HRESULT(STDMETHODCALLTYPE*)();

// Lives for the program; the modules left in it at the end are not freed.
std::vector<HMODULE>& LoadedList() {
  static auto* list = new std::vector<HMODULE>;
  return *list;
}

std::string& FolderOverride() {
  static std::string folder;
  return folder;
}

bool IsPlainFileName(const char* name) {
  if (!name || !*name) return false;
  if (std::strchr(name, '/') || std::strchr(name, '\\')) return false;
  // Two dots in a row are refused wherever they stand, so "a..dll" fails as well as "..".
  return std::strstr(name, "..") == nullptr;
}

// The module's class factory for `clsid`, or null when it has no class-object entry or that refuses.
IClassFactory* ClassFactory(HMODULE module, REFCLSID clsid) {
  auto getClassObject = reinterpret_cast<GetClassObjectFn>(GetProcAddress(module, "DllGetClassObject"));
  if (!getClassObject) return nullptr;
  IClassFactory* factory = nullptr;
  if (FAILED(getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) return nullptr;
  return factory;
}

// Uses up the caller's factory reference, whether or not the creation succeeds.
HRESULT CreateWith(IClassFactory* factory, REFIID iid, void** object) {
  HRESULT hr = factory->CreateInstance(nullptr, iid, object);
  factory->Release();
  return hr;
}

}  // namespace

const std::string& ProgramDllFolder() {
  return FolderOverride().empty() ? vs::kernel::ProgramFolder() : FolderOverride();
}

void SetProgramDllFolder(const std::string& folder) { FolderOverride() = folder; }

size_t LoadedProgramDllCount() { return LoadedList().size(); }

HRESULT CreateProgramDllObject(const char* dllName, REFCLSID clsid, REFIID iid, void** object, HMODULE* module) {
  if (!IsPlainFileName(dllName)) return REGDB_E_CLASSNOTREG;
  const std::string path = vs::kernel::JoinPath(ProgramDllFolder(), dllName);
  if (path.size() >= MAX_PATH) return REGDB_E_CLASSNOTREG;
  return CreateDllObject(path.c_str(), clsid, iid, object, module);
}

HRESULT CreateDllObject(const char* path, REFCLSID clsid, REFIID iid, void** object, HMODULE* module) {
  // The sweep comes before the load: a library that has no object yet could answer S_OK and be
  // freed too early.
  FreeUnusedProgramDlls();
  if (object) *object = nullptr;
  if (!path || std::strlen(path) >= MAX_PATH) return REGDB_E_CLASSNOTREG;
  HMODULE loaded = LoadLibrary(path);
  if (!loaded) return REGDB_E_CLASSNOTREG;
  IClassFactory* factory = ClassFactory(loaded, clsid);
  if (!factory) {
    FreeLibrary(loaded);
    return E_NOINTERFACE;
  }
  HRESULT hr = CreateWith(factory, iid, object);
  // Listed even when the creation failed, so that a later sweep can free it. Each entry stands for
  // one LoadLibrary and is matched by one FreeLibrary.
  LoadedList().push_back(loaded);
  if (module) *module = loaded;
  return hr;
}

HRESULT CreateModuleObject(HMODULE module, REFCLSID clsid, REFIID iid, void** object) {
  FreeUnusedProgramDlls();
  if (object) *object = nullptr;
  IClassFactory* factory = ClassFactory(module, clsid);
  if (!factory) {
    FreeLibrary(module);
    return E_NOINTERFACE;
  }
  return CreateWith(factory, iid, object);
}

void FreeUnusedProgramDlls() {
  auto& list = LoadedList();
  // Going backwards, an erase moves only entries already visited: of three, erasing index 1 moves
  // the last one down, and index 0 comes next. A library without DllCanUnloadNow stays loaded.
  for (size_t i = list.size(); i-- > 0;) {
    auto canUnload = reinterpret_cast<CanUnloadNowFn>(GetProcAddress(list[i], "DllCanUnloadNow"));
    if (canUnload && canUnload() == S_OK) {
      FreeLibrary(list[i]);
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}
