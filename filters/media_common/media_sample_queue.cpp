/*
 * Copies incoming media samples into memory blocks of their own and keeps the copies in arrival
 * order for a consumer. Push does the copying on the producer's thread, Front lends out the oldest
 * entry, and Pop frees it and then signals the removal event. The list and its count change
 * together under one lock.
 */
#include "filters/media_common/media_sample_queue.h"

#include <cstring>
#include <new>

#include "kernel/errors.h"

QueuedSample::~QueuedSample() {
  if (block_) {
    GlobalUnlock(block_);
    GlobalFree(block_);
  }
}

MediaSampleQueue::MediaSampleQueue(BlockAllocator allocate) : allocate_(allocate) {}

MediaSampleQueue::~MediaSampleQueue() { Clear(); }

HRESULT MediaSampleQueue::Push(IMediaSample* sample) {
  // The copy is made outside the lock: only the list and the count need it.
  auto entry = std::unique_ptr<QueuedSample>(new (std::nothrow) QueuedSample);
  if (!entry) return E_OUTOFMEMORY;
  if (sample) {
    const LONG length = sample->GetActualDataLength();
    if (length <= 0) return S_OK;
    BYTE* payload = nullptr;
    const HRESULT hr = sample->GetPointer(&payload);
    if (FAILED(hr)) return hr;
    entry->block_ = allocate_(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(length));
    if (!entry->block_) return E_OUTOFMEMORY;
    entry->data = static_cast<BYTE*>(GlobalLock(entry->block_));
    if (!entry->data) return E_OUTOFMEMORY;
    std::memcpy(entry->data, payload, static_cast<size_t>(length));
    entry->readPosition = entry->data;
    entry->size = entry->remaining = static_cast<DWORD>(length);
    entry->syncPoint = sample->IsSyncPoint() == S_OK;
  }
  CAutoLock lock(&lock_);
  try {
    entries_.push_back(std::move(entry));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  ++count_;
  return S_OK;
}

void MediaSampleQueue::Pop() {
  {
    CAutoLock lock(&lock_);
    if (entries_.empty()) return;
    entries_.pop_front();
    --count_;
  }
  // Set after the lock is released, so a thread woken by the event can take the lock at once.
  removed_.Set();
}

void MediaSampleQueue::Clear() {
  while (Count() > 0) Pop();
}

LONG MediaSampleQueue::Count() {
  CAutoLock lock(&lock_);
  return count_;
}

QueuedSample* MediaSampleQueue::Front() {
  CAutoLock lock(&lock_);
  // Later pushes move neither the list's nodes nor the entries they own, so the pointer can be
  // used outside the lock.
  return entries_.empty() ? nullptr : entries_.front().get();
}
