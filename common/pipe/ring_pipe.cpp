#include "common/pipe/ring_pipe.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/results.h"

RingPipe::RingPipe(LONG size) { Resize(size); }

RingPipe::~RingPipe() {
  stop_.store(kStopDestroying, std::memory_order_release);
  WakeBoth();
  std::unique_lock<std::mutex> guard(lock_);
  idle_.wait(guard, [this] { return copying_ == 0; });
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
    while (count > 0 && used_ < capacity_ && !Stopped()) {
      DWORD chunk = std::min<DWORD>(count, static_cast<DWORD>(capacity_ - used_));
      chunk = std::min<DWORD>(chunk, static_cast<DWORD>(capacity_ - writeAt_));
      // The free bytes are the writer's alone: they are filled without the lock, which the reader
      // would otherwise wait for, and handed over after.
      BYTE* to = buffer_.get() + writeAt_;
      CopyUnlocked(guard, to, from, chunk);
      used_ += static_cast<LONG>(chunk);
      writeAt_ += static_cast<LONG>(chunk);
      if (writeAt_ == capacity_) writeAt_ = 0;
      from += chunk;
      total += chunk;
      count -= chunk;
      if (readerNeeds_ > 0 && used_ >= readerNeeds_) data_.notify_all();
    }
    // Past the end mark nobody reads on: waiting for room there would never end.
    if (count == 0 || Stopped() || Ended()) return total;
    // Woken once a good share of the ring is free, not for every block the reader takes: each
    // wake costs both threads a switch, and the call can't return before all is written anyway.
    writerNeeds_ = WaitShare(count);
    space_.wait(guard, [this] { return capacity_ - used_ >= writerNeeds_ || Stopped() || Ended(); });
    writerNeeds_ = 0;
    if (Stopped()) return total;
  }
}

void RingPipe::CopyUnlocked(std::unique_lock<std::mutex>& guard, BYTE* to, const BYTE* from, DWORD count) {
  ++copying_;
  guard.unlock();
  std::memcpy(to, from, count);
  guard.lock();
  // Resize waits for no copy to be in flight before it lets the buffer go.
  if (--copying_ == 0) idle_.notify_all();
}

DWORD RingPipe::Read(void* destination, DWORD count) {
  if (Stopped() || count == 0 || destination == nullptr) return 0;
  BYTE* to = static_cast<BYTE*>(destination);
  DWORD total = 0;
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    while (count > 0 && used_ > 0 && !Stopped()) {
      DWORD chunk = std::min<DWORD>(count, static_cast<DWORD>(used_));
      chunk = std::min<DWORD>(chunk, static_cast<DWORD>(capacity_ - readAt_));
      // Held bytes stay the reader's until it gives them back: read without the lock.
      CopyUnlocked(guard, to, buffer_.get() + readAt_, chunk);
      used_ -= static_cast<LONG>(chunk);
      readAt_ += static_cast<LONG>(chunk);
      if (readAt_ == capacity_) readAt_ = 0;
      to += chunk;
      total += chunk;
      count -= chunk;
      if (writerNeeds_ > 0 && capacity_ - used_ >= writerNeeds_) space_.notify_all();
    }
    if (count == 0 || EndedLocked() || Stopped()) return total;
    // As the writer: woken once a good share of what is still wanted is there.
    readerNeeds_ = WaitShare(count);
    data_.wait(guard, [this] {
      return used_ >= readerNeeds_ || Stopped() || Ended();
    });
    readerNeeds_ = 0;
    if (Stopped() || EndedLocked()) return total;
  }
}

LONG RingPipe::WaitShare(DWORD count) const {
  return static_cast<LONG>(std::min<DWORD>(count, static_cast<DWORD>(std::max<LONG>(capacity_ / 4, 1))));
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
  std::unique_lock<std::mutex> guard(lock_);
  idle_.wait(guard, [this] { return copying_ == 0; });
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
