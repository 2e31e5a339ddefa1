/*
 * Packs a format header and a copy of its format bytes into one zeroed allocation, so that both
 * move and are freed together.
 */
#include "common/wave/stream_format_block.h"

#include <cstring>
#include <new>

#include "common/wave/wave_format.h"

HRESULT StreamFormatBlock::Assign(const StreamFormat* format) {
  if (!format) return E_POINTER;
  const size_t bytes = format->format ? format->size : 0;
  // One unit holds the header and the bytes round up to whole units: with a 32-byte header, 40
  // bytes take two more, three in all.
  const size_t units = 1 + (bytes + sizeof(Unit) - 1) / sizeof(Unit);
  std::unique_ptr<Unit[]> block(new (std::nothrow) Unit[units]());
  if (!block) {
    block_.reset();
    return E_OUTOFMEMORY;
  }
  auto* header = new (block.get()) StreamFormat(*format);
  header->size = static_cast<DWORD>(bytes);
  header->format = nullptr;
  if (bytes) {
    header->format = block.get() + 1;
    std::memcpy(header->format, format->format, bytes);
  }
  // The source may live inside the block being replaced.
  block_ = std::move(block);
  return S_OK;
}

HRESULT StreamFormatBlock::AssignWave(const WaveFormat& wave, DWORD flags) {
  StreamFormat format;
  format.flags = flags;
  format.size = WaveFormat::kSize;
  format.format = const_cast<BYTE*>(wave.Bytes());
  return Assign(&format);
}
