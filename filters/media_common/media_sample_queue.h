// MediaSampleQueue: the copies of media samples that an input pin's delivery thread hands to its
// filter's worker thread. Any thread may Push; one consumer reads Front and Pops.
#pragma once

#include <list>
#include <memory>

#include "com/global_memory.h"
#include "dshow/interfaces.h"
#include "dshow/sync.h"

// One queued copy. The end-of-stream marker has no data.
class QueuedSample {
 public:
  QueuedSample() = default;
  virtual ~QueuedSample();
  QueuedSample(const QueuedSample&) = delete;
  QueuedSample& operator=(const QueuedSample&) = delete;

  bool IsEndOfStream() const { return data == nullptr; }
  // Takes `bytes` (at most remaining) off the front of the payload.
  void Consume(DWORD bytes) {
    readPosition += bytes;
    remaining -= bytes;
  }

  BYTE* data = nullptr;
  BYTE* readPosition = nullptr;
  DWORD size = 0;
  DWORD remaining = 0;
  bool syncPoint = false;

 private:
  friend class MediaSampleQueue;
  HGLOBAL block_ = nullptr;
};

class MediaSampleQueue {
 public:
  // Where payload blocks come from; tests put a failing one in place.
  using BlockAllocator = HGLOBAL (*)(UINT flags, SIZE_T bytes);

  explicit MediaSampleQueue(BlockAllocator allocate = &GlobalAlloc);
  ~MediaSampleQueue();
  MediaSampleQueue(const MediaSampleQueue&) = delete;
  MediaSampleQueue& operator=(const MediaSampleQueue&) = delete;

  // Appends a copy of `sample`, or the end-of-stream marker for null. A sample without data is not
  // queued (S_OK); E_OUTOFMEMORY or a failure of the sample leaves the queue as it was.
  HRESULT Push(IMediaSample* sample);
  // Frees the front entry and sets the removal event. The queue must not be empty.
  void Pop();
  // Pops every entry.
  void Clear();
  LONG Count();
  // The oldest entry, or null. Stays valid until the consumer pops it.
  QueuedSample* Front();
  // Auto-reset, set after every Pop.
  HANDLE RemovedEvent() const { return removed_; }

 private:
  BlockAllocator allocate_;
  CCritSec lock_;
  std::list<std::unique_ptr<QueuedSample>> entries_;
  LONG count_ = 0;
  CAMEvent removed_;
};
