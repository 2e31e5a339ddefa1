/*
 * Holds the sample storage of the spectral code: zeroed memory, a float ring on top of it, cached
 * window tables and a reader that joins the two. Samples enter the ring at the write position;
 * GetBlock looks at them without moving the read position, and Consume or PopInto drops them.
 * FrameReader places its frames relative to that read position and windows them only while its
 * bank has the frame's length, so the bank must be resized along with SetFrame. Finished windows
 * are kept in one process-wide map under a mutex.
 */
#include "effects/spectral/sample_ring.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <map>
#include <mutex>
#include <utility>

namespace {

// Blocks from this size on are mapped pages of their own.
constexpr size_t kMappedBytes = size_t{256} << 10;

}  // namespace

// Anonymous private mappings and calloc both give zeroed bytes. The size alone decides between
// them, so nothing about the choice is stored with the block.
void* AllocateZeroed(size_t bytes) {
  if (bytes >= kMappedBytes) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return block;
  }
  // calloc may return null for zero bytes, which would be taken for a failed allocation; hence at
  // least one byte.
  void* block = std::calloc(std::max<size_t>(bytes, 1), 1);
  if (!block) throw std::bad_alloc();
  return block;
}

void FreeZeroed(void* block, size_t bytes) noexcept {
  if (!block) return;
  // The threshold that chose the allocator chooses the release, so `bytes` must be the size asked
  // for at allocation. 65536 floats are 262144 bytes, exactly the threshold, and were mapped.
  if (bytes >= kMappedBytes) {
    munmap(block, bytes);
  } else {
    std::free(block);
  }
}

void SampleRing::Resize(int capacity) {
  if (capacity < 0) capacity = 0;
  // A fresh block, so that every slot is zero without a pass over it.
  Slots zeroed(static_cast<size_t>(capacity));
  storage_.swap(zeroed);
  // With scratch as long as the ring, the resize in GetBlock needs no new memory for a block that
  // fits the ring.
  if (scratch_.size() != storage_.size()) scratch_.resize(storage_.size());
  read_ = write_ = 0;
}

void SampleRing::Push(const float* values, int count) { Write(values, count); }

void SampleRing::Skip(int count) { Write(nullptr, count); }

// Copies in pieces that end at the end of the storage. With capacity 8 and write_ at 6, four
// values go to slots 6, 7, 0 and 1, and write_ ends at 2. Free room is not checked: values beyond
// it overwrite unread samples.
void SampleRing::Write(const float* values, int count) {
  const uint32_t capacity = static_cast<uint32_t>(storage_.size());
  if (capacity == 0) return;
  while (count > 0) {
    // A run that ends exactly at the end leaves write_ equal to the capacity; it is folded back
    // here, by the next write.
    if (write_ >= capacity) write_ %= capacity;
    const int run = std::min<int>(count, static_cast<int>(capacity - write_));
    if (values) {
      std::memcpy(storage_.data() + write_, values, sizeof(float) * static_cast<size_t>(run));
      values += run;
    }
    write_ += static_cast<uint32_t>(run);
    count -= run;
  }
}

int SampleRing::Count() const {
  // With capacity 8, write_ 2 and read_ 6 the difference is -4, and one turn of the ring makes it
  // 4.
  int count = static_cast<int>(write_) - static_cast<int>(read_);
  while (count < 0) count += Capacity();
  return count;
}

void SampleRing::Consume(int count, bool clear) {
  const uint32_t capacity = static_cast<uint32_t>(storage_.size());
  if (capacity == 0 || count <= 0) return;
  if (clear) {
    // The slots up to the end of the storage; the rest is cleared from slot 0. Capacity 8, read_ 6
    // and count 5 clear slots 6 and 7, then 0 to 2, and read_ becomes 3.
    const uint32_t first = std::min<uint32_t>(static_cast<uint32_t>(count), capacity - std::min(read_, capacity));
    std::fill_n(storage_.data() + read_, first, 0.0f);
    if (first < static_cast<uint32_t>(count)) std::fill_n(storage_.data(), std::min<uint32_t>(count - first, capacity), 0.0f);
  }
  read_ += static_cast<uint32_t>(count);
  if (read_ >= capacity) read_ %= capacity;
  SettleWrite();
}

