/*
 * Queues floats in one contiguous heap block: samples enter at the tail and leave by advancing
 * head_. Every append goes through Extend, which compacts or grows the block when the tail lacks
 * room, so earlier pointers into it may go stale.
 */
#include "effects/timescale/sample_ring.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

float* ZeroFloats(size_t count) {
  void* p = std::calloc(std::max<size_t>(count, 1), sizeof(float));
  if (!p) throw std::bad_alloc();
  return static_cast<float*>(p);
}

}  // namespace

SampleRing::SampleRing(size_t capacity) : data_(ZeroFloats(capacity)), capacity_(capacity) {}

void SampleRing::MakeRoom(size_t count) {
  if (size_ + count <= capacity_) {
    std::memmove(data_.get(), data_.get() + head_, size_ * sizeof(float));
    head_ = 0;
    return;
  }
  const size_t grown = std::max(capacity_ * 2, size_ + count);
  // Allocated before any member changes, so a bad_alloc leaves the queue intact.
  std::unique_ptr<float[], Free> bigger(ZeroFloats(grown));
  std::memcpy(bigger.get(), data_.get() + head_, size_ * sizeof(float));
  data_ = std::move(bigger);
  capacity_ = grown;
  head_ = 0;
}

float* SampleRing::Extend(size_t count) {
  if (head_ + size_ + count > capacity_) MakeRoom(count);
  float* at = data_.get() + head_ + size_;
  size_ += count;
  return at;
}

void SampleRing::Append(const float* from, size_t count, size_t stride) {
  float* at = Extend(count);
  if (stride == 1) {
    std::memcpy(at, from, count * sizeof(float));
  } else {
    for (size_t i = 0; i < count; ++i) at[i] = from[i * stride];
  }
}

// Reused space can still hold dropped samples, hence the explicit clear.
void SampleRing::AppendZeros(size_t count) { std::memset(Extend(count), 0, count * sizeof(float)); }

void SampleRing::Drop(size_t count) {
  count = std::min(count, size_);
  head_ += count;
  size_ -= count;
  if (size_ == 0) {
    head_ = 0;
  } else if (head_ >= size_ && head_ >= 4096) {
    // At least as many floats were dropped as are moved, which keeps the copying cheap: head_ 5000
    // with 3000 left compacts, with 6000 left it waits.
    std::memmove(data_.get(), data_.get() + head_, size_ * sizeof(float));
    head_ = 0;
  }
}
