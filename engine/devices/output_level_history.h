// The peak levels of written output per short block, by frame position, so that the meters show
// the levels of what is playing now rather than of what was just written. A plain member of a
// renderer, used under the renderer's lock.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/types.h"

class OutputLevelHistory {
 public:
  struct LevelEntry {
    int64_t start = 0;
    LONG frames = 0;
    LONG peaks[6] = {};
  };

  OutputLevelHistory() = default;
  // Sizes the ring to 1.5 device buffers' worth of entries. Returns 1.
  LONG Init(LONG rate, LONG bits, LONG channels, LONG bufferFrames, LONG entriesPerSecond);
  // The next frames of written output, interleaved in the stored format. Returns 1.
  LONG Feed(const void* data, LONG frames);
  // The highest levels of everything played since the last read, up to the block holding
  // `position`; six zeros when nothing is known for it. Returns 1.
  LONG GetPeaks(int64_t position, LONG* peaks);
  // Empties the history, keeping the ring's size.
  void Reset();
  // Empties the history and zeroes every entry.
  void Clear();

  // For tests.
  const std::vector<LevelEntry>& Entries() const { return entries_; }
  LONG FramesLeft() const { return framesLeft_; }
  LONG WriteIndex() const { return writeIndex_; }
  LONG ReadIndex() const { return readIndex_; }

 private:
  void Peaks(const BYTE* data, LONG frames, LONG* peaks) const;
  void Advance(LONG* index) const;

  std::vector<LevelEntry> entries_;
  int64_t totalFrames_ = 0;
  LONG readIndex_ = 0;
  LONG writeIndex_ = 0;
  LONG rate_ = 44100;
  LONG bits_ = 16;
  LONG channels_ = 2;
  LONG entriesPerSecond_ = 30;
  LONG carry_ = 0;
  LONG framesLeft_ = 0;
  LONG bufferFrames_ = 0;
};
