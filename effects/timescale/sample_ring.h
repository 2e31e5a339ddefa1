// A first-in first-out window of float samples in one zero-filled block: samples are appended at
// the back, dropped from the front and read in place from the front. Dropping moves nothing until
// the dropped part outgrows the held part, so each sample is copied about once; the block grows
// only when the held samples no longer fit. The zero fill comes from calloc, so pages the window
// never reaches are never touched.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

class SampleRing {
 public:
  // `capacity` samples, all zero. Throws std::bad_alloc when the block can't be had.
  explicit SampleRing(size_t capacity = 0);

  size_t Size() const { return size_; }
  size_t Capacity() const { return capacity_; }
  float* Data() { return data_.get() + head_; }
  const float* Data() const { return data_.get() + head_; }
  float operator[](size_t i) const { return data_[head_ + i]; }

  void Push(float x) {
    if (head_ + size_ == capacity_) MakeRoom(1);
    data_[head_ + size_++] = x;
  }
  // `count` samples read at `from`, `from + stride`, ...
  void Append(const float* from, size_t count, size_t stride = 1);
  void AppendZeros(size_t count);
  // Room for `count` more samples behind the held ones; the pointer to the first of them.
  float* Extend(size_t count);
  void Drop(size_t count);
  void Clear() {
    head_ = 0;
    size_ = 0;
  }

 private:
  struct Free {
    void operator()(float* p) const { std::free(p); }
  };
  void MakeRoom(size_t count);

  std::unique_ptr<float[], Free> data_;
  size_t capacity_ = 0;
  size_t head_ = 0;
  size_t size_ = 0;
};
