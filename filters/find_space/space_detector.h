// The find-space detection: per block, whether any channel is loud, and the position where sound
// resumes after enough quiet blocks.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/types.h"

// One run's state, apart from the renderer so that blocks can be fed directly.
class SpaceDetector {
 public:
  void SetParameters(LONG floor, LONG limit, LONG silenceMs);
  // A new run: position 0, not armed, the block count for buffers of `bufferBytes`.
  void Start(WORD channels, DWORD sampleRate, LONG bufferBytes);
  // One block of interleaved 16-bit values.
  void Step(const int16_t* values, DWORD bytes);

  LONG BlocksNeeded() const { return blocksNeeded_; }
  const std::vector<int64_t>& Points() const { return spacePoints_; }

 private:
  bool Loud(const int16_t* values, DWORD frames) const;

  LONG amplitudeFloor_ = 200;
  LONG blocksNeeded_ = 5;
  int64_t loudnessLimit_ = 3000;
  int64_t position_ = 0;
  LONG quietCount_ = 0;
  bool armed_ = false;
  LONG silenceMs_ = 500;
  WORD channels_ = 1;
  std::vector<int64_t> spacePoints_;
};

