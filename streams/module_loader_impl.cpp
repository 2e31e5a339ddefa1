/*
 * Fills the manager's registry from the cache and the module folder, and empties it at shutdown.
 * LoadCache adds entries whose getters are call stubs; ScanModules then confirms the unchanged
 * files' entries, loads new or changed modules and drops what is left unconfirmed. A call of a
 * stub comes back through ResolveGetter, which loads the module when needed. The manager's lock
 * guards the entries and is taken again by nested calls, so it must be recursive.
 */
#include "streams/module_loader_impl.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/stream/stream_manager_interface.h"
#include "kernel/debug.h"
#include "kernel/files.h"
#include "kernel/find.h"
#include "kernel/modules.h"
#include "kernel/resources.h"
#include "streams/module_cache.h"
#include "streams/module_files.h"
#include "streams/module_folder.h"
#include "streams/module_notifier.h"

namespace {

using InitializeModuleEntry = HRESULT (*)(IStreamManager* manager, HINSTANCE instance);

// What a module's registration may change in an entry, to put back when the module fails.
struct EntryState {
  ModuleEntry* entry;
  HMODULE module;
  std::string modulePath;
  uint64_t lastWriteTime;
  DWORD fileSize;
  DWORD present;
  HMODULE recordModule;
  StreamFactory factory;
  StreamUnloadCallback unload;
  StreamSharedObjectGetter getter1;
  StreamSharedObjectGetter getter2;
};

std::vector<EntryState> SaveStates(StreamManager::Entries& entries) {
  std::vector<EntryState> states;
  states.reserve(entries.size());
  for (auto& entry : entries) {
    // An entry without a record saves nulls, which RestoreStates puts into a record the failed
    // module may have given it.
    EntryState state{entry.get(), entry->module, entry->modulePath, entry->lastWriteTime, entry->fileSize,
                     entry->present, nullptr, nullptr, nullptr, nullptr, nullptr};
    if (const StreamClassInfo* info = entry->record ? entry->record->Info() : nullptr) {
      state.recordModule = info->module;
      state.factory = info->factory;
      state.unload = info->unload;
      state.getter1 = info->getSharedObject;
      state.getter2 = info->getSharedObject2;
    }
    states.push_back(std::move(state));
  }
  return states;
}

// A module that failed its entry point is released: nothing may keep pointing into it.
void RestoreStates(StreamManager::Entries& entries, const std::vector<EntryState>& states) {
  for (const EntryState& state : states) {
    ModuleEntry& entry = *state.entry;
    entry.module = state.module;
    entry.modulePath = state.modulePath;
    entry.lastWriteTime = state.lastWriteTime;
    entry.fileSize = state.fileSize;
    entry.present = state.present;
    if (StreamClassInfo* info = entry.record ? entry.record->Info() : nullptr) {
      info->module = state.recordModule;
      info->factory = state.factory;
      info->unload = state.unload;
      info->getSharedObject = state.getter1;
      info->getSharedObject2 = state.getter2;
    }
  }
  // Entries past the saved count were added by the failed module. They are emptied, not erased,
  // and go when RemoveStaleEntries runs.
  for (size_t i = states.size(); i < entries.size(); ++i) {
    entries[i]->Clear();
  }
}

bool IsSkippedLibrary(const std::string& name) {
  const std::string suffix = vs::kernel::ModuleSuffix();
  for (const char* skipped : {"WNASPI32", "VLMSEQ16"}) {
    if (strcasecmp(name.c_str(), (std::string(skipped) + suffix).c_str()) == 0) {
      return true;
    }
  }
  return false;
}

// Language libraries share the folder with the modules but hold resources only: they are read as
// data and must never run. Their version marker (type 256, id 101) tells them apart, read from the
// file without loading it.
bool IsLanguageLibrary(const std::string& path) {
  std::span<const BYTE> marker;
  return vs::kernel::FindResourceDataInFile(path, MAKEINTRESOURCEA(256), MAKEINTRESOURCEA(101), 0, marker) != FALSE;
}

// The names are gathered in full before the first module loads, so no search is open while module
// code runs.
std::vector<std::string> ModuleNames(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  const std::string pattern = folder + "*" + vs::kernel::ModuleSuffix();
  HANDLE find = FindFirstFileA(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    return names;
  }
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      names.emplace_back(data.cFileName);
    }
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return names;
}

void ShowLoadException(const std::string& path) {
  std::vector<char> text(path.size() + 128);
  std::snprintf(text.data(), text.size(), "%s の初期化中に例外が発生しました。", path.c_str());
  CurrentModuleNotifier().ShowError("Velnor Stream Manager", text.data());
}

}  // namespace

