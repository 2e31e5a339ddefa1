// The sample memory of an audio packet: a zero-filled block it owns, or memory lent by a caller.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

#include "kernel/types.h"

class PacketBuffer {
 public:
  PacketBuffer() = default;
  PacketBuffer(const PacketBuffer&) = delete;
  PacketBuffer& operator=(const PacketBuffer&) = delete;

  // Replaces the memory by an owned zero-filled block (none for 0 bytes); false, with no memory
  // left, when it can't be had.
  bool Allocate(size_t bytes);
  // Grows or shrinks an owned block keeping its bytes, zero-filling growth; false, unchanged, when
  // the block is lent or can't be had.
  bool Reallocate(size_t oldBytes, size_t newBytes);
  // Drops owned memory and uses the caller's.
  void Lend(void* data);
  void Clear();

  BYTE* Data() const { return lent_ ? borrowed_ : owned_.get(); }
  bool IsLent() const { return lent_; }

 private:
  struct FreeDeleter {
    void operator()(BYTE* block) const { std::free(block); }
  };

  std::unique_ptr<BYTE, FreeDeleter> owned_;
  BYTE* borrowed_ = nullptr;
  bool lent_ = false;
};
