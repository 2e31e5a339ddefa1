/*
 * Each creator turns the caller's name into a shared-memory path, then lets the matching shared
 * class create or open the segment there.
 */
#include "kernel/named.h"

#include "kernel/named_objects.h"

namespace vs::kernel {

std::shared_ptr<EventObject> CreateNamedEvent(const char* name, bool manualReset, bool initialState, bool openOnly,
                                              bool& existed) {
  // Cleared here because a rejected name returns before Open can write it.
  existed = false;
  SharedObjectName where;
  if (!ResolveSharedObjectName(name, where)) return nullptr;
  return SharedEvent::Open(where, manualReset, initialState, openOnly, existed);
}

std::shared_ptr<MutexObject> CreateNamedMutex(const char* name, bool initialOwner, bool openOnly, bool& existed) {
  existed = false;
  SharedObjectName where;
  if (!ResolveSharedObjectName(name, where)) return nullptr;
  // initialOwner counts only for a newly made mutex; an existing one is returned without being
  // taken.
  return SharedMutex::Open(where, initialOwner, openOnly, existed);
}

std::shared_ptr<SemaphoreObject> CreateNamedSemaphore(const char* name, LONG initialCount, LONG maximumCount,
                                                      bool openOnly, bool& existed) {
  existed = false;
  SharedObjectName where;
  if (!ResolveSharedObjectName(name, where)) return nullptr;
  // An existing semaphore keeps its own limits: asking for maximum 5 where 3 was set leaves 3.
  return SharedSemaphore::Open(where, initialCount, maximumCount, openOnly, existed);
}

}  // namespace vs::kernel
