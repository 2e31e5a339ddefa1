/*
 * Keeps the list of waits registered on an object and wakes them through their blocks, with the
 * process-wide lock held by the caller.
 */
#include "kernel/waitable.h"

#include <unistd.h>

#include <algorithm>

namespace vs::kernel {

Waitable::~Waitable() = default;

std::mutex& Waitable::Lock() {
  // Allocated once and never destroyed, so static destructors running at exit can still lock it.
  static std::mutex* lock = new std::mutex();
  return *lock;
}

bool Waitable::TryAcquire(DWORD tid) {
  if (!IsSignaledFor(tid)) return false;
  Acquire(tid);
  return true;
}

DWORD CurrentThreadId() {
  thread_local const DWORD id = static_cast<DWORD>(gettid());
  return id;
}

void Waitable::NotifyWaiters() {
  for (WaitBlock* block : waiters_) {
    block->notified = true;
    block->wake.notify_one();
  }
}

void Waitable::AddWaiter(WaitBlock* block) { waiters_.push_back(block); }

void Waitable::RemoveWaiter(WaitBlock* block) {
  waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), block), waiters_.end());
}

}  // namespace vs::kernel
