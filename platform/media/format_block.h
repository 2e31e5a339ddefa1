// An owned copy of a wave format: the 18-byte header and its extra bytes in one block.
#pragma once

#include <optional>
#include <vector>

#include "media/wave_format.h"

namespace vs::media {

// Bytes a format occupies: PCM has no extra bytes whatever its cbSize says.
size_t FormatSize(const WAVEFORMATEX& format);

class FormatBlock {
 public:
  explicit FormatBlock(const WAVEFORMATEX& header, size_t extraBytes = 0);
  // A copy of the format at `format`, or nothing when its size exceeds `available`.
  static std::optional<FormatBlock> Copy(const WAVEFORMATEX* format, size_t available);

  const WAVEFORMATEX& Header() const { return *reinterpret_cast<const WAVEFORMATEX*>(bytes_.data()); }
  WAVEFORMATEX& Header() { return *reinterpret_cast<WAVEFORMATEX*>(bytes_.data()); }
  BYTE* Extra() { return bytes_.data() + sizeof(WAVEFORMATEX); }
  const BYTE* Extra() const { return bytes_.data() + sizeof(WAVEFORMATEX); }
  const BYTE* Data() const { return bytes_.data(); }
  size_t Size() const { return bytes_.size(); }
  bool operator==(const FormatBlock& other) const { return bytes_ == other.bytes_; }

 private:
  std::vector<BYTE> bytes_;
};

// Same format, extra bytes included (PCM's cbSize ignored).
bool SameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b);

}  // namespace vs::media
