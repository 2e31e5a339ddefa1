// The module loader of VsStreams: scans the module folder, loads each stream module by absolute
// path and lets it register its classes, keeps the module cache and unloads the modules at shutdown.
// It never changes the current directory: modules find the libraries beside them through their own
// run path.
#pragma once

#include <string>

#include "streams/module_call_entries.h"
#include "streams/module_loader.h"
#include "streams/stream_manager.h"

class StreamModuleLoader final : public ModuleLoader, public CallEntryTarget {
 public:
  // `ownFolder` is VsStreams' folder, with a trailing separator. The manager outlives the loader.
  StreamModuleLoader(StreamManager& manager, std::string ownFolder);
  StreamModuleLoader(const StreamModuleLoader&) = delete;
  StreamModuleLoader& operator=(const StreamModuleLoader&) = delete;

  void LoadCache() override;
  HRESULT ScanModules() override;
  HRESULT LoadStreamModule(const std::string& path) override;
  HRESULT ShutdownModules() override;

  // Loads every module of `folder` that the registry doesn't know unchanged, and marks the unchanged
  // ones present; 0.
  HRESULT ScanModuleFolder(const std::string& folder);
  // Removes the entries the scan didn't confirm: cleared ones and cached ones whose module is gone.
  void RemoveStaleEntries();

  StreamSharedObjectGetter ResolveGetter(ModuleEntry& entry, int which, StreamSharedObjectGetter stub) override;

 private:
  std::string CacheFile() const;

  StreamManager& manager_;
  std::string ownFolder_;
};
