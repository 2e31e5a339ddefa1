// The modules the layer knows: one entry, and one handle, per library in memory or file mapped as
// data. Internal to the kernel's module code.
#pragma once

#include <link.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/modules.h"

namespace vs::kernel {

// A library in memory, with the dlopen reference that keeps it there: LoadLibrary's, released when
// FreeLibrary unloads it, or the layer's own for a library found loaded (the executable, the layer,
// a library linked at load time), kept for good. A library whose load-time hook registered it holds
// no reference, so that it unloads with whatever loaded it; its hook forgets it then.
class LoadedModule final : public ModuleObject {
 public:
  LoadedModule(std::string path, const link_map* map, void* handle);
  const std::string& Path() const override { return path_; }
  bool IsDataFile() const override { return false; }
  void* NativeHandle() const override;
  const link_map* Map() const { return map_; }
  // A symbol this library defines itself (not one of its dependencies), or null.
  void* FindOwnSymbol(const char* name) const;
  // Hands the owned dlopen reference to the caller, who closes it to unload the library.
  void* ReleaseHandle() { return native_.exchange(nullptr); }

 private:
  std::string path_;
  const link_map* map_;
  std::atomic<void*> native_;
};

// A library's file opened for its resources only: none of its code is mapped or run.
class DataFileModule final : public ModuleObject {
 public:
  explicit DataFileModule(std::string path) : path_(std::move(path)) {}
  const std::string& Path() const override { return path_; }
  bool IsDataFile() const override { return true; }
  void* NativeHandle() const override { return nullptr; }

 private:
  std::string path_;
};

struct ModuleEntry {
  HMODULE handle = nullptr;
  std::shared_ptr<ModuleObject> object;
  const link_map* map = nullptr;  // null for a data file
  bool pinned = false;            // never unloaded by FreeLibrary
  unsigned loads = 0;             // LoadLibrary references not yet freed
  DllMainProc attached = nullptr; // DllMain, while the library is attached
};

// The table is guarded by its own short-held lock; LoaderLock() serialises loading and unloading
// (and the DllMain calls they make) and is never taken by the load-time hooks, which run under the
// dynamic linker's own lock.
class ModuleTable {
 public:
  static ModuleTable& Instance();

  std::recursive_mutex& LoaderLock() { return loader_; }

  // Adds a reference to the module (code or data file) whose file is `path`; null if none.
  HMODULE AddReference(const std::string& path, bool dataFile);
  // The module of `map`, registered (pinned) if the layer has not seen it yet, with a reference of
  // the layer's own when `reference`. Null if the map's file cannot be named or referenced.
  HMODULE FindOrRegister(const link_map* map, bool reference = true);
  HMODULE FindMap(const link_map* map) const;
  // The code module whose file is `path`, or whose file name matches `fileName` case-insensitively.
  HMODULE FindPath(const std::string& path) const;
  HMODULE FindFileName(const std::string& fileName) const;

  HMODULE Insert(ModuleEntry entry);
  void Remove(HMODULE module);

  // Runs `change` on the module's entry under the table lock; false if the handle names no module.
  bool Update(HMODULE module, const std::function<void(ModuleEntry&)>& change);
  // A copy of the module's entry; false if the handle names no module.
  bool Get(HMODULE module, ModuleEntry* out) const;

 private:
  ModuleTable() = default;
  ModuleEntry* Lookup(HMODULE module);
  HMODULE FindMapLocked(const link_map* map) const;

  std::recursive_mutex loader_;
  mutable std::mutex lock_;
  std::vector<ModuleEntry> entries_;
};

// The realpath of `path`, or empty (errno set).
std::string CanonicalPath(const std::string& path);
// The link map of the executable and of the layer's own library.
const link_map* ExecutableMap();
const link_map* PlatformMap();
// The link map of the object that holds `address`, or null.
const link_map* MapOfAddress(const void* address);

}  // namespace vs::kernel
