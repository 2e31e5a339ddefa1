/*
 * Builds header and format bytes as one heap block, so that replacing one pointer replaces both.
 * The constructor and Assign share MakeBlock.
 */
#include "streams/packet_format.h"

#include <cstring>
#include <new>

#include "common/wave/wave_format.h"

namespace {

// The header is padded so that the format bytes behind it start aligned for any field.
constexpr size_t kHeaderBytes = (sizeof(StreamFormat) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                                alignof(std::max_align_t);

// The block starts zeroed, so null `bytes` with a size leaves a zero format part.
std::unique_ptr<BYTE[]> MakeBlock(const StreamFormat& header, const void* bytes, DWORD size) {
  std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[kHeaderBytes + size]());
  if (!block) {
    return nullptr;
  }
  StreamFormat copy = header;
  copy.size = size;
  // Must point into this block, because the source's bytes may not live as long.
  copy.format = size ? block.get() + kHeaderBytes : nullptr;
  std::memcpy(block.get(), &copy, sizeof copy);
  if (size && bytes) {
    std::memcpy(block.get() + kHeaderBytes, bytes, size);
  }
  return block;
}

}  // namespace

PacketFormat::PacketFormat() {
  StreamFormat header;
  header.size = WaveFormat::kSize;
  block_ = MakeBlock(header, nullptr, WaveFormat::kSize);
  if (!block_) {
    throw std::bad_alloc();
  }
}

bool PacketFormat::Assign(const StreamFormat& source) {
  // Without a format pointer the stated size is ignored.
  const DWORD size = source.format ? source.size : 0;
  if (size > kMaxFormatBytes) {
    return false;
  }
  // The new block is finished before the old one goes, so `source` may be this object's own
  // format.
  std::unique_ptr<BYTE[]> block = MakeBlock(source, source.format, size);
  if (!block) {
    return false;
  }
  block_ = std::move(block);
  return true;
}

DWORD PacketFormat::BlockAlign() const {
  const WaveFormat* wave = Get()->Wave();
  return wave ? wave->BlockAlign() : 0;
}

DWORD PacketFormat::SampleRate() const {
  const WaveFormat* wave = Get()->Wave();
  return wave ? wave->SamplesPerSec() : 0;
}
