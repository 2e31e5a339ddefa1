// The module cache file: which classes each module of the module folder registered, so that an
// unchanged module is loaded only when one of its classes is first wanted.
#pragma once

#include <string>
#include <vector>

#include "streams/module_cache_format.h"
#include "streams/stream_manager.h"

class ModuleCache {
 public:
  // `file` is the cache file's full name; `trustedFolder` the module folder as TrustedModuleFolder
  // gives it (empty: no cached module is accepted).
  ModuleCache(std::string file, std::string trustedFolder) : file_(std::move(file)), folder_(std::move(trustedFolder)) {}

  // The cached classes whose module is a trusted file of the module folder with the recorded size and
  // time, in file order; nothing when the file is missing, too large or has a wrong magic.
  std::vector<CachedClass> Read() const;
  // Writes every present entry that has a module path; false when the file can't be written.
  bool Write(const StreamManager::Entries& entries) const;

 private:
  std::string file_;
  std::string folder_;
};
