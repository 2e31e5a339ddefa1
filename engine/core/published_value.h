// A small value that the editor replaces while playback threads read it: every read sees one whole
// value, old or new, and never waits for a writer.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

template <typename T>
class PublishedValue {
 public:
  explicit PublishedValue(const T& initial = T()) : owned_(std::make_unique<T>(initial)) { current_.store(owned_.get()); }
  PublishedValue(const PublishedValue&) = delete;
  PublishedValue& operator=(const PublishedValue&) = delete;

  T Load() const {
    readers_.fetch_add(1, std::memory_order_seq_cst);
    const T value = *current_.load(std::memory_order_seq_cst);
    readers_.fetch_sub(1, std::memory_order_seq_cst);
    return value;
  }

  // Writers serialise among themselves; a replaced value is freed once no reader is inside.
  void Store(const T& value) {
    auto next = std::make_unique<T>(value);
    std::lock_guard<std::mutex> lock(writer_);
    retired_.reserve(retired_.size() + 1);
    current_.store(next.get(), std::memory_order_seq_cst);
    retired_.push_back(std::move(owned_));
    owned_ = std::move(next);
    if (readers_.load(std::memory_order_seq_cst) == 0) retired_.clear();
  }

 private:
  mutable std::atomic<int> readers_{0};
  std::atomic<const T*> current_{nullptr};
  std::mutex writer_;
  std::unique_ptr<T> owned_;
  std::vector<std::unique_ptr<T>> retired_;
};
