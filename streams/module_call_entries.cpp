/*
 * Routes a call of a fixed function address to a getter that is looked up at call time. Bind takes
 * the next slot of a process-wide pool, Stub gives the address whose index is that slot, and
 * CallSlot passes a call on to the slot's target. One mutex guards the slots and their count.
 */
#include "streams/module_call_entries.h"

#include <array>
#include <mutex>
#include <utility>

#include "kernel/errors.h"

namespace {

struct Slot {
  CallEntryTarget* target = nullptr;  // null once unbound
  ModuleEntry* entry = nullptr;
  int which = 0;
};

struct Pool {
  std::mutex mutex;
  std::array<Slot, CallEntryPool::kSlots> slots;
  size_t used = 0;  // slots [0, used) have been bound once
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

template <size_t N>
HRESULT Stub(void** object);

template <size_t... N>
constexpr std::array<StreamSharedObjectGetter, sizeof...(N)> MakeStubs(std::index_sequence<N...>) {
  return {&Stub<N>...};
}

constexpr auto kStubs = MakeStubs(std::make_index_sequence<CallEntryPool::kSlots>());

HRESULT CallSlot(size_t slot, void** object) {
  // The slot is copied so that the mutex is free during ResolveGetter, which may ask StillBound;
  // that locks the same mutex.
  Slot bound;
  {
    Pool& pool = ThePool();
    std::lock_guard lock(pool.mutex);
    bound = pool.slots[slot];
  }
  if (!bound.target) {
    return E_FAIL;
  }
  // A module that failed to load, or that no longer offers the getter, answers a failure the caller
  // can tell from the getters' success.
  const StreamSharedObjectGetter getter = bound.target->ResolveGetter(*bound.entry, bound.which, kStubs[slot]);
  // Calling the stub from itself would recurse without end.
  if (!getter || getter == kStubs[slot]) {
    return E_FAIL;
  }
  return getter(object);
}

template <size_t N>
HRESULT Stub(void** object) {
  return CallSlot(N, object);
}

}  // namespace

std::unique_ptr<PooledCallEntry> PooledCallEntry::Bind(CallEntryTarget& target, ModuleEntry& entry, int which) {
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  if (pool.used == CallEntryPool::kSlots) {
    return nullptr;
  }
  // The count only grows, so after 256 bindings Bind gives null even if all slots were unbound
  // since.
  const size_t slot = pool.used++;
  pool.slots[slot] = Slot{&target, &entry, which};
  return std::unique_ptr<PooledCallEntry>(new PooledCallEntry(slot));
}

PooledCallEntry::~PooledCallEntry() {
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  pool.slots[slot_] = Slot{};
}

StreamSharedObjectGetter PooledCallEntry::Stub() const { return kStubs[slot_]; }

size_t CallEntryPool::FreeSlots() {
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  return CallEntryPool::kSlots - pool.used;
}

bool CallEntryPool::StillBound(StreamSharedObjectGetter stub, const ModuleEntry* entry) {
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  // Only the address of `entry` is compared, so it may already be destroyed.
  for (size_t slot = 0; slot < pool.used; ++slot) {
    if (kStubs[slot] == stub) {
      return pool.slots[slot].target && pool.slots[slot].entry == entry;
    }
  }
  return false;
}
