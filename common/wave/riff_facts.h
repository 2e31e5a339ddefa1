// What a RIFF WAVE file's chunk headers tell that the wave file reader does not.
#pragma once

#include "kernel/types.h"

struct RiffFacts {
  // The "data" chunk declares more bytes than the file holds: what a crash while writing leaves.
  bool dataOverruns = false;
  bool hasFact = false;
  // The frame count of a "fact" chunk before the data.
  DWORD factFrames = 0;
};

// All false for a file that cannot be read or is no RIFF file.
RiffFacts ScanRiffFacts(const char* path);
