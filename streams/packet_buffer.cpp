/*
 * Switches between an owned, zero-filled heap block and a caller's pointer; lent_ tells which is
 * in use, and owned_ is empty while it is set.
 */
#include "streams/packet_buffer.h"

#include <cstring>

bool PacketBuffer::Allocate(size_t bytes) {
  Clear();
  if (bytes == 0) {
    return true;
  }
  owned_.reset(static_cast<BYTE*>(std::calloc(bytes, 1)));
  return owned_ != nullptr;
}

bool PacketBuffer::Reallocate(size_t oldBytes, size_t newBytes) {
  if (lent_) {
    return false;
  }
  if (newBytes == 0) {
    owned_.reset();
    return true;
  }
  BYTE* block = static_cast<BYTE*>(std::realloc(owned_.get(), newBytes));
  if (!block) {
    return false;
  }
  (void)owned_.release();
  // realloc has already disposed of the old block, so owned_ gave it up first; otherwise reset
  // would free it again.
  owned_.reset(block);
  if (newBytes > oldBytes) {
    std::memset(block + oldBytes, 0, newBytes - oldBytes);
  }
  return true;
}

void PacketBuffer::Lend(void* data) {
  owned_.reset();
  borrowed_ = static_cast<BYTE*>(data);
  lent_ = true;
}

void PacketBuffer::Clear() {
  owned_.reset();
  borrowed_ = nullptr;
  lent_ = false;
}