// After 8 samples have gone in and out of a ring of 8, read_ is 0 and write_ still 8, which Count
// would report as 8 samples.
void SampleRing::SettleWrite() {
  // A write position left at the capacity while the read position came round to 0 means empty,
  // not full: the next push would wrap it anyway.
  if (read_ == 0 && write_ == storage_.size()) write_ = 0;
}

// Needs a capacity above zero and a count no larger than it. The read position stays where it is,
// and the position is worked out in int because a negative offset may take it below zero.
float* SampleRing::GetBlock(int offset, int count) {
  const int capacity = Capacity();
  int position = static_cast<int>(read_) + offset;
  while (position >= capacity) position -= capacity;
  while (position < 0) position += capacity;
  blockPosition_ = position;
  if (position + count <= capacity) {
    wrapped_ = false;
    // This points into the storage itself, so changes to the block take effect at once and
    // PutBackBlock has nothing to copy.
    return storage_.data() + position;
  }
  wrapped_ = true;
  // The size of scratch_ is also the record of the block's length, from which PutBackBlock works
  // out how much belongs at the start of the storage.
  scratch_.resize(static_cast<size_t>(count));
  const int head = capacity - position;
  std::memcpy(scratch_.data(), storage_.data() + position, sizeof(float) * static_cast<size_t>(head));
  std::memcpy(scratch_.data() + head, storage_.data(), sizeof(float) * static_cast<size_t>(count - head));
  return scratch_.data();
}

void SampleRing::PutBackBlock() {
  if (!wrapped_) return;
  const size_t head = storage_.size() - static_cast<size_t>(blockPosition_);
  std::memcpy(storage_.data() + blockPosition_, scratch_.data(), sizeof(float) * head);
  std::memcpy(storage_.data(), scratch_.data() + head, sizeof(float) * (scratch_.size() - head));
}

// The caller keeps count within Count(); nothing here stops the read position from passing the
// write position.
void SampleRing::PopInto(float* out, int count) {
  const uint32_t capacity = static_cast<uint32_t>(storage_.size());
  while (count > 0) {
    if (read_ >= capacity) read_ %= capacity;
    const int run = std::min<int>(count, static_cast<int>(capacity - read_));
    float* slots = storage_.data() + read_;
    std::memcpy(out, slots, sizeof(float) * static_cast<size_t>(run));
    std::fill_n(slots, run, 0.0f);
    read_ += static_cast<uint32_t>(run);
    out += run;
    count -= run;
  }
  // SettleWrite looks for a read position of 0, so one left at the capacity has to be wrapped
  // before it.
  if (read_ >= capacity && capacity) read_ %= capacity;
  SettleWrite();
}

namespace {

// t = 2 pi i / (n - 1): i as a float, 2 pi as a double, the division and the cosines in extended
// precision. A window of one point is 1. The formula is taken first in double precision, which
// differs from the extended value by less than kDoubleError: where that value lies farther than
// this from the middle between two floats, both round to the same float; only the rest is worked
// out in extended precision, which costs several times more.
constexpr double kDoubleError = 1e-13;

// Compares the value with the midpoints to both neighbouring floats. Around 0.5 they lie about
// 1.5e-8 below and 3e-8 above, far more than kDoubleError, so the extended formula is seldom
// needed.
bool RoundsAlike(double value, float rounded) {
  const double below = (static_cast<double>(rounded) + std::nextafter(rounded, -HUGE_VALF)) / 2;
  const double above = (static_cast<double>(rounded) + std::nextafter(rounded, HUGE_VALF)) / 2;
  return value - below > kDoubleError && above - value > kDoubleError;
}

template <typename Formula>
void BuildWindow(std::vector<float>& window, int n, Formula formula) {
  window.resize(static_cast<size_t>(std::max(n, 0)));
  // The general formula would divide 0 by n - 1 = 0 here.
  if (n == 1) {
    window[0] = 1.0f;
    return;
  }
  const double twoPi = 2.0 * std::acos(-1.0);
  for (int i = 0; i < n; ++i) {
    // Dividing by n - 1 puts the last point at 2 pi: for n = 5 the Hann values are 0, 0.5, 1, 0.5
    // and 0.
    const double quick = formula(twoPi * static_cast<double>(static_cast<float>(i)) / (n - 1));
    const float rounded = static_cast<float>(quick);
    if (RoundsAlike(quick, rounded)) {
      window[static_cast<size_t>(i)] = rounded;
      continue;
    }
    const long double t = static_cast<long double>(twoPi) * static_cast<long double>(static_cast<float>(i)) /
                          static_cast<long double>(n - 1);
    window[static_cast<size_t>(i)] = static_cast<float>(formula(t));
  }
}

}  // namespace

