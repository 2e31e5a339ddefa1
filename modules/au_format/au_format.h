// The AU file layout (".snd", big-endian 24-byte header, then the samples) and its encodings, as
// the AU writer writes them and the AU reader reads them.
#pragma once

#include <array>
#include <cstdint>

#include "kernel/errors.h"

class IStreamFile;

namespace au {

inline constexpr uint32_t kMulaw = 1;
inline constexpr uint32_t kLinear8 = 2;
inline constexpr uint32_t kLinear16 = 3;
inline constexpr uint32_t kLinear24 = 4;
inline constexpr uint32_t kLinear32 = 5;
inline constexpr uint32_t kFloat = 6;
inline constexpr uint32_t kDouble = 7;
inline constexpr uint32_t kG721 = 23;
inline constexpr uint32_t kAlaw = 27;
inline constexpr uint32_t kHeaderSize = 24;
// The data size of a file whose length was not known when its header was written.
inline constexpr uint32_t kSizeUnknown = 0xFFFFFFFFu;

struct Header {
  uint32_t dataOffset = kHeaderSize;
  uint32_t dataSize = 0;
  uint32_t encoding = 0;
  uint32_t rate = 0;
  uint32_t channels = 0;
};

// The format a reader hands on for an encoding: tag 1 (PCM) or 3 (float) and its bits; false for
// an encoding this system does not read.
bool DecodedForm(uint32_t encoding, uint16_t& tag, uint16_t& bits);
// Bytes one sample takes in the file, in halves (G.721 takes one half); 0 for unknown encodings.
uint32_t StorageHalves(uint32_t encoding);
// The encoding's name in the settings page and the description: "Au(Linear)", "mu-Law", ...; null
// for unknown encodings.
const char* EncodingName(uint32_t encoding);

std::array<uint8_t, kHeaderSize> WriteHeader(uint32_t encoding, uint32_t rate, uint32_t channels);
// Reads the header at the start of `file`. E_FAIL without the ".snd" magic or for an encoding
// outside the table; 0x83EA0003 for a damaged header: short, a data offset below 24, a rate of 0,
// no channels or more than 32, or 2^31 data bytes or more. The data size is limited to the bytes
// the file holds after the data offset; kSizeUnknown reaches to the end. File errors raise
// CVsSSException.
HRESULT ReadHeader(IStreamFile& file, Header& header);

}  // namespace au
