// Placeholder until named objects across processes are built: names are refused.
#include "kernel/named.h"

namespace vs::kernel {

std::shared_ptr<EventObject> CreateNamedEvent(const char*, bool, bool, bool, bool& existed) {
  existed = false;
  SetLastError(ERROR_NOT_SUPPORTED);
  return nullptr;
}

std::shared_ptr<MutexObject> CreateNamedMutex(const char*, bool, bool, bool& existed) {
  existed = false;
  SetLastError(ERROR_NOT_SUPPORTED);
  return nullptr;
}

std::shared_ptr<SemaphoreObject> CreateNamedSemaphore(const char*, LONG, LONG, bool, bool& existed) {
  existed = false;
  SetLastError(ERROR_NOT_SUPPORTED);
  return nullptr;
}

}  // namespace vs::kernel
