// The sample searches of Go to Zero Crossing and Go to Maximum Point: one channel of one track
// read through the track's range source, block by block into a caller's buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/track_interfaces.h"

// The channel a search reads: its place in the interleaved frames of the track, and the track's
// data [dataStart, dataEnd).
struct SearchChannel {
  ITrack* track = nullptr;
  int channel = 0;
  int channels = 1;
  // 8 (unsigned, 128 the zero), 16 (signed) or 32 (float); 17 to 31 are read as 32.
  int bitsPerSample = 16;
  int64_t dataStart = 0, dataEnd = 0;
};

// The bytes per sample of a document's bits, as the searches read them.
int SearchSampleBytes(int bitsPerSample);

// The progress display of the maximum search.
class SearchProgress {
 public:
  virtual ~SearchProgress() = default;
  virtual void Open(const std::string& caption) = 0;
  // True when the user asked to cancel.
  virtual bool Update(int percent) = 0;
  virtual void Close(bool cancelled) = 0;
};

// The buffer of a search: `frames` frames of the channel's track, zero-filled; empty when not even
// the fallbacks (a tenth of the rate, then 3 frames) could be had.
std::vector<uint8_t> AllocateSearchBuffer(const SearchChannel& c, int64_t frames, DWORD sampleRate, DWORD* gotFrames);

// The position of the next change of sign, or between zero and not zero, from `start`: backward
// (direction < 0) over [data start, start], the later sample of the pair; forward over [start,
// data end - 1]. The change the start itself makes is skipped. Nothing found: the data start
// backward, the last sample forward.
int64_t ScanZeroCrossing(const SearchChannel& c, int direction, int64_t start, std::vector<uint8_t>& buffer,
                         DWORD bufferFrames);
// The first position of the largest absolute value in [start, end); -1 when the range lies outside
// the data or the search was cancelled.
int64_t ScanMaximum(const SearchChannel& c, int64_t start, int64_t end, std::vector<uint8_t>& buffer,
                    DWORD bufferFrames, SearchProgress* progress, const std::string& caption);

// Where an empty selection at x goes from the two crossings u (backward) and w (forward), with v
// the track's last sample.
int64_t NearerCrossing(int64_t x, int64_t u, int64_t w, int64_t v);
