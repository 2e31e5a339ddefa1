// A stream format held as one block: the header followed by its format bytes, the header's format
// pointer pointing right behind it.
#pragma once

#include <memory>

#include "common/wave/stream_position.h"
#include "kernel/types.h"

class PacketFormat {
 public:
  // The largest format part accepted: a wave format record with the most extension bytes.
  static constexpr DWORD kMaxFormatBytes = 18 + 0xFFFF;

  // Header {1, 1, 1, 0, 40} and 40 zero bytes.
  PacketFormat();

  // A one-block copy of `source`; header only (null format pointer) when it has no format bytes.
  // False, unchanged, for a format part beyond kMaxFormatBytes or when memory can't be had.
  bool Assign(const StreamFormat& source);

  const StreamFormat* Get() const { return reinterpret_cast<const StreamFormat*>(block_.get()); }
  // Block align and rate of the wave format; 0 when the format is none.
  DWORD BlockAlign() const;
  DWORD SampleRate() const;

 private:
  std::unique_ptr<BYTE[]> block_;
};