StreamModuleLoader::StreamModuleLoader(StreamManager& manager, std::string ownFolder)
    : manager_(manager), ownFolder_(std::move(ownFolder)) {}

// Reads the profile on each call, so it must come before ReleaseProfile.
std::string StreamModuleLoader::CacheFile() const { return ModuleCacheFileFromProfile(manager_.Profile(), ownFolder_); }

HRESULT StreamModuleLoader::LoadStreamModule(const std::string& path) {
  // A bare name would make the system search its library folders.
  if (path.empty() || path.front() != '/') {
    return E_FAIL;
  }
  std::lock_guard lock(manager_.Lock());
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) {
    return E_FAIL;
  }
  auto entry = reinterpret_cast<InitializeModuleEntry>(reinterpret_cast<void*>(GetProcAddress(module, "VLSInitializeModule")));
  if (!entry) {
    FreeLibrary(module);
    return E_FAIL;
  }
  auto& entries = manager_.GetEntries();
  const std::vector<EntryState> before = SaveStates(entries);
  HRESULT result = E_FAIL;
  bool threw = false;
  try {
    result = entry(&manager_, module);
  } catch (...) {
    // Only noted here: the exception object may have its type in the module, so the handler has to
    // end before FreeLibrary.
    threw = true;
  }
  // Success codes other than 0, such as S_FALSE, count as well. The module stays loaded, and
  // ShutdownModules releases it through the entries that hold its handle.
  if (!threw && result >= 0) {
    return S_OK;
  }
  RestoreStates(entries, before);
  if (threw) {
    ShowLoadException(path);
  }
  FreeLibrary(module);
  return E_FAIL;
}

HRESULT StreamModuleLoader::ScanModuleFolder(const std::string& folder) {
  const std::string trusted = TrustedModuleFolder(folder);
  if (trusted.empty()) {
    OutputDebugStringA(("Stream modules not loaded: the folder " + folder + " is missing or writable by others\n").c_str());
    // Still a success: the cached entries stay unconfirmed and RemoveStaleEntries drops them.
    return S_OK;
  }
  std::lock_guard lock(manager_.Lock());
  auto& entries = manager_.GetEntries();
  for (const std::string& name : ModuleNames(trusted)) {
    // The three checks come before any load, since loading already runs a library's start-up code.
    if (IsSkippedLibrary(name)) {
      continue;
    }
    const std::string path = trusted + name;
    if (!IsTrustedModuleFile(trusted, path)) {
      OutputDebugStringA(("Stream module skipped: " + path + " is not a regular file of its own or is writable by others\n").c_str());
      continue;
    }
    if (IsLanguageLibrary(path)) {
      continue;
    }
    auto known = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry->modulePath == path; });
    if (known == entries.end()) {
      // The result is ignored so that one failing module doesn't end the scan. `known` isn't used
      // after a load, which may grow the list and make iterators invalid.
      LoadStreamModule(path);
      continue;
    }
    uint64_t time = 0;
    DWORD size = 0;
    const bool unchanged = ModuleFileStamp(path, time, size) && time == (*known)->lastWriteTime && size == (*known)->fileSize;
    // A module may have several classes, hence several entries with its path. With three of them
    // and the same stamp, all three become present and nothing is loaded; with another size, all
    // three are cleared and the module is loaded once.
    for (auto it = known; it != entries.end(); ++it) {
      if ((*it)->modulePath != path) {
        continue;
      }
      if (unchanged) {
        (*it)->present = 1;
      } else {
        (*it)->Clear();
      }
    }
    if (!unchanged) {
      LoadStreamModule(path);
    }
  }
  return S_OK;
}

// Erasing an entry also destroys its call entries, whose stubs fail from then on.
void StreamModuleLoader::RemoveStaleEntries() {
  std::lock_guard lock(manager_.Lock());
  auto& entries = manager_.GetEntries();
  // Every entry the scan didn't confirm goes, also a cached one recorded with size 0: it could still
  // be reached through its call entries.
  std::erase_if(entries, [](const auto& entry) { return !entry->record || !entry->present; });
}

HRESULT StreamModuleLoader::ScanModules() {
  // The scan has to come first: cached entries start with `present` 0, and removal would take them
  // all.
  ScanModuleFolder(ModuleFolderFromProfile(manager_.Profile(), ownFolder_));
  RemoveStaleEntries();
  return S_OK;
}

