#include "common/pipe/ring_pipe.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/results.h"

RingPipe::RingPipe(LONG size) { Resize(size); }

RingPipe::~RingPipe() {
  stop_.store(kStopDestroying, std::memory_order_release);
  WakeBoth();
}

void RingPipe::WakeBoth() {
  // Taking the lock orders the stop or end mark before a waiter's predicate check, so no wake is lost.
  std::lock_guard<std::mutex> guard(lock_);
  space_.notify_all();
  data_.notify_all();
}

DWORD RingPipe::Write(const void* bytes, DWORD count) {
  if (Stopped() || count == 0 || bytes == nullptr) return 0;
  const BYTE* from = static_cast<const BYTE*>(bytes);
  DWORD total = 0;
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    while (count > 0 && used_ < capacity_) {
      DWORD chunk = std::min<DWORD>(count, static_cast<DWORD>(capacity_ - used_));
      chunk = std::min<DWORD>(chunk, static_cast<DWORD>(capacity_ - writeAt_));
      std::memcpy(buffer_.get() + writeAt_, from, chunk);
      used_ += static_cast<LONG>(chunk);
      writeAt_ += static_cast<LONG>(chunk);
      if (writeAt_ == capacity_) writeAt_ = 0;
      from += chunk;
      total += chunk;
      count -= chunk;
    }
    data_.notify_all();
    if (count == 0 || Stopped() || EndedLocked()) return total;
    space_.wait(guard, [this] { return used_ < capacity_ || Stopped(); });
    if (Stopped()) return total;
  }
}

DWORD RingPipe::Read(void* destination, DWORD count) {
  if (Stopped() || count == 0 || destination == nullptr) return 0;
  BYTE* to = static_cast<BYTE*>(destination);
  DWORD total = 0;
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    while (count > 0 && used_ > 0) {
      DWORD chunk = std::min<DWORD>(count, static_cast<DWORD>(used_));
      chunk = std::min<DWORD>(chunk, static_cast<DWORD>(capacity_ - readAt_));
      std::memcpy(to, buffer_.get() + readAt_, chunk);
      used_ -= static_cast<LONG>(chunk);
      readAt_ += static_cast<LONG>(chunk);
      if (readAt_ == capacity_) readAt_ = 0;
      to += chunk;
      total += chunk;
      count -= chunk;
    }
    space_.notify_all();
    if (count == 0 || EndedLocked() || Stopped()) return total;
    data_.wait(guard, [this] {
      return used_ > 0 || Stopped() || end_.load(std::memory_order_acquire) != 0;
    });
    if (Stopped() || EndedLocked()) return total;
  }
}

void RingPipe::SetEndOfData(LONG flag) {
  end_.store(flag, std::memory_order_release);
  WakeBoth();
}

LONG RingPipe::IsEnded() const {
  std::lock_guard<std::mutex> guard(lock_);
  return used_ == 0 ? end_.load(std::memory_order_acquire) : 0;
}

HRESULT RingPipe::Resize(LONG size) {
  stop_.store(kStopResizing, std::memory_order_release);
  WakeBoth();
  std::lock_guard<std::mutex> guard(lock_);
  if (!buffer_ || (size > 0 && size != capacity_)) {
    buffer_.reset();
    if (size > 0) capacity_ = size;
    if (capacity_ <= 0) capacity_ = kDefaultCapacity;
    buffer_.reset(new (std::nothrow) BYTE[static_cast<size_t>(capacity_)]);
    if (!buffer_) {
      // Stays stopped: with no room a writer would otherwise wait forever.
      capacity_ = 0;
      used_ = readAt_ = writeAt_ = 0;
      return E_OUTOFMEMORY;
    }
  }
  used_ = readAt_ = writeAt_ = 0;
  end_.store(0, std::memory_order_release);
  stop_.store(0, std::memory_order_release);
  return S_OK;
}

void RingPipe::Abort(LONG code) {
  stop_.store(code, std::memory_order_release);
  WakeBoth();
}

LONG RingPipe::GetFree() const {
  std::lock_guard<std::mutex> guard(lock_);
  return capacity_ - used_;
}

LONG RingPipe::GetUsed() const {
  std::lock_guard<std::mutex> guard(lock_);
  return used_;
}

LONG RingPipe::GetCapacity() const {
  std::lock_guard<std::mutex> guard(lock_);
  return capacity_;
}
