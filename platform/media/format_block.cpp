/*
 * Sizes, copies and compares wave formats, counting PCM as a bare header. A block is built with
 * cbSize set to the number of extra bytes it carries.
 */
#include "media/format_block.h"

#include <cstring>

namespace vs::media {

size_t FormatSize(const WAVEFORMATEX& format) {
  return sizeof(WAVEFORMATEX) + (format.wFormatTag == WAVE_FORMAT_PCM ? 0 : format.cbSize);
}

FormatBlock::FormatBlock(const WAVEFORMATEX& header, size_t extraBytes)
    : bytes_(sizeof(WAVEFORMATEX) + extraBytes, 0) {
  std::memcpy(bytes_.data(), &header, sizeof(WAVEFORMATEX));
  Header().cbSize = static_cast<WORD>(extraBytes);
}

std::optional<FormatBlock> FormatBlock::Copy(const WAVEFORMATEX* format, size_t available) {
  // The whole header must be there before FormatSize reads its cbSize.
  if (format == nullptr || available < sizeof(WAVEFORMATEX)) return std::nullopt;
  const size_t size = FormatSize(*format);
  if (size > available) return std::nullopt;
  FormatBlock block(*format, size - sizeof(WAVEFORMATEX));
  std::memcpy(block.bytes_.data(), format, size);
  block.Header().cbSize = static_cast<WORD>(size - sizeof(WAVEFORMATEX));
  return block;
}

bool SameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
  const size_t size = FormatSize(a);
  if (size != FormatSize(b)) return false;
  // Leaves out cbSize, the header's last WORD, so 16 of the 18 bytes are compared.
  if (a.wFormatTag == WAVE_FORMAT_PCM) return std::memcmp(&a, &b, sizeof(WAVEFORMATEX) - sizeof(WORD)) == 0;
  return std::memcmp(&a, &b, size) == 0;
}

}  // namespace vs::media
