#include "kernel/handles.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "kernel/waitable.h"

namespace vs::kernel {

KernelObject::~KernelObject() = default;

struct HandleTable::Impl {
  mutable std::shared_mutex lock;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> entries;
  // Handles per object, so that a close knows whether it was the object's last without a walk
  // over every open handle.
  std::unordered_map<const KernelObject*, size_t> counts;
  // Start well above small integers and step by 4, so handles never look like
  // null, -1, -2 or a count, and a stale value is never handed out again.
  uintptr_t next = 0x10000;
};

HandleTable::HandleTable() : impl_(std::make_unique<Impl>()) {}

HandleTable& HandleTable::Instance() {
  // Never destroyed: objects may be closed from static destructors of other libraries.
  static HandleTable* table = new HandleTable();
  return *table;
}

HANDLE HandleTable::Insert(std::shared_ptr<KernelObject> object) {
  if (!object) return nullptr;
  std::unique_lock guard(impl_->lock);
  uintptr_t value = impl_->next;
  impl_->next += 4;
  const KernelObject* raw = object.get();
  impl_->entries.emplace(value, std::move(object));
  ++impl_->counts[raw];
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> HandleTable::Lookup(HANDLE handle) const {
  std::shared_lock guard(impl_->lock);
  auto it = impl_->entries.find(reinterpret_cast<uintptr_t>(handle));
  return it == impl_->entries.end() ? nullptr : it->second;
}

std::shared_ptr<KernelObject> HandleTable::Remove(HANDLE handle) {
  std::shared_ptr<KernelObject> object;
  bool last = false;
  {
    std::unique_lock guard(impl_->lock);
    auto it = impl_->entries.find(reinterpret_cast<uintptr_t>(handle));
    if (it == impl_->entries.end()) return nullptr;
    object = std::move(it->second);
    impl_->entries.erase(it);
    const auto count = impl_->counts.find(object.get());
    last = count == impl_->counts.end() || --count->second == 0;
    if (last && count != impl_->counts.end()) impl_->counts.erase(count);
  }
  if (last) object->OnLastHandleClosed();
  return object;
}

HANDLE HandleTable::Duplicate(HANDLE handle) {
  auto object = Lookup(handle);
  return object ? Insert(std::move(object)) : nullptr;
}

size_t HandleTable::CountFor(const KernelObject* object) const {
  std::shared_lock guard(impl_->lock);
  const auto count = impl_->counts.find(object);
  return count == impl_->counts.end() ? 0 : count->second;
}

}  // namespace vs::kernel

using vs::kernel::HandleTable;

BOOL CloseHandle(HANDLE handle) {
  auto& table = HandleTable::Instance();
  auto object = table.Lookup(handle);
  if (!object || !object->ClosedByCloseHandle()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!table.Remove(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

HANDLE GetCurrentProcess() { return VS_CURRENT_PROCESS_HANDLE; }

HANDLE GetCurrentThread() { return VS_CURRENT_THREAD_HANDLE; }

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                     DWORD /*desiredAccess*/, BOOL /*inherit*/, DWORD options) {
  if (sourceProcess != VS_CURRENT_PROCESS_HANDLE || targetProcess != VS_CURRENT_PROCESS_HANDLE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (!target) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& table = HandleTable::Instance();
  // The current thread's pseudo-handle becomes a real handle to that thread.
  HANDLE copy = source == VS_CURRENT_THREAD_HANDLE ? table.Insert(vs::kernel::WaitableFromHandle(source))
                                                   : table.Duplicate(source);
  if (!copy) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (options & DUPLICATE_CLOSE_SOURCE) table.Remove(source);
  *target = copy;
  return TRUE;
}
