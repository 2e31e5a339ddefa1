// The one clock the library's waits read (command time-outs, waiting for a drive to become ready,
// read-rate timing): the tick count, unless a test has put a clock of its own in its place.
#pragma once

#include <cstdint>

#include "cd/drives/drive_lib.h"

namespace drivelib {

using ClockSource = uint32_t (*)();
// Milliseconds, as GetTickCount counts them.
VS_DRIVELIB_API uint32_t Now();
// Null restores the tick count.
VS_DRIVELIB_API void SetClockForTest(ClockSource source);
// Pauses the calling thread; with a test clock in place, the test's pause runs instead (which moves
// that clock on), so that hour-long waits take no time.
using PauseSink = void (*)(uint32_t ms);
VS_DRIVELIB_API void Pause(uint32_t ms);
VS_DRIVELIB_API void SetPauseForTest(PauseSink sink);

}  // namespace drivelib
