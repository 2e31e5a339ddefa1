/*
 * Sizes sample blocks and converts among 100 ns times, frames and bytes. Init derives the block
 * align that the byte conversions divide by, so rate, bits and channels are best set together
 * through it.
 */
#include "common/format/audio_format.h"

#include <limits>

WORD BytesPerSample(DWORD bits) {
  const WORD b = static_cast<WORD>(bits);
  if (b <= 8) return 1;
  if (b <= 16) return 2;
  if (b <= 24) return 3;
  if (b <= 32) return 4;
  return 8;
}

void AudioFormat::Init(DWORD rate, WORD bits, WORD channelCount) {
  samplesPerSec = rate;
  bitsPerSample = bits;
  channels = channelCount;
  blockAlign = static_cast<WORD>(channelCount * BytesPerSample(bits));
}

int64_t AudioFormat::TimeToSamples(int64_t time) const {
  // Floating point keeps rate times time from overflowing an int64_t before the scale by 1e-7; the
  // cast at the end drops the fraction toward zero.
  const long double frames = static_cast<long double>(samplesPerSec) * static_cast<long double>(time) * 1e-7L;
  // Out of range would be undefined behaviour; saturate instead.
  if (frames >= static_cast<long double>(std::numeric_limits<int64_t>::max())) return std::numeric_limits<int64_t>::max();
  if (frames <= static_cast<long double>(std::numeric_limits<int64_t>::min())) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(frames);
}

int64_t AudioFormat::SamplesToTime(int64_t samples) const {
  if (samplesPerSec == 0) return 0;
  // The product fits while samples stays within kMaxEngineFrames; 22050 frames at 44100 Hz give
  // 5000000, half a second.
  return samples * 10000000LL / static_cast<int64_t>(samplesPerSec);
}

int64_t AudioFormat::BytesToSamples(int64_t bytes) const {
  if (blockAlign == 0) return 0;
  return bytes / static_cast<int64_t>(blockAlign);
}
