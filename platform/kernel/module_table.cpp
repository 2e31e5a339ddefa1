/*
 * Keeps one list that ties link maps and library files to module handles, and searches it by
 * handle, map, path or file name. A library found already in memory enters through FindOrRegister,
 * and an entry built by a caller enters through Insert; both also put the object in the global
 * HandleTable, and Remove takes it out of both. The list is read and changed only under lock_, and
 * results leave as handles or copies, so callers hold no pointer into it.
 */
#include "kernel/module_table.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>

#include <algorithm>

namespace vs::kernel {

namespace {

// The result points into `path` and is good only while that string lives unchanged. For
// "/opt/a.so" the last slash is at 4, so the name starts at 5.
const char* BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// The file of a link map: the executable's map has no name of its own.
std::string PathOfMap(const link_map* map) {
  if (map == ExecutableMap()) return CanonicalPath("/proc/self/exe");
  return map->l_name && map->l_name[0] ? CanonicalPath(map->l_name) : std::string();
}

}  // namespace

std::string CanonicalPath(const std::string& path) {
  char buffer[PATH_MAX];
  // realpath resolves symbolic links, so two names of one file become the same string and the
  // table can compare paths with ==.
  return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

const link_map* ExecutableMap() {
  static const link_map* map = [] {
    link_map* m = nullptr;
    void* self = dlopen(nullptr, RTLD_LAZY);
    if (self) dlinfo(self, RTLD_DI_LINKMAP, &m);
    return m;
  }();
  return map;
}

const link_map* PlatformMap() {
  static const link_map* map = MapOfAddress(reinterpret_cast<const void*>(&PlatformMap));
  return map;
}

const link_map* MapOfAddress(const void* address) {
  Dl_info info;
  link_map* map = nullptr;
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return nullptr;
  return map;
}

LoadedModule::LoadedModule(std::string path, const link_map* map, void* handle)
    : path_(std::move(path)), map_(map), native_(handle) {}

void* LoadedModule::NativeHandle() const {
  if (void* native = native_.load()) return native;
  // Unreferenced (registered by its hook): the handle stays valid while the library is loaded,
  // which is as long as the module is known.
  void* native = dlopen(path_.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  // RTLD_NOLOAD added a reference without loading anything; it is given back at once so that this
  // lookup does not keep the library in memory.
  if (native) dlclose(native);
  return native;
}

void* LoadedModule::FindOwnSymbol(const char* name) const {
  void* native = NativeHandle();
  if (!native) return nullptr;
  // dlsym also searches the library's dependencies; the platform finds a module's own exports only.
  void* symbol = dlsym(native, name);
  // A hit in a dependency lies under another link map and is turned down.
  return symbol && MapOfAddress(symbol) == map_ ? symbol : nullptr;
}

ModuleTable& ModuleTable::Instance() {
  // Never destroyed: libraries detach from their static destructors at exit.
  static ModuleTable* table = new ModuleTable();
  return *table;
}

// Call with lock_ held; the pointer goes stale at the next push_back or erase.
ModuleEntry* ModuleTable::Lookup(HMODULE module) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [module](const ModuleEntry& e) { return e.handle == module; });
  return it == entries_.end() ? nullptr : &*it;
}

// One file can have a code entry and a data entry side by side, each with its own count.
HMODULE ModuleTable::AddReference(const std::string& path, bool dataFile) {
  std::lock_guard guard(lock_);
  for (auto& e : entries_) {
    if (e.object->IsDataFile() == dataFile && e.object->Path() == path) {
      ++e.loads;
      return e.handle;
    }
  }
  return nullptr;
}

HMODULE ModuleTable::FindMapLocked(const link_map* map) const {
  for (const auto& e : entries_) {
    if (e.map == map) return e.handle;
  }
  return nullptr;
}

HMODULE ModuleTable::FindMap(const link_map* map) const {
  std::lock_guard guard(lock_);
  return map ? FindMapLocked(map) : nullptr;
}

HMODULE ModuleTable::FindOrRegister(const link_map* map, bool reference) {
  if (!map) return nullptr;
  if (HMODULE found = FindMap(map)) return found;
  std::string path = PathOfMap(map);
  if (path.empty()) return nullptr;
  void* native = nullptr;
  if (reference) {
    native = map == ExecutableMap() ? dlopen(nullptr, RTLD_LAZY) : dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!native) return nullptr;
  }
  HMODULE found = nullptr;
  {
    std::lock_guard guard(lock_);
    // Looked up again because dlopen ran without the lock, and another thread may have registered
    // the map meanwhile; the reference taken above is then surplus and is closed below.
    found = FindMapLocked(map);
    if (!found) {
      ModuleEntry entry;
      entry.object = std::make_shared<LoadedModule>(std::move(path), map, native);
      entry.map = map;
      entry.pinned = true;
      entry.handle = reinterpret_cast<HMODULE>(HandleTable::Instance().Insert(entry.object));
      entries_.push_back(entry);
      return entry.handle;
    }
  }
  // Outside the table lock: the load-time hooks take it under the dynamic linker's lock.
  if (native) dlclose(native);
  return found;
}

HMODULE ModuleTable::FindPath(const std::string& path) const {
  std::lock_guard guard(lock_);
  for (const auto& e : entries_) {
    if (e.map && e.object->Path() == path) return e.handle;
  }
  return nullptr;
}

HMODULE ModuleTable::FindFileName(const std::string& fileName) const {
  std::lock_guard guard(lock_);
  for (const auto& e : entries_) {
    if (e.map && strcasecmp(BaseName(e.object->Path()), fileName.c_str()) == 0) return e.handle;
  }
  return nullptr;
}

HMODULE ModuleTable::Insert(ModuleEntry entry) {
  entry.handle = reinterpret_cast<HMODULE>(HandleTable::Instance().Insert(entry.object));
  std::lock_guard guard(lock_);
  entries_.push_back(entry);
  return entry.handle;
}

void ModuleTable::Remove(HMODULE module) {
  {
    std::lock_guard guard(lock_);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [module](const ModuleEntry& e) { return e.handle == module; }),
                   entries_.end());
  }
  HandleTable::Instance().Remove(module);
}

// `change` runs with lock_ held, and lock_ is not recursive, so it must not call back into the
// table.
bool ModuleTable::Update(HMODULE module, const std::function<void(ModuleEntry&)>& change) {
  std::lock_guard guard(lock_);
  ModuleEntry* e = Lookup(module);
  if (!e) return false;
  change(*e);
  return true;
}

// The copy shares ownership of the object, which therefore outlives a later Remove; its counts are
// only a snapshot.
bool ModuleTable::Get(HMODULE module, ModuleEntry* out) const {
  std::lock_guard guard(lock_);
  ModuleEntry* e = const_cast<ModuleTable*>(this)->Lookup(module);
  if (!e) return false;
  *out = *e;
  return true;
}

}  // namespace vs::kernel
