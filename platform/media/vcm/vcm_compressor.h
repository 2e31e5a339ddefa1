// A compressor behind a video compression manager handle: it answers the manager's messages.
#pragma once

#include <memory>

#include "media/vcm/vcm.h"

namespace vs::media {

class VcmCompressor {
 public:
  virtual ~VcmCompressor() = default;
  virtual LRESULT Message(UINT message, DWORD_PTR param1, DWORD_PTR param2) = 0;
};

// `code` with its capitals in lower case: compressors are found whatever the letter case.
inline FOURCC LowerFourCc(FOURCC code) {
  FOURCC out = 0;
  for (int i = 0; i < 4; ++i) {
    BYTE b = static_cast<BYTE>(code >> (8 * i));
    if (b >= 'A' && b <= 'Z') b = static_cast<BYTE>(b - 'A' + 'a');
    out |= FOURCC(b) << (8 * i);
  }
  return out;
}

// The built-in compressor of `fccHandler` (any letter case), null when there is none.
std::unique_ptr<VcmCompressor> OpenBuiltInCompressor(FOURCC fccHandler);

}  // namespace vs::media
