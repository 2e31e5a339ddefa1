#include "engine/core/envelope_state.h"

#include <algorithm>

size_t EnvelopeState::FirstAtOrAfter(int64_t position) const {
  return static_cast<size_t>(std::lower_bound(points.begin(), points.end(), position,
                                              [](const EnvelopePoint& p, int64_t x) { return p.position < x; }) -
                             points.begin());
}

size_t EnvelopeState::FirstAfter(int64_t position) const {
  return static_cast<size_t>(std::upper_bound(points.begin(), points.end(), position,
                                              [](int64_t x, const EnvelopePoint& p) { return x < p.position; }) -
                             points.begin());
}

int64_t EnvelopeState::DistanceOf(size_t index) const {
  const int64_t previous = index ? points[index - 1].position : 0;
  // Wraps like the signed difference would, without undefined behaviour.
  return static_cast<int64_t>(static_cast<uint64_t>(points[index].position) - static_cast<uint64_t>(previous));
}

namespace {

// The value at `position` given `after`, the index of the first point beyond it (size() when none).
float ValueBefore(const std::vector<EnvelopePoint>& points, size_t after, int64_t position) {
  const size_t right = after == points.size() ? after - 1 : after;
  const EnvelopePoint& r = points[right];
  if (right == 0 || position >= points.back().position) return r.value;
  const EnvelopePoint& l = points[right - 1];
  if (l.position == r.position) return r.value;
  // From the left point in double: l ≤ position < r, so both unsigned differences are exact.
  const double span = static_cast<double>(static_cast<uint64_t>(r.position) - static_cast<uint64_t>(l.position));
  const double offset = static_cast<double>(static_cast<uint64_t>(position) - static_cast<uint64_t>(l.position));
  return static_cast<float>(l.value + (static_cast<double>(r.value) - l.value) * (offset / span));
}

}  // namespace

float EnvelopeState::ValueAt(int64_t position) const {
  if (points.empty()) return defaultValue;
  return ValueBefore(points, FirstAfter(position), position);
}

void EnvelopeState::ValuesAt(int64_t first, size_t count, float* out) const {
  if (points.empty()) {
    std::fill_n(out, count, defaultValue);
    return;
  }
  size_t after = FirstAfter(first);
  int64_t position = first;
  for (size_t k = 0; k < count; ++k, ++position) {
    while (after < points.size() && points[after].position <= position) ++after;
    out[k] = ValueBefore(points, after, position);
  }
}

EnvelopeStateCell::EnvelopeStateCell() : EnvelopeStateCell(std::make_shared<const EnvelopeState>()) {}

EnvelopeStateCell::EnvelopeStateCell(std::shared_ptr<const EnvelopeState> initial) : owned_(std::move(initial)) {
  current_.store(owned_.get(), std::memory_order_seq_cst);
}

std::shared_ptr<const EnvelopeState> EnvelopeStateCell::Share() const {
  // Inside the read section the state is still owned by the cell, so its count is above zero.
  return Read([](const EnvelopeState& state) { return state.shared_from_this(); });
}

HRESULT EnvelopeStateCell::Publish(std::shared_ptr<const EnvelopeState> next) {
  if (!next) return E_POINTER;
  std::lock_guard<std::mutex> lock(writer_);
  try {
    PublishLocked(std::move(next));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void EnvelopeStateCell::PublishLocked(std::shared_ptr<const EnvelopeState> next) {
  retired_.reserve(retired_.size() + 1);  // the only step that can fail, taken before any change
  current_.store(next.get(), std::memory_order_seq_cst);
  retired_.push_back(std::move(owned_));
  owned_ = std::move(next);
  // A reader that enters after this load sees the store above, so no one still reads a retired
  // state; when readers are inside, the retired states wait for a later edit or the destructor.
  if (readers_.load(std::memory_order_seq_cst) == 0) retired_.clear();
}
