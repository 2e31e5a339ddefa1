// Call entries: stand-ins for the shared-object getters of a cached module that isn't loaded yet.
//
// They are a fixed pool of compiled stubs, one per slot, not generated code. A slot is bound to one
// getter of one registry entry; calling its stub asks the slot's target for the real getter (which
// loads the module) and answers with it. A slot is never bound twice in a process, so a getter address
// kept after its entry went away fails cleanly instead of reaching another class.
#pragma once

#include <cstddef>
#include <memory>

#include "streams/module_entry.h"

// Resolves a call entry: loads the entry's module when needed and returns the real getter, or null.
class CallEntryTarget {
 public:
  virtual StreamSharedObjectGetter ResolveGetter(ModuleEntry& entry, int which, StreamSharedObjectGetter stub) = 0;

 protected:
  ~CallEntryTarget() = default;
};

class PooledCallEntry final : public CallEntry {
 public:
  // Binds a free slot to getter `which` (1 or 2) of `entry`; null when the pool is used up.
  static std::unique_ptr<PooledCallEntry> Bind(CallEntryTarget& target, ModuleEntry& entry, int which);
  // Unbinds the slot: its stub fails from now on.
  ~PooledCallEntry() override;

  // The stub's address, to be stored in the record's getter field.
  StreamSharedObjectGetter Stub() const;

 private:
  explicit PooledCallEntry(size_t slot) : slot_(slot) {}
  size_t slot_;
};

class CallEntryPool {
 public:
  static constexpr size_t kSlots = 256;
  // Slots not yet bound in this process.
  static size_t FreeSlots();
  // Whether `stub` is still bound to `entry`; a target checks this under the lock that guards the
  // entries before it touches `entry`.
  static bool StillBound(StreamSharedObjectGetter stub, const ModuleEntry* entry);
};
