// Loading of stream modules and the module cache, as the manager and initialisation use them.
#pragma once

#include <memory>
#include <string>

#include "kernel/types.h"

class StreamManager;

class ModuleLoader {
 public:
  virtual ~ModuleLoader() = default;
  // Reads the module cache into the registry; called at the start of initialisation when the manager
  // uses the cache, before the built-in classes register.
  virtual void LoadCache() = 0;
  // Chooses the module folder, scans it and then removes the stale entries; 0.
  virtual HRESULT ScanModules() = 0;
  // Loads one module by absolute path and lets it register its classes: 0 or E_FAIL.
  virtual HRESULT LoadStreamModule(const std::string& path) = 0;
  // Saves the cache when in use, releases the manager's profile, calls every present class's unload
  // callback once, releases each module once after its classes' callbacks, then destroys the
  // entries; 0.
  virtual HRESULT ShutdownModules() = 0;
};

// The loader of `manager`, which outlives it.
std::unique_ptr<ModuleLoader> CreateModuleLoader(StreamManager& manager);
