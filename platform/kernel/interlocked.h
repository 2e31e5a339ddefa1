// Interlocked operations on 32-bit and pointer-sized storage, sequentially consistent like the
// platform's. Each returns what the platform's does: the new value for increment and decrement,
// the old value for the others.
#pragma once

#include <atomic>

#include "kernel/types.h"

namespace vs::kernel::detail {
// The platform's signatures take volatile storage; atomic_ref needs it plain.
template <typename T>
std::atomic_ref<T> AtomicAt(T volatile* target) {
  return std::atomic_ref<T>(*const_cast<T*>(target));
}
}  // namespace vs::kernel::detail

inline LONG InterlockedIncrement(LONG volatile* addend) {
  // Wraps like the platform's, without signed overflow.
  return static_cast<LONG>(static_cast<ULONG>(vs::kernel::detail::AtomicAt(addend).fetch_add(1)) + 1u);
}

inline LONG InterlockedDecrement(LONG volatile* addend) {
  return static_cast<LONG>(static_cast<ULONG>(vs::kernel::detail::AtomicAt(addend).fetch_sub(1)) - 1u);
}

inline LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return vs::kernel::detail::AtomicAt(target).exchange(value);
}

inline LONG InterlockedExchangeAdd(LONG volatile* addend, LONG value) {
  return vs::kernel::detail::AtomicAt(addend).fetch_add(value);
}

inline LONG InterlockedCompareExchange(LONG volatile* destination, LONG exchange, LONG comparand) {
  vs::kernel::detail::AtomicAt(destination).compare_exchange_strong(comparand, exchange);
  return comparand;
}

inline PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
  return vs::kernel::detail::AtomicAt(target).exchange(value);
}

inline PVOID InterlockedCompareExchangePointer(PVOID volatile* destination, PVOID exchange, PVOID comparand) {
  vs::kernel::detail::AtomicAt(destination).compare_exchange_strong(comparand, exchange);
  return comparand;
}