void StreamModuleLoader::LoadCache() {
  if (!manager_.UsesModuleCache()) {
    return;
  }
  const std::string trusted = TrustedModuleFolder(ModuleFolderFromProfile(manager_.Profile(), ownFolder_));
  std::vector<CachedClass> cached = ModuleCache(CacheFile(), trusted).Read();
  // Entries gather here first, so a return halfway leaves the registry untouched; the slots bound
  // by then are given up for good. If all 256 slots are free, 128 classes with two getters each
  // fit and a further one with a getter doesn't.
  std::vector<std::unique_ptr<ModuleEntry>> loaded;
  for (CachedClass& cachedClass : cached) {
    auto entry = std::make_unique<ModuleEntry>();
    entry->manager = &manager_;
    entry->modulePath = std::move(cachedClass.modulePath);
    entry->lastWriteTime = cachedClass.lastWriteTime;
    entry->fileSize = cachedClass.fileSize;
    entry->record = std::move(cachedClass.record);
    StreamClassInfo* info = entry->record->Info();
    if (cachedClass.hasGetter1) {
      // The slot keeps the entry's address, which stays the same when the unique_ptr is moved into
      // the lists.
      auto call = PooledCallEntry::Bind(*this, *entry, 1);
      if (!call) {
        return;  // the pool is used up: the cache isn't used, every module loads at the scan
      }
      info->getSharedObject = call->Stub();
      entry->callEntry1 = std::move(call);
    }
    if (cachedClass.hasGetter2) {
      auto call = PooledCallEntry::Bind(*this, *entry, 2);
      if (!call) {
        return;
      }
      info->getSharedObject2 = call->Stub();
      entry->callEntry2 = std::move(call);
    }
    loaded.push_back(std::move(entry));
  }
  std::lock_guard lock(manager_.Lock());
  auto& entries = manager_.GetEntries();
  for (auto& entry : loaded) {
    entries.push_back(std::move(entry));
  }
}

StreamSharedObjectGetter StreamModuleLoader::ResolveGetter(ModuleEntry& entry, int which, StreamSharedObjectGetter stub) {
  std::lock_guard lock(manager_.Lock());
  // The slot was read without the manager's lock, so the entry may have been destroyed since;
  // nothing of it may be read before this check.
  if (!CallEntryPool::StillBound(stub, &entry)) {
    return nullptr;
  }
  // Read anew on each use, because registration during a load may change the record or its
  // getters.
  auto current = [&]() -> StreamSharedObjectGetter {
    if (!entry.record) return nullptr;
    return which == 1 ? entry.record->Info()->getSharedObject : entry.record->Info()->getSharedObject2;
  };
  if (entry.module && current() && current() != stub) {
    return current();
  }
  if (FAILED(LoadStreamModule(entry.modulePath))) {
    return nullptr;
  }
  const StreamSharedObjectGetter getter = current();
  return getter == stub ? nullptr : getter;
}

HRESULT StreamModuleLoader::ShutdownModules() {
  std::lock_guard lock(manager_.Lock());
  auto& entries = manager_.GetEntries();
  if (manager_.UsesModuleCache()) {
    // Written while the profile still names the file and the entries are complete.
    ModuleCache(CacheFile(), std::string()).Write(entries);
  }
  manager_.ReleaseProfile();
  for (size_t i = 0; i < entries.size(); ++i) {
    ModuleEntry& entry = *entries[i];
    if (!entry.present || !entry.record) {
      continue;
    }
    // An entry without a module or path gets its callback too, but nothing is released for it.
    if (entry.record->Info()->unload) {
      entry.record->Info()->unload();
    }
    if (!entry.module || entry.modulePath.empty()) {
      continue;
    }
    // Every class of the module says goodbye before the module goes, and the module goes once.
    for (size_t j = i + 1; j < entries.size(); ++j) {
      ModuleEntry& later = *entries[j];
      if (later.present && later.module == entry.module) {
        if (later.record && later.record->Info()->unload) {
          later.record->Info()->unload();
          // If entries 0 and 2 share a module, the pass for 0 calls both callbacks and frees the
          // module. Without these nulls the pass for 2 would call code that is gone and free the
          // module again.
          later.record->Info()->unload = nullptr;
        }
        later.module = nullptr;
      }
    }
    FreeLibrary(entry.module);
    entry.module = nullptr;
  }
  entries.clear();
  return S_OK;
}

std::unique_ptr<ModuleLoader> CreateModuleLoader(StreamManager& manager) {
  return std::make_unique<StreamModuleLoader>(manager, OwnModuleFolder());
}
