// What every part of the CD drive library shares: its export macro and its result codes.
//
// A drive operation returns 1 when done, 0 when a command failed at the drive (its sense data is
// then the drive's error data), or one of the library codes below, which the operation also records
// as error data. Buffers handed back come from the C run-time heap; callers release them with free.
#pragma once

#include <cstdint>

#define VS_DRIVELIB_API __attribute__((visibility("default")))

namespace drivelib {

enum Result : uint32_t {
  kCommandFailed = 0,
  kDone = 1,
  kDiscComplete = 3,
  kNoTrack = 4,
  kNoMeasurableTime = 5,
  kNotReady = 7,
  kTrackBeyondLast = 16,
  kCannotCreateFile = 18,
  kWriteFailed = 19,
  kNotSupported = 25,
  kBlankDisc = 26,
  kCueSheetRefused = 36,
  kOutOfMemory = 38,
  kNoText = 39,
  kSeekFailed = 41,
  kReadFailed = 42,
  kAddressInNoSession = 43,
  kTimedOut = 44,
  kBadFile = 45,
  kNoSessionMap = 46,
};

}  // namespace drivelib
