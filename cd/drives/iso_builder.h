// The disc-image builder the disc repair writes with: an ISO 9660 volume without files, laid out
// for the address it will be written at.
#pragma once

#include <cstdint>

#include "cd/drives/drive_lib.h"

// A stream of 2048-byte blocks.
class VS_DRIVELIB_API CIsoInputStream {
 public:
  virtual ~CIsoInputStream() = default;
  // Up to `blocks` blocks into `buffer`; the number delivered, fewer at the end of the image.
  virtual int32_t Read(uint8_t* buffer, int32_t blocks) = 0;
};

namespace drivelib {

// The volume for `startAddress`; null when it cannot be built. The builder keeps it until
// DeleteNullItemInputStream.
VS_DRIVELIB_API CIsoInputStream* CreateNullItemInputStream(uint32_t startAddress);
// Releases what CreateNullItemInputStream made; harmless when it made nothing.
VS_DRIVELIB_API void DeleteNullItemInputStream();

}  // namespace drivelib
