// Where a named object lives: the object name as the system's code writes it ("Local\x", "Global\x",
// "x") turned into one file name of the shared-memory folder.
#pragma once

#include <string>

#include "kernel/types.h"

namespace vs::kernel {

struct SharedObjectName {
  // Absolute path under /dev/shm.
  std::string path;
  // "Global\": visible to every user of the machine; otherwise to this user only.
  bool global = false;
};

// Resolves `name`: per-user names carry the user id, VS_NAMESPACE (when set) prefixes every name, and
// every byte outside [A-Za-z0-9_-] is escaped, so no name can reach another folder or another user's
// objects. Fails with ERROR_INVALID_NAME (null or empty) or ERROR_FILENAME_EXCED_RANGE (longer than
// MAX_PATH).
VS_PLATFORM_API bool ResolveSharedObjectName(const char* name, SharedObjectName& out);

}  // namespace vs::kernel
