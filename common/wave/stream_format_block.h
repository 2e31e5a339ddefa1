// An owned stream format record in one block: the header followed by its own copy of the format
// bytes, the header's pointer pointing behind it. Packets, effectors and writers keep their
// formats so, independent of the record they were given.
#pragma once

#include <memory>

#include "common/wave/stream_position.h"

class WaveFormat;

class StreamFormatBlock {
 public:
  StreamFormatBlock() = default;
  StreamFormatBlock(StreamFormatBlock&&) = default;
  StreamFormatBlock& operator=(StreamFormatBlock&&) = default;
  StreamFormatBlock(const StreamFormatBlock&) = delete;
  StreamFormatBlock& operator=(const StreamFormatBlock&) = delete;

  // Copies the header and its `size` format bytes. A record without format bytes (size 0 or a null
  // pointer) is copied header only, with size 0 and a null pointer. E_POINTER for null,
  // E_OUTOFMEMORY (and empty) when the block can't be had.
  HRESULT Assign(const StreamFormat* format);
  // The wave record {1, 1, 1, flags, 40} holding `wave`.
  HRESULT AssignWave(const WaveFormat& wave, DWORD flags = 0);
  void Reset() { block_.reset(); }

  // Null while empty.
  StreamFormat* Get() { return reinterpret_cast<StreamFormat*>(block_.get()); }
  const StreamFormat* Get() const { return reinterpret_cast<const StreamFormat*>(block_.get()); }

 private:
  // Aligned for the header; the format bytes follow it.
  struct alignas(StreamFormat) Unit {
    BYTE bytes[sizeof(StreamFormat)];
  };
  std::unique_ptr<Unit[]> block_;
};
