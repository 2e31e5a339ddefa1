/*
 * Push fills the slot at write_ and Pop empties the one at read_, both wrapping at capacity_, so
 * the occupied flags alone tell a full ring from an empty one.
 */
#include "filters/mpegencoder/pending_audio_ring.h"

#include <algorithm>

PendingAudioRing::PendingAudioRing(int capacity) : capacity_(std::clamp(capacity, 1, kMaxCapacity)) {}

int PendingAudioRing::Push(IMediaSample* sample) {
  Entry& entry = entries_[static_cast<size_t>(write_)];
  if (!sample || entry.occupied) return -1;
  sample->AddRef();
  entry.sample = sample;
  entry.occupied = true;
  write_ = (write_ + 1) % capacity_;
  pushed_.fetch_add(1);
  return 0;
}

IMediaSample* PendingAudioRing::Front() const {
  const Entry& entry = entries_[static_cast<size_t>(read_)];
  return entry.occupied ? entry.sample : nullptr;
}

void PendingAudioRing::Pop() {
  Entry& entry = entries_[static_cast<size_t>(read_)];
  if (!entry.occupied) return;
  IMediaSample* sample = entry.sample;
  entry.sample = nullptr;
  entry.occupied = false;
  read_ = (read_ + 1) % capacity_;
  popped_.fetch_add(1);
  // The slot is cleared and counted before Release, which may run the sample's own code.
  sample->Release();
}

void PendingAudioRing::Clear() {
  while (Front()) Pop();
}
