// A bounded byte ring between exactly one producer thread and one consumer thread.
//
// Write blocks while the ring is full and Read while it is empty; both return early, with what they
// have moved, when the pipe is stopped (Abort, Resize, destruction), Read when the producer's end
// mark has been set and the ring is drained, Write as soon as the end mark is set. Abort, SetEndOfData, IsEnded and GetStopCode may be called from
// any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "kernel/errors.h"

class RingPipe {
 public:
  static constexpr LONG kDefaultCapacity = 262144;
  // Stop codes besides 0 (working) and what Abort stores.
  static constexpr LONG kStopResizing = 1;
  static constexpr LONG kStopAborted = 2;
  static constexpr LONG kStopDestroying = 3;

  // -1 takes the default capacity. When the buffer cannot be had the pipe stays stopped (code 1).
  explicit RingPipe(LONG size = -1);
  ~RingPipe();
  RingPipe(const RingPipe&) = delete;
  RingPipe& operator=(const RingPipe&) = delete;

  // Bytes written: all of them, or fewer when the pipe stopped or ended meanwhile.
  DWORD Write(const void* bytes, DWORD count);
  // Bytes read: all asked for, or fewer when the pipe stopped or ended and drained meanwhile.
  DWORD Read(void* destination, DWORD count);
  void SetEndOfData(LONG flag);
  // The end mark once every byte has been read, else 0.
  LONG IsEnded() const;
  // Empties the pipe and clears the end mark and stop code; -1 (or any size <= 0) keeps the
  // capacity. Wakes a waiting side first. E_OUTOFMEMORY leaves the pipe stopped with capacity 0.
  HRESULT Resize(LONG size);
  // Any code other than 0 makes Write and Read return at once until the next Resize.
  void Abort(LONG code);
  LONG GetStopCode() const { return stop_.load(std::memory_order_acquire); }
  LONG GetFree() const;
  LONG GetUsed() const;
  LONG GetCapacity() const;

 private:
  bool Stopped() const { return stop_.load(std::memory_order_acquire) != 0; }
  bool Ended() const { return end_.load(std::memory_order_acquire) != 0; }
  bool EndedLocked() const { return used_ == 0 && Ended(); }
  void WakeBoth();
  // What a side waiting to move `count` more bytes waits for: all of them, or a quarter of the ring.
  LONG WaitShare(DWORD count) const;
  // Copies with the lock let go meanwhile; taken again after.
  void CopyUnlocked(std::unique_lock<std::mutex>& guard, BYTE* to, const BYTE* from, DWORD count);

  mutable std::mutex lock_;
  std::condition_variable space_;
  std::condition_variable data_;
  std::condition_variable idle_;  // no copy in flight
  std::unique_ptr<BYTE[]> buffer_;
  LONG capacity_ = kDefaultCapacity;
  LONG used_ = 0;
  LONG writeAt_ = 0;
  LONG readAt_ = 0;
  // Bytes the waiting writer needs free, the waiting reader needs held; 0 while none waits.
  LONG writerNeeds_ = 0;
  LONG readerNeeds_ = 0;
  int copying_ = 0;
  std::atomic<LONG> stop_{kStopResizing};
  std::atomic<LONG> end_{0};
};
