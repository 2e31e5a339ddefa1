// What a RIFF WAVE file's chunk headers tell that the wave file reader does not, and the image of
// the chunks that hold its markers. Both walk the top-level chunk headers by seeking, through
// whatever holds the file open, so that a reader that already has it open reads no file again.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <vector>

#include "kernel/types.h"

struct RiffFacts {
  // The "data" chunk declares more bytes than the file holds: what a crash while writing leaves.
  bool dataOverruns = false;
  bool hasFact = false;
  // The frame count of a "fact" chunk before the data.
  DWORD factFrames = 0;
};

// Up to `count` bytes at `at` into `into`: the count read.
using RiffReadAt = std::function<size_t(uint64_t at, void* into, size_t count)>;

// All false for a file that cannot be read or is no RIFF file.
RiffFacts ScanRiffFacts(const char* path);
RiffFacts ScanRiffFacts(uint64_t size, const RiffReadAt& read);

// The file's outer header and those of its top-level chunks named in `wanted`, with their bodies,
// without the others: the image keeps the form of the file (its outer size covering what was kept),
// so a parser reads it as it would the whole file. A chunk that claims more than the file holds ends
// the walk. False when a wanted body could not be read whole.
bool ReadChunkImage(uint64_t size, const RiffReadAt& read, bool bigEndian, std::span<const char* const> wanted,
                    std::vector<BYTE>& image);

// The chunks that hold a WAV or AIFF file's cue points, sections and loop.
inline constexpr const char* kMarkerChunkIds[] = {"cue ", "LIST", "smpl", "MARK", "INST"};

// A read of an open stdio file.
RiffReadAt StdioReadAt(std::FILE* file);
