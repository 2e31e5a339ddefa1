// The table of live handles: every handle the layer gives out names an entry here, so a closed,
// stale or made-up handle is refused with ERROR_INVALID_HANDLE instead of being dereferenced.
#pragma once

#include <memory>

#include "kernel/types.h"

// Pseudo-handles of the current process and thread, as the platform defines them.
#define VS_CURRENT_PROCESS_HANDLE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define VS_CURRENT_THREAD_HANDLE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)))

namespace vs::kernel {

enum class ObjectKind {
  File,
  Find,
  Event,
  Mutex,
  Semaphore,
  Thread,
  Process,
  FileMapping,
  Module,
  Window,
  RegistryKey,
  GlobalMemory,
  Resource,
  Other,
};

// Base of everything a handle can name. Objects are shared: a wait in progress keeps its object
// alive even if another thread closes the handle.
class VS_PLATFORM_API KernelObject : public std::enable_shared_from_this<KernelObject> {
 public:
  virtual ~KernelObject();
  virtual ObjectKind Kind() const = 0;
  // Whether CloseHandle may close it (modules, windows and keys have their own calls).
  virtual bool ClosedByCloseHandle() const { return true; }
  // Called when the last handle to the object is closed.
  virtual void OnLastHandleClosed() {}
};

class VS_PLATFORM_API HandleTable {
 public:
  static HandleTable& Instance();

  // Issues a new handle for `object`. Handles are never reused within a process.
  HANDLE Insert(std::shared_ptr<KernelObject> object);
  // The object a handle names, or null (last error untouched).
  std::shared_ptr<KernelObject> Lookup(HANDLE handle) const;
  // Removes the handle; returns the object it named, or null if it named nothing.
  std::shared_ptr<KernelObject> Remove(HANDLE handle);
  // A second handle to the same object.
  HANDLE Duplicate(HANDLE handle);
  // Number of handles naming `object` (for tests and last-handle semantics).
  size_t CountFor(const KernelObject* object) const;

  template <typename T>
  std::shared_ptr<T> Get(HANDLE handle) const {
    return std::dynamic_pointer_cast<T>(Lookup(handle));
  }

 private:
  HandleTable();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Looks a handle up as a T; on failure sets ERROR_INVALID_HANDLE and returns null.
template <typename T>
std::shared_ptr<T> HandleAs(HANDLE handle);

}  // namespace vs::kernel

VS_API BOOL CloseHandle(HANDLE handle);
VS_API BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                                     DWORD desiredAccess, BOOL inherit, DWORD options);
VS_API HANDLE GetCurrentProcess();
VS_API HANDLE GetCurrentThread();

#define DUPLICATE_CLOSE_SOURCE 0x00000001
#define DUPLICATE_SAME_ACCESS 0x00000002

#include "kernel/errors.h"

template <typename T>
std::shared_ptr<T> vs::kernel::HandleAs(HANDLE handle) {
  auto object = HandleTable::Instance().Get<T>(handle);
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}
