// What the decoder library checks of a DSS file before it decodes: the magic and header version,
// the mode byte, and every block header's first-frame offset and frame count. It also counts the
// frames, which give the length.
#pragma once

#include <cstdint>
#include <string>

namespace vs::media {

struct DssFileFacts {
  int mode = 0;  // 1 standard play, 2 long play
  uint32_t jobNumber = 0;
  uint64_t frames = 0;
  int FrameMs() const { return mode == 2 ? 30 : 24; }
  int Rate() const { return mode == 2 ? 8000 : 12000; }
};

// False for anything that is not a whole DSS file of the two modes.
bool CheckDssFile(const std::string& path, DssFileFacts* facts);

}  // namespace vs::media
