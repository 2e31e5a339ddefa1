// The sample carriers of the spectral core: a ring of float samples, a bank of four analysis
// windows of one length, and a reader that hands out fixed-length frames of a ring.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

// Memory whose bytes are zero without being written: large blocks come from the kernel as pages
// not touched until used, so a ring that is sized but never filled costs no memory traffic.
void* AllocateZeroed(size_t bytes);
void FreeZeroed(void* block, size_t bytes) noexcept;

// For vectors of plain values: a value-initialised element is the allocation's zero, not a write.
// An element added within the capacity a vector already holds keeps what that memory held.
template <typename T>
struct ZeroedAllocator {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
  using value_type = T;
  ZeroedAllocator() = default;
  template <typename U>
  ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}
  T* allocate(size_t count) { return static_cast<T*>(AllocateZeroed(count * sizeof(T))); }
  void deallocate(T* block, size_t count) noexcept { FreeZeroed(block, count * sizeof(T)); }
  template <typename U>
  void construct(U*) noexcept {}
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
  friend bool operator==(const ZeroedAllocator&, const ZeroedAllocator&) { return true; }
};

// A ring of float samples. It cannot tell full from empty once the write position has wrapped onto
// the read position, so its users keep the count below the capacity.
class SampleRing {
 public:
  // Empty, storage all zeros.
  void Resize(int capacity);
  int Capacity() const { return static_cast<int>(storage_.size()); }

  void Push(const float* values, int count);
  // As Push, but the slots keep what they held: for samples nobody reads from the ring.
  void Skip(int count);
  int Count() const;
  // Drops `count` samples from the read side, setting their slots to 0 when `clear`.
  void Consume(int count, bool clear);
  // `count` consecutive samples beginning `offset` after the read position (offset may be
  // negative); valid until the next call on the ring. A block that wraps is copied to scratch.
  float* GetBlock(int offset, int count);
  // Writes a block from GetBlock, changed in place, back into the storage.
  void PutBackBlock();
  // Copies the `count` oldest samples to `out` and drops them, clearing their slots.
  void PopInto(float* out, int count);

  uint32_t ReadPosition() const { return read_; }
  uint32_t WritePosition() const { return write_; }
  bool Wrapped() const { return wrapped_; }
  using Slots = std::vector<float, ZeroedAllocator<float>>;
  const Slots& Storage() const { return storage_; }

 private:
  void SettleWrite();
  // Push, or Skip for null values.
  void Write(const float* values, int count);

  uint32_t read_ = 0;
  uint32_t write_ = 0;
  int blockPosition_ = 0;
  bool wrapped_ = false;
  Slots storage_;
  // Only ever read where GetBlock wrote it.
  Slots scratch_;
};

enum WindowIndex { kHannWindow = 0, kHammingWindow = 1, kBlackmanWindow = 2, kThreeTermWindow = 3 };

// Hann, Hamming, Blackman and a three-term window of one length, symmetric
// (t = 2 pi i / (n - 1)), changed only when the length changes. The windows of a length are built
// once per process and shared by every bank of that length: building one takes extended-precision
// cosines, slower than a whole learning frame.
class WindowBank {
 public:
  void Resize(int n);
  int Length() const { return length_; }
  const std::vector<float>& Window(int index) const { return *windows_[static_cast<size_t>(index)]; }
  // The shared window `index` (kHannWindow ..) of length n.
  static std::shared_ptr<const std::vector<float>> Shared(int index, int n);

  static void BuildHannWindow(std::vector<float>& window, int n);
  static void BuildHammingWindow(std::vector<float>& window, int n);
  static void BuildBlackmanWindow(std::vector<float>& window, int n);
  static void BuildThreeTermWindow(std::vector<float>& window, int n);

 private:
  int length_ = 0;
  std::array<std::shared_ptr<const std::vector<float>>, 4> windows_ = {Shared(0, 0), Shared(1, 0), Shared(2, 0),
                                                                       Shared(3, 0)};
};

// Frames of N samples over its own ring: frame `index` begins index * N + offset A - offset B
// samples after the read position, so consecutive frames share offset B samples.
class FrameReader {
 public:
  void SetFrame(int length, int offsetA, int offsetB);
  int FrameLength() const { return frameLength_; }
  int OffsetA() const { return offsetA_; }
  int OffsetB() const { return offsetB_; }
  int FramesReady() const { return framesReady_; }
  void SetFramesReady(int frames) { framesReady_ = frames; }
  SampleRing& Ring() { return ring_; }
  const SampleRing& Ring() const { return ring_; }
  WindowBank& Bank() { return bank_; }

  // Window type 1 Hann, 2 Hamming, 3 Blackman, 4 three-term; any other value copies the frame as it
  // is. `out` holds N values afterwards.
  void ReadFrame(int index, std::vector<float>& out, int windowType);
  // Drops one frame (N - offset B samples, slots kept) when one is ready.
  void Advance();

 private:
  int frameLength_ = 0;
  int offsetA_ = 0;
  int offsetB_ = 0;
  int framesReady_ = 0;
  SampleRing ring_;
  WindowBank bank_;
};

// The energy sum of w^2 of a learning window: type 1..4 as ReadFrame takes them, a rectangular
// window (n) for any other.
double WindowEnergy(int windowType, int n);
