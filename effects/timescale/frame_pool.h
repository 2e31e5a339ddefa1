// Spectrum frame buffers of one channel's phase vocoder: a free list over chunks of fixed-size
// buffers. Chunks double in count (32 buffers first); buffers return to the free list, and only
// the pool frees memory, all of it at once when it is destroyed.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

class FramePool {
 public:
  static constexpr size_t kFirstChunk = 32;

  // Buffers of `floats` floats each. Throws std::bad_alloc when a chunk can't be had.
  explicit FramePool(size_t floats);
  FramePool(const FramePool&) = delete;
  FramePool& operator=(const FramePool&) = delete;

  float* Take();
  void Give(float* frame) { free_.push_back(frame); }

  size_t Floats() const { return floats_; }
  size_t Buffers() const { return buffers_; }
  size_t FreeBuffers() const { return free_.size(); }
  size_t Bytes() const { return buffers_ * floats_ * sizeof(float); }

 private:
  size_t floats_;
  size_t next_ = kFirstChunk;
  size_t buffers_ = 0;
  std::vector<std::unique_ptr<float[]>> chunks_;
  std::vector<float*> free_;
};