void WindowBank::BuildHannWindow(std::vector<float>& window, int n) {
  BuildWindow(window, n, [](auto t) { return 0.5f - 0.5f * std::cos(t); });
}

void WindowBank::BuildHammingWindow(std::vector<float>& window, int n) {
  const float a = 0.54f;
  // a and 1 - a are single precision even in the extended pass; a wider type for a would change
  // the window's values.
  BuildWindow(window, n, [a](auto t) { return a - (1 - a) * std::cos(t); });
}

void WindowBank::BuildBlackmanWindow(std::vector<float>& window, int n) {
  BuildWindow(window, n, [](auto t) { return 0.42 - 0.5 * std::cos(t) + 0.08 * std::cos(2 * t); });
}

// The three coefficients add up to 1 at the middle, and the ends come to about 0.438 rather than
// 0.
void WindowBank::BuildThreeTermWindow(std::vector<float>& window, int n) {
  BuildWindow(window, n,
              [](auto t) { return 0.5208971735 - 0.2810638602 * std::cos(t) + 0.1980389663 * std::cos(2 * t); });
}

std::shared_ptr<const std::vector<float>> WindowBank::Shared(int index, int n) {
  static std::mutex lock;
  static std::map<std::pair<int, int>, std::shared_ptr<const std::vector<float>>> built;
  n = std::max(n, 0);
  // Held while a window is being built, so that two threads asking for the same length do not both
  // build it.
  const std::lock_guard<std::mutex> hold(lock);
  // The lookup inserts a null entry, which is filled only after the build; if the build throws,
  // the next call tries again.
  auto& slot = built[{index, n}];
  if (!slot) {
    auto window = std::make_shared<std::vector<float>>();
    switch (index) {
      case kHannWindow: BuildHannWindow(*window, n); break;
      case kHammingWindow: BuildHammingWindow(*window, n); break;
      case kBlackmanWindow: BuildBlackmanWindow(*window, n); break;
      default: BuildThreeTermWindow(*window, n); break;
    }
    slot = std::move(window);
  }
  return slot;
}

void WindowBank::Resize(int n) {
  if (n == length_) return;
  length_ = n;
  for (int index = 0; index < 4; ++index) windows_[static_cast<size_t>(index)] = Shared(index, n);
}

void FrameReader::SetFrame(int length, int offsetA, int offsetB) {
  frameLength_ = length;
  offsetA_ = offsetA;
  offsetB_ = offsetB;
}

void FrameReader::ReadFrame(int index, std::vector<float>& out, int windowType) {
  const int n = frameLength_;
  // With n 1024, offset A 0 and offset B 256, frame 0 begins 256 samples before the read position.
  // Successive frames overlap through Advance, which moves the read position by n - offset B, here
  // 768.
  const float* block = ring_.GetBlock(index * n + offsetA_ - offsetB_, n);
  out.resize(static_cast<size_t>(n));
  if (windowType >= 1 && windowType <= 4 && bank_.Length() == n) {
    const float* w = bank_.Window(windowType - 1).data();
    for (int i = 0; i < n; ++i) out[static_cast<size_t>(i)] = block[i] * w[i];
  } else {
    std::memcpy(out.data(), block, sizeof(float) * static_cast<size_t>(n));
  }
  // The block is unchanged, so nothing needs to be put back.
}

void FrameReader::Advance() {
  if (framesReady_ <= 0) return;
  --framesReady_;
  ring_.Consume(frameLength_ - offsetB_, false);
}

// Takes the window from the shared map, so no bank is needed. Hann with n = 5 gives 0.25 + 1 +
// 0.25 = 1.5.
double WindowEnergy(int windowType, int n) {
  if (windowType < 1 || windowType > 4) return static_cast<double>(n);
  const auto window = WindowBank::Shared(windowType - 1, n);
  double energy = 0;
  for (float w : *window) energy += static_cast<double>(w) * w;
  return energy;
}
