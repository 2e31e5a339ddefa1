// One whole state of an envelope (its points and default value) and the copy-on-write cell that
// publishes states, so the mix reads while the editor writes automation during playback.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "kernel/errors.h"

// Absolute positions, in order, so that a look-up is a binary search and moving a point is explicit.
struct EnvelopePoint {
  int64_t position;
  float value;
};

// Never changed once published.
class EnvelopeState : public std::enable_shared_from_this<EnvelopeState> {
 public:
  EnvelopeState() = default;
  EnvelopeState(const EnvelopeState& other) : std::enable_shared_from_this<EnvelopeState>(), points(other.points), defaultValue(other.defaultValue) {}

  // Index of the first point at or after / strictly after `position`; size() when none.
  size_t FirstAtOrAfter(int64_t position) const;
  size_t FirstAfter(int64_t position) const;
  // The point's distance from the previous point (the first point's from 0).
  int64_t DistanceOf(size_t index) const;
  // The line between the surrounding points, the end values outside them, the default without points.
  float ValueAt(int64_t position) const;
  // ValueAt of `count` consecutive positions from `first`, into out[0 .. count-1]: one search.
  void ValuesAt(int64_t first, size_t count, float* out) const;

  std::vector<EnvelopePoint> points;
  float defaultValue = 0.0f;
};

// Readers never lock or wait: they announce themselves on a counter and take the published pointer.
// Writers serialise among themselves, publish a whole new state with one atomic store and free the
// states they replaced only once they see no reader inside.
class EnvelopeStateCell {
 public:
  EnvelopeStateCell();
  explicit EnvelopeStateCell(std::shared_ptr<const EnvelopeState> initial);
  EnvelopeStateCell(const EnvelopeStateCell&) = delete;
  EnvelopeStateCell& operator=(const EnvelopeStateCell&) = delete;

  template <typename Reader>
  auto Read(Reader&& reader) const {
    ReadSection section(readers_);
    return reader(*current_.load(std::memory_order_seq_cst));
  }

  // A reference that keeps the current state alive beyond a read; null only when out of memory.
  std::shared_ptr<const EnvelopeState> Share() const;

  // Runs `edit` on a copy of the current state and publishes the copy. E_OUTOFMEMORY when the copy
  // can't be made; the published state is then unchanged.
  template <typename Editor>
  HRESULT Edit(Editor&& edit) {
    std::lock_guard<std::mutex> lock(writer_);
    try {
      auto next = std::make_shared<EnvelopeState>(*owned_);
      edit(*next);
      PublishLocked(std::move(next));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  HRESULT Publish(std::shared_ptr<const EnvelopeState> next);

 private:
  class ReadSection {
   public:
    explicit ReadSection(std::atomic<int>& readers) : readers_(readers) { readers_.fetch_add(1, std::memory_order_seq_cst); }
    ~ReadSection() { readers_.fetch_sub(1, std::memory_order_seq_cst); }
    ReadSection(const ReadSection&) = delete;
    ReadSection& operator=(const ReadSection&) = delete;

   private:
    std::atomic<int>& readers_;
  };

  // Caller holds writer_; may throw std::bad_alloc before anything changed.
  void PublishLocked(std::shared_ptr<const EnvelopeState> next);

  mutable std::atomic<int> readers_{0};
  std::atomic<const EnvelopeState*> current_{nullptr};
  std::mutex writer_;
  std::shared_ptr<const EnvelopeState> owned_;
  std::vector<std::shared_ptr<const EnvelopeState>> retired_;
};
