#include "effects/timescale/frame_pool.h"

FramePool::FramePool(size_t floats) : floats_(floats) {}

float* FramePool::Take() {
  if (free_.empty()) {
    auto chunk = std::make_unique<float[]>(next_ * floats_);
    free_.reserve(free_.size() + next_);
    // Handed out from the chunk's start, so the first buffers taken are the first in memory.
    for (size_t i = next_; i-- > 0;) free_.push_back(chunk.get() + i * floats_);
    chunks_.push_back(std::move(chunk));
    buffers_ += next_;
    next_ *= 2;
  }
  float* frame = free_.back();
  free_.pop_back();
  return frame;
}
