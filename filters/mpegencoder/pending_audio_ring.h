// PendingAudioRing: the audio samples that the encoder could not take yet, held with a reference
// each in a fixed ring, oldest first. Its user serialises Push, Front and Pop; Held may be read
// from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "dshow/interfaces.h"

class PendingAudioRing {
 public:
  static constexpr int kMaxCapacity = 1024;

  // `capacity` is limited to 1..kMaxCapacity.
  explicit PendingAudioRing(int capacity);
  ~PendingAudioRing() { Clear(); }
  PendingAudioRing(const PendingAudioRing&) = delete;
  PendingAudioRing& operator=(const PendingAudioRing&) = delete;

  // Holds `sample` at the end: 0, or -1 (nothing held) when the ring is full.
  int Push(IMediaSample* sample);
  // The oldest sample held, or null; the ring keeps its reference.
  IMediaSample* Front() const;
  // Releases the oldest sample and moves on; nothing when the ring is empty.
  void Pop();
  void Clear();

  int Capacity() const { return capacity_; }
  int64_t Held() const { return pushed_.load() - popped_.load(); }
  bool Empty() const { return Held() == 0; }
  bool Full() const { return Held() >= capacity_; }

 private:
  struct Entry {
    bool occupied = false;
    IMediaSample* sample = nullptr;
  };
  std::array<Entry, kMaxCapacity> entries_{};
  int capacity_;
  int write_ = 0;
  int read_ = 0;
  std::atomic<int64_t> pushed_{0};
  std::atomic<int64_t> popped_{0};
};
