#include "cd/rip/rip_capabilities.h"

#include <algorithm>
#include <cstring>

namespace cdrip {

namespace {

void Bits(const uint8_t byte, std::initializer_list<int> bits, uint8_t* out) {
  for (int bit : bits) *out++ = static_cast<uint8_t>((byte >> bit) & 1);
}

uint16_t Word(const uint8_t* page, int at) { return static_cast<uint16_t>(page[at] << 8 | page[at + 1]); }

}  // namespace

int DecodeCapabilities(const uint8_t* modeData, size_t size, DriveCapabilities* out) {
  std::memset(out, 0xFF, sizeof *out);
  if (size < 8) return 25;
  const size_t blockDescriptors = static_cast<size_t>(modeData[6] << 8 | modeData[7]);
  if (blockDescriptors > 8) return 25;
  const size_t start = 8 + blockDescriptors;
  if (start + 2 > size) return 25;
  const uint8_t* page = modeData + start;
  // The page length the data holds: a drive may claim more than it sent.
  const int length = static_cast<int>(std::min<size_t>(page[1], size - start - 2));
  if (length >= 1) Bits(page[2], {2, 1, 0}, out->readFlags);
  if (length >= 2) Bits(page[3], {2, 1, 0}, out->writeFlags);
  if (length >= 3) Bits(page[4], {6, 5, 4, 3, 2, 1, 0}, out->byte4Flags);
  if (length >= 4) {
    out->byte5Bit7 = static_cast<uint8_t>(page[5] >> 7);
    Bits(page[5], {6, 5, 4, 3, 2, 1, 0}, out->byte5Flags);
  }
  if (length >= 5) {
    out->loadingMechanism = static_cast<uint8_t>(page[6] >> 5);
    Bits(page[6], {3, 2, 1, 0}, out->byte6Flags);
  }
  if (length >= 6) Bits(page[7], {3, 2, 1, 0}, out->byte7Flags);
  if (length > 7) out->maxReadSpeed = Word(page, 8);
  if (length > 9) out->volumeLevels = Word(page, 10);
  if (length > 11) out->bufferSize = Word(page, 12);
  if (length > 13) out->currentReadSpeed = Word(page, 14);
  if (length > 17) out->maxWriteSpeed = Word(page, 18);
  if (length >= 20) out->currentWriteSpeed = Word(page, 20);
  return 1;
}

}  // namespace cdrip
