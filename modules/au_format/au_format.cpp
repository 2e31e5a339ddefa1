/*
 * Builds and parses the 24-byte header and keeps the per-encoding facts in three switch tables.
 * ReadHeader takes the raw bytes, turns away encodings that DecodedForm does not list, then limits
 * the data size to the file before it checks ranges. WriteHeader goes the other way but leaves the
 * data size at 0, so its caller has to patch that field once the length is known. The three tables
 * cover the same nine codes, and a new encoding needs a row in each.
 */
#include "modules/au_format/au_format.h"

#include <algorithm>
#include <cstring>

#include "common/results.h"
#include "common/stream/stream_file.h"
#include "kernel/byte_reader.h"

namespace au {

namespace {

}  // namespace

bool DecodedForm(uint32_t encoding, uint16_t& tag, uint16_t& bits) {
  switch (encoding) {
    case kLinear8: tag = 1; bits = 8; return true;
    case kMulaw:
    case kLinear16:
    case kG721:
    case kAlaw: tag = 1; bits = 16; return true;
    case kLinear24: tag = 1; bits = 24; return true;
    case kLinear32: tag = 1; bits = 32; return true;
    case kFloat:
    // Doubles also give 32 bits, because Decode narrows them to float.
    case kDouble: tag = 3; bits = 32; return true;
    default: return false;
  }
}

uint32_t StorageHalves(uint32_t encoding) {
  switch (encoding) {
    case kMulaw:
    case kLinear8:
    case kAlaw: return 2;
    case kLinear16: return 4;
    case kLinear24: return 6;
    case kLinear32:
    case kFloat: return 8;
    case kDouble: return 16;
    // Counting in halves keeps this an integer: a stereo G.721 frame is 2 * 1 / 2 = 1 byte, a
    // stereo 16-bit frame 2 * 4 / 2 = 4 bytes.
    case kG721: return 1;
    default: return 0;
  }
}

const char* EncodingName(uint32_t encoding) {
  switch (encoding) {
    case kLinear8:
    case kLinear16:
    case kLinear24:
    case kLinear32: return "Au(Linear)";
    case kMulaw: return "mu-Law";
    case kAlaw: return "A-Law";
    case kG721: return "ADPCM(G.721)";
    case kFloat: return "32bitIEEEfloatingPoint";
    case kDouble: return "64bitIEEEfloatingPoint";
    default: return nullptr;
  }
}

std::array<uint8_t, kHeaderSize> WriteHeader(uint32_t encoding, uint32_t rate, uint32_t channels) {
  std::array<uint8_t, kHeaderSize> bytes{'.', 's', 'n', 'd'};
  const uint32_t fields[5] = {kHeaderSize, 0, encoding, rate, channels};
  for (int f = 0; f < 5; ++f) {
    // The most significant byte goes first: 44100 is 0x0000AC44 and is stored as 00 00 AC 44.
    for (int i = 0; i < 4; ++i) bytes[4 + 4 * f + i] = static_cast<uint8_t>(fields[f] >> (24 - 8 * i));
  }
  return bytes;
}

HRESULT ReadHeader(IStreamFile& file, Header& header) {
  header = Header{};
  file.Seek(0, 0);
  uint8_t bytes[kHeaderSize];
  const LONG read = file.Read(bytes, kHeaderSize);
  if (read < 4 || std::memcmp(bytes, ".snd", 4) != 0) return E_FAIL;
  if (read < static_cast<LONG>(kHeaderSize)) return VLS_E_UNSUPPORTED_FORMAT;
  const vs::kernel::ByteReader fields(bytes);
  header.dataOffset = fields.U32BeAt(4);
  header.dataSize = fields.U32BeAt(8);
  header.encoding = fields.U32BeAt(12);
  header.rate = fields.U32BeAt(16);
  header.channels = fields.U32BeAt(20);
  uint16_t tag = 0;
  uint16_t bits = 0;
  if (!DecodedForm(header.encoding, tag, bits)) return E_FAIL;
  // The samples are what the file holds: a size beyond its end (a file cut short) is limited to it,
  // and the reserved size "unknown" (a file written to a pipe) reaches to its end.
  const uint64_t length = file.GetSize();
  // An offset at or past the end gives 0 instead of wrapping around; a 64-byte file with offset 40
  // leaves 24.
  const uint64_t present = length > header.dataOffset ? length - header.dataOffset : 0;
  if (header.dataSize == kSizeUnknown || header.dataSize > present) {
    header.dataSize = static_cast<uint32_t>(std::min<uint64_t>(present, 0xFFFFFFFFu));
  }
  // This comes after the limiting, so a declared size of 2^31 or more is refused only when the
  // file really holds that much.
  if (header.dataOffset < kHeaderSize || header.dataSize >= 0x80000000u || header.rate == 0 ||
      header.channels < 1 || header.channels > 32) {
    return VLS_E_UNSUPPORTED_FORMAT;
  }
  return S_OK;
}

}  // namespace au
