/*
 * Turns the mode data of page 0x2A into separate flags and speeds. It finds the page behind the
 * 8-byte header and the block descriptors, then decodes as far as the page reaches; a field out of
 * reach keeps its 0xFF.
 */
#include "cd/rip/rip_capabilities.h"

#include <algorithm>
#include <cstring>

#include "kernel/byte_reader.h"

namespace cdrip {

namespace {

// Writes one byte per listed bit, in list order, so `out` needs room for the whole list: 0x05 with
// {2, 1, 0} gives 1, 0, 1.
void Bits(const uint8_t byte, std::initializer_list<int> bits, uint8_t* out) {
  for (int bit : bits) *out++ = static_cast<uint8_t>((byte >> bit) & 1);
}

}  // namespace

int DecodeCapabilities(const uint8_t* modeData, size_t size, DriveCapabilities* out) {
  std::memset(out, 0xFF, sizeof *out);
  if (size < 8) return 25;
  const vs::kernel::ByteReader in({modeData, size});
  const size_t blockDescriptors = in.U16BeAt(6);
  if (blockDescriptors > 8) return 25;
  const size_t start = 8 + blockDescriptors;
  if (start + 2 > size) return 25;
  const uint8_t* page = modeData + start;
  auto word = [&](size_t at) { return in.U16BeAt(start + at); };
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
  // The page length counts from byte 2, so the word at byte 8 needs a length of 8. A length of 12
  // still reaches bufferSize in bytes 12 and 13, but not currentReadSpeed.
  if (length > 7) out->maxReadSpeed = word(8);
  if (length > 9) out->volumeLevels = word(10);
  if (length > 11) out->bufferSize = word(12);
  if (length > 13) out->currentReadSpeed = word(14);
  if (length > 17) out->maxWriteSpeed = word(18);
  if (length >= 20) out->currentWriteSpeed = word(20);
  return 1;
}

}  // namespace cdrip
