/*
 * Classifies each block as loud or quiet, arms after enough quiet ones in a row, and records the
 * position of the loud block that follows.
 */
#include "filters/find_space/space_detector.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

void SpaceDetector::SetParameters(LONG floor, LONG limit, LONG silenceMs) {
  amplitudeFloor_ = floor;
  loudnessLimit_ = limit;
  silenceMs_ = silenceMs;
}

void SpaceDetector::Start(WORD channels, DWORD sampleRate, LONG bufferBytes) {
  position_ = 0;
  armed_ = false;
  channels_ = channels ? channels : 1;
  if (bufferBytes > 0) {
    // 64 bits: stereo 44.1 kHz with 30 s of silence already overflows 32.
    const int64_t bytes = static_cast<int64_t>(channels) * sampleRate * std::max<LONG>(silenceMs_, 0) * 2;
    // Stereo at 44100 Hz, 500 ms and 17640-byte buffers: 88200000 / 17640 / 1000 = 5 blocks.
    const int64_t blocks = bytes / bufferBytes / 1000;
    blocksNeeded_ = static_cast<LONG>(std::clamp<int64_t>(blocks, 1, std::numeric_limits<LONG>::max()));
  }
}

bool SpaceDetector::Loud(const int16_t* values, DWORD frames) const {
  for (WORD c = 0; c < channels_; ++c) {
    int64_t sum = 0;
    for (DWORD f = 0; f < frames; ++f) {
      const int32_t magnitude = std::abs(static_cast<int32_t>(values[f * channels_ + c]));
      if (magnitude > amplitudeFloor_) sum += magnitude;
    }
    // Channels are judged separately: a sum of 1501 doubles to 3002 and passes a limit of 3000.
    if (2 * sum > loudnessLimit_) return true;
  }
  return false;
}

void SpaceDetector::Step(const int16_t* values, DWORD bytes) {
  const DWORD frames = bytes / 2 / channels_;
  if (Loud(values, frames)) {
    quietCount_ = 0;
    if (armed_) {
      armed_ = false;
      spacePoints_.push_back(position_);
    }
  } else {
    ++quietCount_;
    // At least two quiet blocks are required, even when blocksNeeded_ is 1.
    if (!armed_ && quietCount_ >= 2 && quietCount_ >= blocksNeeded_) armed_ = true;
  }
  // Advances after the check, so a recorded point is the start of the loud block.
  position_ += bytes / channels_;
}

