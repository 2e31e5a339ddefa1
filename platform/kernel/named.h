// Named kernel objects shared between processes. A name without prefix or with "Local\" is per user,
// "Global\" per machine; VS_NAMESPACE, when set, prefixes every name.
//
// Each call creates the object or opens the existing one; `existed` tells which (the caller then
// sets ERROR_ALREADY_EXISTS). With `openOnly` a missing object fails with ERROR_FILE_NOT_FOUND.
// Null with the last error set on failure.
#pragma once

#include "kernel/sync_objects.h"

namespace vs::kernel {

VS_PLATFORM_API std::shared_ptr<EventObject> CreateNamedEvent(const char* name, bool manualReset, bool initialState,
                                                              bool openOnly, bool& existed);
VS_PLATFORM_API std::shared_ptr<MutexObject> CreateNamedMutex(const char* name, bool initialOwner, bool openOnly,
                                                              bool& existed);
VS_PLATFORM_API std::shared_ptr<SemaphoreObject> CreateNamedSemaphore(const char* name, LONG initialCount,
                                                                      LONG maximumCount, bool openOnly, bool& existed);

}  // namespace vs::kernel
