/*
 * Implements the global memory calls over malloc'd blocks that one process-wide table keeps track
 * of. GlobalAlloc builds a block and registers it. The calls that take a handle hold the table's
 * mutex, turn the handle into a block with Find and finish their work before letting go, while
 * GlobalHandle goes the other way, from address to handle. A resize that changes a block's address
 * has to be followed by Moved under the same lock, or the maps would still point at memory that
 * realloc gave back.
 */
#include "com/global_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "kernel/errors.h"
#include "kernel/handles.h"

namespace {

constexpr UINT kKnownFlags = GMEM_MOVEABLE | GMEM_NOCOMPACT | GMEM_NODISCARD | GMEM_ZEROINIT |
                             GMEM_DISCARDABLE | GMEM_NOT_BANKED | GMEM_SHARE | GMEM_NOTIFY;

// Buffers come from malloc, calloc or realloc, so they must go back through free, not delete.
struct FreeDeleter {
  void operator()(BYTE* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<BYTE, FreeDeleter>;

// One block. Only ever touched under the table's lock.
class GlobalBlock : public vs::kernel::KernelObject {
 public:
  GlobalBlock(bool movable, Buffer data, SIZE_T size)
      : movable_(movable), data_(std::move(data)), size_(size), capacity_(size) {}

  vs::kernel::ObjectKind Kind() const override { return vs::kernel::ObjectKind::GlobalMemory; }
  // A block leaves through GlobalFree, which also erases its address entry; removing the handle
  // alone would leave that entry behind.
  bool ClosedByCloseHandle() const override { return false; }

  bool Movable() const { return movable_; }
  BYTE* Data() const { return data_.get(); }
  SIZE_T Size() const { return size_; }
  int Locks() const { return locks_; }
  void Lock() { ++locks_; }
  void Unlock() { --locks_; }

  // False (block untouched, ERROR_NOT_ENOUGH_MEMORY set) when it cannot be done.
  bool Resize(SIZE_T bytes, bool mayMove, bool zeroGrowth) {
    // Reallocates to grow past the capacity, or to give memory back once less than half is used.
    // With a capacity of 150, a movable shrink to 75 stays in place and one to 74 reallocates.
    if (bytes > capacity_ || (mayMove && bytes < capacity_ / 2)) {
      if (!mayMove && bytes > capacity_) return vs::kernel::Fail(ERROR_NOT_ENOUGH_MEMORY, false);
      // Movable blocks grow with headroom so that a stream written in small pieces is not copied
      // on every write; fixed blocks get exactly what was asked.
      SIZE_T capacity = bytes;
      // Growing a 100-byte movable block to 101 reserves 150. The SIZE_MAX / 2 test keeps the sum
      // from overflowing.
      if (movable_ && bytes > capacity_ && capacity_ < SIZE_MAX / 2) capacity = std::max(bytes, capacity_ + capacity_ / 2);
      // Asks for at least one byte, since realloc with size 0 may free the block and return null,
      // which would look like a failure.
      BYTE* grown = static_cast<BYTE*>(std::realloc(data_.get(), capacity == 0 ? 1 : capacity));
      if (!grown) return vs::kernel::Fail(ERROR_NOT_ENOUGH_MEMORY, false);
      // After a successful realloc the old pointer is no longer ours, so it is released first;
      // reset alone would free it a second time.
      data_.release();
      data_.reset(grown);
      capacity_ = capacity;
    }
    // Runs even when nothing was reallocated, because bytes between the old size and the capacity
    // can hold data from before an earlier shrink.
    if (zeroGrowth && bytes > size_) std::memset(data_.get() + size_, 0, bytes - size_);
    size_ = bytes;
    return true;
  }

 private:
  const bool movable_;
  Buffer data_;
  SIZE_T size_;
  // Bytes usable without reallocating, at least size_. It is 0 for a block made with size 0,
  // although one byte is really allocated.
  SIZE_T capacity_;
  int locks_ = 0;
};

// Fixed blocks by address (their handle) and every block's address to its handle.
class GlobalMemoryTable {
 public:
  static GlobalMemoryTable& Instance() {
    // Never destroyed: blocks may be freed from static destructors of other libraries.
    static GlobalMemoryTable* table = new GlobalMemoryTable();
    return *table;
  }

  std::mutex& Mutex() { return lock_; }

  // Under Mutex(). Null with ERROR_INVALID_HANDLE for anything that is not a live block.
  std::shared_ptr<GlobalBlock> Find(HGLOBAL memory) const {
    if (memory) {
      // Tries the fixed addresses first, then the handle table. The shared pointer is returned by
      // value, so the block outlives its removal from either one.
      auto it = fixed_.find(memory);
      if (it != fixed_.end()) return it->second;
      if (auto block = vs::kernel::HandleTable::Instance().Get<GlobalBlock>(memory)) return block;
    }
    return vs::kernel::Fail(ERROR_INVALID_HANDLE, std::shared_ptr<GlobalBlock>());
  }

  HGLOBAL Add(std::shared_ptr<GlobalBlock> block) {
    HGLOBAL handle = block->Data();
    if (block->Movable()) {
      handle = vs::kernel::HandleTable::Instance().Insert(block);
      if (!handle) return nullptr;
    } else {
      fixed_.emplace(handle, block);
    }
    // Entered only after the handle exists, so a failed Insert leaves no entry behind.
    byAddress_[block->Data()] = handle;
    return handle;
  }

  void Remove(HGLOBAL memory, const GlobalBlock& block) {
    // Must run while the block still has its data, as the address is the key.
    byAddress_.erase(block.Data());
    if (block.Movable()) {
      vs::kernel::HandleTable::Instance().Remove(memory);
    } else {
      fixed_.erase(memory);
    }
  }

  // Records that `block` moved from `oldAddress`; returns its handle afterwards.
  HGLOBAL Moved(HGLOBAL memory, const void* oldAddress, const std::shared_ptr<GlobalBlock>& block) {
    byAddress_.erase(oldAddress);
    HGLOBAL handle = memory;
    if (!block->Movable()) {
      // A fixed block's handle is its address, so a move gives it a new handle and the old one
      // stops working. Erasing here does not destroy the block, because the caller still holds a
      // reference.
      fixed_.erase(memory);
      handle = block->Data();
      fixed_.emplace(handle, block);
    }
    byAddress_[block->Data()] = handle;
    return handle;
  }

  HGLOBAL HandleOf(LPCVOID address) const {
    auto it = byAddress_.find(address);
    return it == byAddress_.end() ? nullptr : it->second;
  }

 private:
  GlobalMemoryTable() = default;
  std::mutex lock_;
  std::unordered_map<const void*, std::shared_ptr<GlobalBlock>> fixed_;
  std::unordered_map<const void*, HGLOBAL> byAddress_;
};

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  if (flags & ~kKnownFlags) return vs::kernel::Fail(ERROR_INVALID_PARAMETER, HGLOBAL{});
  // Allocates one byte for an empty block so that it has a unique non-null address, while its
  // recorded size stays 0.
  const SIZE_T real = bytes == 0 ? 1 : bytes;
  Buffer data(static_cast<BYTE*>((flags & GMEM_ZEROINIT) ? std::calloc(real, 1) : std::malloc(real)));
  if (!data) return vs::kernel::Fail(ERROR_NOT_ENOUGH_MEMORY, HGLOBAL{});
  auto block = std::make_shared<GlobalBlock>((flags & GMEM_MOVEABLE) != 0, std::move(data), bytes);
  auto& table = GlobalMemoryTable::Instance();
  std::lock_guard guard(table.Mutex());
  HGLOBAL handle = table.Add(std::move(block));
  if (!handle) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return handle;
}

HGLOBAL GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags) {
  if (flags & (~kKnownFlags | GMEM_MODIFY)) return vs::kernel::Fail(ERROR_INVALID_PARAMETER, HGLOBAL{});
  auto& table = GlobalMemoryTable::Instance();
  std::lock_guard guard(table.Mutex());
  auto block = table.Find(memory);
  if (!block) return nullptr;
  // Passing GMEM_MOVEABLE permits a move even for a fixed or locked block. Without it, a fixed
  // block of 100 bytes can shrink to 40 and return to 100 in place, but 101 fails.
  const bool mayMove = (flags & GMEM_MOVEABLE) || (block->Movable() && block->Locks() == 0);
  // Read before resizing because realloc may free this memory; afterwards it serves only for
  // comparison and as a map key.
  const void* oldAddress = block->Data();
  if (!block->Resize(bytes, mayMove, (flags & GMEM_ZEROINIT) != 0)) return nullptr;
  return block->Data() == oldAddress ? memory : table.Moved(memory, oldAddress, block);
}

HGLOBAL GlobalFree(HGLOBAL memory) {
  auto& table = GlobalMemoryTable::Instance();
  std::lock_guard guard(table.Mutex());
  auto block = table.Find(memory);
  if (!block) return memory;
  // The entries go first and the memory is freed when the local reference ends, still under the
  // lock. A new block that gets the same address therefore finds no stale entry.
  table.Remove(memory, *block);
  return nullptr;
}

LPVOID GlobalLock(HGLOBAL memory) {
  auto& table = GlobalMemoryTable::Instance();
  std::lock_guard guard(table.Mutex());
  auto block = table.Find(memory);
  if (!block) return nullptr;
  if (block->Movable()) block->Lock();
  return block->Data();
}

BOOL GlobalUnlock(HGLOBAL memory) {
  auto& table = GlobalMemoryTable::Instance();
  std::lock_guard guard(table.Mutex());
  auto block = table.Find(memory);
  if (!block) return FALSE;
  if (!block->Movable()) return TRUE;
  // Keeps the count from going negative, which would make a later GlobalLock leave it at zero.
  if (block->Locks() == 0) return vs::kernel::Fail(ERROR_NOT_LOCKED, FALSE);
  block->Unlock();
  if (block->Locks() > 0) return TRUE;
  // FALSE also reports errors, so the last error is cleared to mark this as the normal final
  // unlock.
  SetLastError(NO_ERROR);
  return FALSE;
}

SIZE_T GlobalSize(HGLOBAL memory) {
  auto& table = GlobalMemoryTable::Instance();
  std::lock_guard guard(table.Mutex());
  auto block = table.Find(memory);
  // Reports the requested size, not the capacity: 101 after the growth from 100, though 150 are
  // reserved.
  return block ? block->Size() : 0;
}

HGLOBAL GlobalHandle(LPCVOID address) {
  auto& table = GlobalMemoryTable::Instance();
  std::lock_guard guard(table.Mutex());
  // Matches only the start of a block; a pointer into its middle is not found.
  HGLOBAL handle = address ? table.HandleOf(address) : nullptr;
  if (!handle) SetLastError(ERROR_INVALID_HANDLE);
  return handle;
}
